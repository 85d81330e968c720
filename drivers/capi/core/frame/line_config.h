// The values of one line of a controller.
#pragma once

#include "controller_config.h"
#include "registry_query.h"

// Clears `line` and reads the controller key's "Parameters\Line<n>"; false
// when the subkey or a required value is missing or of the wrong type.
bool ReadLineConfig(LineConfig* line, const KeyPath& controllerKey, ULONG lineNumber);

// The target of CopyRegistryBinary: the bytes as they stand, cut at `size`.
struct BinaryTarget {
  UCHAR* buffer;
  ULONG size;
};
NTSTATUS CopyRegistryBinary(PWSTR valueName, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID context,
                            PVOID entryContext);
