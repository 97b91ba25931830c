// Files and disks: free space, the copy that keeps the last-write time, links and tree removal.
// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include <windows.h>

#include "platform/os/win32/wide.h"

namespace korvalix::os {

namespace {

Failure failure_of(DWORD code) { return {code, win32::error_text(code)}; }

Failure last_failure() { return failure_of(GetLastError()); }

FileTime file_time(const FILETIME& t) {
  return static_cast<FileTime>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// A reparse point whose tag is a name surrogate (symbolic link, junction) names another place.
bool names_other_place(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

// The extended-length form (\\?\C:\... or \\?\UNC\server\share\...), so a tree deeper than MAX_PATH
// can be walked and removed. That form skips the system's path clean-up, hence the full path with
// backslashes only.
std::wstring extended_path(const std::filesystem::path& p) {
  if (p.native().starts_with(L"\\\\?\\")) return p.native();
  std::error_code ec;
  std::wstring full = std::filesystem::absolute(p, ec).lexically_normal().native();
  if (ec) full = p.native();
  for (auto& c : full)
    if (c == L'/') c = L'\\';
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A read-only entry refuses deletion until the attribute is gone.
void writable(const std::wstring& entry, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(entry.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

void remove_file(const std::wstring& file, DWORD attributes) {
  writable(file, attributes);
  DeleteFileW(file.c_str());
}

void remove_folder(const std::wstring& folder, DWORD attributes) {
  writable(folder, attributes);
  RemoveDirectoryW(folder.c_str());
}

void remove_folder_contents(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  const win32::FindHandle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                               FindExSearchNameMatch, nullptr, 0));
  if (!find) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = folder + L"\\" + name;
    const bool link = names_other_place(entry.dwFileAttributes, entry.dwReserved0);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!link) remove_folder_contents(child);
      remove_folder(child, entry.dwFileAttributes);  // a junction or folder link goes, its target stays
    } else {
      remove_file(child, entry.dwFileAttributes);
    }
  } while (FindNextFileW(find.get(), &entry));
}

}  // namespace

std::expected<void, Failure> copy_file_replace(const std::filesystem::path& source,
                                               const std::filesystem::path& target) {
  if (!CopyFileExW(extended_path(source).c_str(), extended_path(target).c_str(), nullptr, nullptr, nullptr, 0))
    return std::unexpected(last_failure());
  return {};
}

bool is_folder(const std::filesystem::path& p) {
  const DWORD attributes = GetFileAttributesW(extended_path(p).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<void, Failure> create_folders(const std::filesystem::path& folder) {
  const std::wstring full = extended_path(folder);
  if (is_folder(full)) return {};
  // The parent first; the prefix and the root ("\\?\C:\", "\\?\UNC\server\share") are never made.
  const std::size_t cut = full.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut > 7) {
    if (auto r = create_folders(full.substr(0, cut)); !r) return r;
  }
  if (!CreateDirectoryW(full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return std::unexpected(last_failure());
  if (!is_folder(full)) return std::unexpected(failure_of(ERROR_ALREADY_EXISTS));
  return {};
}

std::expected<std::vector<FolderEntry>, Failure> list_folder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> out;
  WIN32_FIND_DATAW entry{};
  const win32::FindHandle find(FindFirstFileExW((extended_path(folder) + L"\\*").c_str(), FindExInfoBasic,
                                               &entry, FindExSearchNameMatch, nullptr, 0));
  if (!find) return std::unexpected(last_failure());
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool folder_entry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              !names_other_place(entry.dwFileAttributes, entry.dwReserved0);
    out.push_back(FolderEntry{name, folder_entry, file_time(entry.ftLastWriteTime)});
  } while (FindNextFileW(find.get(), &entry));
  const DWORD ended = GetLastError();
  if (ended != ERROR_NO_MORE_FILES) return std::unexpected(failure_of(ended));
  return out;
}

std::optional<FileTime> last_write_time(const std::filesystem::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(extended_path(p).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return file_time(data.ftLastWriteTime);
}

std::expected<void, Failure> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(extended_path(from).c_str(), extended_path(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return std::unexpected(last_failure());
  return {};
}

bool is_link(const std::filesystem::path& p) {
  WIN32_FIND_DATAW entry{};
  const win32::FindHandle find(FindFirstFileExW(p.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
  if (!find) return false;
  return names_other_place(entry.dwFileAttributes, entry.dwReserved0);
}

void remove_tree(const std::filesystem::path& folder) {
  const std::wstring target = extended_path(folder);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    remove_file(target, attributes);
    return;
  }
  if (!is_link(target)) remove_folder_contents(target);
  remove_folder(target, attributes);
}

std::expected<void, Failure> create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(Failure{static_cast<Status>(ec.value()), ec.message()});
  return {};
}

namespace {

// A folder is its path here: the probe's one handle is what keeps creation and removal together.
class PathFolder final : public Folder {
 public:
  explicit PathFolder(std::filesystem::path path) : path(std::move(path)) {}
  const std::filesystem::path path;
};

// Joined as text: operator/ would let a name that looks like a drive ("c:x") replace the folder.
// A bare drive ("C:", its working folder) takes the name without a separator.
std::filesystem::path child(const Folder& folder, const std::filesystem::path& name) {
  std::wstring text = static_cast<const PathFolder&>(folder).path.native();
  if (!text.empty() && text.back() != L'\\' && text.back() != L'/' && text.back() != L':') text += L'\\';
  return std::filesystem::path(text + name.native());
}

}  // namespace

std::unique_ptr<Folder> open_folder(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path folder = path.empty() ? std::filesystem::path(L".") : path;
  if (!std::filesystem::is_directory(folder, ec)) return nullptr;
  return std::make_unique<PathFolder>(folder);
}

std::unique_ptr<Folder> open_subfolder(const Folder& parent, const std::filesystem::path& name) {
  return open_folder(child(parent, name));
}

std::expected<DiskSpace, Failure> disk_space(const Folder& folder) {
  // The folder's own path, once, in the extended form so that its length is no limit; a share's
  // root is only taken with a separator after it.
  std::wstring path = extended_path(static_cast<const PathFolder&>(folder).path);
  if (path.back() != L'\\') path += L'\\';
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, nullptr)) return std::unexpected(last_failure());
  return DiskSpace{available.QuadPart, total.QuadPart};
}

bool create_and_remove_new_file(const Folder& folder, const std::filesystem::path& name) {
  const std::filesystem::path path = child(folder, name);
  // The handle deletes the file it created when it closes: nothing is removed by name.
  const win32::Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
  return static_cast<bool>(h);
}

}  // namespace korvalix::os
