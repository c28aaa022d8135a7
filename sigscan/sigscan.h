// sigscan: every block of a tape recording, found, decoded and checked.
#pragma once

#include "frame/frame.h"

// The one line sigscan's errors take on standard error: "sigscan: ", what,
// the name and ": " detail when given; a name too long for it is cut.
const char* Complaint(const char* what, const char* name, const char* detail);

// The run sequence: command line, recording, blocks, report, Finish.
[[noreturn]] void SigscanMain();
