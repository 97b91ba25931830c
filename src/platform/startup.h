#pragma once
// What start-up takes from the system before anything else runs: the main thread's set-up and the
// command line in the form the start-mode rule reads.
#include <string>
#include <vector>

namespace korvalix {

struct StartCommandLine {
  std::string raw;                // the whole line, program path first, as Windows gives it
  std::vector<std::string> args;  // the arguments after the program path
};

// Windows reads its own command line and ignores `argv`; elsewhere the line is the one Windows
// would give these arguments (argv[0] first).
StartCommandLine start_command_line(const std::vector<std::string>& argv);

// Windows: a single-threaded COM apartment for the web view and the dialogs, and fatal errors on
// standard error instead of a message box. Nothing elsewhere.
void prepare_main_thread();

}  // namespace korvalix
