#pragma once
// What start-up reads from the system on Windows.
#include <string>

namespace korvalix::os::win32 {

// The process's raw command line (program path included) as UTF-8; unpaired surrogates become
// U+FFFD. This is the text the start-mode rule reads.
std::string raw_command_line();

}  // namespace korvalix::os::win32
