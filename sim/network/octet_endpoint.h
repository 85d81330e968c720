// One end of a 64 kbit/s connection through the exchange. Two joined
// endpoints hand each other every octet one of them sends.
#pragma once

#include <cstdint>
#include <span>

namespace sim::network {

class OctetEndpoint {
 public:
  OctetEndpoint() = default;
  OctetEndpoint(const OctetEndpoint&) = delete;
  OctetEndpoint& operator=(const OctetEndpoint&) = delete;
  virtual ~OctetEndpoint() { Unjoin(); }

  // Octets sent by the endpoint joined to this one.
  virtual void Deliver(std::span<const std::uint8_t> octets) = 0;

  void Send(std::span<const std::uint8_t> octets) {
    if (peer_ != nullptr) peer_->Deliver(octets);
  }

  friend void Join(OctetEndpoint& a, OctetEndpoint& b) {
    a.Unjoin();
    b.Unjoin();
    a.peer_ = &b;
    b.peer_ = &a;
  }
  void Unjoin() {
    if (peer_ != nullptr) peer_->peer_ = nullptr;
    peer_ = nullptr;
  }

 private:
  OctetEndpoint* peer_ = nullptr;
};

}  // namespace sim::network
