/*
 * Drives the buffer through Put and Take alone, with small numbered octets so that order, loss and
 * waiting show in the returned bytes.
 */
#include "playout_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace sim::network {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Take(PlayoutBuffer& buffer, std::size_t count) {
  Bytes out(count);
  // Shrinks the result to what was really taken, so a buffer that is still waiting compares equal
  // to an empty Bytes.
  out.resize(buffer.Take(out));
  return out;
}

TEST(PlayoutBuffer, WaitsForItsStartBeforePlayingAndAgainOnceItRanDry) {
  PlayoutBuffer buffer(3, 100);
  buffer.Put(Bytes{1, 2});
  EXPECT_EQ(Take(buffer, 1), Bytes{});
  buffer.Put(Bytes{3});
  EXPECT_EQ(Take(buffer, 1), Bytes{1});
  // Playing, it goes on below the start.
  EXPECT_EQ(Take(buffer, 1), Bytes{2});
  buffer.Put(Bytes{4});
  // Asking for five with two waiting empties the buffer, which ends playing and brings the start
  // of 3 back.
  EXPECT_EQ(Take(buffer, 5), (Bytes{3, 4}));
  // Dry: a late octet alone waits for its batch.
  buffer.Put(Bytes{5});
  EXPECT_EQ(Take(buffer, 1), Bytes{});
  buffer.Put(Bytes{6, 7});
  EXPECT_EQ(Take(buffer, 3), (Bytes{5, 6, 7}));
}

TEST(PlayoutBuffer, LosesTheOldestOctetsPastItsLimit) {
  PlayoutBuffer buffer(1, 4);
  buffer.Put(Bytes{1, 2, 3});
  // Six octets against a limit of 4 drop 1 and 2 from the front.
  buffer.Put(Bytes{4, 5, 6});
  EXPECT_EQ(buffer.Waiting(), 4u);
  EXPECT_EQ(Take(buffer, 10), (Bytes{3, 4, 5, 6}));
}

}  // namespace
}  // namespace sim::network
