// What sigscan's stages share: how much one run holds, the units its
// positions and soft values are counted in, and the words a block ends with.
#pragma once

#include "frame/frame.h"

enum : DWORD {
  MaxChannels = 8,   // channels of a recording that are searched
  MaxTakes = 8,      // recordings of one tape side in a run
  MaxReadings = 4096,  // blocks read, every take counted
  MaxBlocks = 4096,    // blocks reported
};

// Positions and cell lengths are in 1/65536 sample.
constexpr uint32_t PositionOne = 65536;

// A byte whose weakest cell's margin is under this share of the leader's
// typical cell, in percent, is weak: a raw block ends after its last
// strong byte, and the page draws the share as the floor of its strips.
constexpr int32_t StrongPercent = 25;

// A cell's soft value: the log-likelihood ratio of its bit, in quarter
// nats, positive for a 0 (positive then negative), kept in one byte.
// 127 stands for anything surer: a cell that certain is wrong once in
// 10^13 or less.
constexpr int32_t SoftUnitsPerNat = 4;
constexpr int32_t SoftLimit = 127;

// How a block's reading ends, and the word its report line carries.
enum BlockWord : DWORD { WordOk, WordMended, WordWeak, WordBad, WordRaw, WordCut };
constexpr DWORD BlockWords = 6;
