// binsig: block files back to the tape sound they came from.
#pragma once

#include "frame/frame.h"

// The run sequence: command line, the checks of the output name and of
// every block file, the report, the recording, Finish.
[[noreturn]] void BinsigMain();
