// The client's callback interface as the output channel calls it: one
// operation after IUnknown's three. The COM binding lives with the server.
#pragma once

#include "windows.h"

namespace dchmon {

struct IBrelGui {
  // ulTimeStamp: seconds since 1 January 1970 when the line is sent;
  // szOutString: one line without a line end.
  virtual HRESULT Output(LONG ulTimeStamp, const char* szOutString) = 0;

 protected:
  ~IBrelGui() = default;
};

}  // namespace dchmon
