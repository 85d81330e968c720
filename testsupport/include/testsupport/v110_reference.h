// A V.110 far end for the tests, written from ITU-T V.110 and not from the
// driver: asynchronous characters (start bit, eight data bits least
// significant first, stop bits) carried in the 48 data bits of 80-bit
// frames, the frames rate-adapted into B-channel octets at 64, 32 or
// 16 kbit/s, and the reverse for what the driver sends.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace v110ref {

// Frame bits per B-channel octet, first bit in bit 0; the other bits are 1.
inline int BitsPerOctet(int rateKbit) { return rateKbit == 64 ? 8 : rateKbit == 32 ? 4 : 2; }

class Framer {
 public:
  Framer(int rateKbit, int stopBits) : rate_(rateKbit), stopBits_(stopBits) {}

  void Send(const std::string& text) {
    for (unsigned char c : text) {
      data_.push_back(0);
      for (int b = 0; b < 8; ++b) data_.push_back((c >> b) & 1);
      for (int s = 0; s < stopBits_; ++s) data_.push_back(1);
    }
  }

  // One 80-bit frame: 8 zero bits, then nine octets each led by a 1 bit.
  // Octet 5 carries E1..E7 (E1 = 0, the rest 1 unless `badE`); S and X bits
  // are 0 (ON); the data bits come from the character stream, 1 when idle.
  std::vector<int> Frame(bool badE = false) {
    std::vector<int> bits(8, 0);
    for (int octet = 1; octet <= 9; ++octet) {
      bits.push_back(1);
      if (octet == 5) {
        const int e[7] = {badE ? 1 : 0, 1, 1, 1, 1, 1, 1};
        bits.insert(bits.end(), e, e + 7);
        continue;
      }
      for (int d = 0; d < 6; ++d) bits.push_back(NextDataBit());
      bits.push_back(0);
    }
    return bits;
  }

  // The frame rate-adapted into B-channel octets.
  std::vector<std::uint8_t> Octets(bool badE = false) { return Adapt(Frame(badE)); }

  std::vector<std::uint8_t> Adapt(const std::vector<int>& bits) const {
    const int per = BitsPerOctet(rate_);
    std::vector<std::uint8_t> octets;
    for (std::size_t i = 0; i < bits.size(); i += per) {
      int value = 0xFF & ~((1 << per) - 1);
      for (int b = 0; b < per; ++b) value |= bits[i + b] << b;
      octets.push_back(static_cast<std::uint8_t>(value));
    }
    return octets;
  }

  bool Empty() const { return data_.empty(); }

 private:
  int NextDataBit() {
    if (data_.empty()) return 1;
    const int bit = data_.front();
    data_.pop_front();
    return bit;
  }
  int rate_;
  int stopBits_;
  std::deque<int> data_;
};

// The characters in B-channel octets at a rate: the frame alignment found
// where nine octets led by 1 follow eight 0 bits, frame after frame; each
// octet's fill bits checked; data bits of every aligned frame decoded as
// start/stop characters. Nothing when no alignment is found.
inline std::optional<std::string> Receive(const std::vector<std::uint8_t>& octets, int rateKbit) {
  const int per = BitsPerOctet(rateKbit);
  std::vector<int> bits;
  for (std::uint8_t o : octets) {
    if ((o | ((1 << per) - 1)) != 0xFF) return std::nullopt;  // fill bits must be 1
    for (int b = 0; b < per; ++b) bits.push_back((o >> b) & 1);
  }
  auto frameAt = [&](std::size_t at) {
    if (at + 80 > bits.size()) return false;
    for (int i = 0; i < 8; ++i) {
      if (bits[at + i] != 0) return false;
    }
    for (int octet = 1; octet <= 9; ++octet) {
      if (bits[at + 8 * octet] != 1) return false;
    }
    return true;
  };
  std::size_t start = 0;
  while (start + 160 <= bits.size() && !(frameAt(start) && frameAt(start + 80))) ++start;
  if (start + 160 > bits.size()) return std::nullopt;
  std::string text;
  bool inCharacter = false;
  int value = 0;
  int count = 0;
  for (std::size_t at = start; frameAt(at); at += 80) {
    for (int octet = 1; octet <= 9; ++octet) {
      if (octet == 5) continue;
      for (int d = 1; d <= 6; ++d) {
        const int bit = bits[at + 8 * octet + d];
        if (!inCharacter) {
          if (bit == 0) {
            inCharacter = true;
            value = 0;
            count = 0;
          }
          continue;
        }
        value |= bit << count;
        if (++count == 8) {
          text.push_back(static_cast<char>(value));
          inCharacter = false;
        }
      }
    }
  }
  return text;
}

}  // namespace v110ref
