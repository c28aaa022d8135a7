// sigscan's picture of what it heard: one self-contained HTML page with
// inline SVG, written at the end of the run through the frame's calls.
//
// The scanner tells the picture what it does through the calls below, all
// of which do nothing unless -p<page> was given.  What the page holds is
// bounded, so that a 20-minute side gives a page of a few megabytes:
// PictureBands blocks in the overview, PictureBlocks blocks with their
// report line and margin strip, PictureZooms zooms of a block's weakest
// cell or a cut block's end (BAD and cut blocks take them from ok and raw
// ones once they run out).  The page says what it left out.
#pragma once

#include "sigscan/limits.h"

enum : DWORD {
  PictureBands = 2048,
  PictureBlocks = 256,
  PictureZooms = 64,
};


// Called once a run: forgets the last run's picture; the page goes to
// name, or nowhere when name is null.
void PictureStart(char* name);

// Makes sure before anything is read that the page can be written: it
// may not replace a recording nor be one of the block files that
// <prefix>NN.bin names (prefix may be null), and it is created (empty)
// at once.  Returns nullptr, or the complaint that ends the run.
const char* PictureCreate(const char* prefix);

// Whether the page is drawn this run.
bool PictureOn();

// A piece of one channel's samples (16-bit range) that starts at frame.
void PictureSamples(DWORD channel, const int32_t* samples, DWORD count, uint64_t frame);

// A block's leader and first cell after the sync byte, its channel, its
// polarity and the leader's typical cell magnitude that its margins are
// measured by.
void PictureBegin(DWORD channel, uint64_t leaderFrame, uint64_t firstFrame, int32_t reference, bool inverted);

// One data cell as decided: start and length in 1/65536 sample and the
// matched filter's output (first half minus second half).
void PictureCell(uint64_t start, uint32_t length, int32_t m);

// The block's reading ended, with this word (a BlockWord) as far as its
// bytes tell.
void PictureEnd(DWORD word);

// The report line of the block numbered k + 1 is line..lineEnd.
void PictureLine(DWORD k, const char* line, const char* lineEnd);

// Writes the page: the recording's name, its rate and the summary line.
void PictureWrite(const char* recording, DWORD rate, const char* summary, const char* summaryEnd);
