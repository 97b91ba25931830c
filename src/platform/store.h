#pragma once
// The Microsoft Store edition of the app: lookup and retirement before the desktop edition is placed.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/timings.h"
#include "platform/types.h"

namespace korvalix {

inline constexpr std::string_view STORE_PACKAGE_NAME = "Korvalix.Korvalix";
inline constexpr std::string_view APP_ID = "app.korvalix.desktop";
inline constexpr std::string_view COPY_TEMP_SUFFIX = ".korvalix-tmp";
inline constexpr std::chrono::milliseconds STORE_REMOVE_TIMEOUT{120000};
inline constexpr std::chrono::milliseconds STORE_POLL_INTERVAL{200};

// The first of the user's packages named exactly STORE_PACKAGE_NAME; every failure reads as none.
std::optional<StorePackage> find_store_package();

// Closes the Store app, carries its data into the desktop edition's folders, removes the package
// and checks that it is gone.
std::expected<void, StoreRetireError> retire_store_edition(const StorePackage& package,
                                                           const PlatformTimings& timings = {});

// Copies `source` into `target` recursively, keeping target files that are as new or newer; the
// first error (the system's description) ends the merge.
std::expected<void, std::string> merge_copy_dir(const std::filesystem::path& source,
                                                const std::filesystem::path& target);

std::string fmt_store_retire_error(const StoreRetireError& error);

inline auto find_store_package_blocking() {
  return [] { return find_store_package(); };
}

}  // namespace korvalix
