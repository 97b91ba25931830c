#include "platform/startup.h"

#ifdef _WIN32
#include "platform/os/win32/startup.h"
#else
#include "args.h"
#endif

namespace korvalix {

#ifdef _WIN32

StartCommandLine start_command_line(const std::vector<std::string>& /*argv*/) {
  return {os::win32::raw_command_line(), os::win32::command_line_arguments()};
}

void prepare_main_thread() { os::win32::prepare_main_thread(); }

#else

StartCommandLine start_command_line(const std::vector<std::string>& argv) {
  return {windows_command_line(argv), std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end())};
}

void prepare_main_thread() {}

#endif

}  // namespace korvalix
