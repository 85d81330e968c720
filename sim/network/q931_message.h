// Call control messages as they travel in LAPD information fields: protocol
// discriminator, call reference, message type and information elements
// (with their codesets; shifts are read and written, not kept).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "q931_codes.h"

namespace sim::network {

struct InformationElement {
  std::uint8_t codeset = 0;
  // Single-octet elements keep their whole octet here and have no contents.
  std::uint8_t id = 0;
  std::vector<std::uint8_t> contents;

  bool SingleOctet() const { return (id & 0x80) != 0; }
  bool operator==(const InformationElement&) const = default;
};

struct Q931Message {
  std::uint8_t pd = PD_Q931;
  std::uint8_t crLength = 1;  // 0: the dummy call reference
  std::uint16_t crValue = 0;
  // Set in messages sent by the side that did not choose the call reference.
  bool crFlag = false;
  // Escaped (extended) message types carry 0x100 above their second octet.
  std::uint16_t type = 0;
  std::vector<InformationElement> elements;

  bool IsGlobal() const { return crLength > 0 && crValue == 0; }
  const InformationElement* Find(std::uint8_t id, std::uint8_t codeset = 0) const;
  Q931Message& Add(std::uint8_t id, std::vector<std::uint8_t> contents, std::uint8_t codeset = 0);
  Q931Message& AddSingle(std::uint8_t octet);
  bool operator==(const Q931Message&) const = default;
};

enum class Q931Error : std::uint8_t {
  None,
  TooShort,            // no room for discriminator, call reference and type
  CallReferenceTooLong,
  BadMessageType,      // bit 8 of the type octet set
};

struct Q931Decoded {
  std::optional<Q931Message> message;
  Q931Error error = Q931Error::None;
  // An element whose length ran past the end of the message: it and what
  // followed were not read.
  std::optional<std::uint8_t> overrunElement;
};

// Reads any protocol discriminator; the caller decides what it accepts.
Q931Decoded DecodeQ931(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeQ931(const Q931Message& message);

std::string_view MessageTypeName(std::uint16_t type);

// A message on a call reference, built by the side that uses it.
Q931Message MakeMessage(std::uint16_t type, std::uint16_t crValue, bool crFlag);

}  // namespace sim::network
