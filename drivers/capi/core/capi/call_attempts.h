// The call attempts of an INS64 line: a number may be dialled three times
// within 181 s; a connection to it clears its record.
#pragma once

#include "ntdef.h"

inline constexpr ULONG CALL_ATTEMPT_ENTRIES = 10;
inline constexpr ULONG CALL_ATTEMPT_WINDOW_MS = 181001;
inline constexpr USHORT CALL_ATTEMPT_NUMBER_BYTES = 22;
// DISCONNECT_IND's reason for a refused attempt.
inline constexpr USHORT CALL_ATTEMPTS_EXHAUSTED = 0x3411;

struct CallAttempt {
  ULONG inUse;
  char number[CALL_ATTEMPT_NUMBER_BYTES + 1];
  ULONG first;
  ULONG second;  // 0 when not recorded
  ULONG third;
};

void CallAttemptTableReset();
// The called party number's contents (type octet and digits).
bool CallAttemptAllowed(const UCHAR* number, USHORT length);
void CallAttemptUpdate(const UCHAR* number, USHORT length, bool connected);
// Copies at most 22 octets and a terminating zero.
void CallAttemptStore(char* destination, const UCHAR* number, USHORT length);
// 0 when they match, 1 otherwise.
int CallAttemptMatch(const UCHAR* number, USHORT length, const CallAttempt& entry);
// Entries still holding an unexpired attempt; the others are freed.
ULONG CallAttemptLimit(CallAttempt* table, ULONG entries);
