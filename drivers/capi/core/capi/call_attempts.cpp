/*
 * Limits repeated calls to a number that keeps failing. A fixed table holds up to three failure
 * times per number; CallAttemptUpdate records a failure or clears the entry on a connection, and
 * CallAttemptAllowed refuses a number while three times are stored and the oldest is still inside
 * the window. A time of 0 marks an empty place. Both functions find entries through the same
 * prefix match.
 */
#include "call_attempts.h"

#include <cstring>
#include <initializer_list>

#include "time_routines.h"

namespace {

CallAttempt callAttemptTable[CALL_ATTEMPT_ENTRIES];

USHORT Bounded(USHORT length) { return length < CALL_ATTEMPT_NUMBER_BYTES ? length : CALL_ATTEMPT_NUMBER_BYTES; }

// The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 5 it gives
// 21.
bool Expired(ULONG tick, ULONG now) { return tick != 0 && now - tick >= CALL_ATTEMPT_WINDOW_MS; }

CallAttempt* FindEntry(const UCHAR* number, USHORT length) {
  for (CallAttempt& entry : callAttemptTable) {
    if (entry.inUse != 0 && CallAttemptMatch(number, length, entry) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

void CallAttemptTableReset() { std::memset(callAttemptTable, 0, sizeof callAttemptTable); }

// Returns 0 for a match, as memcmp does. Only the shorter length is compared, so "123" and "12345"
// match each other; an empty number matches nothing.
int CallAttemptMatch(const UCHAR* number, USHORT length, const CallAttempt& entry) {
  length = Bounded(length);
  if (entry.number[0] == 0 || length == 0 || static_cast<UCHAR>(entry.number[0]) != number[0]) return 1;
  const std::size_t stored = std::strlen(entry.number);
  const std::size_t shorter = stored < length ? stored : length;
  return std::memcmp(entry.number, number, shorter) == 0 ? 0 : 1;
}

// Clears expired times first and gives up entries left with none, so the count covers only numbers
// with a recent failure.
ULONG CallAttemptLimit(CallAttempt* table, ULONG entries) {
  const ULONG now = GetTickMs();
  ULONG inUse = 0;
  for (ULONG i = 0; i < entries; ++i) {
    CallAttempt& entry = table[i];
    if (entry.inUse == 0) continue;
    for (ULONG* tick : {&entry.first, &entry.second, &entry.third}) {
      if (Expired(*tick, now)) *tick = 0;
    }
    if (entry.first == 0 && entry.second == 0 && entry.third == 0) {
      entry.inUse = 0;
      entry.number[0] = 0;
    } else {
      ++inUse;
    }
  }
  return inUse;
}

// An unknown number is allowed only if the sweep leaves a free entry, since its failure could not
// be recorded otherwise. A known one with failures at 1000, 2000 and 3000 must wait until the
// window has passed since 1000.
bool CallAttemptAllowed(const UCHAR* number, USHORT length) {
  const CallAttempt* entry = FindEntry(number, length);
  if (entry == nullptr) return CallAttemptLimit(callAttemptTable, CALL_ATTEMPT_ENTRIES) < CALL_ATTEMPT_ENTRIES;
  const ULONG now = GetTickMs();
  return now - entry->first >= CALL_ATTEMPT_WINDOW_MS || entry->second == 0 || entry->third == 0;
}

// The destination needs one byte beyond CALL_ATTEMPT_NUMBER_BYTES for the terminator; longer
// numbers are cut.
void CallAttemptStore(char* destination, const UCHAR* number, USHORT length) {
  length = Bounded(length);
  if (length != 0) std::memcpy(destination, number, length);
  destination[length] = 0;
}

void CallAttemptUpdate(const UCHAR* number, USHORT length, bool connected) {
  CallAttempt* entry = FindEntry(number, length);
  const ULONG now = GetTickMs();
  if (entry == nullptr) {
    if (connected || length == 0) return;
    for (CallAttempt& free : callAttemptTable) {
      if (free.inUse != 0) continue;
      free = {};
      CallAttemptStore(free.number, number, length);
      free.first = now;
      free.inUse = 1;
      return;
    }
    // With no unused entry the failure goes unrecorded; expired entries are not reclaimed here.
    return;
  }
  if (connected) {
    *entry = {};
  } else if (entry->second == 0) {
    entry->second = now;
  } else if (entry->third == 0) {
    entry->third = now;
  } else if (!Expired(entry->third, now) && !Expired(entry->second, now)) {
    // All three places are taken and the later two still count, so the oldest drops out and the
    // rest move up.
    entry->first = entry->second;
    entry->second = entry->third;
    entry->third = now;
  } else if (!Expired(entry->third, now)) {
    // Only the latest failure still counts. It becomes the first, and the new one the second.
    entry->first = entry->third;
    entry->second = now;
    entry->third = 0;
  } else {
    entry->first = now;
    entry->second = 0;
    entry->third = 0;
  }
}
