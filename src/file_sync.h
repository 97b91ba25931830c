#pragma once
// Opening files by path and writing their data through to the disk.
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

namespace korvalix {

// `file` must have been flushed. The error is the system's text.
std::expected<void, std::string> sync_file(std::FILE* file);

// fopen for a path in the system's own encoding: on Windows the wide form, so that folders with
// letters outside the ANSI code page (a user name such as "Gökhan") open too.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

}  // namespace korvalix
