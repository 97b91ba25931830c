#include "shell/single_instance.h"

namespace korvalix {

namespace {
constexpr std::string_view TAG = "korvalix-hand-over/1";
}

std::string encode_hand_over(const HandOver& hand_over) {
  std::string out(TAG);
  out += '\0';
  out += hand_over.working_dir;
  out += '\0';
  for (const std::string& a : hand_over.args) {
    out += a;
    out += '\0';
  }
  return out;
}

std::optional<HandOver> decode_hand_over(std::string_view message) {
  std::vector<std::string> fields;
  while (!message.empty()) {
    const std::size_t nul = message.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;  // last field not terminated
    fields.emplace_back(message.substr(0, nul));
    message.remove_prefix(nul + 1);
  }
  if (fields.size() < 2 || fields[0] != TAG) return std::nullopt;
  HandOver out;
  out.working_dir = std::move(fields[1]);
  out.args.assign(std::make_move_iterator(fields.begin() + 2), std::make_move_iterator(fields.end()));
  return out;
}

SecondStart hand_over_with_retries(const std::function<HandOverReply()>& attempt, const std::function<void()>& pause,
                                   int tries) {
  for (int i = 1;; ++i) {
    switch (attempt()) {
      case HandOverReply::Taken:
      case HandOverReply::Unanswered:
        return SecondStart::HandedOver;
      case HandOverReply::Gone:
        return SecondStart::Alone;
      case HandOverReply::Refused:
        if (i >= tries) return SecondStart::HandedOver;
        break;
      case HandOverReply::NoWindowYet:
        if (i >= tries) return SecondStart::Alone;
        break;
    }
    pause();
  }
}

}  // namespace korvalix
