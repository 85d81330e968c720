/*
 * Hands out TEIs on request, checks which are still in use and takes them back. Receive filters
 * and decodes a frame and passes it on by type; Send wraps each outgoing message. The bitset of
 * assigned TEIs is the shared state: AssignOnRequest sets bits and Free clears them, and both tell
 * the user. At most one check runs at a time, kept in check_, and its timer leads to CheckExpired,
 * which repeats the request once or settles the result.
 */
#include "tei_management.h"

#include <algorithm>

#include "octet_reader.h"
#include "octet_writer.h"

namespace sim::network {

// Gives nullopt for a wrong entity, a type outside 1..7, a short message or trailing octets. A
// returned message has at least one action indicator, which lets callers use ai.front().
std::optional<TeiManagementMessage> DecodeTeiManagement(std::span<const std::uint8_t> info) {
  OctetReader in(info);
  if (in.U8() != TEI_MANAGEMENT_ENTITY) return std::nullopt;
  TeiManagementMessage message;
  std::uint8_t riHigh = in.U8();
  std::uint8_t riLow = in.U8();
  message.ri = static_cast<std::uint16_t>(riHigh << 8 | riLow);
  std::uint8_t type = in.U8();
  if (type < 1 || type > 7) return std::nullopt;
  message.type = static_cast<TeiMessage>(type);
  // Only a check response may carry more than one action indicator, each
  // but the last with its extension bit clear.
  for (;;) {
    std::uint8_t ai = in.U8();
    if (in.Failed()) return std::nullopt;
    message.ai.push_back(ai >> 1);
    if (ai & 0x01) break;
    if (message.type != TeiMessage::CheckResponse) return std::nullopt;
  }
  if (!in.AtEnd()) return std::nullopt;
  return message;
}

std::vector<std::uint8_t> EncodeTeiManagement(const TeiManagementMessage& message) {
  OctetWriter out;
  out.U8(TEI_MANAGEMENT_ENTITY);
  out.U8(static_cast<std::uint8_t>(message.ri >> 8));
  out.U8(static_cast<std::uint8_t>(message.ri & 0xFF));
  out.U8(static_cast<std::uint8_t>(message.type));
  for (std::size_t i = 0; i < message.ai.size(); ++i) {
    bool last = i + 1 == message.ai.size();
    // The value sits above the extension bit: 64 as the last indicator gives 0x81, and 64 followed
    // by 65 gives 0x80 0x83.
    out.U8(static_cast<std::uint8_t>(message.ai[i] << 1 | (last ? 1 : 0)));
  }
  return out.Take();
}

TeiManagement::TeiManagement(Scheduler& scheduler, Transmit transmit, TeiAssignmentUser& user)
    : scheduler_(scheduler), transmit_(std::move(transmit)), user_(user) {}

// The timer's callback holds a pointer to this object, so it must not outlive it.
TeiManagement::~TeiManagement() {
  if (check_) scheduler_.Cancel(check_->timer);
}

std::vector<std::uint8_t> TeiManagement::Assigned() const {
  std::vector<std::uint8_t> out;
  for (std::uint8_t tei = 0; tei < 128; ++tei)
    if (assigned_.test(tei)) out.push_back(tei);
  return out;
}

void TeiManagement::Receive(const LapdFrame& frame) {
  // Management messages from the user are UI commands (C/R 0) to the group TEI.
  if (frame.type != FrameType::UI || frame.cr || frame.tei != TEI_GROUP) return;
  auto message = DecodeTeiManagement(frame.info);
  if (!message) return;
  switch (message->type) {
    case TeiMessage::IdentityRequest:
      AssignOnRequest(*message);
      break;
    case TeiMessage::CheckResponse:
      CheckAnswered(*message);
      break;
    case TeiMessage::IdentityVerify: {
      std::uint8_t tei = message->ai.front();
      if (tei < TEI_FIRST_AUTOMATIC || tei > TEI_LAST_AUTOMATIC) break;
      // A terminal holding a TEI the network never gave out must let it go.
      if (!IsAssigned(tei)) {
        Send(TeiMessage::IdentityRemove, 0, tei);
        Send(TeiMessage::IdentityRemove, 0, tei);
      } else if (!check_) {
        // A running check is left alone, because Check would cancel its timer and drop its
        // answers.
        Check(tei);
      }
      break;
    }
    default:
      break;  // messages only the network sends
  }
}

// Gives the wanted TEI if it is free and otherwise the lowest free one: with 100 taken, a second
// request for 100 gets 64 if that is free.
void TeiManagement::AssignOnRequest(const TeiManagementMessage& message) {
  std::uint8_t wanted = message.ai.front();
  std::optional<std::uint8_t> tei;
  if (wanted >= TEI_FIRST_AUTOMATIC && wanted <= TEI_LAST_AUTOMATIC && !assigned_.test(wanted)) {
    tei = wanted;
  } else if (wanted == TEI_GROUP || (wanted >= TEI_FIRST_AUTOMATIC && wanted <= TEI_LAST_AUTOMATIC)) {
    for (std::uint8_t candidate = TEI_FIRST_AUTOMATIC; candidate <= TEI_LAST_AUTOMATIC; ++candidate) {
      if (!assigned_.test(candidate)) {
        tei = candidate;
        break;
      }
    }
  } else {
    return;  // a request for a fixed TEI is not a request at all
  }
  if (!tei) {
    Send(TeiMessage::IdentityDenied, message.ri, TEI_GROUP);
    return;
  }
  // The bit is set and the answer sent before the user is told, so anything the user sends from
  // TeiAssigned follows the assignment.
  assigned_.set(*tei);
  Send(TeiMessage::IdentityAssigned, message.ri, *tei);
  user_.TeiAssigned(*tei);
}

void TeiManagement::Check(std::uint8_t tei) {
  // Without this the earlier timer would end the new check too soon.
  if (check_) scheduler_.Cancel(check_->timer);
  check_ = RunningCheck{};
  check_->tei = tei;
  SendCheck();
}

void TeiManagement::SendCheck() {
  // Each attempt counts afresh. Answers kept from the first would make one terminal that replies
  // twice look like two claiming the same TEI.
  check_->answers.clear();
  Send(TeiMessage::CheckRequest, 0, check_->tei);
  check_->timer = scheduler_.ScheduleAfter(T201, [this] { CheckExpired(); });
}

void TeiManagement::CheckAnswered(const TeiManagementMessage& message) {
  if (!check_) return;
  for (std::uint8_t tei : message.ai)
    if (check_->tei == TEI_GROUP || check_->tei == tei) check_->answers.push_back(tei);
}

// With 64 and 65 assigned and just 64 answering a group check, the first expiry repeats the
// request and the second frees 65. A TEI claimed more than once is removed at either expiry.
void TeiManagement::CheckExpired() {
  RunningCheck& check = *check_;
  std::vector<std::uint8_t> checked;
  if (check.tei == TEI_GROUP) {
    checked = Assigned();
  } else {
    checked.push_back(check.tei);
  }
  bool anyUnanswered = false;
  std::vector<std::uint8_t> duplicates;
  for (std::uint8_t tei : checked) {
    auto claims = std::count(check.answers.begin(), check.answers.end(), tei);
    if (claims == 0) anyUnanswered = true;
    if (claims > 1) duplicates.push_back(tei);
  }
  // Two terminals claiming one TEI must both give it up.
  for (std::uint8_t tei : duplicates) Remove(tei);
  if (anyUnanswered && check.attempt == 1) {
    check.attempt = 2;
    SendCheck();
    return;
  }
  // The name check refers into check_, so the answers are copied before the reset. The reset comes
  // before Free, so that a new check started from TeiRemoved is not wiped.
  std::vector<std::uint8_t> answers = check.answers;
  check_.reset();
  for (std::uint8_t tei : checked)
    if (std::find(answers.begin(), answers.end(), tei) == answers.end()) Free(tei);
}

void TeiManagement::Remove(std::uint8_t tei) {
  // Sent twice: a terminal that misses one still hears the other.
  Send(TeiMessage::IdentityRemove, 0, tei);
  Send(TeiMessage::IdentityRemove, 0, tei);
  if (tei == TEI_GROUP) {
    // Assigned returns a copy, so Free can clear bits during the loop.
    for (std::uint8_t assigned : Assigned()) Free(assigned);
  } else {
    Free(tei);
  }
}

// Does nothing for a TEI that is not assigned, so the user hears of a removal once. The bit is
// cleared first, so IsAssigned is already false inside TeiRemoved.
void TeiManagement::Free(std::uint8_t tei) {
  if (!IsAssigned(tei)) return;
  assigned_.reset(tei);
  user_.TeiRemoved(tei);
}

void TeiManagement::Send(TeiMessage type, std::uint16_t ri, std::uint8_t tei) {
  LapdFrame frame = NetworkCommand(SAPI_TEI_MANAGEMENT, TEI_GROUP, FrameType::UI, false);
  frame.info = EncodeTeiManagement({ri, type, {tei}});
  transmit_(frame);
}

}  // namespace sim::network
