/*
 * Advances the frame check sequence by one octet per call, using a table built at compile time;
 * the caller carries the register from call to call.
 */
#include "fcs16.h"

#include <array>

namespace sim {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t v = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      // 0x8408 is the polynomial 0x1021 with its bits reversed, to suit the shift to the right.
      v = (v & 1) ? static_cast<std::uint16_t>((v >> 1) ^ 0x8408) : static_cast<std::uint16_t>(v >> 1);
    }
    table[i] = v;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint16_t Fcs16Update(std::uint16_t fcs, std::uint8_t octet) {
  return static_cast<std::uint16_t>((fcs >> 8) ^ kTable[(fcs ^ octet) & 0xFF]);
}

}  // namespace sim
