// Entity 17's neighbours as its tests record them: what it posts to the
// B-channel controller below and the NCCI entity above, delivered by the
// connections' workers.
#pragma once

#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "capi_params.h"
#include "entity_dispatch.h"
#include "entity_worker.h"
#include "ncci_record.h"
#include "ntctl/clock.h"

struct Seen {
  USHORT entity;
  NcciRecord* connection;
  USHORT primitive;
  ULONG_PTR data;
};

class SwmNeighbours {
 public:
  static void Install() {
    std::lock_guard guard(lock_);
    seen_.clear();
    EntityInstall(ENTITY_BCH_CONTROLLER, Record<ENTITY_BCH_CONTROLLER>);
    EntityInstall(ENTITY_NCCI, Record<ENTITY_NCCI>);
  }
  // What the entities posted since the last call.
  static std::vector<Seen> Delivered(std::span<NcciRecord> connections) {
    for (NcciRecord& c : connections) EntityStartWorker(&c);
    EntityKickWorkers();
    ntctl::RunUntilIdle();
    std::lock_guard guard(lock_);
    return std::exchange(seen_, {});
  }
  // The posts of one connection to one entity.
  static std::vector<Seen> To(const std::vector<Seen>& all, const NcciRecord& c, USHORT entity) {
    std::vector<Seen> some;
    for (const Seen& s : all)
      if (s.connection == &c && s.entity == entity) some.push_back(s);
    return some;
  }

 private:
  template <USHORT Entity>
  static void Record(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
    std::lock_guard guard(lock_);
    seen_.push_back({Entity, connection, primitive, data});
  }
  static inline std::mutex lock_;
  static inline std::vector<Seen> seen_;
};

inline const InfoBlock* InfoOf(const Seen& s) { return reinterpret_cast<const InfoBlock*>(s.data); }
