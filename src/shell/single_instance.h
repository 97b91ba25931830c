#pragma once
// What a second start of the program hands to the first one: its working folder and arguments.
// Carried as one byte string, so paths that are not valid UTF-8 travel unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalix {

struct HandOver {
  std::string working_dir;
  std::vector<std::string> args;  // without the program path
  bool operator==(const HandOver&) const = default;
};

// "korvalix-hand-over/1" NUL working-folder NUL { argument NUL }. Arguments cannot contain NUL
// (they come from a C command line), so NUL is a safe separator.
std::string encode_hand_over(const HandOver& hand_over);

// None for anything that is not a message of this form (another tag, a missing terminator).
std::optional<HandOver> decode_hand_over(std::string_view message);

}  // namespace korvalix
