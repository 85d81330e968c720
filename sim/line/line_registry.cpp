#include "line_registry.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "network/protocol_variant.h"
#include "ntctl/machine_registry.h"

namespace sim::line {
namespace {

constexpr std::u16string_view kLinesKey = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Simulation\\Lines";
constexpr std::u16string_view kFarEndsKey = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Simulation\\FarEnds";

constexpr network::ProtocolVariant kVariants[] = {
    network::ProtocolVariant::Dss1,   network::ProtocolVariant::Dss1Es, network::ProtocolVariant::Tr6,
    network::ProtocolVariant::Ess5,   network::ProtocolVariant::Dms100, network::ProtocolVariant::Ni1,
    network::ProtocolVariant::AttPbx, network::ProtocolVariant::Ess5Family,
};

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Value names and variant names are compared without regard to case.
bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

bool AllDigits(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

class LineKey {
 public:
  LineKey(std::u16string_view name, ULONG number) : name_(Narrow(name)), number_(number) {}

  PlacedLine Read(const std::vector<registry::Value>& values) const {
    PlacedLine line{number_, {}};
    line.config.name = "line " + name_;
    std::vector<std::string> spids;
    std::optional<std::vector<network::SpidSetting::Answer>> answers;
    for (const registry::Value& value : values) {
      if (SameName(value.name, u"Numbers")) {
        line.config.numbers = Digits(value);
      } else if (SameName(value.name, u"Variant")) {
        line.config.variant = Variant(value);
      } else if (SameName(value.name, u"PointToPoint")) {
        line.config.pointToPoint = Flag(value);
      } else if (SameName(value.name, u"SPIDs")) {
        spids = Digits(value);
      } else if (SameName(value.name, u"SpidAnswers")) {
        answers = SpidAnswers(value);
      } else {
        Refuse(value.name, "is no line value");
      }
    }
    if (!spids.empty() && network::RulesOf(line.config.variant).initialisation == network::TerminalInitialisation::None) {
      Refuse(u"SPIDs", "given for variant " + std::string(network::RulesOf(line.config.variant).name) +
                           ", which initialises no terminal");
    }
    if (answers && answers->size() != spids.size()) {
      Refuse(u"SpidAnswers", "has " + std::to_string(answers->size()) + " entries for " + std::to_string(spids.size()) +
                                 " SPIDs");
    }
    for (std::size_t i = 0; i < spids.size(); ++i) {
      network::SpidSetting setting;
      setting.spid = spids[i];
      if (answers) setting.answer = (*answers)[i];
      setting.tid = static_cast<std::uint8_t>(i + 1);
      if (i < line.config.numbers.size()) setting.number = line.config.numbers[i];
      line.config.spids.push_back(setting);
    }
    return line;
  }

 private:
  [[noreturn]] void Refuse(std::u16string_view value, const std::string& why) const {
    throw std::invalid_argument("line " + name_ + ": " + Narrow(value) + " " + why);
  }

  void CheckType(const registry::Value& value, std::uint32_t wanted, const char* typeName) const {
    if (value.type != wanted) Refuse(value.name, std::string("is not ") + typeName);
  }

  std::u16string Text(const registry::Value& value) const {
    std::optional<std::u16string> units = registry::Utf16FromBytes(value.data);
    if (!units) Refuse(value.name, "is not UTF-16 text");
    return *units;
  }

  // A multi-string ends at its first empty string, as the platform reads it.
  std::vector<std::u16string> Entries(const registry::Value& value) const {
    CheckType(value, registry::TypeMultiSz, "REG_MULTI_SZ");
    const std::u16string text = Text(value);
    std::vector<std::u16string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = std::min(text.find(u'\0', start), text.size());
      if (end == start) break;
      entries.emplace_back(text.data() + start, end - start);
      start = end + 1;
    }
    return entries;
  }

  std::vector<std::string> Digits(const registry::Value& value) const {
    std::vector<std::string> digits;
    for (const std::u16string& entry : Entries(value)) {
      if (!AllDigits(entry)) Refuse(value.name, "entry \"" + Narrow(entry) + "\" is not digits only");
      digits.push_back(Narrow(entry));
    }
    return digits;
  }

  std::vector<network::SpidSetting::Answer> SpidAnswers(const registry::Value& value) const {
    using Answer = network::SpidSetting::Answer;
    constexpr std::pair<std::u16string_view, Answer> kAnswers[] = {
        {u"accept", Answer::Accept}, {u"reject", Answer::Reject}, {u"repeat", Answer::Repeat}, {u"ignore", Answer::Ignore}};
    std::vector<Answer> answers;
    for (const std::u16string& entry : Entries(value)) {
      const auto* found = std::find_if(std::begin(kAnswers), std::end(kAnswers),
                                       [&](const auto& answer) { return SameName(entry, answer.first); });
      if (found == std::end(kAnswers)) Refuse(value.name, "entry \"" + Narrow(entry) + "\" is no SPID answer");
      answers.push_back(found->second);
    }
    return answers;
  }

  network::ProtocolVariant Variant(const registry::Value& value) const {
    CheckType(value, registry::TypeSz, "REG_SZ");
    std::u16string text = Text(value);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    for (network::ProtocolVariant variant : kVariants) {
      const std::string_view name = network::RulesOf(variant).name;
      if (SameName(text, std::u16string(name.begin(), name.end()))) return variant;
    }
    Refuse(value.name, "\"" + Narrow(text) + "\" is no protocol variant");
  }

  bool Flag(const registry::Value& value) const {
    CheckType(value, registry::TypeDword, "REG_DWORD");
    if (value.data.size() != 4) Refuse(value.name, "holds " + std::to_string(value.data.size()) + " bytes, not 4");
    ULONG number = 0;
    for (int i = 0; i < 4; ++i) number |= ULONG{value.data[i]} << (8 * i);
    if (number > 1) Refuse(value.name, "is " + std::to_string(number) + ", not 0 or 1");
    return number == 1;
  }

  std::string name_;
  ULONG number_;
};

std::optional<ULONG> LineNumber(std::u16string_view name) {
  if (!AllDigits(name) || name.size() > 9) return std::nullopt;
  ULONG number = 0;
  for (char16_t c : name) number = number * 10 + (c - u'0');
  return number;
}

void Check(registry::Result result, const std::string& what) {
  if (result != registry::Result::Ok) throw std::invalid_argument(what + ": " + registry::ResultName(result));
}

network::FarEndScript FarEndOf(const registry::Value& value) {
  using Kind = network::FarEndScript::Kind;
  const std::string number = Narrow(value.name);
  auto refuse = [&](const std::string& why) -> network::FarEndScript {
    throw std::invalid_argument("far end " + number + ": " + why);
  };
  if (!AllDigits(value.name)) return refuse("is not digits only");
  if (value.type != registry::TypeSz) return refuse("is not REG_SZ");
  std::optional<std::u16string> units = registry::Utf16FromBytes(value.data);
  if (!units) return refuse("is not UTF-16 text");
  std::u16string text = *units;
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  constexpr std::pair<std::u16string_view, Kind> kKinds[] = {
      {u"echo", Kind::AnswerAndEcho}, {u"hold", Kind::AnswerAndHold}, {u"ring", Kind::RingNoAnswer},
      {u"busy", Kind::Busy},          {u"congestion", Kind::Congestion}};
  for (const auto& [name, kind] : kKinds) {
    if (SameName(text, name)) return network::FarEndScript{kind, 0};
  }
  constexpr std::u16string_view kReject = u"reject ";
  if (text.size() > kReject.size() && SameName(text.substr(0, kReject.size()), kReject)) {
    const std::u16string_view cause = std::u16string_view(text).substr(kReject.size());
    if (AllDigits(cause) && cause.size() <= 3) {
      ULONG value = 0;
      for (char16_t c : cause) value = value * 10 + (c - u'0');
      if (value >= 1 && value <= 127) return network::FarEndScript{Kind::Reject, static_cast<std::uint8_t>(value)};
    }
    return refuse("rejects with \"" + Narrow(cause) + "\", not a cause from 1 to 127");
  }
  return refuse("\"" + Narrow(text) + "\" is no far end");
}

}  // namespace

std::vector<PlacedFarEnd> ReadFarEndPlacement() {
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle key;
  if (store.OpenKey(kFarEndsKey, key) == registry::Result::NotFound) return {};
  std::vector<PlacedFarEnd> farEnds;
  registry::Value value;
  for (std::size_t index = 0; store.EnumerateValue(key, index, value) == registry::Result::Ok; ++index) {
    farEnds.push_back({Narrow(value.name), FarEndOf(value)});
  }
  return farEnds;
}

std::vector<PlacedLine> ReadLinePlacement() {
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle linesKey;
  if (store.OpenKey(kLinesKey, linesKey) == registry::Result::NotFound) return {};

  std::vector<PlacedLine> lines;
  std::u16string name;
  for (std::size_t index = 0; store.EnumerateKey(linesKey, index, name) == registry::Result::Ok; ++index) {
    std::optional<ULONG> number = LineNumber(name);
    if (!number) throw std::invalid_argument("line key \"" + Narrow(name) + "\" is not a decimal number");
    for (const PlacedLine& other : lines) {
      if (other.number == *number) {
        throw std::invalid_argument("line " + Narrow(name) + " has a second key for number " + std::to_string(*number));
      }
    }
    registry::KeyHandle lineKey;
    Check(store.OpenKey(linesKey, name, lineKey), "line " + Narrow(name));
    std::vector<registry::Value> values;
    registry::Value value;
    for (std::size_t v = 0; store.EnumerateValue(lineKey, v, value) == registry::Result::Ok; ++v) {
      values.push_back(value);
    }
    lines.push_back(LineKey(name, *number).Read(values));
  }
  std::sort(lines.begin(), lines.end(), [](const PlacedLine& a, const PlacedLine& b) { return a.number < b.number; });
  return lines;
}

}  // namespace sim::line
