#include "pnp_isa_bus.h"

namespace sim {

PnpIsaBus::PnpIsaBus(BoardHost& host) : host_(host) {}

PnpIsaBus::~PnpIsaBus() {
  if (placed_) host_.Remove(*this);
}

void PnpIsaBus::Attach(PnpIsaCard& card) {
  std::lock_guard guard(mutex_);
  cards_.push_back(&card);
  // A card numbered by firmware took its read-data port from that firmware's
  // isolation; a driver that only wakes it never sets the port again.
  if (card.Csn() != 0 && readPort_ == 0) {
    readPort_ = kFirmwareReadPort;
    claimedReadPorts_.insert(readPort_);
    host_.ClaimPorts(*this, {readPort_, 1});
  }
}

void PnpIsaBus::Place() {
  std::lock_guard guard(mutex_);
  host_.ClaimPorts(*this, {kAddressPort, 1});
  host_.ClaimPorts(*this, {kWriteDataPort, 1});
  placed_ = true;
}

ULONG PnpIsaBus::ReadPort(USHORT port, ULONG width) {
  std::lock_guard guard(mutex_);
  ULONG value = 0;
  for (ULONG i = 0; i < width; ++i) {
    UCHAR byte = static_cast<USHORT>(port + i) == readPort_ ? ReadData() : 0xFF;
    value |= ULONG{byte} << (8 * i);
  }
  return value;
}

UCHAR PnpIsaBus::ReadData() {
  // Undriven, the data lines read high; the cards pull them low.
  UCHAR bus = 0xFF;
  std::vector<PnpIsaCard*> isolating;
  for (PnpIsaCard* card : cards_) {
    if (card->Isolating()) isolating.push_back(card);
  }
  if (!isolating.empty()) {
    for (PnpIsaCard* card : isolating) {
      if (auto driven = card->IsolationDrive()) bus &= *driven;
    }
    for (PnpIsaCard* card : isolating) card->IsolationSense(bus);
    return bus;
  }
  for (PnpIsaCard* card : cards_) {
    if (auto driven = card->DataRead()) bus &= *driven;
  }
  return bus;
}

void PnpIsaBus::WritePort(USHORT port, ULONG width, ULONG value) {
  std::vector<PnpIsaCard*> cards;
  {
    std::lock_guard guard(mutex_);
    for (ULONG i = 0; i < width; ++i) {
      USHORT at = static_cast<USHORT>(port + i);
      UCHAR byte = static_cast<UCHAR>(value >> (8 * i));
      if (at == kAddressPort) {
        for (PnpIsaCard* card : cards_) card->AddressWrite(byte);
      } else if (at == kWriteDataPort) {
        USHORT readPort = readPort_;
        for (PnpIsaCard* card : cards_) {
          if (auto told = card->DataWrite(byte)) readPort = *told;
        }
        if (readPort != readPort_) {
          readPort_ = readPort;
          // A port once used stays claimed and reads as undriven: the bus
          // cannot drop one claim of a device inside its own access.
          if (claimedReadPorts_.insert(readPort).second) host_.ClaimPorts(*this, {readPort, 1});
        }
      }
    }
    cards = cards_;
  }
  // An activation claims the card's chip ports; the bus is not held meanwhile.
  for (PnpIsaCard* card : cards) card->Place();
}

}  // namespace sim
