/*
 * Reads the simulated lines out of the machine registry into PlacedLine structures and refuses a
 * configuration that does not hold together. ReadLinePlacement walks the subkeys of the Lines key,
 * gathers the values of each and passes them to ReadLine, which looks every value up by name in
 * kValues and lets that entry parse it into a shared Reading. The checks across values run after
 * the last value, because values arrive in the order the store lists them. Refusals go through a
 * RegistryValueReader that carries the line's name. ReadCapturePath stands apart: it reads a
 * single value and reuses the path parsing.
 */
#include "line_registry.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "network/call_information_text.h"
#include "network/fault_plan.h"
#include "network/protocol_variant.h"
#include "network/x25_packet.h"
#include "ntctl/machine_registry.h"
#include "registry_value_reader.h"

namespace sim::line {
namespace {

// The store takes native NT paths, in which \Registry\Machine is the root that REGEDIT4 texts call
// HKEY_LOCAL_MACHINE.
constexpr std::u16string_view kSimulationKey = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Simulation";
constexpr std::u16string_view kLinesKey = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Simulation\\Lines";

// Variant() searches only this table, so a variant left out of it cannot be chosen by any line.
// The names are not repeated here; they come from the rules of each variant.
constexpr network::ProtocolVariant kVariants[] = {
    network::ProtocolVariant::Dss1,   network::ProtocolVariant::Dss1Es, network::ProtocolVariant::Tr6,
    network::ProtocolVariant::Ess5,   network::ProtocolVariant::Dms100, network::ProtocolVariant::Ni1,
    network::ProtocolVariant::AttPbx, network::ProtocolVariant::Ess5Family, network::ProtocolVariant::Ins64,
};

using Answer = network::SpidSetting::Answer;

// The words are compared through SameName, which ignores case: "REJECT" finds Answer::Reject.
constexpr std::pair<std::u16string_view, Answer> kAnswers[] = {
    {u"accept", Answer::Accept}, {u"reject", Answer::Reject}, {u"repeat", Answer::Repeat}, {u"ignore", Answer::Ignore}};
constexpr std::pair<std::u16string_view, ActivationSequence> kActivations[] = {
    {u"direct", ActivationSequence::Direct},
    {u"resync", ActivationSequence::Resync},
    {u"full", ActivationSequence::Full},
    {u"silent", ActivationSequence::Silent}};
constexpr std::pair<std::u16string_view, DeactivationSequence> kDeactivations[] = {
    {u"announced", DeactivationSequence::Announced}, {u"abrupt", DeactivationSequence::Abrupt}};
constexpr std::pair<std::u16string_view, FramingLossEnd> kFramingLossEnds[] = {
    {u"regain", FramingLossEnd::Regain}, {u"resync", FramingLossEnd::Resynchronise}, {u"deactivate", FramingLossEnd::Deactivate}};

constexpr std::pair<std::u16string_view, network::OfferedChannel> kOfferedChannels[] = {
    {u"exclusive", network::OfferedChannel::Exclusive}, {u"preferred", network::OfferedChannel::Preferred}};

// In milliseconds, so one hour: 60 * 60 * 1000. It caps the call timers, both T203 values and
// LineLossHold.
constexpr std::uint32_t LONGEST = 3'600'000;

// What a line's values say, before the checks across values.
struct Reading {
  PlacedLine line;
  // Held back as plain text, because a finished SpidSetting also takes the number and the answer
  // at the same index, and those may not have been read yet.
  std::vector<std::string> spids;
  // Unset when the line has no SpidAnswers, and each SPID then keeps the default answer. A list
  // that is present must match the SPIDs in length, even an empty one.
  std::optional<std::vector<Answer>> answers;
};

SimTime Milliseconds(const RegistryValueReader& reader, const registry::Value& value, std::uint32_t low,
                     std::uint32_t high) {
  // The range applies to the number as the registry holds it and the conversion comes after, so a
  // refusal quotes what was written: 9 for T200 is "not from 10 to 60000", while 250 becomes 250 *
  // kMillisecond.
  return SimTime{reader.Dword(value, low, high)} * kMillisecond;
}

// The address stays text all the way, so leading zeros survive.
std::string DteAddress(const RegistryValueReader& reader, const registry::Value& value) {
  const std::u16string text = reader.Text(value);
  if (!AllDigits(text) || text.size() > network::X25_ADDRESS_DIGITS)
    reader.Refuse(value.name, "\"" + Narrow(text) + "\" is not 1 to 15 digits");
  return Narrow(text);
}

std::string AsciiPath(const RegistryValueReader& reader, const registry::Value& value) {
  const std::u16string path = reader.Text(value);
  if (path.empty()) reader.Refuse(value.name, "names no file");
  std::string narrow;
  for (char16_t c : path) {
    // Tested before the cast: below 0x80 a UTF-16 unit and its char have the same value, while
    // 0xFC would become a lone byte that no longer says what the registry said.
    if (c >= 0x80) reader.Refuse(value.name, "is no path of ASCII characters");
    narrow.push_back(static_cast<char>(c));
  }
  return narrow;
}

// A Unix-domain socket's path fits its address.
std::string SocketPath(const RegistryValueReader& reader, const registry::Value& value) {
  std::string path = AsciiPath(reader, value);
  // AsciiPath leaves one byte per character, so size() is also the length in the socket address.
  // On Linux that field has 108 bytes; 107 leaves one for the terminating NUL.
  if (path.size() > MAX_SOCKET_PATH) reader.Refuse(value.name, "is longer than " + std::to_string(MAX_SOCKET_PATH) + " characters");
  return path;
}

network::ProtocolVariant Variant(const RegistryValueReader& reader, const registry::Value& value) {
  const std::u16string text = reader.Text(value);
  for (network::ProtocolVariant variant : kVariants) {
    const std::string_view name = network::RulesOf(variant).name;
    // The rule's name is widened char by char, which is exact for ASCII names only. Case does not
    // matter: "ni-1" selects NI-1.
    if (SameName(text, std::u16string(name.begin(), name.end()))) return variant;
  }
  reader.Refuse(value.name, "\"" + Narrow(text) + "\" is no protocol variant");
}

network::BChannelCapture CaptureKind(const RegistryValueReader& reader, const registry::Value& value) {
  const std::u16string text = reader.Text(value);
  std::optional<network::BChannelCapture> kind = network::CaptureKindNamed(Narrow(text));
  if (!kind) reader.Refuse(value.name, "\"" + Narrow(text) + "\" is no capture kind");
  // The dereference relies on Refuse not returning; with an empty optional it would be undefined.
  return *kind;
}

std::vector<std::uint8_t> FixedTeis(const RegistryValueReader& reader, const registry::Value& value) {
  std::vector<std::uint8_t> teis;
  for (const std::u16string& entry : reader.Entries(value)) {
    // The order matters: std::stoi runs only on one or two digits, so it can neither meet a letter
    // nor overflow. "x" fails the first test, "100" the second and "64" the third.
    if (!AllDigits(entry) || entry.size() > 2 || std::stoi(Narrow(entry)) > 63)
      reader.Refuse(value.name, "entry \"" + Narrow(entry) + "\" is no TEI from 0 to 63");
    teis.push_back(static_cast<std::uint8_t>(std::stoi(Narrow(entry))));
  }
  return teis;
}

// Keeps the order of the entries, since the answer at index i belongs to the SPID at index i.
// Whether there are as many answers as SPIDs is left to ReadLine, which has both lists.
std::vector<Answer> SpidAnswers(const RegistryValueReader& reader, const registry::Value& value) {
  std::vector<Answer> answers;
  for (const std::u16string& entry : reader.Entries(value)) {
    const auto* found = std::find_if(std::begin(kAnswers), std::end(kAnswers),
                                     [&](const auto& answer) { return SameName(entry, answer.first); });
    if (found == std::end(kAnswers)) reader.Refuse(value.name, "entry \"" + Narrow(entry) + "\" is no SPID answer");
    answers.push_back(found->second);
  }
  return answers;
}

void Information(const RegistryValueReader& reader, const registry::Value& value, network::CallInformation& information) {
  const std::string text = Narrow(reader.Text(value));
  // The parser reports by its return value: an empty string means the text was taken into
  // information, anything else is the reason, which Refuse puts behind the line and value names.
  if (std::string why = network::ReadCallInformation(text, information); !why.empty()) reader.Refuse(value.name, why);
}

void Faults(const RegistryValueReader& reader, const registry::Value& value, network::LineFaults& faults) {
  for (const std::u16string& entry : reader.Entries(value)) {
    const std::string text = Narrow(entry);
    // Every entry adds to the same LineFaults, so several faults can lie on one line. The reason
    // follows the quoted entry, so that the faulty one can be told from its neighbours.
    if (std::string why = network::ReadFault(text, faults); !why.empty())
      reader.Refuse(value.name, "entry \"" + text + "\" " + why);
  }
}

using Read = void (*)(const RegistryValueReader&, const registry::Value&, Reading&);

struct LineValue {
  std::u16string_view name;
  // The table's lambdas capture nothing and therefore convert to this plain function pointer; the
  // conversion also fixes their auto parameters to a const reader and a const value.
  Read read;
};

// Every value a line key may hold, and what it sets.
const LineValue kValues[] = {
    {u"Numbers", [](auto& r, auto& v, Reading& l) { l.line.config.numbers = r.Digits(v); }},
    {u"Variant", [](auto& r, auto& v, Reading& l) { l.line.config.variant = Variant(r, v); }},
    {u"PointToPoint", [](auto& r, auto& v, Reading& l) { l.line.config.pointToPoint = r.Dword(v, 0, 1) == 1; }},
    {u"FixedTEIs", [](auto& r, auto& v, Reading& l) { l.line.config.fixedTeis = FixedTeis(r, v); }},
    {u"SPIDs", [](auto& r, auto& v, Reading& l) { l.spids = r.Digits(v); }},
    {u"SpidAnswers", [](auto& r, auto& v, Reading& l) { l.answers = SpidAnswers(r, v); }},
    {u"T200", [](auto& r, auto& v, Reading& l) { l.line.config.signalling.t200 = Milliseconds(r, v, 10, 60000); }},
    {u"N200", [](auto& r, auto& v, Reading& l) { l.line.config.signalling.n200 = static_cast<int>(r.Dword(v, 1, 20)); }},
    {u"T203", [](auto& r, auto& v, Reading& l) { l.line.config.signalling.t203 = Milliseconds(r, v, 100, LONGEST); }},
    {u"K", [](auto& r, auto& v, Reading& l) { l.line.config.signalling.k = static_cast<int>(r.Dword(v, 1, 127)); }},
    {u"PacketT200", [](auto& r, auto& v, Reading& l) { l.line.config.packet.t200 = Milliseconds(r, v, 10, 60000); }},
    {u"PacketN200", [](auto& r, auto& v, Reading& l) { l.line.config.packet.n200 = static_cast<int>(r.Dword(v, 1, 20)); }},
    {u"PacketT203", [](auto& r, auto& v, Reading& l) { l.line.config.packet.t203 = Milliseconds(r, v, 100, LONGEST); }},
    {u"PacketK", [](auto& r, auto& v, Reading& l) { l.line.config.packet.k = static_cast<int>(r.Dword(v, 1, 127)); }},
    {u"T301", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t301 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T303", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t303 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T305", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t305 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T308", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t308 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T309", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t309 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T310", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t310 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T302", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t302 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T316", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t316 = Milliseconds(r, v, 1, LONGEST); }},
    {u"T322", [](auto& r, auto& v, Reading& l) { l.line.config.timers.t322 = Milliseconds(r, v, 1, LONGEST); }},
    {u"LineLossHold", [](auto& r, auto& v, Reading& l) { l.line.config.timers.lineLossHold = Milliseconds(r, v, 0, LONGEST); }},
    {u"OverlapSending", [](auto& r, auto& v, Reading& l) { l.line.config.overlapSending.enabled = r.Dword(v, 0, 1) == 1; }},
    {u"NumberLength",
     [](auto& r, auto& v, Reading& l) { l.line.config.overlapSending.numberLength = static_cast<std::uint8_t>(r.Dword(v, 1, 30)); }},
    {u"OverlapReceiving",
     [](auto& r, auto& v, Reading& l) {
       // Any count up to 30 is taken here, even for a multipoint line, because PointToPoint may
       // still be to come; ReadLine rules on the pair.
       l.line.config.overlapReceiving.firstDigits = static_cast<std::uint8_t>(r.Dword(v, 0, 30));
     }},
    {u"RestartInterval", [](auto& r, auto& v, Reading& l) { l.line.config.restartInterval = Milliseconds(r, v, 0, 86'400'000); }},
    {u"OfferedChannel",
     [](auto& r, auto& v, Reading& l) {
       // The "template" keyword is needed because r has a deduced type; without it the "<" would
       // be parsed as less-than. The last argument ends the refusal, as in "any" is no offered
       // channel.
       l.line.config.offeredChannel = r.template Word<network::OfferedChannel>(v, kOfferedChannels, "offered channel");
     }},
    {u"CallInformation", [](auto& r, auto& v, Reading& l) { Information(r, v, l.line.config.information); }},
    {u"TerminalActivation",
     [](auto& r, auto& v, Reading& l) {
       l.line.layer1.terminalActivation = r.template Word<ActivationSequence>(v, kActivations, "activation");
     }},
    {u"NetworkActivation",
     [](auto& r, auto& v, Reading& l) {
       l.line.layer1.networkActivation = r.template Word<ActivationSequence>(v, kActivations, "activation");
     }},
    {u"Deactivation",
     [](auto& r, auto& v, Reading& l) {
       l.line.layer1.deactivation = r.template Word<DeactivationSequence>(v, kDeactivations, "deactivation");
     }},
    {u"FramingLossEnd",
     [](auto& r, auto& v, Reading& l) {
       l.line.layer1.framingLossEnd = r.template Word<FramingLossEnd>(v, kFramingLossEnds, "end of a framing loss");
     }},
    {u"SignalStep", [](auto& r, auto& v, Reading& l) { l.line.layer1.signalStep = Milliseconds(r, v, 1, 1000); }},
    {u"FramingLossTime",
     [](auto& r, auto& v, Reading& l) { l.line.layer1.framingLossTime = Milliseconds(r, v, 1, 60000); }},
    {u"IdleDeactivation",
     [](auto& r, auto& v, Reading& l) { l.line.config.idleDeactivation = Milliseconds(r, v, 0, 86'400'000); }},
    {u"B1Capture", [](auto& r, auto& v, Reading& l) { l.line.config.bCapture[0] = CaptureKind(r, v); }},
    {u"B2Capture", [](auto& r, auto& v, Reading& l) { l.line.config.bCapture[1] = CaptureKind(r, v); }},
    {u"NetworkSocket", [](auto& r, auto& v, Reading& l) { l.line.networkSocket = SocketPath(r, v); }},
    {u"Faults", [](auto& r, auto& v, Reading& l) { Faults(r, v, l.line.config.faults); }},
    {u"PacketHandler",
     [](auto& r, auto& v, Reading& l) { l.line.config.packetLayer.enabled = r.Dword(v, 0, 1) == 1; }},
    {u"DteAddress", [](auto& r, auto& v, Reading& l) { l.line.config.packetLayer.dteAddress = DteAddress(r, v); }},
    {u"PacketChannels",
     [](auto& r, auto& v, Reading& l) {
       // Dword checks the range before the cast narrows the number; 4095 fits 16 bits but not 8,
       // unlike the window below.
       l.line.config.packetLayer.channels = static_cast<std::uint16_t>(r.Dword(v, 1, 4095));
     }},
    {u"PacketWindow",
     [](auto& r, auto& v, Reading& l) { l.line.config.packetLayer.window = static_cast<std::uint8_t>(r.Dword(v, 1, 7)); }},
};

PlacedLine ReadLine(std::u16string_view name, ULONG number, const std::vector<registry::Value>& values) {
  const RegistryValueReader reader("line " + Narrow(name));
  // Only the number is given; the empty braces leave the other parts at their defaults, which stay
  // wherever the key has no value.
  Reading reading{PlacedLine{number, {}, {}, {}}, {}, {}};
  network::LineConfig& config = reading.line.config;
  config.name = "line " + Narrow(name);
  for (const registry::Value& value : values) {
    const auto* known = std::find_if(std::begin(kValues), std::end(kValues),
                                     [&](const LineValue& candidate) { return SameName(value.name, candidate.name); });
    // Unknown names are refused rather than skipped, so a slip such as "Number" for "Numbers" does
    // not quietly leave the line without its numbers.
    if (known == std::end(kValues)) reader.Refuse(value.name, "is no line value");
    known->read(reader, value, reading);
  }
  const network::VariantRules& rules = network::RulesOf(config.variant);
  // An empty SPIDs list passes for every variant. For the rest config.variant must be final: with
  // SPIDs listed ahead of Variant, an earlier check would judge them by the default, DSS1.
  if (!reading.spids.empty() && rules.initialisation == network::TerminalInitialisation::None) {
    reader.Refuse(u"SPIDs", "given for variant " + std::string(rules.name) + ", which initialises no terminal");
  }
  // Equal lengths are what allows the loop below to index both lists with i. Answers without any
  // SPIDs value fail here too, as 1 entries for 0 SPIDs.
  if (reading.answers && reading.answers->size() != reading.spids.size()) {
    reader.Refuse(u"SpidAnswers", "has " + std::to_string(reading.answers->size()) + " entries for " +
                                      std::to_string(reading.spids.size()) + " SPIDs");
  }
  if (reading.line.networkSocket && number > 255) {
    reader.Refuse(u"NetworkSocket", "given for a line whose number is above 255");
  }
  if (config.pointToPoint && !config.fixedTeis.empty()) {
    reader.Refuse(u"FixedTEIs", "given for a point-to-point line, whose one terminal has TEI 0");
  }
  // An explicit 0 is accepted on a multipoint line, since it asks for nothing beyond the default.
  if (!config.pointToPoint && config.overlapReceiving.firstDigits != 0) {
    reader.Refuse(u"OverlapReceiving", "given for a multipoint line, which gets its numbers en bloc");
  }
  for (std::size_t i = 0; i < reading.spids.size(); ++i) {
    network::SpidSetting setting;
    setting.spid = reading.spids[i];
    if (reading.answers) setting.answer = (*reading.answers)[i];
    setting.tid = static_cast<std::uint8_t>(i + 1);
    // The n-th SPID takes the n-th number: for i = 1 it gets TID 2 and numbers[1]. With fewer
    // numbers than SPIDs, the later ones keep the number a fresh SpidSetting has.
    if (i < config.numbers.size()) setting.number = config.numbers[i];
    config.spids.push_back(setting);
  }
  return reading.line;
}

std::optional<ULONG> LineNumber(std::u16string_view name) {
  // Nine digits reach 999999999 at most, which fits a 32-bit ULONG; ten could exceed 4294967295
  // and wrap in the loop below.
  if (!AllDigits(name) || name.size() > 9) return std::nullopt;
  ULONG number = 0;
  // "10" gives 0 * 10 + 1 = 1, then 1 * 10 + 0 = 10. Leading zeros add nothing, so "01" is 1 as
  // well.
  for (char16_t c : name) number = number * 10 + (c - u'0');
  return number;
}

void Check(registry::Result result, const std::string& what) {
  if (result != registry::Result::Ok) throw std::invalid_argument(what + ": " + registry::ResultName(result));
}

}  // namespace

std::vector<PlacedLine> ReadLinePlacement() {
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle linesKey;
  // A machine without the key is a valid configuration with no lines, not an error.
  if (store.OpenKey(kLinesKey, linesKey) == registry::Result::NotFound) return {};

  std::vector<PlacedLine> lines;
  std::u16string name;
  for (std::size_t index = 0; store.EnumerateKey(linesKey, index, name) == registry::Result::Ok; ++index) {
    std::optional<ULONG> number = LineNumber(name);
    if (!number) throw std::invalid_argument("line key \"" + Narrow(name) + "\" is not a decimal number");
    // The store tells keys apart by name, but "1" and "01" are two names for one number, and
    // boards refer to a line by its number.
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
      // push_back copies, so the next EnumerateValue can reuse the same object.
      values.push_back(value);
    }
    lines.push_back(ReadLine(name, *number, values));
  }
  // Enumeration follows the store's order of names, in which 10 need not come after 2. The numbers
  // are distinct by now, so the result does not depend on that order.
  std::sort(lines.begin(), lines.end(), [](const PlacedLine& a, const PlacedLine& b) { return a.number < b.number; });
  return lines;
}

std::optional<std::string> ReadCapturePath() {
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle key;
  registry::Value value;
  // A missing key and a missing value both mean that no capture is wanted. A value that is there
  // but unusable is refused instead, by AsciiPath.
  if (store.OpenKey(kSimulationKey, key) != registry::Result::Ok ||
      store.QueryValue(key, u"Capture", value) != registry::Result::Ok) {
    return std::nullopt;
  }
  // The reader's name starts the message, as in "simulation: Capture names no file". The socket
  // length limit does not apply to this path.
  return AsciiPath(RegistryValueReader("simulation"), value);
}

}  // namespace sim::line
