#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace korvalix {

const AssetEntry* find_asset(const EmbeddedAssets& assets, std::string_view path) {
  for (const AssetEntry& e : assets.table) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

std::expected<std::string, std::string> decompress_asset(const AssetEntry& entry) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::unexpected("brotli çözücü kurulamadı");
  // The page's own files are small enough that a whole-window buffer stays cheap.
  BrotliDecoderSetParameter(dec.get(), BROTLI_DECODER_PARAM_LARGE_WINDOW, 0);

  std::string out;
  std::array<std::uint8_t, 64 * 1024> buf{};
  size_t avail_in = entry.compressed.size();
  const std::uint8_t* next_in = entry.compressed.data();
  for (;;) {
    size_t avail_out = buf.size();
    std::uint8_t* next_out = buf.data();
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::unexpected("sıkıştırılmış verinin sonunda fazla bayt var");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return std::unexpected("sıkıştırılmış veri eksik");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(std::string("sıkıştırılmış veri bozuk: ") +
                               BrotliDecoderErrorString(BrotliDecoderGetErrorCode(dec.get())));
    }
  }
}

namespace {

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                      return lower(a) == lower(b);
                    });
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
  };
  for (const Kind& k : kinds) {
    if (ends_with_ascii_ci(path, k.ext)) return k.type;
  }
  return "application/octet-stream";
}

}  // namespace korvalix
