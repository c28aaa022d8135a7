// Reads the PNG screenshots Chromium writes: 8-bit RGB or RGBA, not
// interlaced, into RGBA pixels.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Joins a PNG's compressed data, inflates it with zlib, undoes each row's filter and widens the
// result to four bytes a pixel. ReadPng returns the still empty image from each check that fails
// and sets the size only once the rows are decoded, so a zero width marks failure. At needs x
// below width and y below height, and leaves alpha out.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  struct Pixel {
    int r, g, b;
  };
  Pixel At(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return Pixel{p[0], p[1], p[2]};
  }
};

// An empty image when the file is not such a PNG.
inline Image ReadPng(const std::string& file) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(file[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 8 | static_cast<uint8_t>(file[at + 3]);
  };
  Image image;
  // The signature's 8 bytes and the 25 of the IHDR chunk make 33, so the fixed header offsets
  // below lie inside the file.
  if (file.size() < 33 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return image;
  uint32_t width = u32(16), height = u32(20);
  int depth = file[24], colour = file[25], interlace = file[28];
  if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) return image;
  std::string compressed;
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t length = u32(at);
    // The IDAT chunks hold one zlib stream cut into pieces, so they must be joined in file order
    // before inflating.
    if (file.compare(at + 4, 4, "IDAT") == 0) compressed += file.substr(at + 8, length);
    at += 12 + length;
  }
  size_t channels = colour == 6 ? 4 : 3, stride = width * channels;
  std::vector<uint8_t> raw((stride + 1) * height);
  uLongf size = static_cast<uLongf>(raw.size());
  // size goes in as the room available and comes back as the bytes produced; fewer than raw holds
  // means missing rows.
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      size != raw.size())
    return image;
  std::vector<uint8_t> rows(stride * height);
  for (uint32_t y = 0; y < height; ++y) {
    int filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &rows[y * stride];
    const uint8_t* up = y > 0 ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours come from rows already decoded, one whole pixel to the left and one row up, and
      // count as 0 outside the image.
      int a = i >= channels ? out[i - channels] : 0, b = up ? up[i] : 0, c = up && i >= channels ? up[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // Ties go to a, then b. With a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2
          // and 6, so b is taken.
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      out[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
    for (size_t k = 0; k < 3; ++k) image.rgba[p * 4 + k] = rows[p * channels + k];
    image.rgba[p * 4 + 3] = channels == 4 ? rows[p * channels + 3] : 255;
  }
  return image;
}
