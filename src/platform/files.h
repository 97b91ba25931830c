#pragma once
// Folders the program keeps its own files in, such as the downloaded installers.
#include <filesystem>

namespace korvalix {

// Creates the folder (and its missing parents) for files no other user may change, or takes the
// one found there when it passes the same check (os::create_private_folder). False otherwise.
bool make_private_folder(const std::filesystem::path& folder);

}  // namespace korvalix
