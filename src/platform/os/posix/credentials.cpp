// Credential store stand-in: one file per generic credential under credentials_root(), named after
// the target name, holding the secret, readable by the owner only.
#include <system_error>

#include "platform/os/os.h"
#include "platform/os/posix/standin.h"

namespace korvalix::os {
namespace fs = std::filesystem;

namespace posix {
fs::path credentials_root() {
  if (const char* v = std::getenv("KORVALIX_CREDENTIALS_ROOT"); v != nullptr && *v != '\0') return fs::path(v);
  return data_home() / "korvalix-credentials";
}

fs::path credential_file(std::string_view target) { return credentials_root() / encode_name(target); }

bool credential_write(std::string_view target, std::string_view secret) {
  std::error_code ec;
  fs::create_directories(credentials_root(), ec);
  if (ec) return false;
  fs::permissions(credentials_root(), fs::perms::owner_all, fs::perm_options::replace, ec);
  return write_file_atomic(credential_file(target), secret, 0600) == 0;
}
}  // namespace posix

bool credential_delete(std::string_view target) {
  std::error_code ec;
  return fs::remove(posix::credential_file(target), ec);
}

}  // namespace korvalix::os
