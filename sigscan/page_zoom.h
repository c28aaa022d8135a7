// A zoom on the page: the waveform around one cell of a reading.
#pragma once

#include "sigscan/page_draw.h"

// Zoom z of reading i of block k: the samples, the cells tinted by their
// margin with their edges and middles, the weakest cell outlined (and on
// a BAD block every cell close to it, and cells mending changed, when the
// verdict counts its cells in this reading: judged), and under them each
// cell's bit weight, bit and margin and each whole byte's offset and value.
void PutZoom(Writing* w, DWORD k, DWORD i, const Zoom* z, bool judged);
