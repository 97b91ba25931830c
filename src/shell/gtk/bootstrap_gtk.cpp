#include "shell/gtk/bootstrap_gtk.h"

#include <dlfcn.h>

#include <string>

#include "embedded.h"
#include "icon.h"
#include "shell/gtk/icon_pixbuf.h"

namespace korvalix {

// Kept loaded after the check: unloading a GObject library makes its registered types dangle.
bool shared_library_loads(const char* soname) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

bool web_view_engine_present() { return shared_library_loads(WEB_VIEW_ENGINE_LIBRARY); }

void set_dialog_icon(GtkWindow* dialog) {
  auto icon = decode_ico(embedded_icon_file());
  if (!icon) return;
  GdkPixbuf* pixbuf = icon_pixbuf(*icon);
  if (!pixbuf) return;
  gtk_window_set_icon(dialog, pixbuf);
  g_object_unref(pixbuf);
}

namespace {

struct DialogParts {
  GtkWidget* dialog = nullptr;
  GtkWidget* body = nullptr;  // below the two texts
};

// Title, a large main instruction and the wrapped content text, like a task dialog.
DialogParts new_dialog(std::string_view instruction, std::string_view content) {
  GtkWidget* dialog = gtk_dialog_new();
  const std::string title(BOOTSTRAP_DIALOG_TITLE);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  set_dialog_icon(GTK_WINDOW(dialog));

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 14);

  const std::string instruction_text(instruction);
  gchar* escaped = g_markup_escape_text(instruction_text.c_str(), -1);
  const std::string markup = std::string("<span size='large' weight='bold'>") + escaped + "</span>";
  g_free(escaped);
  GtkWidget* heading = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), markup.c_str());
  gtk_label_set_xalign(GTK_LABEL(heading), 0.0f);

  const std::string content_text(content);
  GtkWidget* text = gtk_label_new(content_text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 52);
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);

  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);
  return {dialog, box};
}

GtkWidget* add_button(GtkWidget* dialog, std::string_view caption, int id) {
  const std::string text(caption);
  return gtk_dialog_add_button(GTK_DIALOG(dialog), text.c_str(), id);
}

// Runs the dialog modally; the window is gone from the screen when this returns.
int run_and_destroy(GtkWidget* dialog) {
  gtk_widget_show_all(dialog);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return response;
}

// What the shared tick logic may do to the GTK dialog.
class GtkProgressControl final : public ProgressDialogControl {
 public:
  GtkProgressControl(GtkProgressBar* bar, GtkButton* cancel) : bar_(bar), cancel_(cancel) {}

  void set_progress_percent(unsigned percent) override {
    gtk_progress_bar_set_fraction(bar_, static_cast<double>(percent) / 100.0);
  }
  // GTK's activity mode moves only when pulsed: every later tick pulses it.
  void start_marquee() override {
    pulsing_ = true;
    gtk_progress_bar_set_pulse_step(bar_, 0.1);
    gtk_progress_bar_pulse(bar_);
  }
  void click_cancel() override { gtk_button_clicked(cancel_); }

  bool pulsing() const { return pulsing_; }
  void pulse() { gtk_progress_bar_pulse(bar_); }

 private:
  GtkProgressBar* bar_;
  GtkButton* cancel_;
  bool pulsing_ = false;
};

struct ProgressRun {
  BootstrapProgress* progress;
  GtkProgressControl* control;
  bool closed = false;
};

gboolean on_progress_tick(gpointer data) {
  auto* run = static_cast<ProgressRun*>(data);
  if (run->closed) return G_SOURCE_CONTINUE;
  const bool was_pulsing = run->control->pulsing();
  progress_dialog_timer_tick(*run->progress, *run->control);
  if (was_pulsing && !run->closed) run->control->pulse();
  return G_SOURCE_CONTINUE;
}

// Every way of closing (a button, Esc, the close box) arrives here first, in the order the
// events came: a click before the tick's own click is a cancel, one after it is not.
void on_progress_response(GtkDialog*, gint, gpointer data) {
  auto* run = static_cast<ProgressRun*>(data);
  if (run->closed) return;
  run->closed = true;
  progress_dialog_button_clicked(*run->progress);
}

}  // namespace

bool GtkBootstrapDialogs::display_ready() {
  if (display_state_ < 0) display_state_ = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  return display_state_ == 1;
}

bool GtkBootstrapDialogs::show_progress(const std::shared_ptr<BootstrapProgress>& progress) {
  if (!display_ready()) return false;
  DialogParts parts = new_dialog(BOOTSTRAP_PROGRESS_INSTRUCTION, BOOTSTRAP_PROGRESS_CONTENT);
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(parts.body), bar, FALSE, FALSE, 4);
  GtkWidget* cancel = add_button(parts.dialog, CANCEL_BUTTON_TEXT, CANCEL_BUTTON_ID);
  gtk_dialog_set_default_response(GTK_DIALOG(parts.dialog), CANCEL_BUTTON_ID);
  gtk_widget_grab_focus(cancel);

  GtkProgressControl control(GTK_PROGRESS_BAR(bar), GTK_BUTTON(cancel));
  ProgressRun run{progress.get(), &control};
  g_signal_connect(parts.dialog, "response", G_CALLBACK(on_progress_response), &run);
  const guint timer = g_timeout_add(BOOTSTRAP_TIMER_MS, on_progress_tick, &run);
  run_and_destroy(parts.dialog);
  g_source_remove(timer);
  return true;
}

int GtkBootstrapDialogs::show_failure() {
  if (!display_ready()) return 0;
  DialogParts parts = new_dialog(BOOTSTRAP_FAILURE_INSTRUCTION, BOOTSTRAP_FAILURE_CONTENT);
  GtkWidget* retry = add_button(parts.dialog, RETRY_BUTTON_TEXT, RETRY_BUTTON_ID);
  add_button(parts.dialog, CANCEL_BUTTON_TEXT, CANCEL_BUTTON_ID);
  gtk_dialog_set_default_response(GTK_DIALOG(parts.dialog), RETRY_BUTTON_ID);
  gtk_widget_grab_focus(retry);
  const int response = run_and_destroy(parts.dialog);
  // Esc and the close box give up, like "İptal".
  return response > 0 ? response : CANCEL_BUTTON_ID;
}

bool ensure_webview2_runtime() {
  GtkBootstrapDialogs dialogs;
  return ensure_webview2_runtime(
      web_view_engine_present,
      [](std::shared_ptr<BootstrapProgress> progress) { run_webview2_bootstrap(std::move(progress)); }, dialogs);
}

}  // namespace korvalix
