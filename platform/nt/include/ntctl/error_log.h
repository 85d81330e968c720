// What drivers wrote to the error log and raised as hard errors.
#pragma once

#include <string>
#include <vector>

#include "nt/io.h"

namespace ntctl {

struct ErrorLogRecord {
  std::u16string DriverName;  // \Driver\NAME of the logging object
  UCHAR MajorFunctionCode;
  UCHAR RetryCount;
  USHORT EventCategory;
  NTSTATUS ErrorCode;
  ULONG UniqueErrorValue;
  NTSTATUS FinalStatus;
  ULONG SequenceNumber;
  ULONG IoControlCode;
  LONGLONG DeviceOffset;
  std::vector<UCHAR> DumpData;
  std::vector<std::u16string> Strings;
};

struct HardErrorRecord {
  NTSTATUS Status;
  std::u16string Text;
  PETHREAD Thread;
};

std::vector<ErrorLogRecord> ErrorLogEntries();
void ClearErrorLog();
std::vector<HardErrorRecord> HardErrors();
void ClearHardErrors();

}  // namespace ntctl
