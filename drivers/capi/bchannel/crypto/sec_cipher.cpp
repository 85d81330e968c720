/*
 * Runs DES over frames of any length in one of four modes. Start picks a row of kModes and fills
 * the context with the block routine, the key schedule, the vector and the block size; SecEncipher
 * and SecDecipher then call that routine block by block. The vector stays in the context between
 * calls, so both ends must process the same frames in the same order. A context must be started
 * for the direction it is used in, as the two loops do not check it.
 */
#include "sec_cipher.h"

#include <cstring>

namespace {

// Serves both directions, since the order of the subkeys in the schedule decides which one it is.
void EcbBlock(SecCipher* cipher, const UCHAR* in, UCHAR* out) { SecDesBlock(cipher->schedule, in, out); }

void CbcEncipherBlock(SecCipher* cipher, const UCHAR* in, UCHAR* out) {
  for (ULONG i = 0; i < SEC_DES_BLOCK; i++) cipher->vector[i] ^= in[i];
  // In-place use works because SecDesBlock reads its whole input before it writes. The vector now
  // holds the cipher block that the next block is chained to.
  SecDesBlock(cipher->schedule, cipher->vector, cipher->vector);
  std::memcpy(out, cipher->vector, SEC_DES_BLOCK);
}

void CbcDecipherBlock(SecCipher* cipher, const UCHAR* in, UCHAR* out) {
  UCHAR plain[SEC_DES_BLOCK];
  SecDesBlock(cipher->schedule, in, plain);
  for (ULONG i = 0; i < SEC_DES_BLOCK; i++) plain[i] ^= cipher->vector[i];
  // The old vector must already be mixed into plain here; from now on the received cipher block is
  // the chaining value.
  std::memcpy(cipher->vector, in, SEC_DES_BLOCK);
  std::memcpy(out, plain, SEC_DES_BLOCK);
}

// The vector moves one octet to the left and takes the feedback octet in.
UCHAR NextKeystreamOctet(SecCipher* cipher) {
  // DES yields eight octets, but only the first is keystream. The vector is unchanged until the
  // caller passes the feedback octet to Feed.
  UCHAR output[SEC_DES_BLOCK];
  SecDesBlock(cipher->schedule, cipher->vector, output);
  return output[0];
}

// Fed with 0x11, the vector 24 3F 6A 88 85 A3 08 D3 becomes 3F 6A 88 85 A3 08 D3 11. The ranges
// overlap, hence memmove.
void Feed(SecCipher* cipher, UCHAR octet) {
  std::memmove(cipher->vector, cipher->vector + 1, SEC_DES_BLOCK - 1);
  cipher->vector[SEC_DES_BLOCK - 1] = octet;
}

void Cfb8EncipherBlock(SecCipher* cipher, const UCHAR* in, UCHAR* out) {
  *out = static_cast<UCHAR>(*in ^ NextKeystreamOctet(cipher));
  Feed(cipher, *out);
}

void Cfb8DecipherBlock(SecCipher* cipher, const UCHAR* in, UCHAR* out) {
  // The feedback is the cipher octet, as on the enciphering side, so it is kept before out is
  // written.
  const UCHAR cipherOctet = *in;
  *out = static_cast<UCHAR>(cipherOctet ^ NextKeystreamOctet(cipher));
  Feed(cipher, cipherOctet);
}

// Feeds back the keystream and not the data, so the same routine enciphers and deciphers.
void Ofb8Block(SecCipher* cipher, const UCHAR* in, UCHAR* out) {
  const UCHAR keystream = NextKeystreamOctet(cipher);
  *out = static_cast<UCHAR>(*in ^ keystream);
  Feed(cipher, keystream);
}

// The index of a row in kModes is the mode number, so the order of the rows must follow
// SecCipherMode.
struct ModeRow {
  SecCipherBlockRoutine encipher;
  SecCipherBlockRoutine decipher;
  SecDesDirection decipherSchedule;
  UCHAR blockSize;
};

// The feedback modes run DES forwards in both directions.
constexpr ModeRow kModes[] = {
    {EcbBlock, EcbBlock, SEC_DES_DECIPHER, 8},
    {CbcEncipherBlock, CbcDecipherBlock, SEC_DES_DECIPHER, 8},
    {Cfb8EncipherBlock, Cfb8DecipherBlock, SEC_DES_ENCIPHER, 1},
    {Ofb8Block, Ofb8Block, SEC_DES_ENCIPHER, 1},
};

BOOLEAN Start(UCHAR mode, const UCHAR key[SEC_DES_BLOCK], SecCipher* cipher, bool decipher) {
  *cipher = {};
  // The context was cleared first, so a refused mode leaves block null and blockSize 0, which the
  // functions below test for.
  if (mode >= sizeof kModes / sizeof kModes[0]) return FALSE;
  const ModeRow& row = kModes[mode];
  cipher->block = decipher ? row.decipher : row.encipher;
  std::memcpy(cipher->key, key, SEC_DES_BLOCK);
  SecDesSchedule(key, &cipher->schedule, decipher ? row.decipherSchedule : SEC_DES_ENCIPHER);
  std::memcpy(cipher->vector, SEC_INITIAL_VECTOR, SEC_DES_BLOCK);
  cipher->blockSize = row.blockSize;
  return TRUE;
}

}  // namespace

BOOLEAN SecCipherStartEncipher(UCHAR mode, const UCHAR key[SEC_DES_BLOCK], SecCipher* cipher) {
  return Start(mode, key, cipher, false);
}

BOOLEAN SecCipherStartDecipher(UCHAR mode, const UCHAR key[SEC_DES_BLOCK], SecCipher* cipher) {
  return Start(mode, key, cipher, true);
}

UCHAR SecPadCount(USHORT length, const SecCipher& cipher) {
  if (cipher.blockSize == 0) return 0;
  // With blocks of 8, a length of 17 gives (8 - 1) % 8 = 7. The outer remainder turns the 8 of a
  // length of 16 into 0.
  return static_cast<UCHAR>((cipher.blockSize - length % cipher.blockSize) % cipher.blockSize);
}

BOOLEAN SecEncipher(const UCHAR* in, USHORT length, UCHAR* out, SecCipher* cipher) {
  if (cipher->block == nullptr) return FALSE;
  const ULONG size = cipher->blockSize;
  ULONG done = 0;
  for (; length - done >= size; done += size) cipher->block(cipher, in + done, out + done);
  // Reached only with 8-octet blocks. Of 13 octets, 5 are left after the first block; they are
  // filled up with zeros and 8 octets are written, 16 in all.
  if (done < length) {
    UCHAR last[SEC_DES_BLOCK] = {};
    std::memcpy(last, in + done, length - done);
    cipher->block(cipher, last, out + done);
  }
  return TRUE;
}

BOOLEAN SecDecipher(const UCHAR* in, USHORT plainLength, UCHAR* out, SecCipher* cipher) {
  if (cipher->block == nullptr) return FALSE;
  const ULONG size = cipher->blockSize;
  ULONG done = 0;
  for (; plainLength - done >= size; done += size) cipher->block(cipher, in + done, out + done);
  if (done < plainLength) {
    // The last block is deciphered whole into a local buffer, because out has room for the plain
    // octets only: 5 of the 8 when plainLength is 13.
    UCHAR last[SEC_DES_BLOCK];
    cipher->block(cipher, in + done, last);
    std::memcpy(out + done, last, plainLength - done);
  }
  return TRUE;
}
