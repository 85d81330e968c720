// The global stack mutex. A kernel mutex admits its holder again, so code
// that holds it may call what takes it.
#pragma once

#include "nt/ke.h"

extern KMUTEX StackMutex;

void StackMutexInit();
void StackMutexAcquire();
void StackMutexRelease();
