// How much one run of sigscan holds: the bounds of its fixed tables.
#pragma once

#include "frame/frame.h"

enum : DWORD {
  MaxChannels = 8,   // channels of a recording that are searched
  MaxTakes = 8,      // recordings of one tape side in a run
  MaxReadings = 4096,  // blocks read, every take counted
  MaxBlocks = 4096,    // blocks reported
};
