// Window and thread timers on the platform clock: each period a clock event
// marks the timer due on its thread's queue, which hands out WM_TIMER when
// nothing else waits there.
#include <map>
#include <mutex>
#include <utility>

#include "message_queue.h"
#include "ntctl/clock.h"
#include "win32/errors.h"
#include "win32/threads.h"
#include "window_model.h"

namespace ui {
namespace {

struct TimerEntry {
  DWORD threadId;
  HWND hwnd;
  UINT_PTR id;
  std::int64_t period;
  TIMERPROC proc;
  // Tells a timer apart from an earlier one set under the same key.
  std::uint64_t generation;
  ntctl::ClockEventId event;
};

struct TimerTable {
  // Guards the entries and both counters, which callers' threads and clock events share.
  std::mutex mutex;
  // Keyed by window (or thread, for a thread timer) and id.
  std::map<std::pair<std::uintptr_t, UINT_PTR>, TimerEntry> entries;
  std::uint64_t nextGeneration = 1;
  UINT_PTR nextThreadTimerId = 1;
};

TimerTable& Timers() {
  static TimerTable table;
  return table;
}

using TimerKey = std::pair<std::uintptr_t, UINT_PTR>;

TimerKey KeyOf(HWND hwnd, DWORD threadId, UINT_PTR id) {
  return {hwnd != nullptr ? reinterpret_cast<std::uintptr_t>(hwnd) : threadId, id};
}

void ScheduleNextLocked(const TimerKey& key, std::int64_t due);

void Fire(TimerKey key, std::uint64_t generation, std::int64_t due) {
  std::lock_guard lock(Timers().mutex);
  auto found = Timers().entries.find(key);
  // An event that runs after its timer was killed or set again finds no entry, or a newer
  // generation, and ends here without scheduling another.
  if (found == Timers().entries.end() || found->second.generation != generation) return;
  const TimerEntry& entry = found->second;
  MarkTimerDue(entry.threadId, entry.hwnd, entry.id, entry.proc);
  // Counts from the due time, not from now, so delays do not add up: with a period of 10 ms, an
  // event due at 100 but run at 103 is followed by one at 110.
  ScheduleNextLocked(key, due + entry.period);
}

// The caller holds the mutex and the entry must exist, as `at` throws otherwise. The event
// captures the key by value, not the entry, because the entry may be erased before it runs.
void ScheduleNextLocked(const TimerKey& key, std::int64_t due) {
  TimerEntry& entry = Timers().entries.at(key);
  const std::uint64_t generation = entry.generation;
  entry.event = ntctl::ScheduleClockEvent(due, [key, generation, due] { Fire(key, generation, due); });
}

}  // namespace

void KillWindowTimers(HWND hwnd) {
  std::lock_guard lock(Timers().mutex);
  auto& entries = Timers().entries;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.hwnd == hwnd) {
      ntctl::CancelClockEvent(it->second.event);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ui

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  DWORD threadId = GetCurrentThreadId();
  if (hWnd != nullptr) {
    ui::Window* window = ui::FindWindowRecord(hWnd);
    if (window == nullptr) {
      SetLastError(1400);
      return 0;
    }
    // A window's timer belongs to the window's thread, whichever thread sets it.
    threadId = window->threadId;
  }
  ui::TimerTable& table = ui::Timers();
  std::lock_guard lock(table.mutex);
  // The caller's id is ignored without a window, so each such call starts a new timer instead of
  // replacing one.
  if (hWnd == nullptr) nIDEvent = table.nextThreadTimerId++;
  const ui::TimerKey key = ui::KeyOf(hWnd, threadId, nIDEvent);
  auto existing = table.entries.find(key);
  if (existing != table.entries.end()) {
    ntctl::CancelClockEvent(existing->second.event);
    table.entries.erase(existing);
  }
  // The platform's shortest period.
  const std::int64_t period = static_cast<std::int64_t>(uElapse < 10 ? 10 : uElapse) * ntctl::kClockMillisecond;
  // The event id starts as 0 and is filled in by ScheduleNextLocked, which needs the entry in the
  // table first.
  table.entries.emplace(key, ui::TimerEntry{threadId, hWnd, nIDEvent, period, lpTimerFunc, table.nextGeneration++, 0});
  ui::ScheduleNextLocked(key, ntctl::InterruptTime() + period);
  // Zero would mean failure, so a window timer with id 0 reports 1, though it stays stored under
  // 0.
  return hWnd != nullptr && nIDEvent == 0 ? 1 : nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  DWORD threadId = GetCurrentThreadId();
  if (hWnd != nullptr) {
    ui::Window* window = ui::FindWindowRecord(hWnd);
    if (window == nullptr) return FALSE;
    threadId = window->threadId;
  }
  {
    ui::TimerTable& table = ui::Timers();
    std::lock_guard lock(table.mutex);
    auto found = table.entries.find(ui::KeyOf(hWnd, threadId, uIDEvent));
    if (found == table.entries.end()) return FALSE;
    ntctl::CancelClockEvent(found->second.event);
    table.entries.erase(found);
  }
  // The entry is already gone, so Fire can no longer mark this timer due after the call.
  ui::DropDueTimer(threadId, hWnd, uIDEvent);
  return TRUE;
}
