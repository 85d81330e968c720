#include "signal_wait.h"

namespace capiinfo {
namespace {

// A release waits up to 500 ms per device and then pauses 250 ms.
constexpr DWORD kEndMilliseconds = 2000;

// Owned by the waiting thread, which may outlive its SignalWait.
struct WaitRequest {
  decltype(&capi2032::CAPI_WAIT_FOR_SIGNAL) wait;
  DWORD applId;
};

DWORD WINAPI WaitThread(LPVOID parameter) {
  const WaitRequest request = *static_cast<WaitRequest*>(parameter);
  delete static_cast<WaitRequest*>(parameter);
  return request.wait(request.applId);
}

}  // namespace

SignalWait::SignalWait(const Capi2032& capi, DWORD applId) {
  auto* request = new WaitRequest{capi.CAPI_WAIT_FOR_SIGNAL, applId};
  thread_ = CreateThread(nullptr, 0, WaitThread, request, 0, nullptr);
  if (thread_ == nullptr) delete request;
}

SignalWait::~SignalWait() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, kEndMilliseconds);
  CloseHandle(thread_);
}

bool SignalWait::EndedWithin(DWORD milliseconds, DWORD& info) {
  if (thread_ == nullptr || WaitForSingleObject(thread_, milliseconds) != WAIT_OBJECT_0) return false;
  return GetExitCodeThread(thread_, &info) != FALSE;
}

}  // namespace capiinfo
