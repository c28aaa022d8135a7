// Combining the readings of one block from several takes: each reading's
// cells brought into line with the best one's (a take that slipped a cell
// is moved back, or left out from where it stops agreeing), and their soft
// values added, so that a take that is sure of a cell outweighs one that
// is not.
#pragma once

#include "sigscan/store.h"

// The readings (indices into the store) of one block, n of them; writes
// the combined soft values and the bytes they make, room cells at most,
// and returns the bytes made.  *reference is the reading whose cells the
// others were lined up with.
uint32_t CombineReadings(const Store* s, const DWORD* readings, DWORD n, int16_t* soft, unsigned char* bytes,
                         uint32_t room, DWORD* reference);
