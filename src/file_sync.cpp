/*
 * Thin wrappers that pick the Windows or POSIX C runtime call at compile time. They open a file by
 * path, force written data to disk, and read an open file's size from its metadata.
 */
#include "file_sync.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korvalix {

std::expected<void, std::string> sync_file(std::FILE* file) {
#ifdef _WIN32
  if (_commit(_fileno(file)) != 0) return std::unexpected(std::string(std::strerror(errno)));
#else
  if (::fsync(::fileno(file)) != 0) return std::unexpected(std::string(std::strerror(errno)));
#endif
  return {};
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  // Widens the mode byte by byte, which is enough for the ASCII mode letters fopen takes.
  std::wstring wide_mode(mode, mode + std::strlen(mode));
  return ::_wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::optional<std::uint64_t> open_file_size(std::FILE* file) {
#ifdef _WIN32
  struct _stat64 st {};
  if (::_fstat64(_fileno(file), &st) != 0 || st.st_size < 0) return std::nullopt;
#else
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0 || st.st_size < 0) return std::nullopt;
#endif
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace korvalix
