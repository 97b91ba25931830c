#pragma once
// Asks the system to write a file's data through to the disk.
#include <cstdio>
#include <expected>
#include <string>

namespace korvalix {

// `file` must have been flushed. The error is the system's text.
std::expected<void, std::string> sync_file(std::FILE* file);

}  // namespace korvalix
