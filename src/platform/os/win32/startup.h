#pragma once
// What start-up reads from the system on Windows, and how it sets up the main thread.
#include <string>
#include <vector>

namespace korvalix::os::win32 {

// The process's raw command line (program path included) as UTF-8; unpaired surrogates become
// U+FFFD. This is the text the start-mode rule reads.
std::string raw_command_line();

// The arguments after the program path, split the way the system splits them for a program.
std::vector<std::string> command_line_arguments();

// The main thread as the program needs it: a single-threaded COM apartment (the web view and the
// shell's dialogs), and a fatal error that ends the process with its message on standard error
// instead of a runtime message box.
void prepare_main_thread();

}  // namespace korvalix::os::win32
