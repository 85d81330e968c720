// Threads of the calling process: program threads of the platform, so they
// count for the virtual clock's idle test.
#pragma once

#include "win32/base_types.h"

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 0x00000103L
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3FF)

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID lpThreadParameter);

// The stack size is the platform's business and is ignored. The DLLs the
// process holds get DLL_THREAD_ATTACH on the new thread before the start
// routine runs, and DLL_THREAD_DETACH when it returns or calls ExitThread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// The previous suspend count; 0 for a thread that runs.
DWORD ResumeThread(HANDLE hThread);
[[noreturn]] void ExitThread(DWORD dwExitCode);
// Marks a thread made by CreateThread and returns at once; other handles
// give ERROR_INVALID_HANDLE. The thread ends with dwExitCode at its next
// wait (WaitForSingleObject, WaitForMultipleObjects, Sleep, a critical
// section, a suspended thread's start, or a wait in progress there) by
// unwinding its stack, like ExitThread but with no DLL_THREAD_DETACH. Waits
// inside drivers are not such points. The current thread ends at once. A
// thread that reaches no such wait within 10 s of real time stops the
// machine.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD GetCurrentThreadId();
// Recorded only; scheduling is the host's.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
