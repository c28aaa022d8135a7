// The block files, <prefix>NN.bin, written at the end of a run without
// losing what an earlier run rescued.
//
// A rescue takes days: a first run, a second take, a better deck, each
// into the same prefix.  So before a block file is written over an
// existing file, that file is read.  One that holds these very bytes is
// left untouched; one whose layout checks (a block whole, whatever its
// addresses) is replaced only by an ok or mended reading of the same
// addresses, and otherwise kept, the block's line saying so; one that
// holds a recording is never replaced.  Anything else (an earlier BAD
// reading, a cut one, a raw one) is replaced.  Block numbers have as many
// digits as the count needs, at least two, so that the names sort in the
// order of the tape; files of an earlier run past this run's last block
// are named in the report (the frame has no call that deletes a file).
//
// A file that cannot be created or written whole is named on standard
// error and marked on its block's line, and the run goes on: the report
// is printed whatever becomes of the files.
#pragma once

#include "sigscan/gather.h"
#include "tapeblock/tapeblock.h"

enum : uint32_t {
  MostPrefixBytes = 256,
  OldFileReadBytes = 65536,  // a piece of an existing file read at a time
};

// What became of one of a block's files.
enum FileFate : uint8_t {
  FileWritten,        // written whole, the only fate the line does not mention
  FileUnchanged,      // it held these very bytes already: left untouched
  FileKept,           // it holds a block whole that this reading may not replace
  FileHoldsRecording, // a recording is never replaced
  FileUnreadable,     // what it holds could not be read: not replaced
  FileNotCreated,     // a missing folder, a file in use (the page, say)
  FileIncomplete,     // a write failed part way: it holds the first part only
};

struct FileNote {
  uint8_t fate;
  uint16_t start, end;  // a kept file's addresses
};

// What an existing file holds, read through once.
struct OldFile {
  bool present;    // it could be opened for reading
  bool unreadable; // a read failed
  bool recording;  // it begins like a WAV recording
  bool same;       // it holds exactly the bytes it was compared with
  bool whole;      // it is a laid-out block whose checksum agrees, and nothing more
  TapeBlock block; // its layout, when whole
};

struct BlockFiles {
  const char* prefix;  // null: the run writes no files
  DWORD digits;        // of the numbers in the names
  bool flawed;         // a file was kept, or not written whole
  char name[MostPrefixBytes + 32];
  // Per block, its file's fate, then each other version's (Block::other).
  FileNote note[MaxBlocks][MaxTakes];
  unsigned char buffer[OldFileReadBytes];
};

// The digits of the block numbers of a run of count blocks, in the names
// of their files and on their lines: as many as the count needs, at
// least two.
int NumberDigits(DWORD count);

// Reads what the file name holds, comparing it with count bytes (none
// for nullptr); buffer holds `room` bytes.  A file in use that cannot be
// opened for reading is as good as absent: creating it fails as well.
OldFile LookAtOldFile(const char* name, const unsigned char* bytes, uint32_t count, unsigned char* buffer,
                      DWORD room);

// Sets up the names of a run of count blocks; prefix may be null.
void StartBlockFiles(BlockFiles* f, const char* prefix, DWORD count);

// Writes block k's file and those of its other versions, by the rule
// above, and notes what became of each.
void WriteBlockFiles(BlockFiles* f, const Block* b, DWORD k);

// Two spaces and a note for each of block k's files that was not written
// as it should be, at p; the end of what was added.
char* AppendFileMarks(char* p, const BlockFiles* f, const Block* b, DWORD k);

// A line for each stretch of files <prefix>NN.bin that this run of
// `count` blocks did not write, left from an earlier run: at p, and the
// end of what was added.  Up to MostOldLines lines.
enum : DWORD { MostOldLines = 16 };
char* OldFileLines(BlockFiles* f, DWORD count, char* p);
