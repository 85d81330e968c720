/*
 * Performs RSA on big numbers of bounded size, with keys handed in as octets. SecRsaPublic and
 * SecRsaPrivate parse and check the key, limit the size of x and then call the Raw function that
 * does the arithmetic. SecRsaPad and SecRsaUnpad frame a short string as a number and take it out
 * again. No state is kept between calls.
 */
#include "sec_rsa.h"

#include <cstring>

namespace {

constexpr ULONG kPublicExponent = 65537;

bool IsAboveOne(const SecBigNum& a) { return a.count > 1 || (a.count == 1 && a.words[0] > 1); }

// One length-prefixed prime of a secret key, advancing the offset.
bool ReadPrime(const SecSecretKey& key, ULONG* offset, SecBigNum* prime) {
  if (*offset >= key.length) return false;
  const ULONG length = key.octets[*offset];
  // The offset is below key.length here, so the subtraction cannot wrap. For {4, 1, 2} the length
  // is 4 but only 3 - 0 - 1 = 2 octets follow, so the key is refused.
  if (length == 0 || length > key.length - *offset - 1) return false;
  if (!SecBigNumFromOctets(prime, key.octets + *offset + 1, length)) return false;
  *offset += 1 + length;
  return IsAboveOne(*prime);
}

}  // namespace

void SecRsaPublicRaw(SecBigNum* result, const SecBigNum& x, const SecBigNum& n) {
  SecBigNum power;
  // Only the remainder is wanted; it lets x be larger than n.
  SecBigNumDivide(nullptr, &power, x, n);
  for (int square = 0; square < 16; square++) SecBigNumModMul(&power, power, power, n);
  SecBigNumModMul(result, power, x, n);
}

BOOLEAN SecRsaPrivateRaw(SecBigNum* result, const SecBigNum& x, const SecBigNum& p, const SecBigNum& q) {
  SecBigNum one;
  SecBigNum e;
  SecBigNumSetWord(&one, 1);
  SecBigNumSetWord(&e, kPublicExponent);
  SecBigNum pMinusOne;
  SecBigNum qMinusOne;
  SecBigNumSub(&pMinusOne, p, one);
  SecBigNumSub(&qMinusOne, q, one);
  SecBigNum dp;
  SecBigNum dq;
  SecBigNum qInverse;
  if (!SecBigNumModInverse(&dp, e, pMinusOne) || !SecBigNumModInverse(&dq, e, qMinusOne) ||
      !SecBigNumModInverse(&qInverse, q, p)) {
    return FALSE;
  }
  SecBigNum mq;
  SecBigNum mp;
  SecBigNumModPower(&mq, x, dq, q);
  SecBigNumModPower(&mp, x, dp, p);
  SecBigNum h;
  // Joins the two halves as mq + q * ((mp - mq) * qInverse mod p). For p = 11, q = 7, x = 5: dp =
  // 3, dq = 5, mp = 4, mq = 3, qInverse = 8, h = 8, and the result is 3 + 8 * 7 = 59.
  SecBigNumModSub(&h, mp, mq, p);
  SecBigNumModMul(&h, h, qInverse, p);
  SecBigNumMul(&h, h, q);
  SecBigNumAdd(result, mq, h);
  return TRUE;
}

BOOLEAN SecRsaPad(const UCHAR* s, ULONG length, ULONG k, SecBigNum* result) {
  // k < 3 is tested before k - 3 is formed, which would otherwise wrap to a huge limit.
  if (k > SEC_MAX_NUMBER_OCTETS || k < 3 || length > k - 3) return FALSE;
  UCHAR padded[SEC_MAX_NUMBER_OCTETS] = {0x00, 0xFF, static_cast<UCHAR>(length)};
  std::memcpy(padded + 3, s, length);
  return SecBigNumFromOctets(result, padded, k);
}

void SecRsaUnpad(const SecBigNum& x, SecOctetString* result) {
  result->length = 0;
  UCHAR octets[SEC_BIGNUM_WORDS * 4];
  ULONG present;
  // A minimum of 0 asks for the shortest form, which drops the pad's leading 0x00, so octets[0] is
  // the 0xFF and octets[1] the length.
  if (!SecBigNumToOctets(x, octets, sizeof octets, 0, &present) || present < 2) return;
  const ULONG length = octets[1];
  if (length > SEC_MAX_NUMBER_OCTETS || length > present - 2) return;
  std::memcpy(result->octets, octets + 2, length);
  result->length = static_cast<UCHAR>(length);
}

BOOLEAN SecRsaPublic(const SecPublicKey& key, const SecBigNum& x, SecBigNum* result) {
  SecBigNum n;
  if (key.length == 0 || !SecBigNumFromOctets(&n, key.modulus, key.length) || SecBigNumIsZero(n)) return FALSE;
  if (SecBigNumBitLength(x) > 8 * SEC_MAX_NUMBER_OCTETS) return FALSE;
  SecRsaPublicRaw(result, x, n);
  return TRUE;
}

BOOLEAN SecRsaPrivate(const SecSecretKey& key, const SecBigNum& x, SecBigNum* result) {
  SecBigNum p;
  SecBigNum q;
  if (!SecSecretKeyPrimes(key, &p, &q) || SecBigNumBitLength(x) > 8 * SEC_MAX_NUMBER_OCTETS) return FALSE;
  return SecRsaPrivateRaw(result, x, p, q);
}

BOOLEAN SecSecretKeyPrimes(const SecSecretKey& key, SecBigNum* p, SecBigNum* q) {
  ULONG offset = 0;
  if (key.octets == nullptr || !ReadPrime(key, &offset, p) || !ReadPrime(key, &offset, q)) return FALSE;
  // The product must fit a modulus.
  if (SecBigNumBitLength(*p) + SecBigNumBitLength(*q) > 8 * SEC_MAX_NUMBER_OCTETS + 1) return FALSE;
  // Factors of a and b bits give a product of a + b - 1 or a + b bits, so a sum of one above the
  // limit decides nothing and the product itself is measured.
  SecBigNum n;
  SecBigNumMul(&n, *p, *q);
  return SecBigNumBitLength(n) <= 8 * SEC_MAX_NUMBER_OCTETS;
}

BOOLEAN SecSecretKeyModulus(const SecSecretKey& key, SecBigNum* n) {
  SecBigNum p;
  SecBigNum q;
  if (!SecSecretKeyPrimes(key, &p, &q)) return FALSE;
  SecBigNumMul(n, p, q);
  return TRUE;
}

BOOLEAN SecNumberToOctetString(const SecBigNum& x, SecOctetString* result) {
  ULONG written;
  if (!SecBigNumToOctets(x, result->octets, SEC_MAX_NUMBER_OCTETS, 0, &written)) return FALSE;
  result->length = static_cast<UCHAR>(written);
  return TRUE;
}
