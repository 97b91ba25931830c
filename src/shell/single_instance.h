#pragma once
// What a second start of the program hands to the first one: its working folder and arguments.
// Carried as one byte string, so paths that are not valid UTF-8 travel unchanged.
#include <functional>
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

// What one try at handing over to the first instance brought.
enum class HandOverReply {
  Taken,        // the first instance has it
  Refused,      // the first instance is there but took nothing this time (too many at once)
  Unanswered,   // it is there but did not answer within the wait
  NoWindowYet,  // another instance holds the guard, but what takes hand-overs is not there (yet)
  Gone,         // it is not there (any more)
};

enum class SecondStart { HandedOver, Alone };

// A first instance that refuses is asked again, a short while later, this many times in all
// (about 5 s with the pause below).
inline constexpr int HAND_OVER_TRIES = 50;
inline constexpr int HAND_OVER_PAUSE_MS = 100;
// How long one call to the first instance may wait for its answer. A first instance busy for a few
// seconds still answers; one silent for longer is taken as there but unanswering.
inline constexpr int HAND_OVER_ANSWER_MS = 10000;

// A second start that found the first instance ends (HandedOver) whether or not the first took its
// hand-over in the end; only one that finds no first instance goes on on its own. A first instance
// that holds the guard but has not set up its window yet (it has only just started) is looked for
// again, for the same while as a refusing one, before this start goes on on its own. `attempt` is
// tried up to `tries` times, with `pause` between two tries.
SecondStart hand_over_with_retries(const std::function<HandOverReply()>& attempt, const std::function<void()>& pause,
                                   int tries = HAND_OVER_TRIES);

}  // namespace korvalix
