#include "signature.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <sodium.h>

#include "base/unicode_text.h"
#include "endpoints.h"
#include "file_sync.h"

namespace korvalix {
namespace {

using verify_error::Format;
using verify_error::Io;
using verify_error::Mismatch;

constexpr std::size_t kKeyBytes = 42;        // "Ed", key id, Ed25519 public key
constexpr std::size_t kSignatureBytes = 74;  // algorithm id, key id, Ed25519 signature
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Whole-input base64; `padded` selects canonical "=" padding, else none is allowed.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text, bool padded) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  const int variant = padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end, variant) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::string base64_encode_unpadded(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool is_valid_utf8(std::string_view s) { return decode_utf8_lossy(s) == s; }

// Lines split at line feeds; a carriage return before a line feed is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool valid_algorithm(const unsigned char* id) { return id[0] == 'E' && (id[1] == 'd' || id[1] == 'D'); }

struct PublicKey {
  unsigned char key_id[kKeyIdBytes];
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
};

std::expected<PublicKey, VerifyError> decode_public_key(std::string_view text) {
  text = trim_unicode_white_space(text);
  while (text.ends_with('=')) text.remove_suffix(1);  // written without padding; tolerate it
  auto file = base64_decode(text, false);
  if (!file) return std::unexpected(Format{"genel anahtar base64 değil"});
  const std::string_view file_text(reinterpret_cast<const char*>(file->data()), file->size());
  if (!is_valid_utf8(file_text)) return std::unexpected(Format{"genel anahtar UTF-8 değil"});
  const auto lines = split_lines(file_text);
  if (lines.size() < 2) return std::unexpected(Format{"genel anahtar satırı eksik"});
  auto bytes = base64_decode(lines[1], true);
  if (!bytes || bytes->size() != kKeyBytes) return std::unexpected(Format{"genel anahtar 42 bayt değil"});
  if (!valid_algorithm(bytes->data())) return std::unexpected(Format{"desteklenmeyen anahtar algoritması"});
  PublicKey key;
  std::memcpy(key.key_id, bytes->data() + 2, kKeyIdBytes);
  std::memcpy(key.key, bytes->data() + 2 + kKeyIdBytes, crypto_sign_PUBLICKEYBYTES);
  return key;
}

struct Signature {
  unsigned char algorithm[2];
  unsigned char key_id[kKeyIdBytes];
  unsigned char signature[crypto_sign_BYTES];
  std::string trusted_comment;
  unsigned char global_signature[crypto_sign_BYTES];
};

std::expected<Signature, VerifyError> decode_signature(std::string_view text) {
  auto file = base64_decode(trim_unicode_white_space(text), true);
  if (!file) return std::unexpected(Format{"imza base64 değil"});
  const std::string_view file_text(reinterpret_cast<const char*>(file->data()), file->size());
  if (!is_valid_utf8(file_text)) return std::unexpected(Format{"imza UTF-8 değil"});
  const auto lines = split_lines(file_text);
  if (lines.empty()) return std::unexpected(Format{"imza açıklama satırı eksik"});
  if (lines.size() < 2) return std::unexpected(Format{"imza satırı eksik"});
  auto record = base64_decode(lines[1], true);
  if (!record || record->size() != kSignatureBytes) return std::unexpected(Format{"imza kaydı 74 bayt değil"});
  if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(Format{"güvenilir açıklama satırı eksik"});
  if (lines.size() < 4) return std::unexpected(Format{"genel imza satırı eksik"});
  auto global = base64_decode(lines[3], true);
  if (!global || global->size() != crypto_sign_BYTES) return std::unexpected(Format{"genel imza 64 bayt değil"});
  if (!valid_algorithm(record->data())) return std::unexpected(Format{"desteklenmeyen imza algoritması"});
  Signature s;
  std::memcpy(s.algorithm, record->data(), 2);
  std::memcpy(s.key_id, record->data() + 2, kKeyIdBytes);
  std::memcpy(s.signature, record->data() + 2 + kKeyIdBytes, crypto_sign_BYTES);
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(s.global_signature, global->data(), crypto_sign_BYTES);
  return s;
}

// One read of the file: the prehashed mode's fixed buffer (memory stays flat whatever the file's
// size), and the piece between two looks at the cancel flag in both modes, so that a cancel during
// the check of a large installer is seen within a few milliseconds.
constexpr std::size_t kChunkBytes = 256 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct OpenedFile {
  std::unique_ptr<std::FILE, FileCloser> f;
  std::uint64_t size;  // from the open file's metadata
};

std::expected<OpenedFile, VerifyError> open_for_check(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> f(open_file(path, "rb"));
  if (!f) return std::unexpected(Io{std::error_code(errno, std::generic_category()).message()});
  const auto size = open_file_size(f.get());
  if (!size) return std::unexpected(Io{std::error_code(errno, std::generic_category()).message()});
  return OpenedFile{std::move(f), *size};
}

bool cancel_seen(const std::atomic<bool>* cancelled) { return cancelled != nullptr && cancelled->load(); }

// At most `n` bytes into `to`; 0 at the end of the file. The flag is looked at once the read is back.
std::expected<std::size_t, VerifyError> read_piece(std::FILE* f, void* to, std::size_t n,
                                                   const std::atomic<bool>* cancelled) {
  const std::size_t got = std::fread(to, 1, n, f);
  if (std::ferror(f)) return std::unexpected(Io{"dosya okunamadı"});
  if (cancel_seen(cancelled)) return std::unexpected(verify_error::Cancelled{});
  return got;
}

// BLAKE2b-512 (no key) of everything up to the end of the file.
std::expected<void, VerifyError> hash_to_end(std::FILE* f, unsigned char (&digest)[crypto_generichash_BYTES_MAX],
                                             const std::atomic<bool>* cancelled) {
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunkBytes]);
  if (!chunk) return std::unexpected(Io{"bellek ayrılamadı"});
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, sizeof digest);
  for (;;) {
    auto got = read_piece(f, chunk.get(), kChunkBytes, cancelled);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    crypto_generichash_update(&state, chunk.get(), *got);
  }
  crypto_generichash_final(&state, digest, sizeof digest);
  return {};
}

struct WholeFile {
  MessageBuffer data;
  std::size_t size;
};

// The legacy mode signs the bytes themselves, so they are held at once: one buffer of the size the
// metadata gave, filled piece by piece. A file that grows past it while being read is not the file
// that was measured.
std::expected<WholeFile, VerifyError> read_whole(OpenedFile& file, const AllocateMessage& allocate,
                                                 const std::atomic<bool>* cancelled) {
  if (file.size > std::numeric_limits<std::size_t>::max()) return std::unexpected(Io{"dosya çok büyük"});
  const auto size = static_cast<std::size_t>(file.size);
  MessageBuffer data = allocate ? allocate(size) : MessageBuffer(new (std::nothrow) unsigned char[size]);
  if (!data) return std::unexpected(Io{"bellek ayrılamadı"});
  std::size_t filled = 0;
  while (filled < size) {
    auto got = read_piece(file.f.get(), data.get() + filled, std::min(kChunkBytes, size - filled), cancelled);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  unsigned char extra = 0;
  auto past = read_piece(file.f.get(), &extra, 1, cancelled);
  if (!past) return std::unexpected(past.error());
  if (*past != 0) return std::unexpected(Io{"dosya okunurken büyüdü"});
  return WholeFile{std::move(data), filled};
}

bool below_group_order(const unsigned char* scalar) {
  // The order of the Ed25519 group, little-endian.
  static constexpr unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  for (std::size_t i = 32; i-- > 0;) {
    if (scalar[i] != L[i]) return scalar[i] < L[i];
  }
  return false;
}

}  // namespace

std::expected<void, VerifyError> verify_ed25519_in_pieces(const unsigned char (&signature)[64],
                                                          std::span<const unsigned char> message,
                                                          const unsigned char (&public_key)[32],
                                                          const std::atomic<bool>* cancelled) {
  if (sodium_init() < 0) return std::unexpected(Format{"libsodium başlatılamadı"});
  const unsigned char* r = signature;
  const unsigned char* s = signature + 32;
  // libsodium's own refusals: S not below the group order, a key or an R that is no proper point.
  if (!below_group_order(s) || crypto_core_ed25519_is_valid_point(public_key) != 1 ||
      crypto_core_ed25519_is_valid_point(r) != 1)
    return std::unexpected(Mismatch{});
  crypto_hash_sha512_state hash;
  crypto_hash_sha512_init(&hash);
  crypto_hash_sha512_update(&hash, r, 32);
  crypto_hash_sha512_update(&hash, public_key, 32);
  for (std::size_t at = 0; at < message.size(); at += kChunkBytes) {
    if (cancel_seen(cancelled)) return std::unexpected(verify_error::Cancelled{});
    crypto_hash_sha512_update(&hash, message.data() + at, std::min(kChunkBytes, message.size() - at));
  }
  if (cancel_seen(cancelled)) return std::unexpected(verify_error::Cancelled{});
  unsigned char wide[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_final(&hash, wide);
  unsigned char k[crypto_core_ed25519_SCALARBYTES];
  crypto_core_ed25519_scalar_reduce(k, wide);
  // R must equal [S]B - [k]A.
  unsigned char sb[crypto_core_ed25519_BYTES], ka[crypto_core_ed25519_BYTES], expected[crypto_core_ed25519_BYTES];
  if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 || crypto_scalarmult_ed25519_noclamp(ka, k, public_key) != 0 ||
      crypto_core_ed25519_sub(expected, sb, ka) != 0)
    return std::unexpected(Mismatch{});
  if (sodium_memcmp(expected, r, 32) != 0) return std::unexpected(Mismatch{});
  return {};
}

std::string PUBLIC_KEY() {
  // The setting is the key line of minisign's public-key file; the comment line is rebuilt around it.
  const std::string_view line = trim_unicode_white_space(settings::minisign_public_key);
  std::string comment = "untrusted comment: minisign public key";
  if (auto bytes = base64_decode(line, true); bytes && bytes->size() == kKeyBytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    comment += ' ';
    for (std::size_t i = kKeyIdBytes; i-- > 0;) {  // minisign prints the id as a little-endian number
      comment += hex[(*bytes)[2 + i] >> 4];
      comment += hex[(*bytes)[2 + i] & 0xF];
    }
  }
  return base64_encode_unpadded(comment + "\n" + std::string(line) + "\n");
}

std::expected<void, VerifyError> verify_signature(const std::filesystem::path& file, std::string_view signature,
                                                  const std::atomic<bool>* cancelled) {
  return verify_signature(file, signature, PUBLIC_KEY(), {}, cancelled);
}

std::expected<void, VerifyError> verify_signature(const std::filesystem::path& file, std::string_view signature,
                                                  std::string_view public_key, const AllocateMessage& allocate,
                                                  const std::atomic<bool>* cancelled) {
  if (sodium_init() < 0) return std::unexpected(Format{"libsodium başlatılamadı"});
  auto key = decode_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto sig = decode_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  // Read before comparing key ids, so a missing file is reported as such whatever key signed it.
  auto opened = open_for_check(file);
  if (!opened) return std::unexpected(opened.error());
  unsigned char digest[crypto_generichash_BYTES_MAX];
  std::span<const unsigned char> message(digest);
  MessageBuffer whole;  // the legacy mode's copy of the file
  if (sig->algorithm[1] == 'D') {
    if (auto hashed = hash_to_end(opened->f.get(), digest, cancelled); !hashed) return std::unexpected(hashed.error());
  } else {
    auto read = read_whole(*opened, allocate, cancelled);
    if (!read) return std::unexpected(read.error());
    whole = std::move(read->data);
    message = {whole.get(), read->size};
  }
  if (std::memcmp(sig->key_id, key->key_id, kKeyIdBytes) != 0) return std::unexpected(Mismatch{});

  // The legacy mode's message is the whole file: one call over it would not look at the flag.
  if (sig->algorithm[1] != 'D') {
    if (auto verified = verify_ed25519_in_pieces(sig->signature, message, key->key, cancelled); !verified)
      return std::unexpected(verified.error());
  } else if (crypto_sign_verify_detached(sig->signature, message.data(), message.size(), key->key) != 0) {
    return std::unexpected(Mismatch{});
  }

  std::vector<unsigned char> global_message(sig->signature, sig->signature + crypto_sign_BYTES);
  global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature, global_message.data(), global_message.size(), key->key) != 0)
    return std::unexpected(Mismatch{});
  return {};
}

}  // namespace korvalix
