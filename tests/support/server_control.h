#pragma once
// The control protocol of korvalix-test-server --control, which lets a test suite that cannot run
// the HTTPS server itself (the Windows suite under Wine) drive one on the Linux side. One control
// connection owns one server. Requests and answers are JSON lines; "put" is followed by `size` raw
// bytes of content. An answer with "error" reports a refused request.
//   {"op":"open","hosts":[...]}                      -> {"port":N,"ca_file":"/…/ca.pem"}
//   {"op":"put","path":P,"host":H,"size":N} + bytes  -> {}
//   {"op":"remove","path":P,"host":H}                -> {}
//   {"op":"fault","path":P,"fault":{...}}            -> {}
//   {"op":"clear_faults"} / {"op":"clear_requests"}  -> {}
//   {"op":"requests"}                                -> {"requests":[{...}]}
// Closing the connection stops its server.
#include <nlohmann/json.hpp>

#include "https_server.h"

namespace korvalix::test {

inline nlohmann::json fault_json(const Fault& f) {
  return {{"kind", static_cast<int>(f.kind)}, {"bytes", f.bytes},       {"status", f.status},
          {"stall_ms", f.stall_ms},           {"location", f.location}, {"text", f.text},
          {"times", f.times}};
}

inline Fault fault_from_json(const nlohmann::json& j) {
  Fault f;
  f.kind = static_cast<Fault::Kind>(j.at("kind").get<int>());
  f.bytes = j.at("bytes").get<std::uint64_t>();
  f.status = j.at("status").get<int>();
  f.stall_ms = j.at("stall_ms").get<int>();
  f.location = j.at("location").get<std::string>();
  f.text = j.at("text").get<std::string>();
  f.times = j.at("times").get<int>();
  return f;
}

inline nlohmann::json request_json(const RecordedRequest& r) {
  return {{"method", r.method}, {"host", r.host},       {"sni", r.sni},
          {"path", r.path},     {"target", r.target}, {"headers", r.headers}};
}

inline RecordedRequest request_from_json(const nlohmann::json& j) {
  RecordedRequest r;
  r.method = j.at("method").get<std::string>();
  r.host = j.at("host").get<std::string>();
  r.sni = j.at("sni").get<std::string>();
  r.path = j.at("path").get<std::string>();
  r.target = j.at("target").get<std::string>();
  r.headers = j.at("headers").get<std::map<std::string, std::string>>();
  return r;
}

}  // namespace korvalix::test
