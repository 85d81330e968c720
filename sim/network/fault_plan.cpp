/*
 * Reads one fault text into a rule by walking its words from left to right with a single cursor.
 * ReadFault chooses the grammar from the first word, and the helpers below it each take their own
 * words from the shared cursor, so the order of their calls is the order of words in the text. A
 * helper that meets a wrong or missing word throws Failure, which ReadFault turns into its
 * returned message. Rules are added to a copy that replaces the caller's faults only when the
 * whole text was read.
 */
#include "fault_plan.h"

#include <array>
#include <optional>
#include <vector>

namespace sim::network {
namespace {

constexpr std::uint32_t LONGEST_MILLISECONDS = 3'600'000;

// A D-channel action as written. `takesMilliseconds` decides whether DFault expects a duration
// between the action and the direction; a wrong flag would make it read the direction as a number.
struct DActionWord {
  std::string_view word;
  DFrameFaultAction action;
  bool takesMilliseconds;
};

constexpr std::array kDActions{
    DActionWord{"drop", DFrameFaultAction::Drop, false},
    DActionWord{"delay", DFrameFaultAction::Delay, true},
    DActionWord{"bad-fcs", DFrameFaultAction::BadFcs, false},
    DActionWord{"abort", DFrameFaultAction::Abort, false},
    DActionWord{"overflow", DFrameFaultAction::DataOverflow, false},
    DActionWord{"frame-overflow", DFrameFaultAction::FrameOverflow, false},
    DActionWord{"frmr", DFrameFaultAction::FrameReject, false},
    DActionWord{"frmr-short", DFrameFaultAction::FrameRejectShort, false},
    DActionWord{"busy", DFrameFaultAction::ReceiverBusy, true},
};

enum class Argument : std::uint8_t { None, Count, Milliseconds };

// A B-channel action as written. `argument` is the word before the direction, `perFrame` asks for
// "frame N" after it. Both a Count argument and the frame number end up in the fault's `count`, so
// no entry may have both.
struct BActionWord {
  std::string_view word;
  BChannelFaultAction action;
  Argument argument;
  bool perFrame;
};

constexpr std::array kBActions{
    BActionWord{"drop-octets", BChannelFaultAction::DropOctets, Argument::Count, false},
    BActionWord{"corrupt-octets", BChannelFaultAction::CorruptOctets, Argument::Count, false},
    BActionWord{"hold-octets", BChannelFaultAction::HoldOctets, Argument::Milliseconds, false},
    BActionWord{"drop", BChannelFaultAction::DropFrame, Argument::None, true},
    BActionWord{"corrupt", BChannelFaultAction::CorruptFrame, Argument::None, true},
    BActionWord{"hold", BChannelFaultAction::HoldFrame, Argument::Milliseconds, true},
};

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

// The words of a text, and a cursor over them that names what it misses.
class Words {
 public:
  // Only the space separates, and a run of spaces gives no empty words: in "drop  all" the second
  // space is found at its own start, so `end > start` fails and nothing is stored. The words point
  // into `text`, which must stay alive as long as this object.
  explicit Words(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) words_.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  bool AtEnd() const { return next_ == words_.size(); }
  std::string_view Peek() const { return AtEnd() ? std::string_view() : words_[next_]; }
  // Past the end this gives an empty view and leaves the cursor where it is. Helpers thus need no
  // end check: a missing word fails like a wrong one and is quoted as "" in the message.
  std::string_view Take() { return AtEnd() ? std::string_view() : words_[next_++]; }

 private:
  std::vector<std::string_view> words_;
  std::size_t next_ = 0;
};

// A decimal number without sign, at most nine digits.
std::optional<std::uint32_t> Decimal(std::string_view word) {
  // The length limit keeps the value at 999999999 or less, which fits 32 bits without an overflow
  // check in the loop.
  if (word.empty() || word.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// "1", "0.25", ".5": a fraction in decimal digits.
std::optional<double> Fraction(std::string_view word) {
  // Without a point the whole word is the integer part. "0.25" gives 0 + 2 * 0.1 + 5 * 0.01; "1."
  // is accepted, "." alone is not, and a second point fails as a non-digit. One digit is allowed
  // before the point, so values up to 9.999999999 pass and the caller must check the range.
  std::size_t point = word.find('.');
  std::string_view whole = word.substr(0, point);
  std::string_view part = point == std::string_view::npos ? std::string_view() : word.substr(point + 1);
  if (whole.empty() && part.empty()) return std::nullopt;
  if (whole.size() > 1 || part.size() > 9) return std::nullopt;
  double value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = c - '0';
  }
  double scale = 0.1;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value;
}

// Carries a message out of nested helpers. It is no std::exception, and ReadFault is where it is
// caught, so helpers that throw it must run inside that try block.
struct Failure {
  std::string why;
};

std::uint32_t Milliseconds(Words& words) {
  std::string_view word = words.Take();
  std::optional<std::uint32_t> value = Decimal(word);
  if (!value || *value < 1 || *value > LONGEST_MILLISECONDS)
    throw Failure{Quoted(word) + " is no number of milliseconds from 1 to 3600000"};
  return *value;
}

// `what` only completes the message, as in "is no frame number from 1".
std::uint32_t Count(Words& words, const char* what) {
  std::string_view word = words.Take();
  std::optional<std::uint32_t> value = Decimal(word);
  if (!value || *value < 1) throw Failure{Quoted(word) + " is no " + what + " from 1"};
  return *value;
}

FaultDirection Direction(Words& words) {
  std::string_view word = words.Take();
  if (word == "to-terminal") return FaultDirection::ToTerminal;
  if (word == "to-network") return FaultDirection::ToNetwork;
  throw Failure{Quoted(word) + " is no direction (to-terminal or to-network)"};
}

std::uint32_t FrameNumber(Words& words) {
  std::string_view word = words.Take();
  if (word != "frame") throw Failure{"needs \"frame N\", not " + Quoted(word)};
  return Count(words, "frame number");
}

FaultSelection Selection(Words& words) {
  FaultSelection selection;
  // Peeked, not taken, because FrameNumber takes the word "frame" itself; the other branches take
  // their keyword on their own.
  std::string_view word = words.Peek();
  if (word == "frame") {
    selection.nth = FrameNumber(words);
  } else if (word == "all") {
    words.Take();
    selection.kind = FaultSelection::Kind::All;
  } else if (word == "probability") {
    words.Take();
    selection.kind = FaultSelection::Kind::Probability;
    std::string_view text = words.Take();
    std::optional<double> probability = Fraction(text);
    // Zero is refused and 1 accepted. A word that is no fraction gets the same message as one out
    // of range.
    if (!probability || *probability <= 0 || *probability > 1)
      throw Failure{"probability " + Quoted(text) + " is not above 0 and at most 1"};
    selection.probability = *probability;
    std::string_view seedWord = words.Take();
    if (seedWord != "seed") throw Failure{"needs \"seed S\" after the probability, not " + Quoted(seedWord)};
    std::string_view seedText = words.Take();
    std::optional<std::uint32_t> seed = Decimal(seedText);
    if (!seed) throw Failure{Quoted(seedText) + " is no seed"};
    selection.seed = *seed;
  } else {
    throw Failure{Quoted(word) + " is no frame selection (frame N, probability P seed S or all)"};
  }
  return selection;
}

DFrameFault DFault(Words& words) {
  std::string_view word = words.Take();
  const DActionWord* action = nullptr;
  for (const DActionWord& candidate : kDActions)
    if (candidate.word == word) action = &candidate;
  if (action == nullptr) throw Failure{Quoted(word) + " is no fault"};
  DFrameFault fault;
  fault.action = action->action;
  if (action->takesMilliseconds) fault.duration = Milliseconds(words) * kMillisecond;
  fault.direction = Direction(words);
  // Some actions work in one direction only. Having failed for the direction read, the action must
  // belong to the other, and that is the one the message names.
  if (!FaultGoesTo(fault.action, fault.direction)) {
    throw Failure{std::string(action->word) + " goes only " +
                  (fault.direction == FaultDirection::ToTerminal ? "to-network" : "to-terminal")};
  }
  fault.selection = Selection(words);
  return fault;
}

// "b1 drop-octets 16 to-terminal" leaves 16 in `count` as a number of octets; "b2 drop to-terminal
// frame 2" leaves 2 there as the frame number. "hold-octets" sets only the duration, and `count`
// keeps its default.
BChannelFault BFault(std::uint8_t channel, Words& words) {
  std::string_view word = words.Take();
  const BActionWord* action = nullptr;
  for (const BActionWord& candidate : kBActions)
    if (candidate.word == word) action = &candidate;
  if (action == nullptr) throw Failure{Quoted(word) + " is no B-channel fault"};
  BChannelFault fault;
  fault.channel = channel;
  fault.action = action->action;
  if (action->argument == Argument::Count) fault.count = Count(words, "number of octets");
  if (action->argument == Argument::Milliseconds) fault.duration = Milliseconds(words) * kMillisecond;
  fault.direction = Direction(words);
  if (action->perFrame) fault.count = FrameNumber(words);
  return fault;
}

}  // namespace

std::string ReadFault(std::string_view text, LineFaults& faults) {
  Words words(text);
  if (words.AtEnd()) return "is empty";
  // Work goes on in a copy, so a text that fails halfway leaves the caller's faults as they were.
  LineFaults read = faults;
  try {
    std::string_view first = words.Peek();
    if (first == "mute") {
      words.Take();
      read.muteLapd = true;
    } else if (first == "b1" || first == "b2") {
      words.Take();
      read.bChannel.push_back(BFault(first == "b1" ? 1 : 2, words));
    } else {
      // Any other first word is tried as a D-channel action, so "b3" is reported as no fault
      // rather than as a wrong channel.
      read.dChannel.push_back(DFault(words));
    }
    // Checked after the rule has been added, which does no harm since only the copy holds it.
    if (!words.AtEnd()) throw Failure{"has " + Quoted(words.Peek()) + " after its end"};
  } catch (const Failure& failure) {
    return failure.why;
  }
  faults = std::move(read);
  return {};
}

}  // namespace sim::network
