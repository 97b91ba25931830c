// Package manager stand-in: a folder (store_root()) of package records, "<id>.package" files
// listed in name order, each a set of "key=value" lines: name, full_name, family_name and, when
// the package has one, installed_path. A removal is asked for by full name and runs
// asynchronously as seen by its poller: it stays Started for removal_delay_ms (default 0), then
// ends with removal_status (Completed or Error; "hang" never ends until cancelled, then reads
// Canceled), reporting removal_extended_error (a hexadecimal 32-bit code, default 0) and
// removal_error_text. The record is deleted when the removal ends unless removal_deletes=no.
// removal_start_error (hexadecimal) makes the request itself fail with that code.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/os/os.h"
#include "platform/os/posix/standin.h"

namespace korvalix::os {
namespace fs = std::filesystem;

namespace posix {
fs::path store_root() {
  if (const char* v = std::getenv("KORVALIX_STORE_ROOT"); v != nullptr && *v != '\0') return fs::path(v);
  return data_home() / "korvalix-store";
}
}  // namespace posix

namespace {
using Record = std::map<std::string, std::string, std::less<>>;

std::optional<Record> read_record(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  Record r;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) r.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return r;
}

std::optional<std::string> field(const Record& r, std::string_view key) {
  if (auto it = r.find(key); it != r.end()) return it->second;
  return std::nullopt;
}

std::uint32_t hex_code(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v, 16);
  return v;
}

std::vector<fs::path> record_files() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(posix::store_root(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".package") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class StandInRemoval final : public PackageRemoval {
 public:
  StandInRemoval(fs::path file, const Record& r)
      : file_(std::move(file)),
        started_(std::chrono::steady_clock::now()),
        delay_(std::chrono::milliseconds(std::stoll(field(r, "removal_delay_ms").value_or("0")))),
        end_status_(field(r, "removal_status").value_or("Completed")),
        deletes_(field(r, "removal_deletes").value_or("yes") != "no"),
        extended_(static_cast<std::int32_t>(hex_code(field(r, "removal_extended_error").value_or("0")))),
        text_(field(r, "removal_error_text").value_or("")) {}

  std::expected<RemovalStatus, Failure> status() override {
    if (!ended_) {
      if (end_status_ != "hang" && std::chrono::steady_clock::now() - started_ >= delay_) {
        finish(end_status_ == "Error" ? RemovalStatus::Error : RemovalStatus::Completed);
      }
    }
    return ended_ ? *ended_ : RemovalStatus::Started;
  }

  void cancel() override {
    if (!ended_) finish(RemovalStatus::Canceled);
  }

  std::expected<RemovalResult, Failure> results() override {
    if (!ended_) return std::unexpected(Failure{0x8000000Eu, "A method was called at an unexpected time."});
    if (*ended_ == RemovalStatus::Canceled) return RemovalResult{static_cast<std::int32_t>(0x800704C7u), "Canceled"};
    return RemovalResult{extended_, text_};
  }

 private:
  void finish(RemovalStatus s) {
    ended_ = s;
    if (deletes_) {
      std::error_code ec;
      fs::remove(file_, ec);
    }
  }

  fs::path file_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::milliseconds delay_;
  std::string end_status_;
  bool deletes_;
  std::int32_t extended_;
  std::string text_;
  std::optional<RemovalStatus> ended_;
};
}  // namespace

std::vector<PackageEntry> list_packages() {
  std::vector<PackageEntry> out;
  for (const auto& file : record_files()) {
    const auto r = read_record(file);
    if (!r) continue;
    PackageEntry e;
    e.name = field(*r, "name");
    e.full_name = field(*r, "full_name");
    e.family_name = field(*r, "family_name");
    if (auto p = field(*r, "installed_path")) e.installed_path = fs::path(*p);
    out.push_back(std::move(e));
  }
  return out;
}

std::expected<std::unique_ptr<PackageRemoval>, Failure> start_package_removal(std::string_view full_name) {
  for (const auto& file : record_files()) {
    const auto r = read_record(file);
    if (!r || field(*r, "full_name") != full_name) continue;
    if (auto code = field(*r, "removal_start_error"))
      return std::unexpected(Failure{hex_code(*code), "the package manager refused the request"});
    return std::make_unique<StandInRemoval>(file, *r);
  }
  // 0x80073CF1: ERROR_INSTALL_PACKAGE_NOT_FOUND, as the real removal reports through its result.
  return std::unexpected(Failure{0x80073CF1u, "Package was not found."});
}

}  // namespace korvalix::os
