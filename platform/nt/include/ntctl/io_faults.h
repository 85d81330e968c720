// Fault injection for the I/O manager's failure branches.
#pragma once

namespace ntctl {

enum class IoFault {
  CreateDevice,           // IoCreateDevice gives STATUS_INSUFFICIENT_RESOURCES
  CreateSymbolicLink,     // IoCreateSymbolicLink gives STATUS_INSUFFICIENT_RESOURCES
  AllocateErrorLogEntry,  // IoAllocateErrorLogEntry gives NULL
  AllocateIrp,            // IoAllocateIrp and the IoBuild* requests give NULL
  AllocateMdl,            // IoAllocateMdl gives NULL
  MapMdl,                 // the system mapping of an MDL gives NULL
};

// The nth call from now (1 = the next one) of that kind fails, once.
void FailIoCall(IoFault fault, unsigned nth = 1);
void ClearIoFaults();

}  // namespace ntctl
