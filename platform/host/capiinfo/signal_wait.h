// CAPI_WAIT_FOR_SIGNAL with a time-out. The call itself waits without
// limit, so it runs on a thread of its own and the caller waits for that
// thread with a time-out; a release of the application ends a wait that
// is still running. The thread runs in capi2032, so the library must not
// be freed before it ends: release the application before a SignalWait
// goes, whose end waits for the thread.
#pragma once

#include "capi2032_binding.h"

namespace capiinfo {

class SignalWait {
 public:
  SignalWait(const Capi2032& capi, DWORD applId);
  ~SignalWait();
  SignalWait(const SignalWait&) = delete;
  SignalWait& operator=(const SignalWait&) = delete;

  // True when CAPI_WAIT_FOR_SIGNAL returned within `milliseconds`, with
  // what it returned in `info`; false on a time-out or when the thread
  // could not be started.
  bool EndedWithin(DWORD milliseconds, DWORD& info);

 private:
  HANDLE thread_;
};

}  // namespace capiinfo
