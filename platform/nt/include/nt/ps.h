// Threads and processes.
#pragma once

#include "nt/ke.h"
#include "nt/ob.h"
#include "ntdef.h"
#include "ntstatus.h"

struct KiThreadState;
struct KiProcessState;
namespace ntctl {
class Arena;
}

struct KTHREAD {
  DISPATCHER_HEADER Header;  // signalled when the thread has ended
  KPRIORITY Priority;
  KPRIORITY BasePriority;
};

struct EPROCESS;
using PEPROCESS = EPROCESS*;
using PKPROCESS = EPROCESS*;

struct ETHREAD : KTHREAD {
  // The thread's pending threaded IRPs. ke only initialises it empty; the
  // I/O manager owns the list and guards it with its own lock.
  LIST_ENTRY IrpList;
  // The process the thread acts in now (its owner, or the one a
  // ProcessScope put it in).
  PEPROCESS Process;
  NTSTATUS ExitStatus;
  KiThreadState* Ki;
};

struct EPROCESS {
  CHAR ImageFileName[16];
  // The program's memory; NULL for the system process.
  ntctl::Arena* UserArena;
  KiProcessState* Ki;
};

struct CLIENT_ID {
  HANDLE UniqueProcess;
  HANDLE UniqueThread;
};
using PCLIENT_ID = CLIENT_ID*;

using PKSTART_ROUTINE = void (*)(PVOID StartContext);

// Starts a system thread at PASSIVE_LEVEL with base priority 8 and gives its
// handle in the system table. The process handle must be NULL.
NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                              HANDLE ProcessHandle, PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine,
                              PVOID StartContext);
// Ends the calling platform thread without returning. Ending while the
// thread owns a kernel mutex stops the machine.
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus);

PETHREAD PsGetCurrentThread();
PEPROCESS PsGetCurrentProcess();
PEPROCESS IoGetCurrentProcess();

extern POBJECT_TYPE* PsThreadType;
extern PEPROCESS PsInitialSystemProcess;
