#include "file_sync.h"

#include <cerrno>
#include <cstring>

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
  std::wstring wide_mode(mode, mode + std::strlen(mode));
  return ::_wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace korvalix
