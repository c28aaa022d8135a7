// Writing the page's HTML and SVG into its output (page.h's PageOut):
// through the buffer, or only counted, so that the writer can learn what
// a part would cost before it writes it.  Positions across the page are
// shares of its width in thousandths of a percent.
#pragma once

#include "sigscan/page.h"

constexpr uint32_t Whole = 100000;  // the page's width in thousandths of a percent

// Writes out what the buffer holds; after a write that fell short the
// page is incomplete (o->failed), and nothing more is written.
void Flush(PageOut* o);

void Put(PageOut* o, const char* text);

// Text from a name or the report, up to end or its end, with HTML's
// special characters written as references.
void PutEscaped(PageOut* o, const char* text, const char* end);

void PutNumber(PageOut* o, uint64_t value);

// 0x and at least width hexadecimal digits.
void PutHex(PageOut* o, uint32_t value, int width = 4);

// A byte's offset in its block, in hexadecimal like its value, and in decimal.
void PutOffset(PageOut* o, uint32_t offset);

// "byte 0x003D (61), bit 7": a cell by its byte and its bit's weight.
void PutCell(PageOut* o, uint32_t cell);

// A frame as m:ss, with .mmm when millis is set; minutes of any count.
void PutClock(PageOut* o, uint64_t frame, uint32_t rate, bool millis);

// The decimal digits of n.
uint32_t Digits(uint32_t n);

// part of whole in thousandths of a percent (0 to Whole).
uint32_t Share(uint64_t part, uint64_t whole);

// An attribute: a number, or a share of the width as a percentage.
void PutAttribute(PageOut* o, const char* name, uint64_t value);
void PutShareAttribute(PageOut* o, const char* name, uint32_t share);

// The start of a rectangle of class cls, x and width shares of the width,
// left open for its title or its end.
void PutRect(PageOut* o, const char* cls, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// A drawing the page's width wide and height high at top, its own units
// stretched over it: width by units wide, height by units high.
void PutStretched(PageOut* o, uint32_t top, uint32_t height, uint64_t wide, uint32_t high);

// A tick one pixel wide.
void PutTick(PageOut* o, uint32_t x, uint32_t y, uint32_t height);

// The start of a text of class cls at x (a share) and y.
void PutText(PageOut* o, const char* cls, uint32_t x, uint32_t y);

// A line across the width at y.
void PutLine(PageOut* o, const char* cls, uint32_t y);
