// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/os/win32/wide.h"

namespace korvalix::os {

std::optional<std::filesystem::path> known_folder_path(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  switch (folder) {
    case KnownFolder::Desktop: id = &FOLDERID_Desktop; break;
    case KnownFolder::Programs: id = &FOLDERID_Programs; break;
    case KnownFolder::RoamingAppData: id = &FOLDERID_RoamingAppData; break;
    case KnownFolder::LocalAppData: id = &FOLDERID_LocalAppData; break;
  }
  if (!id) return std::nullopt;
  // Flags 0: the folder is verified, never created.
  win32::TaskMemory<wchar_t> path;
  const HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, path.put());
  if (FAILED(hr) || !path) return std::nullopt;
  return std::filesystem::path(std::wstring(path.get()));
}

}  // namespace korvalix::os
