// hexlist's listing as a plain reading of its line format: per 16 bytes,
// the low 16 bits of the address, the bytes in hexadecimal (a last short
// record padded with zeros) and the record's checksum.  What the unit
// tests, the fault sweeps and the fuzz target measure hexlist by.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/checksum_model.h"

constexpr size_t kListingLine = 63;  // bytes of one line, CR LF included

inline std::string ListingModel(const std::string& data, uint32_t address) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += 16, address += 16) {
    uint8_t record[16] = {};
    data.copy(reinterpret_cast<char*>(record), 16, at);
    char line[kListingLine + 1];
    int n = std::snprintf(line, sizeof line, "%04X ", address & 0xFFFFu);
    for (uint8_t b : record) n += std::snprintf(line + n, sizeof line - n, "%02X ", b);
    std::snprintf(line + n, sizeof line - n, "--- %04X\r\n", ChecksumModel(record, 16));
    out.append(line, kListingLine);
  }
  return out;
}

// The listing when read number `call` (one per 16-byte record) returns
// only n bytes: those n bytes make a line of their own and the file goes on
// behind them, 16 addresses further; nothing read ends the listing.
inline std::string ListingModelWithShortRead(const std::string& data, uint32_t address, size_t call, size_t n) {
  size_t at = call * 16;
  if (at >= data.size() || n >= std::min<size_t>(16, data.size() - at)) return ListingModel(data, address);
  uint32_t here = address + static_cast<uint32_t>(at);
  std::string out = ListingModel(data.substr(0, at), address);
  if (n == 0) return out;
  return out + ListingModel(data.substr(at, n), here) + ListingModel(data.substr(at + n), here + 16);
}
