// WH_MSGFILTER hooks, per thread, newest first: what the modal loops ask
// before they handle a message.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ntctl/fatal.h"
#include "ui/winuser.h"
#include "win32/errors.h"
#include "win32/threads.h"

namespace ui {
namespace {

struct Hook {
  HOOKPROC proc;
  DWORD threadId;
};

struct HookTable {
  std::mutex lock;
  // Each thread's hooks, newest first; a hook's handle is its record.
  std::map<DWORD, std::vector<std::shared_ptr<Hook>>> chains;
};

HookTable& Hooks() {
  static HookTable table;
  return table;
}

// The handle is the record's address, so it stays unique for as long as the record exists.
HHOOK HandleOf(const std::shared_ptr<Hook>& hook) { return reinterpret_cast<HHOOK>(hook.get()); }

// The hook after `after` in its thread's chain (the first with null).
std::shared_ptr<Hook> NextHook(DWORD threadId, HHOOK after) {
  std::lock_guard guard(Hooks().lock);
  const auto& chain = Hooks().chains[threadId];
  auto at = chain.begin();
  if (after != nullptr) {
    // A handle that is not in this thread's chain gives the end of the chain, and so no hook at
    // all.
    at = std::find_if(chain.begin(), chain.end(), [after](const auto& hook) { return HandleOf(hook) == after; });
    if (at != chain.end()) ++at;
  }
  // Returns a shared owner, so a hook that is removed while its procedure runs keeps its record
  // until the call is over.
  return at != chain.end() ? *at : nullptr;
}

}  // namespace
}  // namespace ui

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  NT_ASSERT_MSG(idHook == WH_MSGFILTER, "SetWindowsHookEx: hook type %d is not part of this platform", idHook);
  if (lpfn == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Thread 0 stands for the calling thread here, not for all threads.
  const DWORD threadId = dwThreadId != 0 ? dwThreadId : GetCurrentThreadId();
  auto hook = std::make_shared<ui::Hook>(ui::Hook{lpfn, threadId});
  std::lock_guard guard(ui::Hooks().lock);
  auto& chain = ui::Hooks().chains[threadId];
  chain.insert(chain.begin(), hook);
  return ui::HandleOf(hook);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  std::lock_guard guard(ui::Hooks().lock);
  // The handle does not tell its thread, so the chains are searched one by one until the hook is
  // found.
  for (auto& [thread, chain] : ui::Hooks().chains) {
    const auto removed = std::erase_if(chain, [hhk](const auto& hook) { return ui::HandleOf(hook) == hhk; });
    if (removed != 0) return TRUE;
  }
  SetLastError(1404);  // ERROR_INVALID_HOOK_HANDLE
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  // NextHook has released the lock by the time the procedure runs, so a hook may itself install,
  // remove or call on to other hooks.
  const std::shared_ptr<ui::Hook> next = ui::NextHook(GetCurrentThreadId(), hhk);
  return next != nullptr ? next->proc(nCode, wParam, lParam) : 0;
}

BOOL CallMsgFilterA(LPMSG lpMsg, int nCode) {
  if (lpMsg == nullptr) return FALSE;
  // Null starts at the newest hook. With A installed before B, B is asked first, and A only if B
  // calls CallNextHookEx with its own handle. A nonzero answer means the message was handled.
  return CallNextHookEx(nullptr, nCode, 0, reinterpret_cast<LPARAM>(lpMsg)) != 0 ? TRUE : FALSE;
}
