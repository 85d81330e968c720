// Layer 2 of one line at the network side: decodes the frames the line
// delivers, hands SAPI 63 to TEI management and every other frame to the
// data link of its SAPI and TEI, and encodes what those send.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/scheduler.h"
#include "lapd_frame.h"
#include "lapd_link.h"
#include "tei_management.h"

namespace sim::network {

struct DataLinkConfig {
  // A point-to-point line has the one TEI 0 and no TEI management.
  bool pointToPoint = false;
  // TEIs 0..63 that terminals on a multipoint line may use without asking.
  std::vector<std::uint8_t> fixedTeis;
  LapdParameters signalling{};                           // SAPI 0
  LapdParameters packet{1 * kSecond, 10 * kSecond, 3, 3};  // SAPI 16
};

// Layer 3 above the data links.
class DataLinkUser {
 public:
  virtual ~DataLinkUser() = default;
  virtual void DlEstablished(std::uint8_t sapi, std::uint8_t tei) = 0;
  virtual void DlReleased(std::uint8_t sapi, std::uint8_t tei) = 0;
  virtual void DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t> message) = 0;
};

class DataLinkLayer : private LapdLinkUser, private TeiAssignmentUser {
 public:
  using TransmitBytes = std::function<void(std::vector<std::uint8_t>)>;

  DataLinkLayer(Scheduler& scheduler, DataLinkConfig config, TransmitBytes transmit, DataLinkUser& user);
  ~DataLinkLayer() override;

  // A whole frame from the line, without FCS. Frames that do not decode are
  // counted and dropped.
  void Receive(std::span<const std::uint8_t> bytes);
  void DataRequest(std::uint8_t sapi, std::uint8_t tei, std::vector<std::uint8_t> message);
  // A UI command to every terminal (TEI 127).
  void UnitDataRequest(std::uint8_t sapi, std::vector<std::uint8_t> message);
  void ReleaseRequest(std::uint8_t sapi, std::uint8_t tei);
  void Layer1Deactivated();

  // The link for a TEI the line may use, made on first use; null otherwise.
  LapdLink* Link(std::uint8_t sapi, std::uint8_t tei);
  // The links made so far, in SAPI and TEI order.
  std::vector<const LapdLink*> Links() const;
  TeiManagement& Tei() { return tei_; }
  const TeiManagement& Tei() const { return tei_; }

  // The FRMR the link of the received frame `bytes` answers it with; none
  // when the frame does not decode or belongs to no link.
  std::optional<std::vector<std::uint8_t>> FrameRejectFor(std::span<const std::uint8_t> bytes, bool shortForm);
  // The link of `sapi` and `tei` is own receiver busy for `duration`.
  void SetReceiverBusy(std::uint8_t sapi, std::uint8_t tei, SimTime duration);
  bool TeiUsable(std::uint8_t tei) const;
  int DroppedFrames() const { return droppedFrames_; }
  int MdlErrors(char code) const;

 private:
  void DlEstablished(std::uint8_t sapi, std::uint8_t tei) override { user_.DlEstablished(sapi, tei); }
  void DlReleased(std::uint8_t sapi, std::uint8_t tei) override { user_.DlReleased(sapi, tei); }
  void DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t> message) override {
    user_.DlData(sapi, tei, message);
  }
  void MdlError(std::uint8_t sapi, std::uint8_t tei, char code) override;
  void TeiAssigned(std::uint8_t) override {}
  void TeiRemoved(std::uint8_t tei) override;
  void Transmit(const LapdFrame& frame) { transmit_(EncodeLapdFrame(frame)); }

  Scheduler& scheduler_;
  DataLinkConfig config_;
  TransmitBytes transmit_;
  DataLinkUser& user_;
  TeiManagement tei_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::unique_ptr<LapdLink>> links_;
  std::map<char, int> mdlErrors_;
  int droppedFrames_ = 0;
  std::set<Scheduler::EventId> busyEnds_;
};

}  // namespace sim::network
