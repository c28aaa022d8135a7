// sigbin: bytes from a WAV recording of a phase-encoded serial signal.
#pragma once

#include "frame/frame.h"

// Reads an optionally signed decimal number after any blanks, wrapping at
// 32 bits; no digits give 0.
int32_t ParseDecimal(const char* text);

// Writes value in decimal without sign or leading zeros; returns the
// cursor after the last digit.
char* AppendDecimal(char* cursor, DWORD value);

#if defined(FRAME_FAKE)
// Stands in for patching the four bytes behind the delay marker of an
// image: the runs that follow take this default delay.
void PatchDefaultDelay(DWORD delay);
#endif

// The run sequence: command line, files, header, decoding, summary, Finish.
[[noreturn]] void SigbinMain();
