// The CAPI 2.0 interface for 32-bit Windows programs, as the capi2032
// library exports it. Every call answers a CAPI info value (0: success).
#pragma once

#include <windows.h>

#include <span>

namespace capi2032 {

DWORD CAPI_REGISTER(DWORD MessageBufferSize, DWORD maxLogicalConnection, DWORD maxBDataBlocks, DWORD maxBDataLen,
                    DWORD* pApplID);
DWORD CAPI_RELEASE(DWORD ApplID);
DWORD CAPI_PUT_MESSAGE(DWORD ApplID, LPVOID pCAPIMessage);
// The message stays valid until the next call for the same application
// that starts reads.
DWORD CAPI_GET_MESSAGE(DWORD ApplID, LPVOID* ppCAPIMessage);
DWORD CAPI_WAIT_FOR_SIGNAL(DWORD ApplID);
DWORD CAPI_GET_MANUFACTURER(LPSTR SzBuffer);  // 64 bytes
DWORD CAPI_GET_VERSION(DWORD* pCAPIMajor, DWORD* pCAPIMinor, DWORD* pManufacturerMajor, DWORD* pManufacturerMinor);
DWORD CAPI_GET_SERIAL_NUMBER(LPSTR SzBuffer);   // 8 bytes
DWORD CAPI_GET_PROFILE(LPVOID SzBuffer, DWORD CtrlNr);  // 64 bytes
DWORD CAPI_INSTALLED();
DWORD CAPI_MANUFACTURER();
DWORD CAPI_CHECK_MESSAGE_PENDING(DWORD ApplID);
DWORD CAPI_GET_MESSAGE_COPY(DWORD ApplID, LPVOID pMessage, LPVOID pData);

// The library's entry: attach creates the lock and empties the application
// table, detach deletes the lock. Always TRUE.
BOOL DllMain(HANDLE hModule, DWORD ul_reason_for_call, LPVOID lpReserved);

// Each export by name and by the standard's ordinal.
struct Capi2032Export {
  const char* name;
  WORD ordinal;
  void* address;
};
std::span<const Capi2032Export> Capi2032Exports();

}  // namespace capi2032
