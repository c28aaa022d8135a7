// How far one cell can be trusted, from its own matched filter's output
// against the noise measured around it.
//
// A cell's output is its amplitude, with its bit's sign, plus noise.  The
// amplitude is usually what its neighbours' level and its shape foretell;
// but the tape may have lost it there (a fade the level has not followed:
// anything from nothing up to its neighbours' level, the sign kept) or
// damaged that one cell (a crease, a speck, a dropout of a millisecond:
// anything near nothing, either sign).  The last two are rare, yet a cell
// whose output stands about one noise deviation from zero is explained by
// them far better than by a full amplitude of either sign, and then its
// own output is all that speaks for its bit: whatever its neighbours say,
// it is doubtful.
#pragma once

#include <cstdint>

// Everything in sixteenths of the noise deviation: the cell's |output|
// (x), the amplitude its neighbours and shape foretell (a), and its
// nearest neighbours' own level (local).  The log-likelihood ratio of the
// bit the output's sign gives, in quarter nats, at most limit.
int32_t CellOdds(uint32_t x, uint32_t a, uint32_t local, int32_t limit);
