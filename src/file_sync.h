#pragma once
// Opening files by path, their size, and writing their data through to the disk.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvalix {

// `file` must have been flushed. The error is the system's text.
std::expected<void, std::string> sync_file(std::FILE* file);

// fopen for a path in the system's own encoding: on Windows the wide form, so that folders with
// letters outside the ANSI code page (a user name such as "Gökhan") open too.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// The size the open file's metadata gives; none when the system cannot tell.
std::optional<std::uint64_t> open_file_size(std::FILE* file);

}  // namespace korvalix
