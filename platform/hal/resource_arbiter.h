// The claims of drivers, devices and the machine's own legacy devices on
// ports, memory and interrupt levels, and the conflicts between them.
#pragma once

#include <string>
#include <vector>

#include "ntdef.h"

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;

namespace hal {

enum class ResourceKind { Port, Memory, Interrupt };

// One resource of a claim; an interrupt is the level `start` with length 1.
struct ClaimedRange {
  ResourceKind kind;
  ULONGLONG start;
  ULONGLONG length;
  bool shared;
};

// A driver-level owner has no device; a machine device has neither.
struct ClaimOwner {
  DRIVER_OBJECT* driver;
  DEVICE_OBJECT* device;
};

// Replaces the owner's claim with `ranges` (none releases it) unless they
// conflict with another owner's claim and `overrideConflict` is false.
// Answers whether there was a conflict.
bool ReportClaim(ClaimOwner owner, const std::vector<ClaimedRange>& ranges, bool overrideConflict);
void ReleaseClaim(ClaimOwner owner);

void SeedMachineClaim(const char* name, ClaimedRange range);
// Drops every claim and seeds the machine's COM ports again.
void ResetClaims();

}  // namespace hal
