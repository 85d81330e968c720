// B-channel octets that cross from one clock to another: batches arrive with
// some jitter and leave one by one (or a batch at a time) at the receiver's
// pace. Playing starts only once `start` octets wait, and after the buffer
// ran dry it waits for `start` again, so a late batch does not cut a frame
// in the middle. Past `limit` the oldest octets are lost, as on a wire whose
// receiver does not listen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace sim::network {

class PlayoutBuffer {
 public:
  PlayoutBuffer(std::size_t start, std::size_t limit) : start_(start), limit_(limit) {}

  void Put(std::span<const std::uint8_t> octets);
  // Fills `out` as far as it can while playing; returns how many octets it took.
  std::size_t Take(std::span<std::uint8_t> out);
  std::size_t Waiting() const { return octets_.size(); }

 private:
  std::size_t start_;
  std::size_t limit_;
  bool playing_ = false;
  std::deque<std::uint8_t> octets_;
};

}  // namespace sim::network
