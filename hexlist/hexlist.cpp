// hexlist [-ADDR] <bin_file> <txt_file>
//
// One 63-byte line per 16 bytes of input: a 16-bit address, the bytes in
// hexadecimal and the line's checksum.  A short last record is padded with
// zeros, which print and count like any other byte.
#include "hexlist/hexlist.h"

#include "checksum/checksum.h"
#include "text/text.h"

static constexpr char MsgCommandLineError[] =
    "\r\nError in the commandline\r\nUsage: hexlist [-ADDR] <bin_file> <txt_file>\r\nADDR example: -C800\r\n";
static const char* const MsgUsage = MsgCommandLineError + SecondLineOffset(MsgCommandLineError);
static const char MsgReadError[] = "\r\nError reading file\r\n";
static const char MsgWriteError[] = "\r\nError writing file\r\n";

enum { RecordSize = 16, LineSize = 63 };

static DWORD ListingAddress;
static unsigned char Record[RecordSize];
static char Line[LineSize];

HexNumber ParseHex(char* text) {
  char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  DWORD value = 0;
  for (;; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') digit = static_cast<unsigned>(*p - '0');
    else if (*p >= 'A' && *p <= 'F') digit = static_cast<unsigned>(*p - 'A' + 10);
    else if (*p >= 'a' && *p <= 'f') digit = static_cast<unsigned>(*p - 'a' + 10);
    else break;
    value = value << 4 | digit;
  }
  return HexNumber{value, p};
}

char* AppendHexByte(char* cursor, unsigned value) { return AppendHex(cursor, value & 0xFF, 2); }

uint16_t LineChecksum(const unsigned char* record) { return BlockChecksum(record, RecordSize); }

static void BuildLine() {
  char* p = AppendHexByte(Line, ListingAddress >> 8);
  p = AppendHexByte(p, ListingAddress);
  *p++ = ' ';
  for (int i = 0; i < RecordSize; ++i) {
    p = AppendHexByte(p, Record[i]);
    *p++ = ' ';
  }
  static const char separator[] = "--- ";
  for (int i = 0; i < 4; ++i) *p++ = separator[i];
  uint16_t sum = LineChecksum(Record);
  p = AppendHexByte(p, sum >> 8);
  p = AppendHexByte(p, sum);
  p[0] = '\r';
  p[1] = '\n';
}

static void ListFile() {
  for (;;) {
    for (unsigned char& b : Record) b = 0;
    DWORD got;
    BOOL ok = ReadFile(FileSlots.input, Record, RecordSize, &got, nullptr);
    if (got == 0) {
      // A failed read is not the end of the file: the listing would look
      // complete while bytes were missing.
      if (!ok) FailWith(MsgReadError);
      return;
    }
    BuildLine();
    ListingAddress += RecordSize;
    DWORD put;
    WriteFile(FileSlots.output, Line, LineSize, &put, nullptr);
    if (put != LineSize) FailWith(MsgWriteError);
  }
}

void HexlistMain() {
  BeginRun(0);
  ListingAddress = 0;

  Token t = NextToken(GetCommandLineA());
  t = NextToken(t.end);
  for (;;) {
    if (t.length == 0) FailWith(MsgUsage);
    if (*t.start != '-') break;
    // Scanning goes on where the number stopped, so "-C8x0" is an address
    // followed by the name "x0", and "- C800" is an address.
    HexNumber address = ParseHex(t.start + 1);
    ListingAddress = address.value;
    t = NextToken(address.stop);
  }
  OpenFiles(TakeFileNames(t, MsgCommandLineError), MsgReadError, MsgWriteError);

  ListFile();
  ExitStatus = 0;
  Finish();
}

FRAME_ENTRY(HexlistMain)
