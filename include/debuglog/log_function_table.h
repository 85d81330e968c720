// The table of logging operations that kernel clients fetch from the debug
// device instead of importing them, and the version record asked first.
#pragma once

#include <cstdarg>

#include "debuglog/log_component.h"

// Entries carry addresses and are pointer-sized on this build; callers size
// the table with sizeof.
struct LogFunctionTable {
  ULONG size;  // set by the caller to at least sizeof(LogFunctionTable); left unchanged
  ULONG (*LogInit)(const char*, const char*, LogComponentHandle*, LONG, const LogCategoryDesc*);
  void (*LogRelease)(LogComponentHandle);
  void (*LogVPrint)(LogComponentHandle, ULONG, LONG, const char*, va_list);
  void (*LogVData)(LogComponentHandle, ULONG, LONG, ULONG, const UCHAR*, const char*, va_list);
  void (*LogVFatal)(LogComponentHandle, const char*, va_list);
  void (*LogVError)(LogComponentHandle, const char*, va_list);
  void (*LogVWarning)(LogComponentHandle, const char*, va_list);
  void (*LogFctStart)(LogComponentHandle, const char*);
  void (*LogFctStop)(LogComponentHandle, const char*);
  BOOLEAN (*bCheckLogCondition)(LogComponentHandle, ULONG, LONG);
  void (*LogVDirect)(LogComponentHandle, ULONG, LONG, const char*, va_list);
  LONG (*LogRegisterActions)(LogComponentHandle, ULONG, const LogActionDesc*, LogActionCallback);
  void (*LogSetComponentBitMask)(LogComponentHandle, ULONG);
  void (*LogSetLevel)(LogComponentHandle, LONG);
  ULONG (*KormetRegister)(const char*, const char*, ULONG, const KormetCategoryDesc*, ULONG, const LogActionDesc*,
                          LogActionCallback, LogComponentHandle*);
  ULONG (*KormetDeRegister)(LogComponentHandle);
  ULONG (*KormetSetCategoryMask)(LogComponentHandle, ULONG);
  ULONG (*KormetGetCategoryMask)(LogComponentHandle, ULONG*);
  ULONG (*KormetSetDebugOutput)(LogComponentHandle, UCHAR);
  ULONG (*KormetVPrintf)(LogComponentHandle, ULONG, const char*, va_list);
  ULONG (*KormetHexDump)(LogComponentHandle, ULONG, const UCHAR*, ULONG, const char*);
  ULONG (*KormetPPPDecode)(LogComponentHandle, ULONG, const UCHAR*, ULONG, LONG, LONG);
  ULONG (*KormetVQuickPrintf)(LogComponentHandle, ULONG, const char*, va_list);
  ULONG_PTR closingZero;
};

// The driver's version 2.0, build 36.
struct LogVersionRecord {
  ULONG size;  // set by the caller to at least 24; left unchanged
  ULONG major;
  ULONG minor;
  ULONG reserved;
  ULONG build;
  ULONG reserved2;
};
static_assert(sizeof(LogVersionRecord) == 24);
