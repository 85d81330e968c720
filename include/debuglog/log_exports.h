// The operations the debug-log driver exports, by name and ordinal. Each
// answers as not loaded (9, 14, or no effect) before the driver's service
// has started and after it has unloaded.
#pragma once

#include <cstdarg>

#include "debuglog/log_component.h"

// Both families log through a LogComponentHandle: KormetRegister or LogInit fills it in, the calls
// between take it as first argument, and KormetDeRegister or LogRelease gives it back. The Kormet
// calls answer with KORMET_ codes, while of the Log calls only LogInit and LogRegisterActions
// report a LOG_ code, so a caller of the others sees no failure. The variadic printing calls have
// va_list twins, and only the twins appear in LogFunctionTable.
ULONG KormetRegister(const char* longName, const char* shortName, ULONG categoryCount,
                     const KormetCategoryDesc* categories, ULONG actionCount, const LogActionDesc* actions,
                     LogActionCallback callback, LogComponentHandle* handle);
ULONG KormetDeRegister(LogComponentHandle handle);
ULONG KormetSetCategoryMask(LogComponentHandle handle, ULONG mask);
ULONG KormetGetCategoryMask(LogComponentHandle handle, ULONG* mask);
ULONG KormetSetDebugOutput(LogComponentHandle handle, UCHAR flag);
ULONG KormetPrintf(LogComponentHandle handle, ULONG mask, const char* format, ...);
// As with the C library's v-functions, the caller must treat its va_list as used up after the
// call; to print the same arguments twice, take a va_copy first.
ULONG KormetVPrintf(LogComponentHandle handle, ULONG mask, const char* format, va_list arguments);
ULONG KormetQuickPrintf(LogComponentHandle handle, ULONG mask, const char* format, ...);
ULONG KormetVQuickPrintf(LogComponentHandle handle, ULONG mask, const char* format, va_list arguments);
ULONG KormetHexDump(LogComponentHandle handle, ULONG mask, const UCHAR* data, ULONG length, const char* title);
// direction 0 sent, 1 received; the channel prints as one figure.
ULONG KormetPPPDecode(LogComponentHandle handle, ULONG mask, const UCHAR* frame, ULONG length, LONG direction,
                      LONG channel);

// The short name comes first here, the long name first in KormetRegister. Both are const char*, so
// swapped names still compile. The rows are reversed too: LogCategoryDesc starts with the long
// name, KormetCategoryDesc has the short one before it.
ULONG LogInit(const char* shortName, const char* longName, LogComponentHandle* handle, LONG categoryCount,
              const LogCategoryDesc* categories);
// Needs the handle from LogInit, which takes no actions itself; KormetRegister takes categories,
// actions and callback in one call.
LONG LogRegisterActions(LogComponentHandle handle, ULONG actionCount, const LogActionDesc* actions,
                        LogActionCallback callback);
void LogRelease(LogComponentHandle handle);
void LogSetComponentBitMask(LogComponentHandle handle, ULONG mask);
void LogSetLevel(LogComponentHandle handle, LONG level);
BOOLEAN bCheckLogCondition(LogComponentHandle handle, ULONG mask, LONG level);

void LogPrint(LogComponentHandle handle, ULONG mask, LONG level, const char* format, ...);
void LogVPrint(LogComponentHandle handle, ULONG mask, LONG level, const char* format, va_list arguments);
void LogDirect(LogComponentHandle handle, ULONG mask, LONG level, const char* format, ...);
void LogVDirect(LogComponentHandle handle, ULONG mask, LONG level, const char* format, va_list arguments);
void LogFatal(LogComponentHandle handle, const char* format, ...);
void LogVFatal(LogComponentHandle handle, const char* format, va_list arguments);
void LogError(LogComponentHandle handle, const char* format, ...);
void LogVError(LogComponentHandle handle, const char* format, va_list arguments);
void LogWarning(LogComponentHandle handle, const char* format, ...);
void LogVWarning(LogComponentHandle handle, const char* format, va_list arguments);
void LogFctStart(LogComponentHandle handle, const char* functionName);
void LogFctStop(LogComponentHandle handle, const char* functionName);
// The length precedes the data here, but follows it in KormetHexDump.
void LogData(LogComponentHandle handle, ULONG mask, LONG level, ULONG length, const UCHAR* data, const char* format,
             ...);
void LogVData(LogComponentHandle handle, ULONG mask, LONG level, ULONG length, const UCHAR* data, const char* format,
              va_list arguments);
