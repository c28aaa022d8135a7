// sigbin: bytes from a WAV recording of a phase-encoded serial signal.
#pragma once

#include "../frame/frame.h"

// The run sequence: command line, files, header, decoding, summary, Finish.
[[noreturn]] void SigbinMain();
