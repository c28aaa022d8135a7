// sigbin's default delay as it stands in the program image: a 32-bit
// little-endian value right behind a marker text in code page 866.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "*-ЗАДЕРЖКА->" in code page 866.
inline const std::string DelayMarker = "*-\x87\x80\x84\x85\x90\x86\x8a\x80->";

// Where the marker begins in an image, every place it occurs.
inline std::vector<size_t> DelayMarkerPositions(const std::string& image) {
  std::vector<size_t> found;
  for (size_t at = image.find(DelayMarker); at != std::string::npos; at = image.find(DelayMarker, at + 1))
    found.push_back(at);
  return found;
}

inline uint32_t DelayAfterMarker(const std::string& image, size_t marker) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= uint32_t{static_cast<unsigned char>(image.at(marker + DelayMarker.size() + i))} << (8 * i);
  return value;
}

inline void SetDelayAfterMarker(std::string& image, size_t marker, uint32_t value) {
  for (size_t i = 0; i < 4; ++i)
    image.at(marker + DelayMarker.size() + i) = static_cast<char>(value >> (8 * i));
}
