/*
 * Delivers window messages between threads through one queue per thread, made on first use and
 * guarded by ModelMutex. Posting functions add to a queue and set its wake event; the reading
 * functions go through TakeMessage and sleep on that event when it finds nothing. A message sent
 * to another thread is run by its receiver inside TakeMessage, or while the receiver itself waits
 * in SendMessageA, and the sender blocks until the result is stored. Window procedures and timer
 * callbacks run without the lock held here.
 */
#include "message_queue.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "nt/ke.h"
#include "ntctl/clock.h"
#include "ntctl/fatal.h"
#include "win32/errors.h"
#include "win32/threads.h"
#include "window_model.h"

namespace ui {
namespace {

// A message sent from another thread: the sender waits for `done`.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  KEVENT done;
};

struct DueTimer {
  HWND hwnd;
  UINT_PTR id;
  TIMERPROC proc;
};

struct ThreadQueue {
  ThreadQueue() { KeInitializeEvent(&wake, SynchronizationEvent, FALSE); }
  // A synchronization event resets when one wait is satisfied, and several wakes may merge into
  // one. A woken thread therefore has to look through its queue again rather than count wakes.
  KEVENT wake;
  std::deque<MSG> posted;
  // Points to records on the senders' stacks; the queue does not own them.
  std::deque<SentMessage*> sent;
  std::vector<DueTimer> dueTimers;
  bool quit = false;
  int quitCode = 0;
  HWND focus = nullptr;
  HWND active = nullptr;
};

// Queues live as long as the process: a thread's id is never reused.
std::map<DWORD, std::unique_ptr<ThreadQueue>>& Queues() {
  static std::map<DWORD, std::unique_ptr<ThreadQueue>> queues;
  return queues;
}

// The caller must hold ModelMutex. Queues are never erased and each is allocated on its own, so
// the reference stays good after the lock is released.
ThreadQueue& QueueLocked(DWORD threadId) {
  auto& slot = Queues()[threadId];
  if (!slot) slot = std::make_unique<ThreadQueue>();
  return *slot;
}

DWORD MessageTime() { return static_cast<DWORD>(ntctl::InterruptTime() / ntctl::kClockMillisecond); }

bool Matches(const MSG& msg, HWND filter, UINT low, UINT high) {
  if (filter != nullptr && msg.hwnd != filter) return false;
  // Two zeros mean no range at all; otherwise both ends are included.
  if (low == 0 && high == 0) return true;
  return msg.message >= low && msg.message <= high;
}

// Handles every message other threads have sent to this one.
void HandleSentMessages(ThreadQueue& queue) {
  for (;;) {
    SentMessage* sent = nullptr;
    {
      // Held only while one entry is taken, so other threads can go on queueing while the window
      // procedure works.
      std::lock_guard lock(ModelMutex());
      if (queue.sent.empty()) return;
      sent = queue.sent.front();
      queue.sent.pop_front();
    }
    sent->result = CallWindowRecord(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    // Must come last: once the event is set the sender may return, and the record on its stack is
    // gone.
    KeSetEvent(&sent->done, 0, FALSE);
  }
}

// The next message for the caller, taken or left in place; false when none.
bool TakeMessage(ThreadQueue& queue, MSG& msg, HWND filter, UINT low, UINT high, bool remove) {
  // Sent messages run first, even for a peek or a filter that would not match them, because their
  // senders are blocked. After them the order is posted messages, quit, then due timers.
  HandleSentMessages(queue);
  std::lock_guard lock(ModelMutex());
  auto found = std::find_if(queue.posted.begin(), queue.posted.end(),
                            [&](const MSG& m) { return Matches(m, filter, low, high); });
  if (found != queue.posted.end()) {
    msg = *found;
    if (remove) queue.posted.erase(found);
    return true;
  }
  // Reached only when no posted message matches, so messages still queued are delivered before the
  // loop is told to end. The message range is not consulted, but a window filter holds the quit
  // back.
  if (queue.quit && filter == nullptr) {
    msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, MessageTime(), {}};
    if (remove) queue.quit = false;
    return true;
  }
  for (auto timer = queue.dueTimers.begin(); timer != queue.dueTimers.end(); ++timer) {
    // The callback travels in lParam, where DispatchMessageA looks for it.
    MSG candidate{timer->hwnd, WM_TIMER, timer->id, reinterpret_cast<LPARAM>(timer->proc), MessageTime(), {}};
    if (!Matches(candidate, filter, low, high)) continue;
    msg = candidate;
    if (remove) queue.dueTimers.erase(timer);
    return true;
  }
  return false;
}

ThreadQueue& CurrentQueue() {
  std::lock_guard lock(ModelMutex());
  return QueueLocked(GetCurrentThreadId());
}

void Wake(ThreadQueue& queue) { KeSetEvent(&queue.wake, 0, FALSE); }

}  // namespace

HWND ThreadFocus(DWORD threadId) {
  std::lock_guard lock(ModelMutex());
  return QueueLocked(threadId).focus;
}

void SetThreadFocus(DWORD threadId, HWND focus) {
  std::lock_guard lock(ModelMutex());
  QueueLocked(threadId).focus = focus;
}

HWND ThreadActiveWindow(DWORD threadId) {
  std::lock_guard lock(ModelMutex());
  return QueueLocked(threadId).active;
}

void SetThreadActiveWindow(DWORD threadId, HWND active) {
  std::lock_guard lock(ModelMutex());
  QueueLocked(threadId).active = active;
}

void ForgetWindowInQueues(HWND window) {
  std::lock_guard lock(ModelMutex());
  // Goes through the queues of all threads, as focus or active window may have been set for any of
  // them. Entries in `sent` stay, since their senders are still waiting for an answer.
  for (auto& [id, queue] : Queues()) {
    std::erase_if(queue->posted, [&](const MSG& m) { return m.hwnd == window; });
    std::erase_if(queue->dueTimers, [&](const DueTimer& t) { return t.hwnd == window; });
    if (queue->focus == window) queue->focus = nullptr;
    if (queue->active == window) queue->active = nullptr;
  }
}

void MarkTimerDue(DWORD threadId, HWND window, UINT_PTR id, TIMERPROC proc) {
  std::lock_guard lock(ModelMutex());
  ThreadQueue& queue = QueueLocked(threadId);
  for (const DueTimer& due : queue.dueTimers) {
    // A timer that is already due is not added twice, so a slow loop gets one WM_TIMER instead of
    // a backlog.
    if (due.hwnd == window && due.id == id) return;
  }
  queue.dueTimers.push_back(DueTimer{window, id, proc});
  Wake(queue);
}

void DropDueTimer(DWORD threadId, HWND window, UINT_PTR id) {
  std::lock_guard lock(ModelMutex());
  std::erase_if(QueueLocked(threadId).dueTimers,
                [&](const DueTimer& t) { return t.hwnd == window && t.id == id; });
}

}  // namespace ui

using ui::ThreadQueue;

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  const DWORD owner = ui::WindowThreadId(hWnd);
  if (owner == 0) {
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return 0;
  }
  const DWORD self = GetCurrentThreadId();
  // Only its own thread destroys a window, so here it stays.
  if (owner == self) return ui::FindWindowRecord(hWnd)->proc(hWnd, Msg, wParam, lParam);

  // Lives on this stack, which is sound because the function does not return before the receiver
  // has set `done`.
  ui::SentMessage sent{hWnd, Msg, wParam, lParam, 0, {}};
  KeInitializeEvent(&sent.done, NotificationEvent, FALSE);
  ThreadQueue* own = nullptr;
  {
    std::lock_guard lock(ui::ModelMutex());
    ThreadQueue& target = ui::QueueLocked(owner);
    target.sent.push_back(&sent);
    ui::Wake(target);
    // The sender's own queue is needed for the wait below and is created here if the thread has
    // none yet.
    own = &ui::QueueLocked(self);
  }
  // Messages sent to this thread meanwhile are handled, so two threads that
  // send to each other do not wait for ever.
  for (;;) {
    // `done` is first, so STATUS_WAIT_0 means the answer is in. Waking through the other event
    // means something arrived for this thread, perhaps a message sent by the very thread it waits
    // for.
    PVOID objects[] = {&sent.done, &own->wake};
    const NTSTATUS status =
        KeWaitForMultipleObjects(2, objects, WaitAny, Executive, UserMode, FALSE, nullptr, nullptr);
    if (status == STATUS_WAIT_0) return sent.result;
    // A posted message that woke the thread stays queued: its loop looks
    // at the queue before it waits again.
    ui::HandleSentMessages(*own);
  }
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == nullptr) return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
  const DWORD owner = ui::WindowThreadId(hWnd);
  if (owner == 0) {
    SetLastError(1400);
    return FALSE;
  }
  std::lock_guard lock(ui::ModelMutex());
  ThreadQueue& queue = ui::QueueLocked(owner);
  queue.posted.push_back(MSG{hWnd, Msg, wParam, lParam, ui::MessageTime(), {}});
  ui::Wake(queue);
  return TRUE;
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(ui::ModelMutex());
  // A thread that has not used its queue yet gets one here, so the message is kept until it starts
  // to read.
  ThreadQueue& queue = ui::QueueLocked(idThread);
  queue.posted.push_back(MSG{nullptr, Msg, wParam, lParam, ui::MessageTime(), {}});
  ui::Wake(queue);
  return TRUE;
}

void PostQuitMessage(int nExitCode) {
  std::lock_guard lock(ui::ModelMutex());
  ThreadQueue& queue = ui::QueueLocked(GetCurrentThreadId());
  // Only a flag, not a queued message: whatever is posted before the loop sees it still comes
  // first. A second call replaces the code.
  queue.quit = true;
  queue.quitCode = nExitCode;
  ui::Wake(queue);
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  ThreadQueue& queue = ui::CurrentQueue();
  // The wake may have been for a sent message or one outside the filter, so the queue is tried
  // again after each wait.
  while (!ui::TakeMessage(queue, *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
    KeWaitForSingleObject(&queue.wake, Executive, UserMode, FALSE, nullptr);
  }
  // Also ends the loop for a WM_QUIT that was posted as an ordinary message.
  return lpMsg->message != WM_QUIT;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return ui::TakeMessage(ui::CurrentQueue(), *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax,
                         (wRemoveMsg & PM_REMOVE) != 0);
}

BOOL WaitMessage() {
  ThreadQueue& queue = ui::CurrentQueue();
  MSG msg;
  // Looks without removing, so the message is still there for the next GetMessageA. Sent messages
  // are run here but do not end the wait.
  while (!ui::TakeMessage(queue, msg, nullptr, 0, 0, false)) {
    KeWaitForSingleObject(&queue.wake, Executive, UserMode, FALSE, nullptr);
  }
  return TRUE;
}

// Characters come as WM_CHAR from the automation already; nothing to add.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* lpMsg) {
  // A timer with a callback goes straight to it, and the window procedure does not see the
  // message.
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
    return 0;
  }
  // Messages posted to a thread have no window; the loop must handle them before it dispatches.
  if (lpMsg->hwnd == nullptr) return 0;
  return ui::CallWindowRecord(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
