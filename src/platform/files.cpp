/*
 * Thin wrappers that hand each call straight to the matching os primitive. make_private_folder
 * keeps only whether it succeeded and drops the Failure code and message.
 */
#include "platform/files.h"

#include "platform/os/os.h"

namespace korvalix {

bool make_private_folder(const std::filesystem::path& folder) { return os::create_private_folder(folder).has_value(); }

OpenFolder open_existing_folder(const std::filesystem::path& path) { return os::open_folder(path); }

OpenFolder open_child_folder(const os::Folder& parent, const std::filesystem::path& name) {
  return os::open_subfolder(parent, name);
}

bool try_new_file(const os::Folder& folder, const std::filesystem::path& name) {
  return os::create_and_remove_new_file(folder, name);
}

}  // namespace korvalix
