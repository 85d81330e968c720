/*
 * Implements the DES block operation with lookup tables that are computed at compile time from the
 * tables of the standard. SecDesSchedule turns a key into sixteen subkeys of eight 6-bit groups,
 * stored in the order in which SecDesBlock uses them. SecDesBlock permutes the block, runs sixteen
 * Feistel rounds and applies the inverse permutation. The direction lies in the order of the
 * subkeys alone, so a schedule must be made for the direction wanted.
 */
#include "sec_des.h"

#include <array>

namespace {

// The standard's tables, bit positions counted from 1 at the most
// significant bit.
constexpr UCHAR kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Entry n names the input bit that becomes output bit n + 1, as in the other permutation tables
// here.
constexpr UCHAR kRoundPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                         2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries form C, the others D. Positions 8, 16 and so on up to 64 do not occur, so
// the lowest bit of each key octet has no effect on the schedule.
constexpr UCHAR kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                        10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                        63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                        14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Positions count within the 56 bits of C and D together. Each run of six entries gives the subkey
// group for one substitution box.
constexpr UCHAR kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                        26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                        51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn of each half.
constexpr UCHAR kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each box is four rows of 16 values laid end to end, indexed as row * 16 + column.
constexpr UCHAR kSubstitution[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0, 5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2,  8, 5,  11, 12, 4,  15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6, 1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// A 64-bit permutation applied as eight lookups, one per input octet.
using OctetPermutation = std::array<std::array<ULONG64, 256>, 8>;

// Works because each output bit depends on a single input bit, so the parts from the eight octets
// can be ORed. The first entry of the initial permutation is 58: octet 7, bit 6. Every value of
// that octet with bit 6 set therefore gets output bit 1, which is 1 << 63.
constexpr OctetPermutation MakeOctetPermutation(const UCHAR (&table)[64]) {
  OctetPermutation lookup{};
  for (int out = 1; out <= 64; out++) {
    const int in = table[out - 1];
    const int octet = (in - 1) / 8;
    const int bitInOctet = 7 - (in - 1) % 8;
    for (int value = 0; value < 256; value++) {
      if ((value >> bitInOctet) & 1) lookup[octet][value] |= ULONG64{1} << (64 - out);
    }
  }
  return lookup;
}

// The table must hold each position from 1 to 64 once. Entry 0 of the initial permutation is 58,
// so position 58 of the inverse, at index 57, becomes 1. The struct is there because a function
// cannot return a plain array.
constexpr auto MakeInverse(const UCHAR (&table)[64]) {
  struct Table {
    UCHAR positions[64];
  } inverse{};
  for (int out = 1; out <= 64; out++) inverse.positions[table[out - 1] - 1] = static_cast<UCHAR>(out);
  return inverse;
}

constexpr auto kFinalPermutationTable = MakeInverse(kInitialPermutation);
constexpr OctetPermutation kInitial = MakeOctetPermutation(kInitialPermutation);
constexpr OctetPermutation kFinal = MakeOctetPermutation(kFinalPermutationTable.positions);

// Substitution box i followed by the round permutation, for each 6-bit input.
constexpr auto MakeSubstitutionPermutation() {
  std::array<std::array<ULONG, 64>, 8> lookup{};
  for (int box = 0; box < 8; box++) {
    for (int input = 0; input < 64; input++) {
      // The outer two bits select the row and the inner four the column. Input 27 (011011) gives
      // row 1 and column 13, which in box 0 is the value 5.
      const int row = ((input >> 4) & 2) | (input & 1);
      const int column = (input >> 1) & 15;
      // Box 0 fills the top four bits and box 7 the lowest four, the order in which the round
      // permutation counts its input.
      const ULONG substituted = static_cast<ULONG>(kSubstitution[box][row * 16 + column]) << (28 - 4 * box);
      ULONG permuted = 0;
      for (int out = 1; out <= 32; out++) {
        if ((substituted >> (32 - kRoundPermutation[out - 1])) & 1) permuted |= 1u << (32 - out);
      }
      lookup[box][input] = permuted;
    }
  }
  return lookup;
}

constexpr auto kSubstitutionPermutation = MakeSubstitutionPermutation();

// Octet 0 is the most significant octet of the block, matching the way SecDesBlock loads its
// input.
ULONG64 Permute(const OctetPermutation& lookup, ULONG64 block) {
  ULONG64 result = 0;
  for (int octet = 0; octet < 8; octet++) result |= lookup[octet][(block >> (56 - 8 * octet)) & 0xFF];
  return result;
}

// A count of 0 is handled apart because a shift by 32 is undefined. The count must stay below 32.
ULONG RotateRight(ULONG value, unsigned count) { return count == 0 ? value : value >> count | value << (32 - count); }

// The cipher function: expansion, subkey, substitution and permutation.
// Group i of the expansion is bits 4i .. 4i+5 of R with wraparound.
ULONG Feistel(ULONG right, const UCHAR (&subkey)[8]) {
  ULONG result = 0;
  for (unsigned box = 0; box < 8; box++) {
    // Box 0 rotates by 27, which leaves bits 32, 1, 2, 3, 4, 5 of R at the bottom. For box 7 the
    // unsigned 27 - 28 wraps and the mask makes it 31, giving bits 28 to 32 and then 1.
    const ULONG group = RotateRight(right, (27 - 4 * box) & 31) & 63;
    // The boxes set separate output bits, so XOR merely joins the eight parts.
    result ^= kSubstitutionPermutation[box][group ^ subkey[box]];
  }
  return result;
}

// Position 57, for example, is the top bit of key[7].
bool KeyBit(const UCHAR key[SEC_DES_BLOCK], int position) {
  return (key[(position - 1) / 8] >> (7 - (position - 1) % 8)) & 1;
}

}  // namespace

void SecDesSchedule(const UCHAR key[SEC_DES_BLOCK], SecDesKeySchedule* schedule, SecDesDirection direction) {
  // C and D as one 56-bit string, bit 1 of C first.
  bool permuted[56];
  for (int i = 0; i < 56; i++) permuted[i] = KeyBit(key, kPermutedChoice1[i]);
  for (int round = 0; round < 16; round++) {
    // Turns C and D to the left by one place per pass, each half within its own 28 entries. The
    // halves keep their state from round to round, so the rounds must be computed in ascending
    // order even for deciphering.
    for (int shift = 0; shift < kKeyShifts[round]; shift++) {
      // Both first bits are saved before the loop overwrites them; they come back in at the ends
      // of their halves.
      const bool c0 = permuted[0];
      const bool d0 = permuted[28];
      for (int i = 0; i < 27; i++) {
        permuted[i] = permuted[i + 1];
        permuted[28 + i] = permuted[29 + i];
      }
      permuted[27] = c0;
      permuted[55] = d0;
    }
    // Deciphering needs the same subkeys backwards, so the subkey of round 0 goes into slot 15.
    const int slot = direction == SEC_DES_ENCIPHER ? round : 15 - round;
    for (int group = 0; group < 8; group++) {
      UCHAR bits = 0;
      // The first selected bit ends up highest of the six, as the lookup in Feistel expects. The
      // -1 turns a position counted from 1 into an index.
      for (int j = 0; j < 6; j++) bits = static_cast<UCHAR>(bits << 1 | permuted[kPermutedChoice2[group * 6 + j] - 1]);
      schedule->subkeys[slot][group] = bits;
    }
  }
}

// in is read completely before out is written, so both may be the same buffer; CBC enciphering
// relies on this.
void SecDesBlock(const SecDesKeySchedule& schedule, const UCHAR in[SEC_DES_BLOCK], UCHAR out[SEC_DES_BLOCK]) {
  ULONG64 block = 0;
  for (ULONG i = 0; i < SEC_DES_BLOCK; i++) block = block << 8 | in[i];
  block = Permute(kInitial, block);
  ULONG left = static_cast<ULONG>(block >> 32);
  ULONG right = static_cast<ULONG>(block);
  for (const auto& subkey : schedule.subkeys) {
    const ULONG next = left ^ Feistel(right, subkey);
    left = right;
    right = next;
  }
  // The halves go in swapped, which undoes the exchange of the last round. This is what lets the
  // same routine reverse itself when the subkeys come in the opposite order.
  block = Permute(kFinal, static_cast<ULONG64>(right) << 32 | left);
  for (ULONG i = 0; i < SEC_DES_BLOCK; i++) out[i] = static_cast<UCHAR>(block >> (56 - 8 * i));
}
