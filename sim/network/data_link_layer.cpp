/*
 * Passes frames between one line and the data links above it. Receive decodes the bytes and picks
 * a link by SAPI and TEI; the link reports through the private callbacks, and what it sends goes
 * out through Transmit as bytes. Link is the gate: it asks TeiUsable first and makes the link on
 * first use, so a refused TEI leaves no entry in links_. When TEI management takes a TEI back,
 * TeiRemoved drops its links on both SAPIs.
 */
#include "data_link_layer.h"

#include <algorithm>

namespace sim::network {

DataLinkLayer::DataLinkLayer(Scheduler& scheduler, DataLinkConfig config, TransmitBytes transmit, DataLinkUser& user)
    : scheduler_(scheduler), config_(std::move(config)), transmit_(std::move(transmit)), user_(user),
      tei_(scheduler, [this](const LapdFrame& frame) { Transmit(frame); }, *this) {}

DataLinkLayer::~DataLinkLayer() {
  // The pending events capture this, so none may outlive the layer.
  for (Scheduler::EventId id : busyEnds_) scheduler_.Cancel(id);
}

std::vector<const LapdLink*> DataLinkLayer::Links() const {
  std::vector<const LapdLink*> links;
  for (const auto& [key, link] : links_) links.push_back(link.get());
  return links;
}

// The encoded frame is returned, not transmitted. Asking can make the link, as Link does on first
// use.
std::optional<std::vector<std::uint8_t>> DataLinkLayer::FrameRejectFor(std::span<const std::uint8_t> bytes,
                                                                       bool shortForm) {
  LapdDecoded decoded = DecodeLapdFrame(bytes);
  if (!decoded.frame || decoded.frame->tei == TEI_GROUP) return std::nullopt;
  LapdLink* link = Link(decoded.frame->sapi, decoded.frame->tei);
  if (link == nullptr) return std::nullopt;
  return EncodeLapdFrame(link->FrameReject(*decoded.frame, shortForm));
}

void DataLinkLayer::SetReceiverBusy(std::uint8_t sapi, std::uint8_t tei, SimTime duration) {
  LapdLink* link = Link(sapi, tei);
  if (link == nullptr) return;
  link->SetOwnReceiverBusy(true);
  // The link may be gone by then (its TEI removed); it is looked up afresh.
  auto id = std::make_shared<Scheduler::EventId>(0);
  *id = scheduler_.ScheduleAfter(duration, [this, id, sapi, tei] {
    // The shared id is filled in once the event is scheduled, so the event can read its own id
    // when it runs and busyEnds_ holds pending events only.
    busyEnds_.erase(*id);
    auto found = links_.find({sapi, tei});
    if (found != links_.end()) found->second->SetOwnReceiverBusy(false);
  });
  busyEnds_.insert(*id);
}

bool DataLinkLayer::TeiUsable(std::uint8_t tei) const {
  if (config_.pointToPoint) return tei == 0;
  // With fixedTeis {3}, TEI 3 passes and TEI 4 does not; TEI 64 passes only while TEI management
  // has it assigned.
  if (tei < TEI_FIRST_AUTOMATIC)
    return std::find(config_.fixedTeis.begin(), config_.fixedTeis.end(), tei) != config_.fixedTeis.end();
  return tei_.IsAssigned(tei);
}

LapdLink* DataLinkLayer::Link(std::uint8_t sapi, std::uint8_t tei) {
  if (sapi != SAPI_SIGNALLING && sapi != SAPI_PACKET) return nullptr;
  if (!TeiUsable(tei)) return nullptr;
  auto& link = links_[{sapi, tei}];
  if (!link) {
    const LapdParameters& parameters = sapi == SAPI_SIGNALLING ? config_.signalling : config_.packet;
    // The cast is made here because LapdLinkUser is a private base, which make_unique itself could
    // not convert to.
    link = std::make_unique<LapdLink>(
        scheduler_, sapi, tei, parameters, [this](const LapdFrame& frame) { Transmit(frame); },
        static_cast<LapdLinkUser&>(*this));
  }
  return link.get();
}

void DataLinkLayer::Receive(std::span<const std::uint8_t> bytes) {
  LapdDecoded decoded = DecodeLapdFrame(bytes);
  if (!decoded.frame) {
    ++droppedFrames_;
    return;
  }
  const LapdFrame& frame = *decoded.frame;
  if (frame.sapi == SAPI_TEI_MANAGEMENT) {
    // On a point-to-point line such a frame is ignored without being counted as dropped.
    if (!config_.pointToPoint) tei_.Receive(frame);
    return;
  }
  // The network has no use for a user's UI frames on these SAPIs.
  if (frame.tei == TEI_GROUP || frame.type == FrameType::UI) return;
  LapdLink* link = Link(frame.sapi, frame.tei);
  if (link == nullptr) {
    ++droppedFrames_;
    return;
  }
  link->Receive(frame);
}

void DataLinkLayer::DataRequest(std::uint8_t sapi, std::uint8_t tei, std::vector<std::uint8_t> message) {
  if (LapdLink* link = Link(sapi, tei)) link->DataRequest(std::move(message));
}

void DataLinkLayer::UnitDataRequest(std::uint8_t sapi, std::vector<std::uint8_t> message) {
  LapdFrame frame = NetworkCommand(sapi, TEI_GROUP, FrameType::UI, false);
  frame.info = std::move(message);
  Transmit(frame);
}

void DataLinkLayer::ReleaseRequest(std::uint8_t sapi, std::uint8_t tei) {
  // Looked up rather than made: a release for a link that does not exist does nothing.
  auto found = links_.find({sapi, tei});
  if (found != links_.end()) found->second->ReleaseRequest();
}

void DataLinkLayer::Layer1Deactivated() {
  for (auto& [key, link] : links_) link->Reset();
}

int DataLinkLayer::MdlErrors(char code) const {
  auto found = mdlErrors_.find(code);
  return found == mdlErrors_.end() ? 0 : found->second;
}

void DataLinkLayer::MdlError(std::uint8_t, std::uint8_t, char code) { ++mdlErrors_[code]; }

void DataLinkLayer::TeiRemoved(std::uint8_t tei) {
  // The link leaves the table before it reports its release, so that layer 3
  // cannot bring it up again for a TEI that is gone.
  for (std::uint8_t sapi : {SAPI_SIGNALLING, SAPI_PACKET}) {
    auto found = links_.find({sapi, tei});
    if (found == links_.end()) continue;
    // The local pointer keeps the link alive through Reset and destroys it at the end of the
    // round.
    std::unique_ptr<LapdLink> link = std::move(found->second);
    links_.erase(found);
    link->Reset();
  }
}

}  // namespace sim::network
