// A program's debugger text reaches the same sink as the kernel's.
#include "nt/dbg.h"
#include "windows.h"

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString != nullptr) DbgPrint("%s", lpOutputString);
}
