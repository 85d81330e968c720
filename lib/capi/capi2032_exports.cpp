// The exports by name and by the ordinals of the standard.
#include <array>

#include "capi2032.h"

namespace capi2032 {
namespace {

template <typename Function>
void* Address(Function* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

std::span<const Capi2032Export> Capi2032Exports() {
  // Built on first use: the DLL's own export table is filled from it while
  // the module's statics are initialised, in an order the linker chooses.
  static const std::array kExports{
      Capi2032Export{"CAPI_REGISTER", 1, Address(CAPI_REGISTER)},
      Capi2032Export{"CAPI_RELEASE", 2, Address(CAPI_RELEASE)},
      Capi2032Export{"CAPI_PUT_MESSAGE", 3, Address(CAPI_PUT_MESSAGE)},
      Capi2032Export{"CAPI_GET_MESSAGE", 4, Address(CAPI_GET_MESSAGE)},
      Capi2032Export{"CAPI_WAIT_FOR_SIGNAL", 5, Address(CAPI_WAIT_FOR_SIGNAL)},
      Capi2032Export{"CAPI_GET_MANUFACTURER", 6, Address(CAPI_GET_MANUFACTURER)},
      Capi2032Export{"CAPI_GET_VERSION", 7, Address(CAPI_GET_VERSION)},
      Capi2032Export{"CAPI_GET_SERIAL_NUMBER", 8, Address(CAPI_GET_SERIAL_NUMBER)},
      Capi2032Export{"CAPI_GET_PROFILE", 9, Address(CAPI_GET_PROFILE)},
      Capi2032Export{"CAPI_INSTALLED", 10, Address(CAPI_INSTALLED)},
      Capi2032Export{"CAPI_MANUFACTURER", 99, Address(CAPI_MANUFACTURER)},
      Capi2032Export{"CAPI_CHECK_MESSAGE_PENDING", 100, Address(CAPI_CHECK_MESSAGE_PENDING)},
      Capi2032Export{"CAPI_GET_MESSAGE_COPY", 101, Address(CAPI_GET_MESSAGE_COPY)},
  };
  return kExports;
}

}  // namespace capi2032
