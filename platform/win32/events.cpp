// Events: kernel event objects in the process's table, so that a program
// can hand one to a driver by its handle.
#include "ansi_text.h"
#include "nt/io.h"
#include "wait_objects.h"

namespace {

// Presents kernel events as Win32 handles: creation goes through the shared object-handle helper,
// while setting and resetting reference the event by its handle, act on it and drop the reference
// again. A handle that yields no event makes those calls return FALSE.
PKEVENT ReferenceEvent(HANDLE handle) {
  return static_cast<PKEVENT>(win32::ReferenceHandle(handle, *ExEventObjectType));
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return win32::CreateObjectHandle<KEVENT>(*ExEventObjectType, "CreateEvent", lpName, [&](PKEVENT event) {
    // A manual-reset event stays signalled until it is reset; the other kind releases one waiter
    // and clears itself.
    KeInitializeEvent(event, bManualReset ? NotificationEvent : SynchronizationEvent, bInitialState ? TRUE : FALSE);
  });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  // The converted name must live until the wide call returns, and a null name is passed on as
  // null, not as an empty one.
  const std::u16string name = lpName != nullptr ? win32::WideFromAnsi(lpName) : std::u16string();
  return CreateEventW(lpEventAttributes, bManualReset, bInitialState, lpName != nullptr ? name.c_str() : nullptr);
}

BOOL SetEvent(HANDLE hEvent) {
  PKEVENT event = ReferenceEvent(hEvent);
  if (event == nullptr) return FALSE;
  KeSetEvent(event, IO_NO_INCREMENT, FALSE);
  ObDereferenceObject(event);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  PKEVENT event = ReferenceEvent(hEvent);
  if (event == nullptr) return FALSE;
  KeClearEvent(event);
  ObDereferenceObject(event);
  return TRUE;
}
