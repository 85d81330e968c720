// The synchronised call: work on the message kernel's shared state runs
// holding the stack mutex and, through the interrupt's lock, excluding the
// board's interrupt service. Lock order: the stack mutex first, then the
// interrupt's lock.
#pragma once

#include <tuple>
#include <type_traits>

#include "nt/interrupt.h"
#include "ntctl/fatal.h"
#include "ntdef.h"

inline constexpr ULONG SYNC_REENTRY_SLOTS = 100;

// Frees the re-entry table and clears the nesting count.
void SyncCallInit();

// Runs routine(context) under the stack mutex and the lock of the stored
// interrupt object (SetStackInterrupt). The routine must not block and must
// not call SyncCall again: the interrupt's lock is not re-entrant. A nested
// call is caught by the re-entry table, counted and reported to the kernel
// debugger, which stops the machine when none is attached.
void SyncCall(PKSYNCHRONIZE_ROUTINE routine, PVOID context);

// Nested calls caught since the table was set up.
ULONG SyncCallNestedCount();

// Runs target(args...) inside SyncCall and returns what it returned. A null
// target (a seam not filled yet) is skipped when it has no result; with a
// result it stops the machine naming `name`, as no answer could be true.
template <typename R, typename... P, typename... A>
R SyncRun(const char* name, R (*target)(P...), A... args) {
  if (target == nullptr) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      ntctl::Fatal("%s: its target is not in the driver yet", name);
    }
  }
  if constexpr (std::is_void_v<R>) {
    struct Block {
      R (*target)(P...);
      std::tuple<P...> args;
    } block{target, {args...}};
    SyncCall(
        [](PVOID context) -> BOOLEAN {
          auto* b = static_cast<Block*>(context);
          std::apply(b->target, b->args);
          return TRUE;
        },
        &block);
  } else {
    struct Block {
      R (*target)(P...);
      std::tuple<P...> args;
      R result;
    } block{target, {args...}, R{}};
    SyncCall(
        [](PVOID context) -> BOOLEAN {
          auto* b = static_cast<Block*>(context);
          b->result = std::apply(b->target, b->args);
          return TRUE;
        },
        &block);
    return block.result;
  }
}
