// Handles of the process's one table: files and devices, events, mutexes,
// semaphores and threads. Values are small, so that one fits in 32 bits.
#pragma once

#include "win32/base_types.h"

// FALSE with ERROR_INVALID_HANDLE for a value that is no open handle.
BOOL CloseHandle(HANDLE hObject);
