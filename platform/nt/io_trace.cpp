/*
 * Keeps a bounded in-memory history of IRP completions, oldest first. IoCompleteRequest adds one
 * record per call, before completion routines run, and readers get a copy made under the same
 * lock, so they can keep it while completions go on.
 */
#include "ntctl/io_trace.h"

#include <deque>
#include <mutex>

#include "io_manager.h"

namespace {

constexpr std::size_t kTraceDepth = 4096;

std::mutex traceLock;
std::deque<ntctl::IoTraceRecord> trace;

}  // namespace

void IopRecordTrace(PIRP irp, CCHAR boost) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ntctl::IoTraceRecord record{};
  record.DeviceObject = stack->DeviceObject;
  record.MajorFunction = stack->MajorFunction;
  // Parameters is a union, so the control code is read only for these two functions; otherwise it
  // stays zero.
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL || stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
    record.IoControlCode = stack->Parameters.DeviceIoControl.IoControlCode;
  }
  record.RequestorMode = irp->RequestorMode;
  record.Status = irp->IoStatus.Status;
  record.Information = irp->IoStatus.Information;
  record.PriorityBoost = boost;
  record.CompletingThread = PsGetCurrentThread();
  std::lock_guard guard(traceLock);
  if (trace.size() == kTraceDepth) trace.pop_front();
  trace.push_back(record);
}

namespace ntctl {

std::vector<IoTraceRecord> IoTrace() {
  std::lock_guard guard(traceLock);
  return {trace.begin(), trace.end()};
}

void ClearIoTrace() {
  std::lock_guard guard(traceLock);
  trace.clear();
}

}  // namespace ntctl
