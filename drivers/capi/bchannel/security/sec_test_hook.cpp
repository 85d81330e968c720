/*
 * Maps the one-based channel to the zero-based SecChannel index and copies the key out; on FALSE,
 * `key` is left unwritten.
 */
#include "sec_test_hook.h"

#include <cstring>

#include "sec_channel.h"

BOOLEAN SecTestSessionKey(ULONG channel, UCHAR key[8]) {
  if (channel != 1 && channel != 2) return FALSE;
  const SecurityContext& context = SecChannel(static_cast<USHORT>(channel - 1)).context;
  if (context.sessionKeyValid == 0) return FALSE;
  std::memcpy(key, context.sessionKey.octets, sizeof context.sessionKey.octets);
  return TRUE;
}
