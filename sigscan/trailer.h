// A laid-out block whose signal went away for a while (a dropout, a
// mute) may come back a few cells early or late: the cell timing ran on
// alone through the mute and gained or lost cells, and every byte after
// it is read shifted.  The block's trailer then lies that many cells from
// where its addresses put it.  Found there, it tells the slip, and the
// cells after the mute are moved back by it: only the bytes in the mute
// are lost, not the rest of the block.
#pragma once

#include "sigscan/store.h"

// The shift, in cells, of the block's trailer from where its addresses
// put it (dataEnd, the cell after the data), later when positive, found
// where the signal ended (signalEnd, in cells): the checksum's last cell
// within a few cells of it.  Where several do (the data's own zeros may
// pass for the trailer's), the smallest shift; 0 where none lies there
// within most cells either way, or two as near do.
int32_t TrailerShift(const unsigned char* bytes, uint32_t cells, uint32_t dataEnd, uint32_t signalEnd, uint32_t most);

// Moves the last reading's cells from cell at on by shift cells back: the
// shift cells before them dropped, or as many unknown cells put in where
// shift is negative; its bytes, soft values, outputs and cell places
// alike.  cells is how many it holds; returns how many it holds now, or
// cells unchanged where the store has no room for more.
uint32_t ShiftCells(Store* s, Reading* r, uint32_t cells, uint32_t at, int32_t shift);
