// The system buffer of a buffered device-control request, read and written
// only within the lengths the request gives: the input from its start, the
// output over it.
#pragma once

#include <cstring>

#include "nt/io.h"

class RequestBuffer {
 public:
  explicit RequestBuffer(PIRP irp)
      : buffer(static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer)),
        parameters(IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl) {
    if (buffer == nullptr) parameters.InputBufferLength = parameters.OutputBufferLength = 0;
  }

  ULONG Code() const { return parameters.IoControlCode; }
  ULONG InputLength() const { return parameters.InputBufferLength; }
  bool FitsOutput(ULONGLONG bytes) const { return bytes <= parameters.OutputBufferLength; }

  // FALSE, with `value` untouched, when the input is shorter than it.
  template <typename T>
  bool Read(T& value) const {
    if (sizeof(T) > parameters.InputBufferLength) return false;
    std::memcpy(&value, buffer, sizeof(T));
    return true;
  }

  // FALSE, writing nothing, when the output has no room at `offset`.
  template <typename T>
  bool Write(ULONGLONG offset, const T& value) {
    if (!FitsOutput(offset + sizeof(T))) return false;
    std::memcpy(buffer + offset, &value, sizeof(T));
    return true;
  }

 private:
  PUCHAR buffer;
  decltype(IO_STACK_LOCATION::Parameters.DeviceIoControl) parameters;
};
