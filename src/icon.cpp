#include "icon.h"

namespace korvalix {

namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

}  // namespace

std::expected<IconPixels, std::string> decode_ico(std::span<const std::uint8_t> file) {
  // ICONDIR (6 bytes) then one 16-byte ICONDIRENTRY per image.
  if (file.size() < 6 + 16) return std::unexpected("simge dosyası kısa");
  if (le16(file, 0) != 0 || le16(file, 2) != 1 || le16(file, 4) < 1)
    return std::unexpected("simge dosyası değil");
  const std::uint32_t bytes = le32(file, 6 + 8);
  const std::uint32_t offset = le32(file, 6 + 12);
  if (offset > file.size() || bytes > file.size() - offset) return std::unexpected("simge görüntüsü dosya dışında");
  std::span<const std::uint8_t> img = file.subspan(offset, bytes);

  // BITMAPINFOHEADER; the height counts the colour rows and the AND mask together.
  if (img.size() < 40 || le32(img, 0) < 40) return std::unexpected("simge görüntüsü bit eşlem değil");
  const std::uint32_t header = le32(img, 0);
  const auto width = static_cast<std::int32_t>(le32(img, 4));
  const auto double_height = static_cast<std::int32_t>(le32(img, 8));
  if (le16(img, 12) != 1 || le16(img, 14) != 32 || le32(img, 16) != 0)
    return std::unexpected("simge görüntüsü 32 bitlik sıkıştırılmamış değil");
  if (width <= 0 || width > 256 || double_height <= 0 || double_height % 2 != 0 || double_height / 2 > 256)
    return std::unexpected("simge boyutu geçersiz");
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(double_height / 2);
  const std::size_t pixels_bytes = static_cast<std::size_t>(w) * h * 4;
  if (img.size() < header + pixels_bytes) return std::unexpected("simge görüntüsü eksik");

  IconPixels out{w, h, std::vector<std::uint8_t>(pixels_bytes)};
  // Rows are stored bottom-up as BGRA.
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint8_t* src = img.data() + header + static_cast<std::size_t>(h - 1 - row) * w * 4;
    std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(row) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      dst[x * 4 + 0] = src[x * 4 + 2];
      dst[x * 4 + 1] = src[x * 4 + 1];
      dst[x * 4 + 2] = src[x * 4 + 0];
      dst[x * 4 + 3] = src[x * 4 + 3];
    }
  }
  return out;
}

}  // namespace korvalix
