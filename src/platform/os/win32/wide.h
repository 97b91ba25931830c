#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls, and the system's wording of an error code.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/win32/handles.h"

namespace korvalix::os::win32 {

// UTF-8 to UTF-16; invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

inline std::string path_text(const std::filesystem::path& p) { return narrow(std::wstring_view(p.native())); }

// The system's message for a Win32 error or an HRESULT, without the trailing line break.
std::string error_text(std::uint32_t code);

// The description of GetLastError() right now.
inline std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace korvalix::os::win32
