// A program's debugger text reaches the same sink as the kernel's, and is
// kept with its program, thread and module.
#include "machine/module_loader.h"
#include "machine/program_output.h"
#include "nt/dbg.h"
#include "nt/ps.h"
#include "windows.h"

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  DbgPrint("%s", lpOutputString);
  machine::RecordDebugOutput(PsGetCurrentProcess(), GetCurrentThreadId(),
                             machine::ModuleNameOfAddress(__builtin_return_address(0)), lpOutputString);
}
