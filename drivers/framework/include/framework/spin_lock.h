// A spin lock that remembers the IRQL it raised from.
#pragma once

#include "nt/ke.h"

class CSpinLock {
 public:
  CSpinLock() { KeInitializeSpinLock(&lock); }
  // A lock still held is released on the way out, unless the holder runs
  // above DISPATCH_LEVEL, where releasing would lower the IRQL under it.
  ~CSpinLock();
  CSpinLock(const CSpinLock&) = delete;
  CSpinLock& operator=(const CSpinLock&) = delete;

  void Acquire();
  void Release();
  BOOLEAN IsHeld() const { return held; }

 private:
  KSPIN_LOCK lock;
  KIRQL savedIrql = PASSIVE_LEVEL;
  UCHAR held = FALSE;
};
