// A B3 connection's data through capi2032 on the booted machine: a byte
// stream cut into DATA_B3_REQs with the window kept full, each confirmation
// checked against the oldest request not yet confirmed, and what comes back
// on the connection kept block by block, each DATA_B3_IND answered at once.
// Streams of one application share its messages through PumpB3.
//
//   std::uint32_t ncci = testsupport::ConnectB3(caller, "100", testsupport::BProtocol(0, 1, 0));
//   testsupport::B3Stream stream(ncci, bytes, 2048);
//   testsupport::PumpB3(caller, {&stream}, [&] { return stream.AllConfirmed(); }, 10 * kClockSecond);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/machine/capi_caller.h"

namespace testsupport {

// B1, B2 and B3 with their configurations (contents, each at most 254 octets).
CapiBytes BProtocol(std::uint16_t b1, std::uint16_t b2, std::uint16_t b3, const CapiBytes& b1Config = {},
                    const CapiBytes& b2Config = {}, const CapiBytes& b3Config = {});

// Memory below 4 GiB, where a DATA_B3_REQ's Data field reaches.
class LowBuffer {
 public:
  explicit LowBuffer(std::size_t size);
  ~LowBuffer();
  LowBuffer(const LowBuffer&) = delete;
  LowBuffer& operator=(const LowBuffer&) = delete;
  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::uint32_t Address() const;

 private:
  std::uint8_t* bytes_;
};

// The bytes a DATA_B3_IND carries, read while it is the current message.
std::vector<std::uint8_t> DataOf(const CapiBytes& indication);

// A call from `caller` to `number` with `bProtocol`, answered, and its B3
// connection up: the NCCI, or 0 when a step failed.
std::uint32_t ConnectB3(CapiCaller& caller, const std::string& number, const CapiBytes& bProtocol);

class B3Stream {
 public:
  static constexpr std::uint16_t WINDOW = 7;

  // Handles count from 1 for every stream, so two streams share them.
  B3Stream(std::uint32_t ncci, const std::vector<std::uint8_t>& bytes, std::uint16_t blockSize);

  std::uint32_t Ncci() const { return ncci_; }
  // Puts requests while the window has room and bytes are left.
  void Fill(CapiCaller& caller);
  // Takes a DATA_B3_CONF or DATA_B3_IND of this connection; false for any other message.
  bool Take(CapiCaller& caller, const CapiBytes& message);
  bool AllConfirmed() const { return sent_ == blocks_ && outstanding_.empty(); }
  std::size_t Confirmed() const { return confirmed_; }
  const std::vector<std::vector<std::uint8_t>>& Received() const { return received_; }
  std::size_t ReceivedOctets() const { return receivedOctets_; }
  std::vector<std::uint8_t> ReceivedBytes() const;
  // The block the stream sent as its `index`th (from 0).
  std::vector<std::uint8_t> Block(std::size_t index) const;

 private:
  std::uint32_t ncci_;
  std::size_t size_;
  std::uint16_t blockSize_;
  std::size_t blocks_;
  LowBuffer buffer_;
  std::size_t sent_ = 0;
  std::size_t confirmed_ = 0;
  std::deque<std::uint16_t> outstanding_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::size_t receivedOctets_ = 0;
};

// Hands `caller`'s messages to the streams of their NCCIs, filling their
// windows, until `done` holds; false when `within` of virtual time passed
// first, no message came for a second, or a message fitted no stream.
bool PumpB3(CapiCaller& caller, const std::vector<B3Stream*>& streams, const std::function<bool()>& done,
            std::int64_t within);

}  // namespace testsupport
