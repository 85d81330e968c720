// The resource arbiter: one claim per owner, checked against every other
// owner's claim when it is reported.
#include "resource_arbiter.h"

#include <algorithm>
#include <mutex>

namespace hal {

namespace {

struct Claim {
  ClaimOwner owner;
  std::string machineDevice;  // the name of a machine device's claim
  std::vector<ClaimedRange> ranges;
};

struct Arbiter {
  std::mutex lock;
  std::vector<Claim> claims;
};


bool SameOwner(ClaimOwner a, ClaimOwner b) { return a.driver == b.driver && a.device == b.device; }

// A driver's own driver-level claim and the claims of its devices stand
// together: drivers reserve a board at load and claim parts of it again for
// a device.
bool StandTogether(ClaimOwner a, ClaimOwner b) {
  return a.driver != nullptr && a.driver == b.driver && (a.device == nullptr || b.device == nullptr);
}

bool Collide(const ClaimedRange& a, const ClaimedRange& b) {
  if (a.kind != b.kind || (a.shared && b.shared)) return false;
  return a.start < b.start + b.length && b.start < a.start + a.length;
}

bool ConflictsLocked(const Arbiter& arbiter, ClaimOwner owner, const std::vector<ClaimedRange>& ranges) {
  for (const Claim& claim : arbiter.claims) {
    if (SameOwner(claim.owner, owner) || StandTogether(claim.owner, owner)) continue;
    for (const ClaimedRange& theirs : claim.ranges) {
      for (const ClaimedRange& ours : ranges) {
        if (Collide(theirs, ours)) return true;
      }
    }
  }
  return false;
}

void ReleaseLocked(Arbiter& arbiter, ClaimOwner owner) {
  std::erase_if(arbiter.claims, [owner](const Claim& claim) {
    return claim.machineDevice.empty() && SameOwner(claim.owner, owner);
  });
}

void SeedLocked(Arbiter& arbiter, const char* name, ClaimedRange range) {
  arbiter.claims.push_back({{nullptr, nullptr}, name, {range}});
}

// The serial ports every machine of the time had.
void SeedComPortsLocked(Arbiter& arbiter) {
  SeedLocked(arbiter, "COM1", {ResourceKind::Port, 0x3F8, 8, false});
  SeedLocked(arbiter, "COM1", {ResourceKind::Interrupt, 4, 1, false});
  SeedLocked(arbiter, "COM2", {ResourceKind::Port, 0x2F8, 8, false});
  SeedLocked(arbiter, "COM2", {ResourceKind::Interrupt, 3, 1, false});
}

Arbiter& TheArbiter() {
  static auto* arbiter = [] {
    auto* created = new Arbiter;
    SeedComPortsLocked(*created);
    return created;
  }();
  return *arbiter;
}

}  // namespace

bool ReportClaim(ClaimOwner owner, const std::vector<ClaimedRange>& ranges, bool overrideConflict) {
  Arbiter& arbiter = TheArbiter();
  std::lock_guard guard(arbiter.lock);
  const bool conflict = ConflictsLocked(arbiter, owner, ranges);
  if (conflict && !overrideConflict) return true;
  ReleaseLocked(arbiter, owner);
  if (!ranges.empty()) arbiter.claims.push_back({owner, {}, ranges});
  return conflict;
}

void ReleaseClaim(ClaimOwner owner) {
  Arbiter& arbiter = TheArbiter();
  std::lock_guard guard(arbiter.lock);
  ReleaseLocked(arbiter, owner);
}

void SeedMachineClaim(const char* name, ClaimedRange range) {
  Arbiter& arbiter = TheArbiter();
  std::lock_guard guard(arbiter.lock);
  SeedLocked(arbiter, name, range);
}

void ResetClaims() {
  Arbiter& arbiter = TheArbiter();
  std::lock_guard guard(arbiter.lock);
  arbiter.claims.clear();
  SeedComPortsLocked(arbiter);
}

}  // namespace hal
