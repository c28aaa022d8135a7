// Writing the page's HTML and SVG: text through a buffer (or only
// counted), HTML's special characters escaped, numbers, times and shares
// of a width, and the few SVG elements the drawings are made of.
#include "sigscan/page_html.h"

#include "text/text.h"

void Flush(PageOut* o) {
  DWORD put = 0;
  if (o->used != 0 && !o->failed) WriteFile(o->file, o->buffer, o->used, &put, nullptr);
  if (put != o->used) o->failed = true;
  o->used = 0;
}

static void PutRange(PageOut* o, const char* text, const char* end) {
  o->total += static_cast<uint64_t>(end - text);
  if (o->counting) return;
  while (text < end) {
    if (o->used == PageBufferBytes) Flush(o);
    o->buffer[o->used++] = *text++;
  }
}

void Put(PageOut* o, const char* text) {
  const char* end = text;
  while (*end != 0) ++end;
  PutRange(o, text, end);
}

// Text from a name or the report, with HTML's special characters written
// as references.
void PutEscaped(PageOut* o, const char* text, const char* end) {
  for (; text < end && *text != 0; ++text) {
    char c[2] = {*text, 0};
    Put(o, *text == '&' ? "&amp;" : *text == '<' ? "&lt;" : *text == '>' ? "&gt;" : *text == '"' ? "&quot;" : c);
  }
}

static char* AppendWide(char* p, uint64_t value) {
  if (value >> 32 == 0) return AppendUnsigned(p, static_cast<uint32_t>(value));
  uint32_t low;
  uint64_t high = DivideWide(value, 1000000000u, &low);
  return AppendUnsigned(AppendWide(p, high), low, 9);
}

void PutNumber(PageOut* o, uint64_t value) {
  char digits[24];
  *AppendWide(digits, value) = 0;
  Put(o, digits);
}

// 0x and at least four hexadecimal digits.
void PutHex(PageOut* o, uint32_t value, int width) {
  char digits[16];
  char* p = AppendText(digits, "0x");
  while (width < 8 && value >> (4 * width) != 0) ++width;
  *AppendHex(p, value, width) = 0;
  Put(o, digits);
}

// A byte's offset in its block, in hexadecimal like its value, and in decimal.
void PutOffset(PageOut* o, uint32_t offset) {
  PutHex(o, offset);
  Put(o, " (");
  PutNumber(o, offset);
  Put(o, ")");
}

// A frame as m:ss, with .mmm when millis is set; minutes of any count.
void PutClock(PageOut* o, uint64_t frame, uint32_t rate, bool millis) {
  uint32_t rest, second, unused;
  uint64_t seconds = DivideWide(frame, rate, &rest);
  uint64_t minutes = DivideWide(seconds, 60, &second);
  char text[40];
  char* c = AppendWide(text, minutes);
  *c++ = ':';
  c = AppendUnsigned(c, second, 2);
  if (millis) {
    *c++ = '.';
    c = AppendUnsigned(c, static_cast<uint32_t>(DivideWide(uint64_t{rest} * 1000, rate, &unused)), 3);
  }
  *c = 0;
  Put(o, text);
}

// part of whole in thousandths of a percent (0 to Whole).
uint32_t Share(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  if (part > whole) part = whole;
  while (whole >> 32 != 0 || part >> 40 != 0) {
    part >>= 1;
    whole >>= 1;
  }
  uint32_t rest;
  return static_cast<uint32_t>(DivideWide(part * Whole, static_cast<uint32_t>(whole), &rest));
}

void PutAttribute(PageOut* o, const char* name, uint64_t value) {
  Put(o, " ");
  Put(o, name);
  Put(o, "=\"");
  PutNumber(o, value);
  Put(o, "\"");
}

// A length in thousandths of a percent, as a percentage.
void PutShareAttribute(PageOut* o, const char* name, uint32_t share) {
  char text[24];
  char* c = AppendUnsigned(text, share / 1000);
  if (share % 1000 != 0) {
    *c++ = '.';
    c = AppendUnsigned(c, share % 1000, 3);
    while (c[-1] == '0') --c;
  }
  *AppendText(c, "%") = 0;
  Put(o, " ");
  Put(o, name);
  Put(o, "=\"");
  Put(o, text);
  Put(o, "\"");
}

void PutRect(PageOut* o, const char* cls, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  Put(o, "<rect class=\"");
  Put(o, cls);
  Put(o, "\"");
  PutShareAttribute(o, "x", x);
  PutAttribute(o, "y", y);
  PutShareAttribute(o, "width", width);
  PutAttribute(o, "height", height);
}

// A drawing the page's width wide and height high at top, its own units
// stretched over it: width by units wide, height by units high.
void PutStretched(PageOut* o, uint32_t top, uint32_t height, uint64_t wide, uint32_t high) {
  Put(o, "<svg x=\"0\"");
  PutAttribute(o, "y", top);
  Put(o, " width=\"100%\"");
  PutAttribute(o, "height", height);
  Put(o, " viewBox=\"0 0 ");
  PutNumber(o, wide);
  Put(o, " ");
  PutNumber(o, high);
  Put(o, "\" preserveAspectRatio=\"none\">");
}

// A tick one pixel wide.
void PutTick(PageOut* o, uint32_t x, uint32_t y, uint32_t height) {
  Put(o, "<rect class=\"tickmark\"");
  PutShareAttribute(o, "x", x);
  PutAttribute(o, "y", y);
  Put(o, " width=\"1\"");
  PutAttribute(o, "height", height);
  Put(o, "/>");
}

void PutText(PageOut* o, const char* cls, uint32_t x, uint32_t y) {
  Put(o, "<text class=\"");
  Put(o, cls);
  Put(o, "\"");
  PutShareAttribute(o, "x", x);
  PutAttribute(o, "y", y);
  Put(o, ">");
}

void PutLine(PageOut* o, const char* cls, uint32_t y) {
  Put(o, "<line class=\"");
  Put(o, cls);
  Put(o, "\" x1=\"0\" x2=\"100%\"");
  PutAttribute(o, "y1", y);
  PutAttribute(o, "y2", y);
  Put(o, "/>");
}


// "byte 0x003D (61), bit 7": a cell by its byte and its bit's weight (the
// first cell of a byte is bit 7).
void PutCell(PageOut* o, uint32_t cell) {
  Put(o, "byte ");
  PutOffset(o, cell / 8);
  Put(o, ", bit ");
  PutNumber(o, 7 - cell % 8);
}

uint32_t Digits(uint32_t n) {
  uint32_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}
