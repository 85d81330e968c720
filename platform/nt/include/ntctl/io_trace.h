// The I/O trace: one record per IRP completion, for tests to read.
#pragma once

#include <vector>

#include "nt/io.h"

namespace ntctl {

struct IoTraceRecord {
  PDEVICE_OBJECT DeviceObject;  // of the stack location being completed
  UCHAR MajorFunction;
  ULONG IoControlCode;  // 0 unless a device control
  KPROCESSOR_MODE RequestorMode;
  NTSTATUS Status;
  ULONG_PTR Information;
  CCHAR PriorityBoost;
  PETHREAD CompletingThread;
};

// The most recent records, oldest first; the trace keeps the last 4096.
std::vector<IoTraceRecord> IoTrace();
void ClearIoTrace();

}  // namespace ntctl
