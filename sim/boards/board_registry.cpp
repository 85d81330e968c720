/*
 * Turns the Boards key of the machine's registry into PlacedBoard records sorted by number.
 * ReadBoardPlacement walks the subkeys, gathers the values of each and hands them to a BoardKey,
 * which reads Kind first and then checks the others against the table kFields, whose rows also say
 * where a value is stored. The first refused key or value throws std::invalid_argument, and no
 * list is returned. A new setting therefore needs a row in kFields and a member to write to.
 */
#include "board_registry.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "ntctl/machine_registry.h"

namespace sim {
namespace {

constexpr std::u16string_view kBoardsKey = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Simulation\\Boards";

using KindMask = unsigned;
// One bit at the position of the wiring's number, so kind 11 becomes 0x800. Kind numbers must stay
// below 32 for this to work.
constexpr KindMask Bit(HardwareKind kind) { return 1u << static_cast<unsigned>(kind); }
constexpr KindMask kIsaBoards = Bit(HardwareKind::IndexPortBase3) | Bit(HardwareKind::IndexPort);
constexpr KindMask kPnp = Bit(HardwareKind::PnpIsa);
constexpr KindMask kCards =
    Bit(HardwareKind::OffsetPorts) | Bit(HardwareKind::AddressDataPair) | Bit(HardwareKind::PcCardAttribute);
constexpr KindMask kPci = Bit(HardwareKind::PciBridge);
constexpr KindMask kAttribute = Bit(HardwareKind::PcCardAttribute);
// Read tests Kind against this mask, so a new wiring is refused until its bit is added here. The
// gaps in the numbering, such as 3 and 5 to 10, are refused the same way.
constexpr KindMask kAllKinds = kIsaBoards | kPnp | kCards | kPci;

// The rule for one value a board key may hold besides Kind. The type decides which setter Read
// uses: setDword for TypeDword, setString for TypeSz. The other one is null, so type and setter
// must agree in every row.
struct Field {
  std::u16string_view name;
  std::uint32_t type;  // registry::TypeDword or registry::TypeSz
  KindMask kinds;
  // Must be a subset of kinds; a kind that required a value it may not carry could never be read.
  KindMask requiredFor;
  ULONG max;  // a DWORD's largest value
  void (*setDword)(PlacedBoard&, ULONG);
  std::string BoardConfig::*setString;
};

// A setter runs only for a value that is present, so an absent optional one keeps its BoardConfig
// default. The maximum is checked before the setter is called, which is what keeps the narrowing
// casts lossless: 0xFFFF fits the USHORT base, 255 the UCHAR select number.
const Field kFields[] = {
    {u"IoBase", registry::TypeDword, kIsaBoards | kPnp | kCards, kIsaBoards | kCards, 0xFFFF,
     [](PlacedBoard& b, ULONG v) { b.config.ioBase = static_cast<USHORT>(v); }, nullptr},
    {u"Interrupt", registry::TypeDword, kAllKinds, 0, 15, [](PlacedBoard& b, ULONG v) { b.config.irq = v; }, nullptr},
    {u"PciBus", registry::TypeDword, kPci, 0, 255, [](PlacedBoard& b, ULONG v) { b.config.pciBus = v; }, nullptr},
    {u"PciDevice", registry::TypeDword, kPci, 0, 31, [](PlacedBoard& b, ULONG v) { b.config.pciSlot = v; }, nullptr},
    // The bridge board has one function.
    {u"PciFunction", registry::TypeDword, kPci, 0, 0, [](PlacedBoard&, ULONG) {}, nullptr},
    {u"PciWindow", registry::TypeDword, kPci, 0, 0xFFFFFFFF, [](PlacedBoard& b, ULONG v) { b.config.pciWindow = v; },
     nullptr},
    {u"PciAssignedWindow", registry::TypeDword, kPci, 0, 0xFFFFFFFF,
     [](PlacedBoard& b, ULONG v) { b.config.pciAssignedWindow = v; }, nullptr},
    {u"AttributeMemory", registry::TypeDword, kAttribute, kAttribute, 0xFFFFFFFF,
     [](PlacedBoard& b, ULONG v) { b.config.attributeMemory = v; }, nullptr},
    {u"Socket", registry::TypeDword, kCards, 0, 31, [](PlacedBoard& b, ULONG v) { b.config.pcCardSocket = v; },
     nullptr},
    {u"PnpSerial", registry::TypeDword, kPnp, 0, 0xFFFFFFFF,
     [](PlacedBoard& b, ULONG v) {
       // The serial follows the four vendor bytes, lowest byte first: 0x12345678 fills elements 4
       // to 7 with 78 56 34 12.
       for (int i = 0; i < 4; ++i) b.config.pnpIdentifier[4 + i] = static_cast<UCHAR>(v >> (8 * i));
     },
     nullptr},
    {u"PnpCsn", registry::TypeDword, kPnp, 0, 255,
     [](PlacedBoard& b, ULONG v) { b.config.pnpCsn = static_cast<UCHAR>(v); }, nullptr},
    {u"ModeRegisterAnswers", registry::TypeDword, kPci, 0, 1,
     [](PlacedBoard& b, ULONG v) { b.config.modeRegisterAnswers = v != 0; }, nullptr},
    {u"CardManufacturer", registry::TypeSz, kCards, 0, 0, nullptr, &BoardConfig::cardManufacturer},
    {u"CardProduct", registry::TypeSz, kCards, 0, 0, nullptr, &BoardConfig::cardProduct},
    {u"CardInformation", registry::TypeSz, kCards, 0, 0, nullptr, &BoardConfig::cardInformation},
    {u"Line", registry::TypeDword, kAllKinds, 0, 0xFFFFFFFF, [](PlacedBoard& b, ULONG v) { b.line = v; }, nullptr},
};

// For messages only, since anything outside ASCII is lost as a question mark.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Folding ASCII letters is enough because the names in kFields are all ASCII.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Value names are compared without regard to case, as the registry does.
bool SameName(std::u16string_view a, std::u16string_view b) {
  // The sizes must be compared first: std::equal with three iterators would read past the end of a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return Fold(x) == Fold(y);
         });
}

std::string Hex(ULONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

const char* TypeName(std::uint32_t type) {
  switch (type) {
    case registry::TypeSz:
      return "REG_SZ";
    case registry::TypeExpandSz:
      return "REG_EXPAND_SZ";
    case registry::TypeBinary:
      return "REG_BINARY";
    case registry::TypeDword:
      return "REG_DWORD";
    case registry::TypeMultiSz:
      return "REG_MULTI_SZ";
    default:
      return "a value of another type";
  }
}

// Reads one board key. Messages use the key's name as written and the record uses the parsed
// number, so key 01 is reported as board 01 but stored as number 1.
class BoardKey {
 public:
  BoardKey(std::u16string_view name, ULONG number) : name_(Narrow(name)), number_(number) {}

  // Callers use a pointer or optional right after the check that leads here, so this must never
  // return.
  [[noreturn]] void Refuse(std::u16string_view value, const std::string& why) const {
    throw std::invalid_argument("board " + name_ + ": " + Narrow(value) + " " + why);
  }

  ULONG Dword(const registry::Value& value, ULONG max) const {
    CheckType(value, registry::TypeDword);
    // The type alone does not fix the length: hex(4):90,03 is a REG_DWORD of two bytes, and the
    // loop below reads four.
    if (value.data.size() != 4) Refuse(value.name, "holds " + std::to_string(value.data.size()) + " bytes, not 4");
    ULONG number = 0;
    // Lowest byte first, so 90 03 00 00 gives 0x390.
    for (int i = 0; i < 4; ++i) number |= ULONG{value.data[i]} << (8 * i);
    if (number > max) Refuse(value.name, "is " + Hex(number) + ", above " + Hex(max));
    return number;
  }

  // Card strings are 8-bit text ending at the value's NUL.
  std::string Text(const registry::Value& value) const {
    CheckType(value, registry::TypeSz);
    std::optional<std::u16string> units = registry::Utf16FromBytes(value.data);
    if (!units) Refuse(value.name, "is not UTF-16 text");
    std::u16string_view text = *units;
    // Only one closing NUL is dropped, and its absence is accepted. A NUL left in the text is
    // refused below.
    if (!text.empty() && text.back() == u'\0') text.remove_suffix(1);
    std::string out;
    for (char16_t c : text) {
      // Refused rather than replaced as in Narrow, because this text becomes the card's identity
      // and not just part of a message.
      if (c == u'\0' || c > 0x7E) Refuse(value.name, "holds a character a card string cannot carry");
      out.push_back(static_cast<char>(c));
    }
    return out;
  }

  PlacedBoard Read(const std::vector<registry::Value>& values) const {
    PlacedBoard board{number_, BoardConfig{}, 0};
    const registry::Value* kindValue = Find(values, u"Kind");
    if (kindValue == nullptr) Refuse(u"Kind", "is missing");
    // No limit is set here, so a large number gets the "is no board kind" message instead of one
    // about a maximum.
    const ULONG kind = Dword(*kindValue, 0xFFFFFFFF);
    // The test against 32 must come first, as shifting by the mask's width or more is undefined.
    if (kind >= 32 || (kAllKinds & (1u << kind)) == 0) Refuse(u"Kind", std::to_string(kind) + " is no board kind");
    board.config.kind = static_cast<HardwareKind>(kind);
    const KindMask kindBit = 1u << kind;

    for (const registry::Value& value : values) {
      if (SameName(value.name, u"Kind")) continue;
      const Field* field = FieldNamed(value.name);
      if (field == nullptr) Refuse(value.name, "is no board value");
      // Checked before type and range, so a Socket on kind 1 is reported as not applying whatever
      // it holds.
      if ((field->kinds & kindBit) == 0) Refuse(value.name, "does not apply to kind " + std::to_string(kind));
      if (field->type == registry::TypeSz) {
        board.config.*field->setString = Text(value);
      } else {
        field->setDword(board, Dword(value, field->max));
      }
    }
    // Runs after the loop so that a misspelt IoBse is reported by name rather than as a missing
    // IoBase. Only presence is tested: an IoBase of 0 passes here and is left to BoardSet.
    for (const Field& field : kFields) {
      if ((field.requiredFor & kindBit) != 0 && Find(values, field.name) == nullptr) {
        Refuse(field.name, "is missing for kind " + std::to_string(kind));
      }
    }
    return board;
  }

 private:
  void CheckType(const registry::Value& value, std::uint32_t wanted) const {
    if (value.type != wanted) {
      Refuse(value.name, std::string("is ") + TypeName(value.type) + ", not " + TypeName(wanted));
    }
  }

  static const registry::Value* Find(const std::vector<registry::Value>& values, std::u16string_view name) {
    for (const registry::Value& value : values) {
      if (SameName(value.name, name)) return &value;
    }
    return nullptr;
  }

  static const Field* FieldNamed(std::u16string_view name) {
    for (const Field& field : kFields) {
      if (SameName(field.name, name)) return &field;
    }
    return nullptr;
  }

  std::string name_;
  ULONG number_;
};

// A board's number: decimal digits only.
std::optional<ULONG> BoardNumber(std::u16string_view name) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow a ULONG. Leading zeros
  // count towards the nine.
  if (name.empty() || name.size() > 9) return std::nullopt;
  ULONG number = 0;
  for (char16_t c : name) {
    if (c < u'0' || c > u'9') return std::nullopt;
    number = number * 10 + (c - u'0');
  }
  return number;
}

void Check(registry::Result result, const std::string& what) {
  if (result != registry::Result::Ok) {
    throw std::invalid_argument(what + ": " + registry::ResultName(result));
  }
}

}  // namespace

std::vector<PlacedBoard> ReadBoardPlacement() {
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle boardsKey;
  if (store.OpenKey(kBoardsKey, boardsKey) == registry::Result::NotFound) return {};

  std::vector<PlacedBoard> boards;
  std::u16string name;
  for (std::size_t index = 0; store.EnumerateKey(boardsKey, index, name) == registry::Result::Ok; ++index) {
    std::optional<ULONG> number = BoardNumber(name);
    if (!number) throw std::invalid_argument("board key \"" + Narrow(name) + "\" is not a decimal number");
    // Compared by number because 1 and 01 are different key names for the same board.
    for (const PlacedBoard& other : boards) {
      if (other.number == *number) {
        throw std::invalid_argument("board " + Narrow(name) + " has a second key for number " +
                                    std::to_string(*number));
      }
    }
    registry::KeyHandle boardKey;
    Check(store.OpenKey(boardsKey, name, boardKey), "board " + Narrow(name));
    std::vector<registry::Value> values;
    registry::Value value;
    for (std::size_t v = 0; store.EnumerateValue(boardKey, v, value) == registry::Result::Ok; ++v) {
      values.push_back(value);
    }
    boards.push_back(BoardKey(name, *number).Read(values));
  }
  // Sorted as numbers, since by name 10 would come before 2.
  std::sort(boards.begin(), boards.end(),
            [](const PlacedBoard& a, const PlacedBoard& b) { return a.number < b.number; });
  return boards;
}

}  // namespace sim
