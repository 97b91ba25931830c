#pragma once
// The release documents on the download servers ("stable/manifest.json", "stable/setup.json"), their
// strict readers, the checks a fetched manifest must pass, and the program's one reading of a version.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "state.h"

namespace korvalix {

// major.minor.patch; the defaulted ordering compares major, then minor, then patch, numerically.
struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Three dot-separated unsigned 32-bit numbers, each with an optional "+", surrounding White_Space
// ignored. Anything else gives nothing.
std::optional<Version> parse_version(std::string_view text);

struct RawPlatform {
  std::string signature;
  std::string url;
  bool operator==(const RawPlatform&) const = default;
};

struct RawPlatforms {
  RawPlatform windows_x86_64;  // key "windows-x86_64"
  bool operator==(const RawPlatforms&) const = default;
};

struct RawManifest {
  std::string version;
  RawPlatforms platforms;
  bool operator==(const RawManifest&) const = default;
};

// The validated manifest kept for the whole process.
struct Manifest {
  std::string version;    // as received
  std::string url;        // as received
  std::string signature;  // trimmed, never empty
  bool operator==(const Manifest&) const = default;
};

// Strict readers of a response body (decoded lossily first). The error is the reader's message text.
std::expected<RawManifest, std::string> read_raw_manifest(std::string_view body);
std::expected<SetupInfo, std::string> read_setup_info(std::string_view body);

// Why a manifest is unusable, after it was received.
struct ManifestInvalid {
  std::string message;  // reader error, "sürüm ayrıştırılamadı: {version}" or "imza boş"
  bool operator==(const ManifestInvalid&) const = default;
};
struct ManifestNotAllowed {  // the installer address is not on a download server
  bool operator==(const ManifestNotAllowed&) const = default;
};
using ManifestRejection = std::variant<ManifestInvalid, ManifestNotAllowed>;

// The checks after reading, in this order: version readable, signature not blank, address allowed.
std::expected<Manifest, ManifestRejection> validate_manifest(const RawManifest& raw);

// read_raw_manifest followed by validate_manifest; a reader error is ManifestInvalid.
std::expected<Manifest, ManifestRejection> accept_manifest_text(std::string_view body);

// The sizes document is used only when it reads and names exactly the manifest's version.
std::optional<SetupInfo> accept_setup_info_text(std::string_view body, std::string_view manifest_version);

}  // namespace korvalix
