/*
 * Sets up B3 connections and moves data over them, all on the virtual clock. ConnectB3 yields an
 * NCCI, a B3Stream sends and receives under it, and PumpB3 alternates between filling the windows
 * of its streams and handing them one message at a time. A stream's requests carry addresses into
 * its LowBuffer, so the stream has to outlive its unconfirmed requests. Errors are recorded as
 * test failures where they are noticed.
 */
#include "testsupport/machine/b3_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "basetsd.h"
#include "capi/capi_message.h"
#include "nt/ex.h"
#include "ntctl/clock.h"

namespace testsupport {
namespace {

constexpr ULONG STREAM_TAG = 0x6d727453;  // "Strm"
constexpr std::int64_t SECOND = ntctl::kClockSecond;

}  // namespace

CapiBytes BProtocol(std::uint16_t b1, std::uint16_t b2, std::uint16_t b3, const CapiBytes& b1Config,
                    const CapiBytes& b2Config, const CapiBytes& b3Config) {
  // The three protocol numbers are words, low octet first, and each configuration follows behind
  // one length octet. BProtocol(0, 1, 0) thus gives 00 00 01 00 00 00 and then three zero octets
  // for the empty configurations.
  CapiBytes protocol{static_cast<std::uint8_t>(b1), static_cast<std::uint8_t>(b1 >> 8),
                     static_cast<std::uint8_t>(b2), static_cast<std::uint8_t>(b2 >> 8),
                     static_cast<std::uint8_t>(b3), static_cast<std::uint8_t>(b3 >> 8)};
  for (const CapiBytes* config : {&b1Config, &b2Config, &b3Config}) {
    protocol.push_back(static_cast<std::uint8_t>(config->size()));
    protocol.insert(protocol.end(), config->begin(), config->end());
  }
  return protocol;
}

LowBuffer::LowBuffer(std::size_t size)
    : bytes_(static_cast<std::uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, size, STREAM_TAG))) {}

LowBuffer::~LowBuffer() { ExFreePoolWithTag(bytes_, STREAM_TAG); }

std::uint32_t LowBuffer::Address() const { return PtrToUlongChecked(bytes_); }

// The message holds only a 32-bit address and a length, so the octets are copied out to outlast
// it.
std::vector<std::uint8_t> DataOf(const CapiBytes& indication) {
  const auto* data = static_cast<const std::uint8_t*>(UlongToPtr(CapiDword(indication, CAPI_DATA_B3_DATA)));
  return {data, data + CapiWord(indication, CAPI_DATA_B3_DATA_LENGTH)};
}

// The confirmations and the B3 activation must each be the very next message, as Next is strict.
// In the confirmations the dword at 8 is the new identifier and the word at 12 the info, where
// anything but 0 ends the setup.
std::uint32_t ConnectB3(CapiCaller& caller, const std::string& number, const CapiBytes& bProtocol) {
  caller.Put(CapiMessage(CAPI_CONNECT_REQ)
                 .Dword(1)
                 .Word(CapiCaller::CIP_SPEECH)
                 .Struct(PartyNumber(number))
                 .Empty(3)
                 .Struct(bProtocol)
                 .Empty(4));
  std::optional<CapiBytes> conf = caller.Next(CAPI_CONNECT_CONF);
  if (!conf || CapiWord(*conf, 12) != 0) return 0;
  // Kept locally because Next does not store the PLCI of a CONNECT_CONF in the caller.
  const std::uint32_t plci = CapiDword(*conf, 8);
  // Until lets other messages come before the activation, and the caller answers the activation
  // itself.
  if (!caller.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND)) return 0;
  caller.Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(plci).Empty(1));
  std::optional<CapiBytes> b3Conf = caller.Next(CAPI_CONNECT_B3_CONF);
  if (!b3Conf || CapiWord(*b3Conf, 12) != 0) return 0;
  const std::uint32_t ncci = CapiDword(*b3Conf, 8);
  if (!caller.Next(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SECOND)) return 0;
  // The caller has no automatic answer for this indication, unlike CONNECT_ACTIVE_IND.
  caller.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(ncci));
  return ncci;
}

// The block count rounds up: 5000 bytes in blocks of 2048 make (5000 + 2047) / 2048 = 3 blocks,
// the last of 904. blockSize must not be 0. With no bytes there are no blocks, and AllConfirmed
// holds from the start.
B3Stream::B3Stream(std::uint32_t ncci, const std::vector<std::uint8_t>& bytes, std::uint16_t blockSize)
    : ncci_(ncci),
      size_(bytes.size()),
      blockSize_(blockSize),
      blocks_((bytes.size() + blockSize - 1) / blockSize),
      buffer_(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), buffer_.data());
}

// The index must be below the block count; the last block is cut at the end of the data.
std::vector<std::uint8_t> B3Stream::Block(std::size_t index) const {
  const std::size_t start = index * blockSize_;
  const std::size_t end = std::min(size_, start + blockSize_);
  return {buffer_.data() + start, buffer_.data() + end};
}

void B3Stream::Fill(CapiCaller& caller) {
  while (sent_ < blocks_ && outstanding_.size() < WINDOW) {
    const std::size_t start = sent_ * blockSize_;
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(blockSize_, size_ - start));
    // Cut to 16 bits, so block 65536 gets handle 0. The queue stores the same cut value, and the
    // comparison in Take still works.
    const auto handle = static_cast<std::uint16_t>(sent_ + 1);
    const std::uint32_t answer = caller.PutAnswer(CapiMessage(CAPI_DATA_B3_REQ)
                                                      .Dword(ncci_)
                                                      .Dword(buffer_.Address() + static_cast<std::uint32_t>(start))
                                                      .Word(length)
                                                      .Word(handle)
                                                      .Word(0)
                                                      .Done());
    // A refused block counts as neither sent nor outstanding, so the next Fill offers it again.
    if (answer != 0) {
      ADD_FAILURE() << "NCCI 0x" << std::hex << ncci_ << ": DATA_B3_REQ " << std::dec << handle << " refused with 0x"
                    << std::hex << answer;
      return;
    }
    outstanding_.push_back(handle);
    ++sent_;
  }
}

bool B3Stream::Take(CapiCaller& caller, const CapiBytes& message) {
  if (CapiDword(message, CAPI_DATA_B3_NCCI) != ncci_) return false;
  const std::uint16_t command = CapiWord(message, CAPI_MSG_COMMAND);
  if (command == CAPI_DATA_B3_CONF) {
    const std::uint16_t handle = CapiWord(message, CAPI_DATA_B3_CONF_DATA_HANDLE);
    EXPECT_EQ(CapiWord(message, CAPI_DATA_B3_CONF_INFO), 0) << "handle " << handle;
    // Confirmations have to come in sending order: with 3, 4 and 5 outstanding only 3 is accepted.
    // Another handle is a failure and leaves the queue as it is, but the message still counts as
    // taken, since it belongs to this connection.
    if (outstanding_.empty() || outstanding_.front() != handle) {
      ADD_FAILURE() << "NCCI 0x" << std::hex << ncci_ << ": confirmation of handle " << std::dec << handle
                    << " out of turn (confirmed twice, or an older block skipped)";
      return true;
    }
    outstanding_.pop_front();
    ++confirmed_;
    return true;
  }
  if (command == CAPI_DATA_B3_IND) {
    // Copied before the response goes out, because DATA_B3_RESP gives the data block back to CAPI.
    received_.push_back(DataOf(message));
    receivedOctets_ += received_.back().size();
    const std::uint16_t handle = CapiWord(message, CAPI_DATA_B3_DATA_HANDLE);
    EXPECT_EQ(caller.PutAnswer(CapiMessage(CAPI_DATA_B3_RESP).Dword(ncci_).Word(handle).Done()), 0u)
        << "DATA_B3_RESP of NCCI 0x" << std::hex << ncci_ << ", handle " << std::dec << handle;
    return true;
  }
  return false;
}

std::vector<std::uint8_t> B3Stream::ReceivedBytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(receivedOctets_);
  for (const std::vector<std::uint8_t>& block : received_) bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

bool PumpB3(CapiCaller& caller, const std::vector<B3Stream*>& streams, const std::function<bool()>& done,
            std::int64_t within) {
  const std::int64_t start = ntctl::InterruptTime();
  while (!done()) {
    // Virtual time, which moves on while NextAny waits.
    if (ntctl::InterruptTime() - start > within) {
      ADD_FAILURE() << "the B3 streams did not finish within " << within / SECOND << " s";
      return false;
    }
    // Before each wait, so that the room made by the last confirmation is used at once.
    for (B3Stream* stream : streams) stream->Fill(caller);
    std::optional<CapiBytes> message = caller.NextAny(SECOND);
    if (!message) {
      ADD_FAILURE() << "the B3 streams stalled: no message for a second";
      return false;
    }
    // The search stops at the first stream that takes the message. Messages NextAny has already
    // answered, such as an INFO_IND, are offered too; no stream takes them, and they end the pump.
    const bool taken = std::any_of(streams.begin(), streams.end(),
                                   [&](B3Stream* stream) { return stream->Take(caller, *message); });
    if (!taken) {
      ADD_FAILURE() << "message 0x" << std::hex << CapiWord(*message, CAPI_MSG_COMMAND) << " for 0x"
                    << CapiDword(*message, 8) << " fits no stream";
      return false;
    }
  }
  return true;
}

}  // namespace testsupport
