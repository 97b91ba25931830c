#pragma once
// The setup hook the shell calls once, on the main thread, when its event loop is ready.
#include <memory>

#include "args.h"
#include "flow.h"
#include "platform/platform.h"
#include "runtime.h"
#include "shell/shell.h"

namespace korvalix {

class HttpClient;

// Builds the shared setup state with its initial values and starts the start-up check job. The
// shell keeps the returned value and passes it to the command handler and the close handler.
SetupApp on_app_setup(AppHandle shell, StartMode mode, std::shared_ptr<Platform> platform);

// The same with the runtime's delays and the HTTP client given (tests shorten the delays and may
// pass no client; the product always builds one).
SetupApp on_app_setup(AppHandle shell, StartMode mode, std::shared_ptr<Platform> platform, Timings timings,
                      std::shared_ptr<HttpClient> cdn_client);

}  // namespace korvalix
