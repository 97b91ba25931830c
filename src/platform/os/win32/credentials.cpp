// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include <windows.h>
#include <wincred.h>

#include "platform/os/win32/wide.h"

namespace korvalix::os {

bool credential_delete(std::string_view target) {
  return CredDeleteW(win32::widen(target).c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
}

}  // namespace korvalix::os
