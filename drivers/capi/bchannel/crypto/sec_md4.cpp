/*
 * Computes MD4 over input that arrives in pieces of any length. Octets gather in a 64-octet
 * buffer, and Compress mixes each full buffer into the four state words. Finishing sends the
 * padding and the bit count through the same update, which ends exactly on a block boundary, then
 * writes out the state and starts the context again.
 */
#include "sec_md4.h"

#include <cstring>

namespace {

// count must lie between 1 and 31, as a shift by the full 32 bits is undefined.
ULONG RotateLeft(ULONG value, unsigned count) { return value << count | value >> (32 - count); }

// Takes the bit of y where x has a one and the bit of z where it has a zero.
ULONG F(ULONG x, ULONG y, ULONG z) { return (x & y) | (~x & z); }
// Gives the bit that at least two of the three words have.
ULONG G(ULONG x, ULONG y, ULONG z) { return (x & y) | (x & z) | (y & z); }
ULONG H(ULONG x, ULONG y, ULONG z) { return x ^ y ^ z; }

constexpr ULONG kRound2 = 0x5A827999;
constexpr ULONG kRound3 = 0x6ED9EBA1;

void Compress(ULONG state[4], const UCHAR block[SEC_MD4_BLOCK]) {
  ULONG x[16];
  for (int i = 0; i < 16; i++) {
    // Builds the word lowest octet first on any host: 01 02 03 04 becomes 0x04030201.
    x[i] = static_cast<ULONG>(block[4 * i]) | static_cast<ULONG>(block[4 * i + 1]) << 8 |
           static_cast<ULONG>(block[4 * i + 2]) << 16 | static_cast<ULONG>(block[4 * i + 3]) << 24;
  }
  ULONG a = state[0], b = state[1], c = state[2], d = state[3];
  constexpr unsigned kShifts1[4] = {3, 7, 11, 19};
  for (int i = 0; i < 16; i++) {
    const ULONG t = RotateLeft(a + F(b, c, d) + x[i], kShifts1[i % 4]);
    // The four words change roles after each step, so one line serves all 16; afterwards each is
    // back in its own role.
    a = d, d = c, c = b, b = t;
  }
  constexpr unsigned kShifts2[4] = {3, 5, 9, 13};
  for (int i = 0; i < 16; i++) {
    // Walks the words by columns: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
    const int word = (i % 4) * 4 + i / 4;
    const ULONG t = RotateLeft(a + G(b, c, d) + x[word] + kRound2, kShifts2[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  constexpr unsigned kShifts3[4] = {3, 9, 11, 15};
  constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; i++) {
    const ULONG t = RotateLeft(a + H(b, c, d) + x[kOrder3[i]] + kRound3, kShifts3[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void SecMd4Start(SecMd4* md4) {
  *md4 = {};
  md4->state[0] = 0x67452301;
  md4->state[1] = 0xEFCDAB89;
  md4->state[2] = 0x98BADCFE;
  md4->state[3] = 0x10325476;
}

void SecMd4Update(SecMd4* md4, const UCHAR* octets, ULONG length) {
  md4->bitCount += static_cast<ULONG64>(length) * 8;
  while (length > 0) {
    const ULONG take = length < SEC_MD4_BLOCK - md4->buffered ? length : SEC_MD4_BLOCK - md4->buffered;
    std::memcpy(md4->buffer + md4->buffered, octets, take);
    md4->buffered = static_cast<UCHAR>(md4->buffered + take);
    octets += take;
    length -= take;
    if (md4->buffered == SEC_MD4_BLOCK) {
      Compress(md4->state, md4->buffer);
      md4->buffered = 0;
    }
  }
}

void SecMd4Finish(SecMd4* md4, UCHAR digest[SEC_MD4_DIGEST]) {
  // Saved first, because the update below counts the padding too.
  const ULONG64 bitCount = md4->bitCount;
  UCHAR padding[SEC_MD4_BLOCK + 8] = {0x80};
  // With 3 octets waiting, 53 of padding and 8 of count fill the block. With 60 waiting the count
  // no longer fits, so 60 and 8 run on to the end of a second block.
  const ULONG padLength = md4->buffered < 56 ? 56 - md4->buffered : 120 - md4->buffered;
  for (int i = 0; i < 8; i++) padding[padLength + i] = static_cast<UCHAR>(bitCount >> (8 * i));
  SecMd4Update(md4, padding, padLength + 8);
  for (int i = 0; i < 16; i++) digest[i] = static_cast<UCHAR>(md4->state[i / 4] >> (8 * (i % 4)));
  SecMd4Start(md4);
}
