#pragma once
// Reading the application icon (a Windows .ico with one 32-bit image) into plain RGBA pixels.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace korvalix {

struct IconPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied
};

// Takes the first image of the file; it must be an uncompressed 32-bit bitmap (the format our
// icon script writes), PNG-in-ICO is refused.
std::expected<IconPixels, std::string> decode_ico(std::span<const std::uint8_t> file);

}  // namespace korvalix
