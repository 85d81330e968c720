/*
 * Does unsigned arithmetic on fixed arrays of 32-bit words, from addition up to modular inverse
 * and power. The modular functions are built on multiplication and on the bitwise division, whose
 * remainder is the reduction step. Results are worked out in local numbers or written once the
 * operands are no longer needed, which is what lets a result be one of the operands. Every number
 * handed on is expected without zero words at the top, since comparison and bit length rely on
 * that.
 */
#include "sec_bignum.h"

#include "ntctl/fatal.h"

namespace {

// Drops zero words from the top. Without this SecBigNumCompare, which looks at the counts first,
// would rank a padded small number above a larger one, and SecBigNumBitLength would call
// __builtin_clz on 0, which is undefined.
void Normalise(SecBigNum* a) {
  while (a->count > 0 && a->words[a->count - 1] == 0) a->count--;
}

void RequireFits(ULONG words, const char* operation) {
  NT_ASSERT_MSG(words <= SEC_BIGNUM_WORDS, "SecBigNum%s: a result of %u words exceeds the work area", operation, words);
}

// Words at or above count may be uninitialised, so they are read as 0 here; this also lets
// operands of different lengths share one loop.
ULONG WordAt(const SecBigNum& a, ULONG index) { return index < a.count ? a.words[index] : 0; }

bool BitAt(const SecBigNum& a, ULONG bit) { return (WordAt(a, bit / 32) >> (bit % 32)) & 1; }

// The remainder of a long division: shifted left by one with the next
// dividend bit coming in at the bottom.
void ShiftInBit(SecBigNum* r, bool bit) {
  ULONG carry = bit ? 1 : 0;
  for (ULONG i = 0; i < r->count; i++) {
    const ULONG next = r->words[i] >> 31;
    r->words[i] = r->words[i] << 1 | carry;
    carry = next;
  }
  // Only a set bit leaving the top adds a word, so a zero remainder that takes in a 0 bit keeps
  // count 0 and stays normalised.
  if (carry != 0) {
    RequireFits(r->count + 1, "Divide");
    r->words[r->count++] = carry;
  }
}

// r -= d in place, where r >= d.
void SubtractInPlace(SecBigNum* r, const SecBigNum& d) {
  ULONG borrow = 0;
  for (ULONG i = 0; i < r->count; i++) {
    // The sum needs 64 bits: a word of 0xFFFFFFFF plus a borrow would wrap to 0 in 32 bits and
    // lose the borrow.
    const ULONG64 take = static_cast<ULONG64>(WordAt(d, i)) + borrow;
    borrow = r->words[i] < take ? 1 : 0;
    r->words[i] = static_cast<ULONG>(r->words[i] - take);
  }
  Normalise(r);
}

}  // namespace

void SecBigNumSetWord(SecBigNum* result, ULONG value) {
  result->words[0] = value;
  result->count = value != 0 ? 1 : 0;
}

void SecBigNumAdd(SecBigNum* result, const SecBigNum& a, const SecBigNum& b) {
  const ULONG count = a.count > b.count ? a.count : b.count;
  SecBigNum sum;
  ULONG64 carry = 0;
  for (ULONG i = 0; i < count; i++) {
    // The low 32 bits become the result word and the rest carries on: 0xFFFFFFFF + 1 stores 0 and
    // carries 1.
    carry += static_cast<ULONG64>(WordAt(a, i)) + WordAt(b, i);
    sum.words[i] = static_cast<ULONG>(carry);
    carry >>= 32;
  }
  sum.count = count;
  if (carry != 0) {
    RequireFits(count + 1, "Add");
    sum.words[sum.count++] = static_cast<ULONG>(carry);
  }
  *result = sum;
}

void SecBigNumSub(SecBigNum* result, const SecBigNum& a, const SecBigNum& b) {
  // With a >= b the last borrow is 0 and b has no words above a.count, so the loop over the words
  // of a covers everything.
  NT_ASSERT_MSG(SecBigNumCompare(a, b) >= 0, "SecBigNumSub: the subtrahend is larger");
  SecBigNum difference;
  ULONG borrow = 0;
  for (ULONG i = 0; i < a.count; i++) {
    const ULONG64 take = static_cast<ULONG64>(WordAt(b, i)) + borrow;
    borrow = a.words[i] < take ? 1 : 0;
    difference.words[i] = static_cast<ULONG>(a.words[i] - take);
  }
  difference.count = a.count;
  Normalise(&difference);
  *result = difference;
}

// Product scanning: each column of the result collects all its partial
// products before the carry moves on.
void SecBigNumMul(SecBigNum* result, const SecBigNum& a, const SecBigNum& b) {
  SecBigNum product;
  if (a.count == 0 || b.count == 0) {
    product.count = 0;
    *result = product;
    return;
  }
  const ULONG count = a.count + b.count;
  RequireFits(count, "Mul");
  // A column can add up many products of nearly 64 bits each, more than a 64-bit sum could hold.
  unsigned __int128 column = 0;
  for (ULONG k = 0; k < count; k++) {
    // The bounds keep i inside a and k - i inside b. With 2 and 3 words, column 3 runs from 1 to 1
    // and takes a[1] * b[2]; column 4 has first 2 and last 1, so it adds no product and only
    // stores the carry.
    const ULONG first = k >= b.count ? k - b.count + 1 : 0;
    const ULONG last = k < a.count ? k : a.count - 1;
    for (ULONG i = first; i <= last; i++) {
      column += static_cast<ULONG64>(a.words[i]) * b.words[k - i];
    }
    product.words[k] = static_cast<ULONG>(column);
    column >>= 32;
  }
  product.count = count;
  Normalise(&product);
  *result = product;
}

// Bitwise long division: the remainder takes one dividend bit at a time and
// loses the divisor whenever it reaches it.
void SecBigNumDivide(SecBigNum* quotient, SecBigNum* remainder, const SecBigNum& dividend, const SecBigNum& divisor) {
  NT_ASSERT_MSG(divisor.count != 0, "SecBigNumDivide: division by zero");
  SecBigNum q{};
  SecBigNum r{};
  const ULONG bits = SecBigNumBitLength(dividend);
  // Quotient bits are set by position in zeroed words, so the count is fixed beforehand from the
  // dividend and trimmed afterwards.
  q.count = (bits + 31) / 32;
  for (ULONG bit = bits; bit-- > 0;) {
    ShiftInBit(&r, BitAt(dividend, bit));
    // The remainder is below the divisor before each shift, hence below twice the divisor after
    // it, and one subtraction is enough. For 7 / 2 the remainder goes 1, 3 - 2 = 1, 3 - 2 = 1,
    // which gives quotient bits 011.
    if (SecBigNumCompare(r, divisor) >= 0) {
      SubtractInPlace(&r, divisor);
      q.words[bit / 32] |= 1u << (bit % 32);
    }
  }
  Normalise(&q);
  // Both outputs are written only after the last read of the operands, so either may overwrite the
  // dividend or divisor.
  if (quotient != nullptr) *quotient = q;
  if (remainder != nullptr) *remainder = r;
}

LONG SecBigNumCompare(const SecBigNum& a, const SecBigNum& b) {
  if (a.count != b.count) return a.count < b.count ? -1 : 1;
  for (ULONG i = a.count; i-- > 0;) {
    if (a.words[i] != b.words[i]) return a.words[i] < b.words[i] ? -1 : 1;
  }
  return 0;
}

void SecBigNumShift(SecBigNum* result, const SecBigNum& a, LONG bits) {
  SecBigNum shifted{};
  if (a.count == 0) {
    *result = shifted;
    return;
  }
  if (bits >= 0) {
    const ULONG wordShift = static_cast<ULONG>(bits) / 32;
    const ULONG bitShift = static_cast<ULONG>(bits) % 32;
    // Reserves a word for bits pushed out of the top, even if it ends up 0: shifting 1 left by 1
    // counts two words and is trimmed back to one. The size check applies to the reserved count.
    const ULONG count = a.count + wordShift + (bitShift != 0 ? 1 : 0);
    RequireFits(count, "Shift");
    for (ULONG i = 0; i < a.count; i++) {
      const ULONG64 moved = static_cast<ULONG64>(a.words[i]) << bitShift;
      shifted.words[i + wordShift] |= static_cast<ULONG>(moved);
      // With no bit shift there is nothing to spill, and the next index could lie past the end of
      // the array.
      if (bitShift != 0) shifted.words[i + wordShift + 1] |= static_cast<ULONG>(moved >> 32);
    }
    shifted.count = count;
  } else {
    // Widening first allows the most negative LONG to be negated without overflow.
    const ULONG wordShift = static_cast<ULONG>(-static_cast<LONGLONG>(bits)) / 32;
    const ULONG bitShift = static_cast<ULONG>(-static_cast<LONGLONG>(bits)) % 32;
    if (wordShift < a.count) {
      shifted.count = a.count - wordShift;
      for (ULONG i = 0; i < shifted.count; i++) {
        // Joins each word with the one above it, so the bits that leave the upper word enter the
        // lower one; above the top, zeros come in.
        const ULONG64 pair = static_cast<ULONG64>(WordAt(a, i + wordShift + 1)) << 32 | a.words[i + wordShift];
        shifted.words[i] = static_cast<ULONG>(pair >> bitShift);
      }
    }
  }
  Normalise(&shifted);
  *result = shifted;
}

void SecBigNumXor(SecBigNum* result, const SecBigNum& a, const SecBigNum& b) {
  SecBigNum mixed;
  mixed.count = a.count > b.count ? a.count : b.count;
  for (ULONG i = 0; i < mixed.count; i++) mixed.words[i] = WordAt(a, i) ^ WordAt(b, i);
  Normalise(&mixed);
  *result = mixed;
}

ULONG SecBigNumBitLength(const SecBigNum& a) {
  if (a.count == 0) return 0;
  // Full words below the top count 32 bits each: two words with a top word of 1 give 32 + 1 = 33.
  return (a.count - 1) * 32 + (32 - static_cast<ULONG>(__builtin_clz(a.words[a.count - 1])));
}

BOOLEAN SecBigNumFromOctets(SecBigNum* result, const UCHAR* octets, ULONG length) {
  // Leading zeros are dropped before the length test, so padding does not count towards the limit.
  while (length > 0 && octets[0] == 0) {
    octets++;
    length--;
  }
  if (length > SEC_MAX_NUMBER_OCTETS) return FALSE;
  SecBigNum number{};
  // Whole words fill from the end of the string.
  for (ULONG i = 0; i < length; i++) {
    // For the octets 01 02 03 04 05 the last lands in the low byte of word 0, while 01 has fromEnd
    // 4 and becomes the low byte of word 1.
    const ULONG fromEnd = length - 1 - i;
    number.words[fromEnd / 4] |= static_cast<ULONG>(octets[i]) << (8 * (fromEnd % 4));
  }
  number.count = (length + 3) / 4;
  Normalise(&number);
  *result = number;
  return TRUE;
}

BOOLEAN SecBigNumToOctets(const SecBigNum& a, UCHAR* out, ULONG capacity, ULONG minimumLength, ULONG* written) {
  // Zero has bit length 0, so with minimumLength 0 it succeeds and writes no octet.
  const ULONG shortest = (SecBigNumBitLength(a) + 7) / 8;
  const ULONG length = shortest > minimumLength ? shortest : minimumLength;
  if (length > capacity) return FALSE;
  for (ULONG i = 0; i < length; i++) {
    const ULONG fromEnd = length - 1 - i;
    out[i] = static_cast<UCHAR>(WordAt(a, fromEnd / 4) >> (8 * (fromEnd % 4)));
  }
  *written = length;
  return TRUE;
}

void SecBigNumModSub(SecBigNum* result, const SecBigNum& a, const SecBigNum& b, const SecBigNum& n) {
  SecBigNum reducedA;
  SecBigNum reducedB;
  SecBigNumDivide(nullptr, &reducedA, a, n);
  SecBigNumDivide(nullptr, &reducedB, b, n);
  if (SecBigNumCompare(reducedA, reducedB) >= 0) {
    SecBigNumSub(result, reducedA, reducedB);
  } else {
    // Adding n once keeps the difference from going negative: 3 - 5 mod 7 becomes 3 + 7 - 5 = 5.
    SecBigNumAdd(&reducedA, reducedA, n);
    SecBigNumSub(result, reducedA, reducedB);
  }
}

void SecBigNumModMul(SecBigNum* result, const SecBigNum& a, const SecBigNum& b, const SecBigNum& n) {
  SecBigNum product;
  SecBigNumMul(&product, a, b);
  SecBigNumDivide(nullptr, result, product, n);
}

// Extended Euclid, keeping the coefficient of b reduced modulo n.
BOOLEAN SecBigNumModInverse(SecBigNum* result, const SecBigNum& b, const SecBigNum& n) {
  SecBigNum r0 = n;
  SecBigNum r1;
  SecBigNumDivide(nullptr, &r1, b, n);
  if (SecBigNumIsZero(r1)) return FALSE;
  SecBigNum t0;
  SecBigNum t1;
  SecBigNumSetWord(&t0, 0);
  SecBigNumSetWord(&t1, 1);
  // Each remainder stays congruent to its coefficient times b modulo n. For b = 3 and n = 7 the
  // remainders run 7, 3, 1, 0 and the coefficients 0, 1, 5, 0, so the loop ends with r0 = 1 and t0
  // = 5, the inverse.
  while (!SecBigNumIsZero(r1)) {
    SecBigNum q;
    SecBigNum r;
    SecBigNumDivide(&q, &r, r0, r1);
    r0 = r1;
    r1 = r;
    SecBigNum t;
    SecBigNumModMul(&t, q, t1, n);
    SecBigNumModSub(&t, t0, t, n);
    t0 = t1;
    t1 = t;
  }
  SecBigNum one;
  SecBigNumSetWord(&one, 1);
  // r0 is now the greatest common divisor of b and n; an inverse exists only when it is 1.
  if (SecBigNumCompare(r0, one) != 0) return FALSE;
  *result = t0;
  return TRUE;
}

// Fixed 4-bit windows: x^1 .. x^15 first, then per exponent nibble four
// squarings and one multiplication.
void SecBigNumModPower(SecBigNum* result, const SecBigNum& x, const SecBigNum& e, const SecBigNum& n) {
  SecBigNum power;
  SecBigNumSetWord(&power, 1);
  if (SecBigNumIsZero(e)) {
    *result = power;
    return;
  }
  SecBigNum table[16];
  SecBigNumDivide(nullptr, &table[1], x, n);
  for (ULONG g = 2; g < 16; g++) SecBigNumModMul(&table[g], table[g - 1], table[1], n);
  for (ULONG word = e.count; word-- > 0;) {
    for (LONG shift = 28; shift >= 0; shift -= 4) {
      for (int square = 0; square < 4; square++) SecBigNumModMul(&power, power, power, n);
      // Nibbles are taken from the top down. For an exponent of 0x23 the first nonzero nibble
      // gives x^2, four squarings make x^32, and table[3] completes x^35. Leading zero nibbles
      // merely square 1. A zero nibble skips the multiplication, and table[0] is never filled.
      const ULONG g = (e.words[word] >> shift) & 15;
      if (g != 0) SecBigNumModMul(&power, power, table[g], n);
    }
  }
  *result = power;
}
