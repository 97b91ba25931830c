#pragma once
// Linux side of the web-view runtime bootstrap: the runtime check (can the web-view engine be
// loaded) and GTK versions of the progress and failure dialogs, with the same texts, buttons and
// behaviour as the Windows task dialogs.
#include <gtk/gtk.h>

#include <memory>

#include "runtime_bootstrap.h"

namespace korvalix {

// The engine the window shell renders the page with.
inline constexpr const char* WEB_VIEW_ENGINE_LIBRARY = "libwebkit2gtk-4.1.so.0";

// Whether the shared library can be loaded into this process.
bool shared_library_loads(const char* soname);

// The runtime check start-up uses: the web-view engine loads.
bool web_view_engine_present();

// Gives the dialog the program's own icon; keeps the default when the icon cannot be read.
void set_dialog_icon(GtkWindow* dialog);

// Modal GTK dialogs on the main thread. GTK is initialised on first use; without a display
// the dialogs report that they could not be shown.
class GtkBootstrapDialogs final : public BootstrapDialogs {
 public:
  bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) override;
  int show_failure() override;

 private:
  bool display_ready();
  int display_state_ = -1;  // -1 not tried yet, 0 no display, 1 ready
};

// The period of the progress dialog's refresh.
inline constexpr unsigned BOOTSTRAP_TIMER_MS = 200;

}  // namespace korvalix
