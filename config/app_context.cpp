#include "app_context.h"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "endpoints.h"

namespace korvalix {

namespace {

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? rest.find('.') : rest.size();
    if (end == std::string_view::npos) return std::unexpected("sürüm üç parçalı değil: " + std::string(text));
    std::string_view piece = rest.substr(0, end);
    if (piece.empty() || (piece.size() > 1 && piece.front() == '0'))
      return std::unexpected("sürüm parçası geçersiz: " + std::string(text));
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), *parts[i]);
    if (ec != std::errc{} || ptr != piece.data() + piece.size())
      return std::unexpected("sürüm parçası geçersiz: " + std::string(text));
    rest = i < 2 ? rest.substr(end + 1) : std::string_view{};
  }
  return v;
}

std::string policy_text(const ContentSecurityPolicy& csp) {
  std::string out;
  for (const std::string& d : csp.directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::string completed_policy_text(const ContentSecurityPolicy& csp, const EmbeddedAssets& assets,
                                  std::string_view page_path) {
  std::string scripts = "script-src 'self'";
  for (std::string_view h : assets.csp_script_hashes) {
    scripts += ' ';
    scripts += h;
  }
  for (const PageScriptHashes& page : assets.page_script_hashes) {
    if (page.path != page_path) continue;
    for (std::string_view h : page.hashes) {
      scripts += ' ';
      scripts += h;
    }
  }
  std::string out = policy_text(csp);
  if (!out.empty()) out += "; ";
  out += scripts;
  return out;
}

bool page_may(const PagePermissions& permissions, std::string_view window, bool from_embedded_page,
              PageOperation op, std::string_view event) {
  if (!from_embedded_page || window != permissions.window) return false;
  switch (op) {
    case PageOperation::Command:
      return permissions.commands;
    case PageOperation::Listen:
      for (const std::string& e : permissions.listen_events) {
        if (e == event) return true;
      }
      return false;
    case PageOperation::Minimize:
      return permissions.minimize;
    case PageOperation::StartDragging:
      return permissions.start_dragging;
  }
  return false;
}

AppContext build_app_context(const EmbeddedAssets& assets) {
  auto version = parse_semantic_version(package::version);
  if (!version) fatal(version.error());

  MainWindowConfig main;
  main.label = std::string(MAIN_WINDOW_LABEL);
  main.page = "setup.html";
  main.title = std::string(PRODUCT_NAME);
  main.width = 880;
  main.height = 560;
  main.centered = true;
  main.resizable = false;
  main.maximizable = false;
  main.minimizable = true;
  main.closable = true;
  main.decorations = false;
  main.transparent = true;
  main.shadow = false;
  main.visible = true;
  main.focused = true;
  main.focusable = true;
  main.skip_taskbar = false;
  main.create_at_start = true;

  ContentSecurityPolicy csp;
  csp.directives = {
      "default-src 'self'",
      "img-src 'self' data: https://" + std::string(settings::image_host_primary) + " https://" +
          std::string(settings::image_host_secondary),
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
  };

  // The page uses the setup commands, the state event, minimizing and dragging its window: that
  // is all it is granted.
  PagePermissions permissions;
  permissions.window = main.label;
  permissions.commands = true;
  permissions.listen_events = {"setup://state"};
  permissions.minimize = true;
  permissions.start_dragging = true;

  auto icon = decode_ico(embedded_icon_file());
  if (!icon) fatal("uygulama simgesi okunamadı: " + icon.error());

  AppContext ctx;
  ctx.product_name = std::string(PRODUCT_NAME);
  ctx.version = *version;
  ctx.identifier = std::string(APP_IDENTIFIER);
  ctx.package = PackageInfo{std::string(PRODUCT_NAME), *version, std::string(package::package_name),
                            std::string(package::authors), std::string(package::description)};
  ctx.windows.push_back(std::move(main));
  ctx.csp = std::move(csp);
  ctx.permissions = std::move(permissions);
  ctx.assets = assets;
  ctx.icon = std::move(*icon);
  ctx.page_dist_dir = "dist-setup";
  return ctx;
}

std::unique_ptr<AppContext> build_context_thread_entry(std::unique_ptr<EmbeddedAssets> assets) {
  return std::make_unique<AppContext>(build_app_context(*assets));
}

namespace {

struct ThreadBox {
  std::unique_ptr<EmbeddedAssets> in;
  std::unique_ptr<AppContext> out;
};

void* context_thread(void* arg) {
  auto* box = static_cast<ThreadBox*>(arg);
  box->out = build_context_thread_entry(std::move(box->in));
  return nullptr;
}

}  // namespace

std::expected<AppContext, std::string> build_app_context_on_thread(const EmbeddedAssets& assets) {
  ThreadBox box{std::make_unique<EmbeddedAssets>(assets), nullptr};
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return std::unexpected(std::strerror(e));
  int e = pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK);
  pthread_t thread{};
  if (e == 0) e = pthread_create(&thread, &attr, &context_thread, &box);
  pthread_attr_destroy(&attr);
  if (e != 0) return std::unexpected(std::strerror(e));
  pthread_join(thread, nullptr);
  return std::move(*box.out);
}

}  // namespace korvalix
