#pragma once
// Folders the program keeps its own files in, such as the downloaded installers, and the open
// folders the folder check walks through.
#include <filesystem>
#include <memory>

#include "platform/os/os.h"

namespace korvalix {

// Creates the folder (and its missing parents) for files no other user may change, or takes the
// one found there when it passes the same check (os::create_private_folder). False otherwise.
bool make_private_folder(const std::filesystem::path& folder);

// An existing folder held open, so that what is done inside it stays there even when a link on the
// way to it is switched meanwhile.
using OpenFolder = std::unique_ptr<os::Folder>;

// The folder at `path`, links followed (empty: the working folder); none when it is not a folder.
OpenFolder open_existing_folder(const std::filesystem::path& path);

// The folder `name` (one component) inside `parent`; none when it is not an existing folder there.
OpenFolder open_child_folder(const os::Folder& parent, const std::filesystem::path& name);

// Creates the new file `name` in `folder` only when no entry of that name exists, then removes that
// very file. True when the creation worked; nothing that was there is touched.
bool try_new_file(const os::Folder& folder, const std::filesystem::path& name);

}  // namespace korvalix
