// The stand-in's side of a process and the making of threads, shared by the
// thread and process sources.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "nt/ps.h"

struct ObpHandleTable;

struct KiProcessState {
  ObpHandleTable* handles = nullptr;
  // Program threads started in the process, each with a reference.
  std::mutex lock;
  std::vector<PETHREAD> programThreads;
};

// A thread object of `process` from pool, not yet running, with one
// reference for the caller.
PETHREAD PspCreateThreadObject(PEPROCESS process, std::string name);
// Runs `body` on a new platform thread that counts for idleness; the thread
// keeps a reference of its own until it has ended.
void PspStartThread(PETHREAD thread, std::function<void()> body);
