// The network's TEI management on SAPI 63: assignment of 64..126 on request,
// the check procedure (on demand and on a user's verify request) and removal.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/scheduler.h"
#include "lapd_frame.h"

namespace sim::network {

enum class TeiMessage : std::uint8_t {
  IdentityRequest = 1,
  IdentityAssigned = 2,
  IdentityDenied = 3,
  CheckRequest = 4,
  CheckResponse = 5,
  IdentityRemove = 6,
  IdentityVerify = 7,
};

constexpr std::uint8_t TEI_MANAGEMENT_ENTITY = 0x0F;
constexpr std::uint8_t TEI_FIRST_AUTOMATIC = 64;
constexpr std::uint8_t TEI_LAST_AUTOMATIC = 126;

// A management message as carried in a UI frame on SAPI 63 / TEI 127.
struct TeiManagementMessage {
  std::uint16_t ri = 0;  // octets in the order sent; the network only echoes them
  TeiMessage type = TeiMessage::IdentityRequest;
  std::vector<std::uint8_t> ai;  // action indicators (TEI values); a check response may carry several

  bool operator==(const TeiManagementMessage&) const = default;
};

std::optional<TeiManagementMessage> DecodeTeiManagement(std::span<const std::uint8_t> info);
std::vector<std::uint8_t> EncodeTeiManagement(const TeiManagementMessage& message);

class TeiAssignmentUser {
 public:
  virtual ~TeiAssignmentUser() = default;
  virtual void TeiAssigned(std::uint8_t tei) = 0;
  virtual void TeiRemoved(std::uint8_t tei) = 0;
};

class TeiManagement {
 public:
  using Transmit = std::function<void(const LapdFrame&)>;
  static constexpr SimTime T201 = 1 * kSecond;

  TeiManagement(Scheduler& scheduler, Transmit transmit, TeiAssignmentUser& user);
  ~TeiManagement();
  TeiManagement(const TeiManagement&) = delete;
  TeiManagement& operator=(const TeiManagement&) = delete;

  // A UI frame on SAPI 63 from the user side.
  void Receive(const LapdFrame& frame);
  // Asks the terminals whether `tei` (or TEI_GROUP: every TEI) is in use;
  // a TEI nobody claims twice in a row is taken back.
  void Check(std::uint8_t tei);
  // Takes `tei` (or TEI_GROUP: every TEI) back from the terminals.
  void Remove(std::uint8_t tei);

  bool IsAssigned(std::uint8_t tei) const { return tei < 128 && assigned_.test(tei); }
  std::vector<std::uint8_t> Assigned() const;

 private:
  void Send(TeiMessage type, std::uint16_t ri, std::uint8_t tei);
  void AssignOnRequest(const TeiManagementMessage& message);
  void CheckAnswered(const TeiManagementMessage& message);
  void SendCheck();
  void CheckExpired();
  void Free(std::uint8_t tei);

  Scheduler& scheduler_;
  Transmit transmit_;
  TeiAssignmentUser& user_;
  std::bitset<128> assigned_;

  struct RunningCheck {
    std::uint8_t tei = TEI_GROUP;  // TEI_GROUP: every TEI
    int attempt = 1;
    std::vector<std::uint8_t> answers;  // TEI values claimed, with repetitions
    Scheduler::EventId timer = 0;
  };
  std::optional<RunningCheck> check_;
};

}  // namespace sim::network
