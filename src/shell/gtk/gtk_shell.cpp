// The Linux shell: GTK 3 window, WebKitGTK view, the page served from memory over a custom scheme.
// Page messages arrive through a script message handler in the shell's own script world; replies
// and events go back through evaluate_javascript in that world. What the messages mean is the
// host core's (page_host.h).
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <span>
#include <thread>
#include <unistd.h>

#include "shell/assets.h"
#include "shell/gtk/icon_pixbuf.h"
#include "shell/gtk/render_mode.h"
#include "shell/page_host.h"
#include "shell/page_origin.h"
#include "shell/single_instance.h"
#include "shell/web_view_shell.h"
#include "shell/window_placement.h"

namespace korvalix {

namespace {

namespace fs = std::filesystem;

constexpr const char* MESSAGE_CHANNEL = "korvalix";
// The script world that holds the native channel and the shell's end of the bridge. The page's
// own scripts run in the default world and cannot reach into this one.
constexpr const char* BRIDGE_WORLD = "korvalix-shell";
constexpr const char* HAND_OVER_ACTION = "hand-over";
// How many times a start tries to hold the application's name while the instances it finds end.
constexpr int FIRST_INSTANCE_ROUNDS = 3;

// A string property of a script value; empty when it is not an object or the property no string.
std::string string_property(JSCValue* object, const char* name) {
  std::string out;
  if (!object || !jsc_value_is_object(object)) return out;
  JSCValue* value = jsc_value_object_get_property(object, name);
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (text) out = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  return out;
}

class GtkShell;

struct WindowEntry final : HostedPage {
  WindowEntry(GtkShell* s, const MainWindowConfig& c) : HostedPage(c.label), shell(s), config(&c) {}

  void post_to_page(const std::string& message) override {
    const std::string script = "window.__korvalixDeliver(" + json_string(message) + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), BRIDGE_WORLD,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void minimize() override { gtk_window_iconify(GTK_WINDOW(window)); }

  void start_drag() override {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
  }

  GtkShell* shell;
  const MainWindowConfig* config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class GtkShell final : public WebViewShell, public std::enable_shared_from_this<GtkShell> {
 public:
  GtkShell(const AppContext& context, ShellHandlers handlers, GtkApplication* app)
      : context_(context),
        handlers_(std::move(handlers)),
        app_(app),
        host_(context, handlers_.command, [this](std::function<void()> fn) {
          post(std::move(fn));
          return true;
        }) {}

  void start() {
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       guard_callback("etkinleştirme", [&] { static_cast<GtkShell*>(self)->on_activate(); });
                     }),
                     this);
  }

  void emit(std::string_view event, std::string payload) override { host_.emit(event, std::move(payload)); }

  void request_exit() override {
    post([this] { g_application_quit(G_APPLICATION(app_)); });
  }

  void when_drawn(std::function<void()> done) override { host_.when_drawn(std::move(done)); }

  std::optional<fs::path> pick_folder(std::string_view title, const std::optional<fs::path>& start) override {
    // The dialog lives on the main loop; waiting for it there would never end.
    if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;
    std::promise<std::optional<fs::path>> answer;
    std::future<std::optional<fs::path>> result = answer.get_future();
    post([this, title = std::string(title), start, &answer] { show_folder_dialog(title, start, answer); });
    return result.get();
  }

  bool focus_window(std::string_view label) override {
    WindowEntry* w = find_window(label);
    if (!w) return false;
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_widget_show(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    return true;
  }

  int run() override {
    g_application_run(G_APPLICATION(app_), 0, nullptr);
    return 0;
  }

  // Runs `fn` on the main loop; calls from all threads run in the order they were posted.
  void post(std::function<void()> fn) {
    if (queue_.push(std::move(fn))) g_main_context_invoke(nullptr, &GtkShell::drain, this);
  }

 private:
  static gboolean drain(gpointer data) {
    static_cast<GtkShell*>(data)->queue_.drain();
    return G_SOURCE_REMOVE;
  }

  WindowEntry* find_window(std::string_view label) {
    for (auto& w : windows_) {
      if (w->config->label == label) return w.get();
    }
    return nullptr;
  }

  void on_activate() {
    if (activated_) {
      // Someone activated the running application from outside: just bring the window up.
      focus_window(MAIN_WINDOW_LABEL);
      return;
    }
    activated_ = true;
    for (const MainWindowConfig& config : context_.windows) {
      if (config.create_at_start) create_window(config);
    }
    if (handlers_.ready) handlers_.ready(shared_from_this());
  }

  WebKitWebContext* web_context() {
    if (web_context_) return web_context_;
    // Nothing of the page is kept on disk: no cache, no storage between runs.
    web_context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(
        web_context_, std::string(PAGE_SCHEME).c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
          guard_callback("sayfa dosyası", [&] { static_cast<GtkShell*>(self)->serve(request); });
        },
        this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(PAGE_SCHEME).c_str());
    // The page's module scripts are fetched in CORS mode.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(PAGE_SCHEME).c_str());
    if (automation_requested()) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         guard_callback("otomasyon", [&] { static_cast<GtkShell*>(self)->on_automation_started(session); });
                       }),
                       this);
    }
    return web_context_;
  }

  // Where GL runs on the CPU, WebKit's accelerated compositing keeps a new window black for
  // seconds and draws every screen switch a second late; without it the page looks the same and
  // is drawn at once. With a graphics device WebKit's own choice stands.
  static WebKitSettings* view_settings() {
    WebKitSettings* settings = webkit_settings_new();
    if (gl_renders_in_software(machine_gl_devices(), std::getenv("LIBGL_ALWAYS_SOFTWARE"))) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return settings;
  }

  // WebKit's own WebDriver automation, for the end-to-end tests; never in a release build.
  static bool automation_requested() {
#ifdef KORVALIX_DEV_BUILD
    const char* v = std::getenv("KORVALIX_AUTOMATION");
    return v && std::string_view(v) == "1";
#else
    return false;
#endif
  }

  void on_automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "korvalix-setup");
    webkit_application_info_set_version(info, static_cast<guint64>(context_.version.major),
                                        static_cast<guint64>(context_.version.minor),
                                        static_cast<guint64>(context_.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       WindowEntry* w = static_cast<GtkShell*>(self)->find_window(MAIN_WINDOW_LABEL);
                       return w ? w->view : nullptr;
                     }),
                     this);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    PageResponse file = host_.page_response(uri ? uri : "");
    if (file.status != 200) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: bulunamadı", uri ? uri : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const std::string_view type = file.content_type;
    const std::string mime(type.substr(0, type.find(';')));

    const gsize size = file.body.size();
    GBytes* bytes = g_bytes_new(file.body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
    if (!file.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", file.policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  void create_window(const MainWindowConfig& config) {
    auto entry = std::make_unique<WindowEntry>(this, config);

    GtkWidget* window = gtk_application_window_new(app_);
    GtkWindow* win = GTK_WINDOW(window);
    const WindowFit fit = fit_on_screen(window, config);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, fit.rect.width(), fit.rect.height());
    gtk_window_set_resizable(win, config.resizable);
    gtk_window_set_decorated(win, config.decorations);
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
    gtk_window_set_accept_focus(win, config.focusable);
    gtk_window_set_focus_on_map(win, config.focused);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
    if (config.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (icon_) gtk_window_set_icon(win, icon_);
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
      gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge goes into the app's own page only: top frame, app origin. The first script is the
    // page's side (korvalixHost), the second the shell's end of the channel, in a world of its own.
    const std::span<const std::string_view> scripts = embedded_shell_scripts();
    const std::string app_pages = std::string(PAGE_ORIGIN) + "/*";
    const char* const allow[] = {app_pages.c_str(), nullptr};
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      const std::string text(scripts[i]);
      WebKitUserScript* script =
          i == 0 ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr)
                 : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, allow,
                                                    nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    g_signal_connect(content, "script-message-received::korvalix",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                       auto* w = static_cast<WindowEntry*>(data);
                       guard_callback("sayfa iletisi", [&] { w->shell->on_message(*w, result); });
                     }),
                     entry.get());
    webkit_user_content_manager_register_script_message_handler_in_world(content, MESSAGE_CHANNEL, BRIDGE_WORLD);

    WebKitSettings* settings = view_settings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "settings", settings,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              automation_requested() ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    entry->view = view;
    entry->window = window;
    host_.add_page(*entry);
    if (config.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    gtk_widget_set_size_request(GTK_WIDGET(view), fit.rect.width(), fit.rect.height());
    if (fit.zoom != 1.0) webkit_web_view_set_zoom_level(view, fit.zoom);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto* w = static_cast<WindowEntry*>(data);
                       if (event == WEBKIT_LOAD_COMMITTED) w->shell->host_.document_started(*w);
                     }),
                     entry.get());
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                       auto* w = static_cast<WindowEntry*>(data);
                       guard_callback("sayfa süreci", [&] { w->shell->on_web_process_ended(*w, reason); });
                     }),
                     entry.get());
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean {
                       auto* shell = static_cast<WindowEntry*>(data)->shell;
                       return guard_callback("gezinme kararı", FALSE, [&] { return shell->decide_policy(decision, type); });
                     }),
                     entry.get());
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                       static_cast<WindowEntry*>(data)->shell->host_.new_window_refused(request_uri(
                           webkit_navigation_action_get_request(action)));
                       return nullptr;
                     }),
                     entry.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       auto* shell = static_cast<WindowEntry*>(data)->shell;
                       guard_callback("kapatma isteği", [&] { shell->on_close_request(); });
                       return TRUE;  // the window itself never closes; the handler decides
                     }),
                     entry.get());

    webkit_web_view_load_uri(view, page_address(config.page).c_str());
    if (config.visible) {
      gtk_widget_show_all(window);
      if (config.focused) gtk_window_present(win);
    }
    windows_.push_back(std::move(entry));
  }

  // The page keeps its layout on a screen smaller than the window: the window shrinks to the
  // monitor's work area with its proportions and the page is zoomed out to match. GTK sizes are
  // already in the monitor's logical pixels.
  static WindowFit fit_on_screen(GtkWidget* window, const MainWindowConfig& config) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {{0, 0, config.width, config.height}, 1.0};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return fit_window(config.width, config.height, config.centered, {area.x, area.y, area.x + area.width, area.y + area.height},
                      BASE_DPI);
  }

  // The window shows the app's own pages and nothing else: a link, a form, a script or a dropped
  // link that would take a frame elsewhere is refused, and so is every new window. A refused
  // navigation never starts, so the page stays as it was.
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = request_uri(webkit_navigation_action_get_request(action));
    const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? host_.navigation_allowed(uri)
                                                                             : (host_.new_window_refused(uri), false);
    if (allowed) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // The page's process died (a crash, or its memory ran out) and left the view blank: the page is
  // loaded again in a new one and asks for its state again, as on a first start.
  void on_web_process_ended(WindowEntry& w, WebKitWebProcessTerminationReason reason) {
    log_shell(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                  ? "sayfa sürecinin belleği tükendi, sayfa yeniden yükleniyor"
                  : "sayfa süreci durdu, sayfa yeniden yükleniyor");
    host_.document_started(w);
    webkit_web_view_load_uri(w.view, page_address(w.config->page).c_str());
  }

  static std::string request_uri(WebKitURIRequest* request) {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
  }

  void on_close_request() {
    if (handlers_.close_requested) handlers_.close_requested(shared_from_this());
  }

  // The relay in the shell's world sends {origin, message}: the sending document's own origin and
  // the page's message text.
  void on_message(WindowEntry& w, WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    host_.message_received(w, string_property(value, "message"), string_property(value, "origin"), shared_from_this());
  }

  struct FolderDialog {
    GtkFileChooserNative* dialog;
    std::promise<std::optional<fs::path>>* answer;
  };

  void show_folder_dialog(const std::string& title, const std::optional<fs::path>& start,
                          std::promise<std::optional<fs::path>>& answer) {
    WindowEntry* owner = find_window(MAIN_WINDOW_LABEL);
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), owner ? GTK_WINDOW(owner->window) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
    auto* state = new FolderDialog{dialog, &answer};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer data) {
                       std::unique_ptr<FolderDialog> state(static_cast<FolderDialog*>(data));
                       std::optional<fs::path> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(state->dialog))) {
                           guard_callback("klasör seçimi", [&] { chosen = fs::path(name); });
                           g_free(name);
                         }
                       }
                       g_object_unref(state->dialog);
                       guard_callback("klasör seçimi", [&] { state->answer->set_value(std::move(chosen)); });
                     }),
                     state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

 public:
  void set_icon(GdkPixbuf* icon) { icon_ = icon; }

 private:
  const AppContext& context_;
  ShellHandlers handlers_;
  GtkApplication* app_;
  WebKitWebContext* web_context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  bool activated_ = false;
  std::vector<std::unique_ptr<WindowEntry>> windows_;
  MainQueue queue_;
  PageHost host_;
};

std::string current_dir() {
  char* dir = g_get_current_dir();
  std::string out(dir);
  g_free(dir);
  return out;
}

// One try at handing this start over to the instance that holds the guard.
HandOverReply hand_over(GApplication* app, const std::vector<std::string>& args) {
  const std::string message = encode_hand_over(HandOver{current_dir(), args});
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, message.data(), message.size(), 1);
  GVariantBuilder params;
  g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&params, "v", bytes);
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (!bus) {
    g_variant_builder_clear(&params);
    return HandOverReply::Gone;
  }
  // A synchronous call: the first instance has taken the message once it answers.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, g_application_get_application_id(app), g_application_get_dbus_object_path(app), "org.gtk.Actions",
      "Activate", g_variant_new("(sava{sv})", HAND_OVER_ACTION, &params, nullptr), nullptr,
      G_DBUS_CALL_FLAGS_NONE, HAND_OVER_ANSWER_MS, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return HandOverReply::Taken;
  }
  HandOverReply out = HandOverReply::Refused;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
    out = HandOverReply::Unanswered;
  else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
    out = HandOverReply::Gone;  // the first instance ended meanwhile
  g_error_free(error);
  return out;
}

GtkApplication* new_application(const AppContext& context, bool unique) {
  GApplicationFlags flags = unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  return gtk_application_new(context.identifier.c_str(), flags);
}

// Where a hand-over from a second start goes; the shell is set once it exists.
struct HandOverTarget {
  std::weak_ptr<GtkShell> shell;
  std::function<void(const AppHandle&, const std::vector<std::string>&, const std::string&)> on_second_instance;
};

// The action is in place before the guard is taken, so a second start that comes early still finds it.
HandOverTarget* add_hand_over_action(GtkApplication* app) {
  auto* target = new HandOverTarget{};
  GSimpleAction* action = g_simple_action_new(HAND_OVER_ACTION, G_VARIANT_TYPE_BYTESTRING);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* t = static_cast<HandOverTarget*>(data);
        guard_callback("ikinci başlatma", [&] {
          gsize size = 0;
          const void* bytes = g_variant_get_fixed_array(parameter, &size, 1);
          std::optional<HandOver> h = decode_hand_over(std::string_view(static_cast<const char*>(bytes), size));
          auto shell = t->shell.lock();
          if (!h || !shell || !t->on_second_instance) return;
          t->on_second_instance(shell, h->args, h->working_dir);
        });
      }),
      target, +[](gpointer data, GClosure*) { delete static_cast<HandOverTarget*>(data); }, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
  return target;
}

// Whether the session bus names an owner of `name` other than this process.
bool held_by_another(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool out = false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, HAND_OVER_ANSWER_MS,
                                                nullptr, nullptr);
  if (reply) {
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    const char* me = g_dbus_connection_get_unique_name(bus);
    out = owner && (!me || std::string_view(owner) != me);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return out;
}

enum class Registration {
  Registered,
  FirstUnanswered,  // another instance holds the name and did not answer within the bound
};

// Registering a start while another instance holds the name asks that instance for its actions
// and waits, by GLib's default, 25 s for the answer, then fails. Bounded here like a hand-over:
// an instance that stays silent that long is there but does not answer.
std::expected<Registration, std::string> register_application(GtkApplication* app) {
  GCancellable* cancel = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread bound([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::milliseconds(HAND_OVER_ANSWER_MS), [&] { return done; }))
      g_cancellable_cancel(cancel);
  });
  GError* error = nullptr;
  const bool registered = g_application_register(G_APPLICATION(app), cancel, &error);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_one();
  bound.join();
  const bool timed_out = g_cancellable_is_cancelled(cancel);
  g_object_unref(cancel);
  if (registered) return Registration::Registered;
  std::string text = error ? error->message : "uygulama kaydedilemedi";
  if (error) g_error_free(error);
  if (timed_out && held_by_another(g_application_get_application_id(G_APPLICATION(app))))
    return Registration::FirstUnanswered;
  return std::unexpected(text);
}

}  // namespace

std::expected<ShellBuild, std::string> build_shell(const AppContext& context, ShellHandlers handlers,
                                                   std::vector<std::string> args) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("görüntü sunucusuna bağlanılamadı");

  // A first instance that ends while this start registers beside it, or hands over to it, leaves
  // the name free: this start then registers again, to hold the name itself so that the next start
  // finds it. After a few such rounds it goes on without the name.
  GtkApplication* app = nullptr;
  HandOverTarget* target = nullptr;
  for (int round = 1;; ++round) {
    const bool unique = round <= FIRST_INSTANCE_ROUNDS;
    app = new_application(context, unique);
    target = add_hand_over_action(app);
    auto registration = register_application(app);
    if (!registration) {
      if (unique && !held_by_another(context.identifier.c_str())) {
        g_object_unref(app);
        continue;  // the instance that held the name has ended
      }
      return std::unexpected(registration.error());
    }
    // Found but silent, the first instance is treated as one that did not answer a hand-over.
    if (*registration == Registration::FirstUnanswered) return HandedOver{};
    if (!g_application_get_is_remote(G_APPLICATION(app))) break;
    // Found, the first instance gets the hand-over or this start ends all the same.
    if (hand_over_with_retries([&] { return hand_over(G_APPLICATION(app), args); },
                               [] { g_usleep(static_cast<gulong>(HAND_OVER_PAUSE_MS) * 1000); }) ==
        SecondStart::HandedOver)
      return HandedOver{};
    g_object_unref(app);  // the first instance has ended
  }

  target->on_second_instance = handlers.second_instance;
  auto shell = std::make_shared<GtkShell>(context, std::move(handlers), app);
  target->shell = shell;
  shell->set_icon(icon_pixbuf(context.icon));
  if (GdkPixbuf* icon = icon_pixbuf(context.icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  shell->start();
  return ShellBuild{std::shared_ptr<WebViewShell>(shell)};
}

}  // namespace korvalix
