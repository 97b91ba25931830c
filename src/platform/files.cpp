#include "platform/files.h"

#include "platform/os/os.h"

namespace korvalix {

bool make_private_folder(const std::filesystem::path& folder) { return os::create_private_folder(folder).has_value(); }

}  // namespace korvalix
