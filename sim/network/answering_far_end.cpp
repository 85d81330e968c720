/*
 * Passes B channel octets through a terminal's sample processing in pieces of at most 160,
 * decoding, processing in place, encoding and sending back, so each received octet yields one
 * sent.
 */
#include "answering_far_end.h"

#include <algorithm>
#include <array>

namespace sim::network {
namespace {

constexpr std::size_t PIECE = 160;

}  // namespace

void ExchangeSamples(modem::CodingLaw law, FarEndCall& call, std::span<const std::uint8_t> octets,
                     const std::function<void(std::span<std::int16_t>)>& process) {
  std::array<std::int16_t, PIECE> linear{};
  std::array<std::uint8_t, PIECE> reply{};
  for (std::size_t done = 0; done < octets.size(); done += PIECE) {
    // The last piece may be short: 400 octets go as 160, 160 and 80.
    std::span<const std::uint8_t> piece = octets.subspan(done, std::min(PIECE, octets.size() - done));
    std::span<std::int16_t> samples(linear.data(), piece.size());
    modem::G711ToLinear(law, piece, samples);
    process(samples);
    modem::LinearToG711(law, samples, reply);
    call.Send(std::span<const std::uint8_t>(reply.data(), piece.size()));
  }
}

}  // namespace sim::network
