// Text for the debugger: user-mode programs write where DbgPrint writes.
#pragma once

#include "win32/base_types.h"

void OutputDebugStringA(LPCSTR lpOutputString);
