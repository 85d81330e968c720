#include "spid_procedures.h"

#include <utility>

#include "octet_reader.h"
#include "q931_codes.h"
#include "q931_elements.h"

namespace sim::network {
namespace {

// Management information contents: protocol 0x03, then 0x80, then the
// octets whose bits say what the message is.
constexpr std::uint8_t MANAGEMENT_PROTOCOL = 0x03;
// From the terminal: its SPID (octet 3 low bits 1). The answer form it
// sends back after an acceptance has other bits and needs no answer.
constexpr std::uint8_t MANAGEMENT_SPID = 0x81;
// Information request: prompt for the terminal identification (the SPID).
constexpr std::uint8_t REQUEST_SPID = 0xC3;

Q931Message DummyInformation() {
  Q931Message message = MakeMessage(MT_INFORMATION, 0, false);
  message.crLength = 0;
  return message;
}

Q931Message Management(std::vector<std::uint8_t> contents) {
  Q931Message message = MakeMessage(MT_MANAGEMENT_INFORMATION, 0, true);
  message.Add(IE6_MANAGEMENT_INFORMATION, std::move(contents), 6);
  return message;
}

}  // namespace

SpidProcedures::SpidProcedures(TerminalInitialisation kind, std::vector<SpidSetting> settings, SendMessage send)
    : kind_(kind), settings_(std::move(settings)), send_(std::move(send)) {}

bool SpidProcedures::Takes(const Q931Message& message) const {
  switch (kind_) {
    case TerminalInitialisation::SpidInformation:
      return message.crLength == 0 && message.type == MT_INFORMATION;
    case TerminalInitialisation::ManagementMessage:
      return message.IsGlobal() && message.type == MT_MANAGEMENT_INFORMATION;
    case TerminalInitialisation::None:
      break;
  }
  return false;
}

void SpidProcedures::Receive(std::uint8_t tei, const Q931Message& message) {
  if (kind_ == TerminalInitialisation::SpidInformation) ReceiveInformation(tei, message);
  if (kind_ == TerminalInitialisation::ManagementMessage) ReceiveManagement(tei, message);
}

const SpidSetting* SpidProcedures::Find(const std::string& spid) const {
  for (const auto& setting : settings_)
    if (setting.spid == spid) return &setting;
  return nullptr;
}

SpidSetting::Answer SpidProcedures::AnswerFor(std::uint8_t tei, const SpidSetting* setting) {
  // A SPID the line does not know is refused.
  if (setting == nullptr) return SpidSetting::Answer::Reject;
  if (setting->answer != SpidSetting::Answer::Repeat) return setting->answer;
  if (askedAgain_.insert(tei).second) return SpidSetting::Answer::Repeat;
  return SpidSetting::Answer::Accept;
}

void SpidProcedures::ReceiveInformation(std::uint8_t tei, const Q931Message& message) {
  const InformationElement* element = message.Find(IE_SPID);
  if (element == nullptr) return;
  const SpidSetting* setting = Find({element->contents.begin(), element->contents.end()});
  Q931Message answer = DummyInformation();
  switch (AnswerFor(tei, setting)) {
    case SpidSetting::Answer::Accept:
      // USID, then the interpreter bit clear and the TID.
      answer.Add(IE_ENDPOINT_IDENTIFIER,
                 {static_cast<std::uint8_t>(setting->usid & 0x7F), static_cast<std::uint8_t>(0x80 | (setting->tid & 0x3F))});
      break;
    case SpidSetting::Answer::Reject:
      answer.Add(IE_CAUSE, EncodeCause({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_INVALID_IE_CONTENTS, {IE_SPID}}));
      break;
    case SpidSetting::Answer::Repeat:
      answer.Add(IE_INFORMATION_REQUEST, {REQUEST_SPID});
      break;
    case SpidSetting::Answer::Ignore:
      return;
  }
  send_(tei, answer);
}

void SpidProcedures::ReceiveManagement(std::uint8_t tei, const Q931Message& message) {
  const InformationElement* element = message.Find(IE6_MANAGEMENT_INFORMATION, 6);
  if (element == nullptr) return;
  OctetReader in(element->contents);
  std::uint8_t protocol = in.U8();
  in.U8();
  std::uint8_t kind = in.U8();
  in.U8();
  in.U8();
  auto spid = in.Bytes(in.U8());
  if (in.Failed() || protocol != MANAGEMENT_PROTOCOL || kind != MANAGEMENT_SPID) return;
  const SpidSetting* setting = Find({spid.begin(), spid.end()});
  switch (AnswerFor(tei, setting)) {
    case SpidSetting::Answer::Accept:
      // Octet 3 asks for the answer form back (low bits 3, 0x10); octet 6
      // counts the USID and TID that follow.
      send_(tei, Management({MANAGEMENT_PROTOCOL, 0x80, 0x93, 0x81, 0x82, 0x02, setting->usid,
                             static_cast<std::uint8_t>(0x80 | (setting->tid & 0x7F))}));
      return;
    case SpidSetting::Answer::Reject:
      send_(tei, Management({MANAGEMENT_PROTOCOL, 0x80, 0xD1, 0x81}));
      return;
    case SpidSetting::Answer::Repeat:
      send_(tei, Management({MANAGEMENT_PROTOCOL, 0x80, 0x81, 0x81}));
      return;
    case SpidSetting::Answer::Ignore:
      return;
  }
}

std::optional<std::vector<std::uint8_t>> SpidProcedures::EndpointIdentifierFor(const std::string& number) const {
  if (number.empty()) return std::nullopt;
  for (const auto& setting : settings_)
    if (setting.number == number) return std::vector<std::uint8_t>{setting.usid, static_cast<std::uint8_t>(setting.tid & 0x7F)};
  return std::nullopt;
}

}  // namespace sim::network
