/*
 * Builds CAPI messages octet by octet, reads fields back out of them, and runs an application's
 * dialogue with CAPI on top of both. CapiCaller sends through Put and receives through its Next,
 * Until and Collect families, all of which pass each message to AnswerIndication. The member plci
 * carries the identifier of the last message taken by Taken or Connect into Answer, Alert and
 * Disconnect. Mismatches become test failures and the dialogue goes on.
 */
#include "testsupport/machine/capi_caller.h"

#include <gtest/gtest.h>

#include "capi/capi_message.h"

namespace testsupport {

// The low octet of `command` is the command and the high one the subcommand, so 0x8005 is stored
// as 05 80. Length and application id stay 0 until Done and CapiApplication::Put fill them in.
CapiMessage::CapiMessage(std::uint16_t command, std::uint16_t number) : bytes_(CAPI_MSG_HEADER_SIZE, 0) {
  bytes_[CAPI_MSG_COMMAND] = static_cast<std::uint8_t>(command);
  bytes_[CAPI_MSG_SUBCOMMAND] = static_cast<std::uint8_t>(command >> 8);
  bytes_[CAPI_MSG_NUMBER] = static_cast<std::uint8_t>(number);
  bytes_[CAPI_MSG_NUMBER + 1] = static_cast<std::uint8_t>(number >> 8);
}

CapiMessage& CapiMessage::Struct(const CapiBytes& content) {
  // Up to 254 octets the length takes one octet. From 255 on it is the escape 0xFF and a word: 300
  // octets start with FF 2C 01.
  if (content.size() < 255) {
    bytes_.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    bytes_.push_back(0xFF);
    Word(static_cast<std::uint16_t>(content.size()));
  }
  bytes_.insert(bytes_.end(), content.begin(), content.end());
  return *this;
}

CapiMessage& CapiMessage::Empty(int count) {
  // A zero octet is a structure of length 0, so this leaves out `count` optional parameters.
  bytes_.insert(bytes_.end(), static_cast<std::size_t>(count), 0);
  return *this;
}

// The length is known only now. It goes into a copy, so the builder itself can still be extended.
CapiBytes CapiMessage::Done() const {
  CapiBytes message = bytes_;
  message[CAPI_MSG_LENGTH] = static_cast<std::uint8_t>(message.size());
  message[CAPI_MSG_LENGTH + 1] = static_cast<std::uint8_t>(message.size() >> 8);
  return message;
}

CapiMessage& CapiMessage::Little(std::uint32_t value, int width) {
  // Low octet first: 0x0102 in a width of 2 becomes 02 01.
  for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

std::uint16_t CapiWord(const CapiBytes& message, std::size_t at) {
  // A field beyond the end reads as 0, so callers need not check the length of a short message.
  return at + 2 <= message.size() ? static_cast<std::uint16_t>(message[at] | message[at + 1] << 8) : 0;
}

std::uint32_t CapiDword(const CapiBytes& message, std::size_t at) {
  return CapiWord(message, at) | std::uint32_t{CapiWord(message, at + 2)} << 16;
}

CapiBytes PartyNumber(const std::string& digits) {
  // Filling with 0x80 sets the leading type octet, and the digits then overwrite the rest: "300"
  // becomes 80 33 30 30. Struct adds the length in front.
  CapiBytes number(digits.size() + 1, 0x80);
  for (std::size_t i = 0; i < digits.size(); ++i) number[i + 1] = static_cast<std::uint8_t>(digits[i]);
  return number;
}

CapiCaller::CapiCaller(const char* name, std::uint32_t messageBufferSize, std::uint32_t maxBDataBlocks) : app_(name) {
  EXPECT_EQ(app_.Register(messageBufferSize, 2, maxBDataBlocks), 0u) << name;
}

void CapiCaller::Listen(std::uint32_t cipMask, std::uint32_t infoMask) {
  // The info mask precedes the CIP mask in the message, the reverse of the parameters.
  Put(CapiMessage(CAPI_LISTEN_REQ).Dword(1).Dword(infoMask).Dword(cipMask).Dword(0).Empty(2));
  Expect(CAPI_LISTEN_CONF, 0);
}

std::uint16_t CapiCaller::Connect(const CapiBytes& called, std::uint16_t cip, std::uint32_t controller) {
  Put(CapiMessage(CAPI_CONNECT_REQ).Dword(controller).Word(cip).Struct(called).Empty(8));
  std::optional<CapiBytes> conf = Next(CAPI_CONNECT_CONF);
  // Stands for a missing confirmation, so that the caller does not take it for success, which is
  // 0.
  if (!conf) return 0xFFFF;
  // Stored here because Taken leaves plci alone for a CONNECT_CONF.
  plci = CapiDword(*conf, 8);
  return CapiWord(*conf, 12);
}

void CapiCaller::Answer(std::uint16_t reject) { Put(CapiMessage(CAPI_CONNECT_RESP).Dword(plci).Word(reject).Empty(5)); }

void CapiCaller::Alert() {
  Put(CapiMessage(CAPI_ALERT_REQ).Dword(plci).Empty(1));
  Expect(CAPI_ALERT_CONF, 0);
}

void CapiCaller::Disconnect() {
  Put(CapiMessage(CAPI_DISCONNECT_REQ).Dword(plci).Empty(1));
  Expect(CAPI_DISCONNECT_CONF, 0);
}

// Strict: silence and any other command are both failures, and the other message is used up.
std::optional<CapiBytes> CapiCaller::Next(std::uint16_t command, std::int64_t within) {
  std::optional<CapiBytes> message = app_.Get(within);
  if (!message) {
    ADD_FAILURE() << "application " << app_.ApplId() << ": no message, awaiting 0x" << std::hex << command;
    return std::nullopt;
  }
  return Taken(command, *message);
}

// Silence is allowed here, but a message of another command is still a failure.
std::optional<CapiBytes> CapiCaller::NextIfAny(std::uint16_t command, std::int64_t within) {
  std::optional<CapiBytes> message = app_.Get(within);
  if (!message) return std::nullopt;
  return Taken(command, *message);
}

std::optional<CapiBytes> CapiCaller::NextAny(std::int64_t within) {
  std::optional<CapiBytes> message = app_.Get(within);
  if (message) AnswerIndication(*message);
  return message;
}

std::optional<CapiBytes> CapiCaller::Taken(std::uint16_t command, const CapiBytes& message) {
  const std::uint16_t came = CapiWord(message, CAPI_MSG_COMMAND);
  // Answered before the comparison, so that an unexpected indication does not stay without its
  // response.
  AnswerIndication(message);
  if (came != command) {
    ADD_FAILURE() << "application " << app_.ApplId() << ": 0x" << std::hex << came << " came, awaiting 0x" << command;
    return std::nullopt;
  }
  // Whatever the message names at this place is stored: an NCCI after a B3 message, the controller
  // after a LISTEN_CONF.
  if (came != CAPI_CONNECT_CONF) plci = CapiDword(message, 8);
  return message;
}

std::optional<CapiBytes> CapiCaller::Until(std::uint16_t command, std::int64_t within) {
  std::vector<CapiBytes> taken = Collect(command, within);
  // Collect returns what it gathered even when the awaited command never came, so the last message
  // has to be checked.
  if (taken.empty() || CapiWord(taken.back(), CAPI_MSG_COMMAND) != command) return std::nullopt;
  return taken.back();
}

std::vector<CapiBytes> CapiCaller::Collect(std::uint16_t command, std::int64_t within) {
  std::vector<CapiBytes> taken;
  for (std::int64_t start = ntctl::InterruptTime(); ntctl::InterruptTime() - start <= within;) {
    // Each wait gets only what is left of the whole span, so a steady flow of other messages
    // cannot prolong it.
    std::optional<CapiBytes> message = app_.Get(within - (ntctl::InterruptTime() - start));
    if (!message) break;
    AnswerIndication(*message);
    taken.push_back(*message);
    if (CapiWord(*message, CAPI_MSG_COMMAND) == command) return taken;
  }
  ADD_FAILURE() << "application " << app_.ApplId() << ": no 0x" << std::hex << command;
  return taken;
}

void CapiCaller::Expect(std::uint16_t command, std::uint16_t info, std::int64_t within) {
  // Next has already recorded the failure when no fitting message came.
  std::optional<CapiBytes> message = Next(command, within);
  if (message) {
    EXPECT_EQ(CapiWord(*message, 12), info) << "application " << app_.ApplId() << ", command 0x" << std::hex << command;
  }
}

void CapiCaller::ExpectSilence(std::int64_t during) {
  // The message is read for the text below only when the expectation fails, that is, when there is
  // one.
  std::optional<CapiBytes> message = app_.Get(during);
  EXPECT_FALSE(message) << "application " << app_.ApplId() << ": unexpected 0x" << std::hex
                        << CapiWord(*message, CAPI_MSG_COMMAND);
}

void CapiCaller::Put(const CapiMessage& message) {
  const CapiBytes bytes = message.Done();
  EXPECT_EQ(PutAnswer(bytes), 0u) << "application " << app_.ApplId() << ", command 0x" << std::hex
                                  << CapiWord(bytes, CAPI_MSG_COMMAND);
}

// Returns the info instead of checking it, for callers such as B3Stream that judge a refusal
// themselves.
std::uint32_t CapiCaller::PutAnswer(const CapiBytes& message) { return app_.Put(message); }

// Covers the three indications whose response needs nothing but the identifier. A CONNECT_IND
// needs a decision, which Answer gives, and B3 indications are answered by the B3 code.
void CapiCaller::AnswerIndication(const CapiBytes& message) {
  const std::uint16_t command = CapiWord(message, CAPI_MSG_COMMAND);
  const std::uint32_t ident = CapiDword(message, 8);
  if (command == CAPI_CONNECT_ACTIVE_IND) Put(CapiMessage(CAPI_CONNECT_ACTIVE_RESP).Dword(ident));
  if (command == CAPI_DISCONNECT_IND) Put(CapiMessage(CAPI_DISCONNECT_RESP).Dword(ident));
  if (command == CAPI_INFO_IND) Put(CapiMessage(CAPI_INFO_RESP).Dword(ident));
}

}  // namespace testsupport
