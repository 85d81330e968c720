// The fixed map from interrupt request lines to vectors and DIRQLs, as the
// uniprocessor PC platform lays them out: IRQ 0 highest.
#pragma once

#include "ntdef.h"

namespace hal {

inline constexpr ULONG kIrqCount = 16;
inline constexpr ULONG kPrimaryVectorBase = 0x30;

inline constexpr ULONG VectorOfIrq(ULONG irq) { return kPrimaryVectorBase + irq; }
inline constexpr KIRQL DirqlOfIrq(ULONG irq) { return static_cast<KIRQL>(PROFILE_LEVEL - irq); }

}  // namespace hal
