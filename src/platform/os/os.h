#pragma once
// The per-OS primitives under the platform layer. Everything above src/platform/os reaches the
// machine only through these functions; posix/ holds the stand-ins this Linux build uses, win32/
// the real calls. All functions are stateless and may be called from any thread.
//
// Texts are UTF-8. Registry keys are paths relative to the current user's hive with '\' between
// the parts (for example "Software\Korvalix\Korvalix"); a value name of none means the key's
// default value.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace korvalix::os {

// An operating-system status: a Win32 error code (5 = access denied) or an HRESULT.
using Status = std::uint32_t;
inline constexpr Status STATUS_ACCESS_DENIED = 5;

// A failed system call: its code and the system's description of it.
struct Failure {
  Status code = 0;
  std::string message;
};

// ---- Registry (current user only) ----

// The REG_SZ value as stored, up to its first NUL. None when the key or value is missing, has
// another type, has a size of 0, or cannot be read. An empty REG_SZ gives the empty text.
std::optional<std::string> reg_get_sz(std::string_view key, const std::optional<std::string>& name);

// Sets a REG_SZ value, creating the key and its missing parents. The error is the status.
std::expected<void, Status> reg_set_sz(std::string_view key, const std::optional<std::string>& name,
                                       std::string_view data);

// Sets a REG_BINARY value, creating the key when missing. The error is the status.
std::expected<void, Status> reg_set_binary(std::string_view key, const std::optional<std::string>& name,
                                           std::span<const std::uint8_t> data);

// True when the existing key opens for setting values (it is never created here).
bool reg_key_opens_for_write(std::string_view key);

// Deletes the key with all its values and subkeys; a missing key and every failure are ignored.
void reg_delete_tree(std::string_view key);

// ---- Known folders ----

// The current user's path of the folder; none when it is unknown or does not exist. Never creates.
std::optional<std::filesystem::path> known_folder_path(KnownFolder folder);

// ---- Processes ----

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::filesystem::path> exe;  // full executable path, when the lister can tell it
};

// Every process running now, in the lister's order.
std::vector<ProcessEntry> list_processes();

// Ends the process forcefully (Windows: "taskkill.exe /PID n /F" from the system folder, without a
// window, output captured and dropped, waited for). Every outcome is ignored.
void force_kill(std::uint32_t pid);

// Starts `program` with one raw argument text (Windows: the command line "\"program\" args",
// args neither quoted nor escaped), inheriting the standard handles (and no other handle), the
// environment and the working folder, and waits for it. Gives its exit code, or the system's
// description of why it could not be started.
std::expected<std::uint32_t, std::string> run_wait(const std::filesystem::path& program,
                                                   std::string_view raw_args);

// Starts `program` without waiting for it and lets go of it. `args` are plain words (no blanks,
// no quotes). With a working folder, the program runs there; else in ours. The error is the
// system's description of why it could not be started.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args,
                                                const std::optional<std::filesystem::path>& working_dir);

// Hands a link or a settings page to the desktop shell; the result is ignored.
void shell_open(std::string_view target);

// Full path of the running program's file.
std::optional<std::filesystem::path> current_executable();

std::uint32_t current_process_id();

// An environment variable of this process, when set.
std::optional<std::string> environment_variable(std::string_view name);

// The Windows command line for a program and one raw argument text: the program quoted, one
// space, the text exactly as given.
inline std::string command_line_text(std::string_view program, std::string_view raw_args) {
  std::string line;
  line.reserve(program.size() + raw_args.size() + 3);
  line += '"';
  line += program;
  line += "\" ";
  line += raw_args;
  return line;
}

// ---- Credentials ----

// Deletes the generic credential with this target name. False when there was none or it failed.
bool credential_delete(std::string_view target);

// ---- Store package manager ----

// One of the current user's packages, as far as its properties could be read.
struct PackageEntry {
  std::optional<std::string> name;         // PackageId.Name
  std::optional<std::string> full_name;    // PackageId.FullName
  std::optional<std::string> family_name;  // PackageId.FamilyName
  std::optional<std::filesystem::path> installed_path;
};

// The current user's packages in the package manager's order, cut where the walk failed. A
// package manager that cannot be reached gives an empty list.
std::vector<PackageEntry> list_packages();

enum class RemovalStatus : std::uint8_t { Started, Completed, Canceled, Error };

// What the finished removal reported.
struct RemovalResult {
  std::optional<std::int32_t> extended_error;  // none when it cannot be read
  std::optional<std::string> error_text;       // none when it cannot be read
};

// A running package removal. Dropping it lets go of the operation (it is not cancelled).
class PackageRemoval {
 public:
  virtual ~PackageRemoval() = default;
  virtual std::expected<RemovalStatus, Failure> status() = 0;
  virtual void cancel() = 0;
  // Only once the status is no longer Started.
  virtual std::expected<RemovalResult, Failure> results() = 0;
};

// Asks the package manager to remove the package (no options).
std::expected<std::unique_ptr<PackageRemoval>, Failure> start_package_removal(std::string_view full_name);

// ---- Files and disks ----

struct DiskSpace {
  std::uint64_t free_bytes = 0;   // available to the current user
  std::uint64_t total_bytes = 0;
};


// Copies a file over `target`, replacing it; the last-write time travels with the copy.
std::expected<void, Failure> copy_file_replace(const std::filesystem::path& source,
                                               const std::filesystem::path& target);

// True for a symbolic link or a junction (a reparse point that names another place).
bool is_link(const std::filesystem::path& p);

// A last-write time, comparable with another one of the same system only.
using FileTime = std::int64_t;

// One entry of a folder listing, as the listing gives it.
struct FolderEntry {
  std::filesystem::path name;
  bool folder = false;  // a folder that is not a link
  std::optional<FileTime> last_write;  // none when it cannot be read
};

// The folder walk of a data copy. On Windows every path goes in its extended-length form, so a tree
// deeper than MAX_PATH (a deep cache under a long user name) is walked and copied like any other.
bool is_folder(const std::filesystem::path& p);  // following links
std::expected<void, Failure> create_folders(const std::filesystem::path& folder);  // with missing parents
std::expected<std::vector<FolderEntry>, Failure> list_folder(const std::filesystem::path& folder);
std::optional<FileTime> last_write_time(const std::filesystem::path& p);
// Renames `from` over `to`, replacing it.
std::expected<void, Failure> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a folder with everything in it without following links: a link inside is removed
// itself and its target left alone. Errors are ignored.
void remove_tree(const std::filesystem::path& folder);

// Creates a folder (and its missing parents) for files no other user may change, and checks
// the one found there. POSIX, where the temporary folder may be shared: made with mode 0700 and
// used only when it is a folder itself (not a link), owned by this user and writable by no one
// else, whoever made it; otherwise the error. Windows: created as it is (the user's temporary
// folder is the user's own).
std::expected<void, Failure> create_private_folder(const std::filesystem::path& folder);

// An existing folder held open, so that what is done inside it stays in that folder even when a
// link on the way to it is switched meanwhile (POSIX: a directory descriptor; Windows: its path,
// where the probe below works through one file handle). Closed when dropped.
class Folder {
 public:
  virtual ~Folder() = default;
};

// The folder at `path`, links followed; an empty path is the working folder. None when it is not
// an existing folder (or cannot be searched).
std::unique_ptr<Folder> open_folder(const std::filesystem::path& path);

// The folder `name` (one path component, links followed) inside `parent`; none when it is not an
// existing folder there. Costs one step, however deep `parent` lies.
std::unique_ptr<Folder> open_subfolder(const Folder& parent, const std::filesystem::path& name);

// Space of the volume that holds the open folder (POSIX: asked of its descriptor).
std::expected<DiskSpace, Failure> disk_space(const Folder& folder);

// Creates an empty file `name` in `folder` only when no entry of that name exists (a link there
// is never followed), then removes that very file again. True when the creation worked. Nothing
// that was already there is opened, truncated or removed.
bool create_and_remove_new_file(const Folder& folder, const std::filesystem::path& name);

}  // namespace korvalix::os
