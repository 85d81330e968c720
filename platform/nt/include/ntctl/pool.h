// Pool accounting and injected pool failures, for tests and the machine's
// shutdown check. Tags are those of ExAllocatePoolWithTag (MakePoolTag).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "ntdef.h"

namespace ntctl {

struct PoolTagUsage {
  ULONG tag;
  std::size_t bytes;   // as requested, without redzones
  std::size_t blocks;
};

std::size_t PoolBytesOutstanding(ULONG tag);
std::size_t PoolTotalOutstanding();
// Every tag with a block outstanding, in order of the tag's text.
std::vector<PoolTagUsage> PoolTagsOutstanding();
// The tag as its four bytes read in memory ("Capi"); other bytes as '.'.
std::string PoolTagText(ULONG tag);

// Every tag's outstanding bytes but the thread objects' ("Thre"): the I/O
// manager's release thread stays once the first open has started it.
std::map<ULONG, std::size_t> PoolSnapshot();
// The tags whose outstanding bytes differ from `before`, one text each.
std::vector<std::string> PoolChangedSince(const std::map<ULONG, std::size_t>& before);

// The nth allocation with this tag from now on (1 = the next) returns NULL,
// once. Arming a tag again replaces its count.
void FailPoolAllocation(ULONG tag, unsigned nth);
void ClearPoolFaults();

}  // namespace ntctl
