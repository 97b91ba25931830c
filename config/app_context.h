#pragma once
// The fixed description of the program that the window shell receives at start: identity, the one
// window, the page's security policy and permissions, the embedded page files and the icon.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.h"
#include "icon.h"
#include "package_info.h"

namespace korvalix {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

inline constexpr std::string_view APP_IDENTIFIER = "app.korvalix.setup";
inline constexpr std::string_view PRODUCT_NAME = package::product_name;
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};
// "1.2.3" only (no pre-release or build part, no leading zeros).
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string package_name;
  std::string authors;
  std::string description;
};

struct MainWindowConfig {
  std::string label;
  std::string page;  // path of the embedded page, without the leading slash
  std::string title;
  int width = 0;     // logical pixels
  int height = 0;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;  // system frame and title bar
  bool transparent = false;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool skip_taskbar = false;
  bool create_at_start = true;
};

struct ContentSecurityPolicy {
  std::vector<std::string> directives;  // "name source source…", in order
};

// The policy as sent: directives joined by "; ".
std::string policy_text(const ContentSecurityPolicy& csp);

// The policy for one served page: the built-in directives followed by a script-src list admitting
// the page's own scripts, the shell's injected scripts and that page's own inline-script hashes.
std::string completed_policy_text(const ContentSecurityPolicy& csp, const EmbeddedAssets& assets,
                                  std::string_view page_path);

// What the page in one window may ask of the host beyond the application's own commands.
enum class PageOperation { Command, Listen, Minimize, StartDragging };

struct PagePermissions {
  std::string window;                       // the only window the grant applies to
  bool commands = false;                    // the application's own commands
  std::vector<std::string> listen_events;   // events the page may listen to
  bool minimize = false;
  bool start_dragging = false;
};

// `from_embedded_page`: the asking page was served from the program's own files.
// `event` is only looked at for Listen.
bool page_may(const PagePermissions& permissions, std::string_view window, bool from_embedded_page,
              PageOperation op, std::string_view event = {});

struct AppContext {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  PackageInfo package;
  std::vector<MainWindowConfig> windows;
  ContentSecurityPolicy csp;
  PagePermissions permissions;
  EmbeddedAssets assets;
  IconPixels icon;
  std::string page_dist_dir;  // the page's build folder the program embeds
};

// Assembles the context around the given assets; everything else is built in.
AppContext build_app_context(const EmbeddedAssets& assets);

// Body of the configuration thread: takes the boxed assets, hands back the context.
std::unique_ptr<AppContext> build_context_thread_entry(std::unique_ptr<EmbeddedAssets> assets);

// Builds the context on a thread of its own with CONTEXT_THREAD_STACK bytes of stack and waits
// for it. Fails only when the thread cannot be started.
std::expected<AppContext, std::string> build_app_context_on_thread(const EmbeddedAssets& assets);

}  // namespace korvalix
