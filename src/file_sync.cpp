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

}  // namespace korvalix
