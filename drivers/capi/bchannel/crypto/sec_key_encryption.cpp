/*
 * Enciphers and deciphers a secret key block by block in DES ECB, with one schedule built per
 * call.
 */
#include "sec_key_encryption.h"

#include <cstring>

void SecEncipherSecretKey(const UCHAR keyEncryptionKey[SEC_DES_BLOCK], const UCHAR* secretKey, ULONG length,
                          UCHAR* out) {
  SecDesKeySchedule schedule;
  SecDesSchedule(keyEncryptionKey, &schedule, SEC_DES_ENCIPHER);
  for (ULONG done = 0; done < length; done += SEC_DES_BLOCK) {
    UCHAR block[SEC_DES_BLOCK] = {};
    // The last copy takes only what is left: of 66 octets the ninth block gets 2 and keeps 6
    // zeros.
    std::memcpy(block, secretKey + done, length - done < SEC_DES_BLOCK ? length - done : SEC_DES_BLOCK);
    SecDesBlock(schedule, block, out + done);
  }
}

void SecDecipherSecretKey(const UCHAR keyEncryptionKey[SEC_DES_BLOCK], const UCHAR* in, ULONG length, UCHAR* out) {
  SecDesKeySchedule schedule;
  SecDesSchedule(keyEncryptionKey, &schedule, SEC_DES_DECIPHER);
  // A length of 66 still reads and writes 72 octets.
  for (ULONG done = 0; done < length; done += SEC_DES_BLOCK) SecDesBlock(schedule, in + done, out + done);
}
