// Builds a table of the message kernel's format from its sections at compile
// time, so that each section's row count is counted, not written.
#pragma once

#include <array>
#include <cstddef>

#include "state_table.h"

// A section header followed by its rows.
template <std::size_t N>
constexpr std::array<StateTableRow, N + 1> Section(USHORT state, const StateTableRow (&rows)[N]) {
  std::array<StateTableRow, N + 1> section{};
  section[0] = StateTableSection(static_cast<USHORT>(N), state);
  for (std::size_t i = 0; i < N; ++i) section[i + 1] = rows[i];
  return section;
}

// The sections in order, then the terminator.
template <std::size_t... N>
constexpr std::array<StateTableRow, (N + ... + 0) + 1> BuildStateTable(const std::array<StateTableRow, N>&... sections) {
  std::array<StateTableRow, (N + ... + 0) + 1> table{};
  std::size_t at = 0;
  auto append = [&](const auto& section) {
    for (const StateTableRow& row : section) table[at++] = row;
  };
  (append(sections), ...);
  table[at] = StateTableTerminator;
  return table;
}
