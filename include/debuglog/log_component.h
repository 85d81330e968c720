// What a module hands the debug-log driver when it registers a component:
// category and action tables, the action callback, and the result codes of
// the registration and tuning operations.
#pragma once

#include "ntdef.h"

// The component handle: the address of the driver's own record.
struct LogComponent;
using LogComponentHandle = LogComponent*;

// One row of the category table of KormetRegister.
struct KormetCategoryDesc {
  ULONG bit;
  const char* shortName;  // up to 5 characters are used
  const char* longName;   // up to 60 characters are used
};

// One row of the category table of LogInit; row i is category bit 1 << i.
struct LogCategoryDesc {
  const char* longName;
  const char* shortName;
};

// One row of an action table.
struct LogActionDesc {
  ULONG actionId;
  ULONG value;  // handed to the callback with this id
  const char* shortName;
  const char* longName;
};

using LogActionCallback = void (*)(ULONG actionId, ULONG value, ULONG argument1, ULONG argument2, ULONG argument3);

inline constexpr ULONG kLogMaximumCategories = 32;
inline constexpr ULONG kLogMaximumLevel = 10;
inline constexpr ULONG kLogComponentShortNameLimit = 5;
inline constexpr ULONG kLogComponentLongNameLimit = 64;
inline constexpr ULONG kLogItemShortNameLimit = 5;
inline constexpr ULONG kLogItemLongNameLimit = 60;

// Results of the Kormet operations.
enum : ULONG {
  KORMET_OK = 0,
  KORMET_HEXDUMP_TOO_LONG = 1,
  KORMET_NO_HANDLE = 2,
  KORMET_NO_MEMORY = 7,
  KORMET_NOT_LOADED = 9,
  KORMET_ALREADY_REGISTERED = 10,
};

// Results of LogInit and LogRegisterActions.
enum : ULONG {
  LOG_OK = 0,
  LOG_ALREADY_REGISTERED = 1,
  LOG_NAME_EMPTY = 2,
  LOG_NAME_TOO_LONG = 3,
  LOG_BAD_CATEGORY_COUNT = 5,
  LOG_NO_MEMORY = 11,
  LOG_NO_CALLBACK = 12,
  LOG_NO_HANDLE = 13,
  LOG_NOT_LOADED = 14,
};
