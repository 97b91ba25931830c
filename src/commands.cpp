#include "commands.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "endpoints.h"
#include "folders.h"

namespace korvalix {

using nlohmann::json;

namespace {

// How the reader names an unexpected value in its messages.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

constexpr std::array<const char*, 5> kOptionKeys = {"location", "desktopShortcut", "startMenu", "autoStart",
                                                     "launchAfter"};

// Stores field i of the options; the error names what was expected.
std::optional<std::string> set_option(InstallOptions& o, std::size_t i, const json& v) {
  if (i == 0) {
    if (!v.is_string()) return invalid_type(v, "a string");
    o.location = v.get<std::string>();
    return std::nullopt;
  }
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  const bool b = v.get<bool>();
  switch (i) {
    case 1: o.desktopShortcut = b; break;
    case 2: o.startMenu = b; break;
    case 3: o.autoStart = b; break;
    default: o.launchAfter = b; break;
  }
  return std::nullopt;
}

std::expected<Mode, std::string> mode_from_name(const std::string& name) {
  if (name == "install") return Mode::install;
  if (name == "update") return Mode::update;
  if (name == "repair") return Mode::repair;
  if (name == "uninstall") return Mode::uninstall;
  return std::unexpected(fmt::format(
      "unknown variant `{}`, expected one of `install`, `update`, `repair`, `uninstall`", name));
}

// Page arguments, read in order; the first failure becomes the call's rejection.
class Args {
 public:
  Args(std::string_view command, const json& args) : command_(command), args_(args) {}

  // The value itself, never a copy: the page's values are read where they lie.
  const json* raw(const char* key, bool optional = false) {
    if (failed()) return nullptr;
    if (args_.is_object()) {
      auto it = args_.find(key);
      if (it != args_.end()) return &*it;
    }
    if (!optional) error_ = fmt::format("command {} missing required key {}", command_, key);
    return nullptr;
  }

  template <class T>
  std::optional<T> take(const char* key, const std::expected<T, std::string>& r) {
    if (r) return *r;
    error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, command_, r.error());
    return std::nullopt;
  }

  std::optional<bool> boolean(const char* key) {
    auto v = raw(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return take<bool>(key, std::unexpected(invalid_type(*v, "a boolean")));
    return v->get<bool>();
  }

  std::optional<std::string> text(const char* key) {
    auto v = raw(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return take<std::string>(key, std::unexpected(invalid_type(*v, "a string")));
    return v->get<std::string>();
  }

  // Missing or null: none, and not an error.
  std::optional<std::optional<std::string>> optional_text(const char* key) {
    auto v = raw(key, true);
    if (failed()) return std::nullopt;
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) {
      take<std::string>(key, std::unexpected(invalid_type(*v, "a string")));
      return std::nullopt;
    }
    return std::optional<std::string>(v->get<std::string>());
  }

  bool failed() const { return error_.has_value(); }
  const std::string& error() const { return *error_; }

 private:
  std::string_view command_;
  const json& args_;
  std::optional<std::string> error_;
};

void answer_null(const Responder& r) {
  if (r.resolve) r.resolve("null");
}

void open_link(const Platform& platform, const std::string& kind) {
  std::optional<std::string_view> url;
  if (kind == "terms") url = TERMS_PAGE_URL;
  if (kind == "privacy") url = PRIVACY_PAGE_URL;
  if (!url) return;
  for (const auto& allowed : ALLOWED_LINKS) {
    if (allowed == *url) {
      platform.shell_open(std::string(*url));
      return;
    }
  }
}

}  // namespace

std::expected<InstallOptions, std::string> read_install_options(const json& value) {
  InstallOptions o;
  if (value.is_object()) {
    std::array<bool, 5> seen{};
    for (const auto& [key, v] : value.items()) {
      for (std::size_t i = 0; i < kOptionKeys.size(); ++i) {
        if (key != kOptionKeys[i]) continue;
        if (auto err = set_option(o, i, v)) return std::unexpected(*err);
        seen[i] = true;
      }
    }
    for (std::size_t i = 0; i < kOptionKeys.size(); ++i) {
      if (!seen[i]) return std::unexpected(fmt::format("missing field `{}`", kOptionKeys[i]));
    }
    return o;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n && i < kOptionKeys.size(); ++i) {
      if (auto err = set_option(o, i, value[i])) return std::unexpected(*err);
    }
    if (n < kOptionKeys.size())
      return std::unexpected(fmt::format("invalid length {}, expected struct InstallOptions with 5 elements", n));
    if (n > kOptionKeys.size())
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", n));
    return o;
  }
  return std::unexpected(invalid_type(value, "struct InstallOptions"));
}

std::expected<Mode, std::string> read_mode(const json& value) {
  if (value.is_string()) return mode_from_name(value.get<std::string>());
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
    const auto it = value.begin();
    auto mode = mode_from_name(it.key());
    if (!mode) return mode;
    if (!it->is_null()) return std::unexpected(invalid_type(*it, "unit variant"));
    return mode;
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

bool command_dispatcher(const SetupApp& app, const AppHandle& shell, std::string_view name, const json& args,
                        Responder responder) {
  Args a(name, args);
  auto reject_if_failed = [&] {
    if (!a.failed()) return false;
    if (responder.reject) responder.reject(a.error());
    return true;
  };

  if (name == "setup_exit") {
    answer_null(responder);
    request_exit(app, shell);
  } else if (name == "setup_state") {
    const auto s = state_snapshot(app.published);
    if (responder.resolve) responder.resolve(s ? serialize_setup_state(*s) : "null");
  } else if (name == "setup_retry") {
    const auto s = state_snapshot(app.published);
    if (s && s->screen == Screen::network) {
      app.control->notify.notify_all();
    } else {
      start_job(app, shell, job::Retry{});
    }
    answer_null(responder);
  } else if (name == "setup_cancel") {
    request_cancel(app, shell);
    answer_null(responder);
  } else if (name == "setup_install") {
    std::optional<InstallOptions> options;
    if (auto v = a.raw("options")) options = a.take("options", read_install_options(*v));
    const auto quick = a.boolean("quick");
    if (reject_if_failed()) return true;
    start_job(app, shell, job::Install{std::move(*options), *quick});
    answer_null(responder);
  } else if (name == "setup_maintain") {
    std::optional<Mode> mode;
    if (auto v = a.raw("mode")) mode = a.take("mode", read_mode(*v));
    if (reject_if_failed()) return true;
    start_job(app, shell, job::Maintain{*mode});
    answer_null(responder);
  } else if (name == "setup_uninstall") {
    const auto keep = a.boolean("keepData");
    if (reject_if_failed()) return true;
    start_job(app, shell, job::Uninstall{*keep});
    answer_null(responder);
  } else if (name == "setup_open_link") {
    const auto kind = a.text("kind");
    if (reject_if_failed()) return true;
    open_link(*app.platform, *kind);
    answer_null(responder);
  } else if (name == "setup_launch_app") {
    if (const auto installed = app.platform->read_installed_app()) {
      (void)app.platform->launch_app(installed->location, installed->main_binary);
    }
    answer_null(responder);
    request_exit(app, shell);
  } else if (name == "setup_check_folder") {
    const auto path = a.text("path");
    if (reject_if_failed()) return true;
    // The disk work is the folder's: a slow or deep path must not hold up the window, so it runs
    // on the blocking pool and the answer comes from there.
    spawn_task(app.runtime->executor(),
               [](std::shared_ptr<Runtime> runtime, std::shared_ptr<Platform> platform, std::string path,
                  Responder responder) -> asio::awaitable<void> {
                 const FolderCheck check = co_await run_blocking(
                     *runtime, [&platform, &path] { return check_folder(*platform, path_from_text(path)); });
                 if (responder.resolve) responder.resolve(serialize_folder_check(check));
               }(app.runtime, app.platform, *path, std::move(responder)));
  } else if (name == "setup_choose_folder") {
    const auto current = a.optional_text("current");
    if (reject_if_failed()) return true;
    spawn_task(app.runtime->executor(),
               [](AppHandle shell, std::shared_ptr<Platform> platform, std::optional<std::string> current,
                  Responder responder) -> asio::awaitable<void> {
                 const auto check = co_await choose_folder(shell, platform, std::move(current));
                 if (responder.resolve) responder.resolve(check ? serialize_folder_check(*check) : "null");
               }(shell, app.platform, *current, std::move(responder)));
  } else if (name == "setup_open_apps_settings") {
    app.platform->shell_open("ms-settings:appsfeatures");
    answer_null(responder);
  } else if (name == "setup_close_app_and_continue") {
    start_job(app, shell, job::CloseAppAndContinue{});
    answer_null(responder);
  } else {
    return false;
  }
  return true;
}

}  // namespace korvalix
