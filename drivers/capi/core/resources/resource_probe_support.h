// Another driver asking the system's arbiter for one resource: whether the
// resource is someone else's now.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "nt/io.h"
#include "nt/io_resource.h"

namespace restest {

struct Probe {
  UCHAR type;
  ULONG start;
  ULONG length;
  bool shared;
};

inline Probe Ports(ULONG start, ULONG length) { return {CmResourceTypePort, start, length, false}; }
inline Probe Memory(ULONG start, ULONG length) { return {CmResourceTypeMemory, start, length, false}; }
inline Probe Interrupt(ULONG level, bool shared = false) { return {CmResourceTypeInterrupt, level, 1, shared}; }

inline std::string Text(const Probe& p) {
  const char* kinds[] = {"null", "port", "interrupt", "memory"};
  return std::string(kinds[p.type]) + " " + std::to_string(p.start) + "/" + std::to_string(p.length) +
         (p.shared ? " shared" : "");
}

// A driver-level claim of the resource by `owner`, which replaces the
// owner's claim unless it met a claim of someone else. True on a conflict.
inline bool ProbeConflicts(PDRIVER_OBJECT owner, const Probe& p) {
  CM_RESOURCE_LIST list{};
  list.Count = 1;
  list.List[0].InterfaceType = Isa;
  list.List[0].PartialResourceList.Count = 1;
  CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list.List[0].PartialResourceList.PartialDescriptors[0];
  d.Type = p.type;
  d.ShareDisposition = p.shared ? CmResourceShareShared : CmResourceShareDeviceExclusive;
  if (p.type == CmResourceTypeInterrupt) {
    d.u.Interrupt.Level = p.start;
    d.u.Interrupt.Vector = p.start;
    d.u.Interrupt.Affinity = 0xFFFFFFFF;
  } else {
    d.Flags = p.type == CmResourceTypePort ? CM_RESOURCE_PORT_IO : CM_RESOURCE_MEMORY_READ_WRITE;
    d.u.Generic.Start.QuadPart = p.start;
    d.u.Generic.Length = p.length;
  }
  BOOLEAN conflict = FALSE;
  EXPECT_EQ(IoReportResourceUsage(nullptr, owner, &list, sizeof list, nullptr, nullptr, 0, FALSE, &conflict),
            STATUS_SUCCESS);
  return conflict != FALSE;
}

// Gives the owner's driver-level claim back.
inline void DropProbeClaim(PDRIVER_OBJECT owner) {
  CM_RESOURCE_LIST none{};
  BOOLEAN conflict = FALSE;
  IoReportResourceUsage(nullptr, owner, &none, static_cast<ULONG>(offsetof(CM_RESOURCE_LIST, List)), nullptr, nullptr,
                        0, TRUE, &conflict);
}

}  // namespace restest
