// What the programs print, once for every test and fuzz target that checks
// it.  sigbin's texts are written here in UTF-8, as its user reads them,
// and compared as the code page 866 bytes that it stores and writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/cp866.h"

namespace expected {

// UTF-8 to code page 866 by a plain search of the code page's table; a
// character the code page lacks is a mistake in the text and stops the run.
inline std::string To866(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    int n = 1;
    if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
    for (int k = 1; k < n; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    i += n;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    int k = 0;
    while (k < 128 && Cp866Upper[k] != cp) ++k;
    if (k == 128) {
      std::fprintf(stderr, "expected text: U+%04X is not in code page 866\n", static_cast<unsigned>(cp));
      std::abort();
    }
    out += static_cast<char>(0x80 + k);
  }
  return out;
}

// A text as the Linux console layer shows it: lines end in LF, not CR LF.
inline std::string OnLinuxConsole(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Code page 866 back to UTF-8, as the Linux console layer shows sigbin's
// texts, with lines ending in LF: what the tests of the built program read
// on its console.
inline std::string OnLinuxConsole866(const std::string& cp866) {
  std::string out;
  for (unsigned char c : cp866) {
    uint32_t cp = c < 0x80 ? c : Cp866Upper[c - 0x80];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return OnLinuxConsole(out);
}

namespace sigbin {

inline const std::string Usage = To866("\r\nИспользование: sigbin [-2] [-d[NN]] <wav-файл> <bin-файл>\r\n");
inline const std::string CommandLineError = To866("\r\nОшибка в командной строке") + Usage;
inline const std::string ReadError = To866("\r\nОшибка чтения\r\n");
inline const std::string WriteError = To866("\r\nОшибка записи\r\n");
inline const std::string BadFormat = To866("\r\nНедопустимый формат входного файла\r\n");
// A recording that is not 16-bit: the reason, then the format error.
inline const std::string Need16Bits = To866("\r\nТребуется 16-битный формат") + BadFormat;
// Every text a run that fails with the console present ends with.
inline const std::vector<std::string> Errors = {Usage, CommandLineError, ReadError, WriteError, BadFormat, Need16Bits};

// The parameter report, printed once the format is read.
inline std::string Report(uint32_t bits, uint32_t rate, bool mono, int channel, int delay) {
  return To866("\r\nПараметры файла:\r\n\r\nРазмерность - " + std::to_string(bits) + " бит\r\nСкорость    - " +
               std::to_string(rate) + (mono ? "\r\nМоно" : "\r\nСтерео") +
               "\r\n\r\nУстановки чтения:\r\n\r\nКанал       - " + std::to_string(channel) +
               "\r\nЗадержка    - " + std::to_string(delay) + "\r\n");
}

// The measured delay, printed when the measurement is complete.
inline std::string Detection(int delay) {
  return To866("\r\n\r\nАвтоопределение задержки:\r\nЗадержка    - " + std::to_string(delay) + "\r\n");
}

// The closing count of a complete run.
inline std::string Summary(size_t count) {
  return To866("\r\n\r\nСчитано байт: " + std::to_string(count) + "\r\n");
}

}  // namespace sigbin

namespace hexlist {

inline const std::string Usage = "\r\nUsage: hexlist [-ADDR] <bin_file> <txt_file>\r\nADDR example: -C800\r\n";
inline const std::string CommandLineError = "\r\nError in the commandline" + Usage;
inline const std::string ReadError = "\r\nError reading file\r\n";
inline const std::string WriteError = "\r\nError writing file\r\n";
inline const std::vector<std::string> Errors = {Usage, CommandLineError, ReadError, WriteError};

}  // namespace hexlist

namespace sigscan {

inline constexpr char Usage[] =
    "usage: sigscan [-1|-2] [-p<page>] [-t<wav-file>]... <wav-file> [<prefix>]\r\n"
    "  each further recording of the side with -t, its name attached: -ttake2.wav;\r\n"
    "  - reads a recording from standard input; sigscan --help tells more\r\n";
inline constexpr char Version[] = "sigscan " PROGRAM_VERSION "\r\n";

// An error line: the program's name, the complaint, CR LF.
inline std::string Error(const std::string& complaint) { return "sigscan: " + complaint + "\r\n"; }

// A command-line error: its line, then the usage.
inline std::string CommandLineError(const std::string& complaint) { return Error(complaint) + Usage; }

}  // namespace sigscan

namespace binsig {

inline constexpr char Usage[] =
    "usage: binsig [-r<rate>] [-b<bits-per-second>] [-l<leader-bytes>] [-g<seconds>] [-i] [-f] [-y] "
    "<wav-file> <block-file>...\r\n"
    "  each value goes right after its letter: -r48000 -b2400 -l256 -g0.5;\r\n"
    "  -b takes whole bits a second from 300 up to rate / 4; binsig --help tells more\r\n";
inline constexpr char Version[] = "binsig " PROGRAM_VERSION "\r\n";

// An error line: the program's name, the complaint, CR LF.
inline std::string Error(const std::string& complaint) { return "binsig: " + complaint + "\r\n"; }

// A command-line error: its line, then the usage.
inline std::string CommandLineError(const std::string& complaint) { return Error(complaint) + Usage; }

}  // namespace binsig

}  // namespace expected
