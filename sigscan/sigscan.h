// sigscan: every block of a tape recording, found, decoded and checked.
#pragma once

#include "frame/frame.h"

// The run sequence: command line, recordings, blocks, report, Finish.
[[noreturn]] void SigscanMain();
