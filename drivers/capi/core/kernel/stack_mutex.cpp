/*
 * Wraps one kernel mutex; StackMutexInit must run before the first acquire, and the wait has no
 * time limit.
 */
#include "stack_mutex.h"

KMUTEX StackMutex;

void StackMutexInit() { KeInitializeMutex(&StackMutex, 0); }

void StackMutexAcquire() { KeWaitForSingleObject(&StackMutex, Executive, KernelMode, FALSE, nullptr); }

void StackMutexRelease() { KeReleaseMutex(&StackMutex, FALSE); }
