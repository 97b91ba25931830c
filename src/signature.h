#pragma once
// minisign check of a downloaded installer against the public key built into the program.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace korvalix {

// Base64 (no padding) of the two-line minisign public-key file of the build's key.
std::string PUBLIC_KEY();

namespace verify_error {
struct Io {  // the file could not be opened or read
  std::string message;
  bool operator==(const Io&) const = default;
};
struct Format {  // the key or the signature text cannot be decoded
  std::string message;
  bool operator==(const Format&) const = default;
};
struct Mismatch {  // other key, or a signature that does not verify
  bool operator==(const Mismatch&) const = default;
};
struct Cancelled {  // the cancel flag was found set between two reads of the file
  bool operator==(const Cancelled&) const = default;
};
}  // namespace verify_error
using VerifyError =
    std::variant<verify_error::Io, verify_error::Format, verify_error::Mismatch, verify_error::Cancelled>;

// `signature` is the base64 of a whole minisign signature file (the manifest's "signature"). When
// `cancelled` is given, the file is read piece by piece and the check stops once the flag is set.
std::expected<void, VerifyError> verify_signature(const std::filesystem::path& file, std::string_view signature,
                                                  const std::atomic<bool>* cancelled = nullptr);

// The legacy mode's one buffer for the whole file, of the given size; null when it cannot be had.
using MessageBuffer = std::unique_ptr<unsigned char[]>;
using AllocateMessage = std::function<MessageBuffer(std::size_t)>;

// The same with another public key in PUBLIC_KEY's form (tests sign with keys of their own) and,
// when given, another source of the legacy mode's buffer.
std::expected<void, VerifyError> verify_signature(const std::filesystem::path& file, std::string_view signature,
                                                  std::string_view public_key, const AllocateMessage& allocate = {},
                                                  const std::atomic<bool>* cancelled = nullptr);

}  // namespace korvalix
