/*
 * Binds the capi2032 library at run time: Load keeps the module handle and fills the function
 * pointers one by one. They can be called only after Load returned true and while the object
 * lives, since its destructor unloads the DLL.
 */
#include "capi2032_binding.h"

namespace capiinfo {
namespace {

// An export is called with its own type, as a program casts GetProcAddress.
template <typename Function>
bool Find(HMODULE module, const char* name, Function& function, std::string& error) {
  // The step through void* keeps compilers from warning about a cast between unlike function
  // types.
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (function == nullptr) error = std::string("CAPI2032.DLL has no export ") + name;
  return function != nullptr;
}

}  // namespace

Capi2032::~Capi2032() {
  // Also covers a Load that found the DLL but not an export: the handle is already stored by then.
  if (module != nullptr) FreeLibrary(module);
}

bool Capi2032::Load(std::string& error) {
  module = LoadLibraryA("CAPI2032.DLL");
  if (module == nullptr) {
    error = "CAPI2032.DLL cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The chain stops at the first missing export, so `error` names that one and the pointers after
  // it stay null.
  return Find(module, "CAPI_INSTALLED", CAPI_INSTALLED, error) && Find(module, "CAPI_REGISTER", CAPI_REGISTER, error) &&
         Find(module, "CAPI_RELEASE", CAPI_RELEASE, error) &&
         Find(module, "CAPI_PUT_MESSAGE", CAPI_PUT_MESSAGE, error) &&
         Find(module, "CAPI_GET_MESSAGE", CAPI_GET_MESSAGE, error) &&
         Find(module, "CAPI_WAIT_FOR_SIGNAL", CAPI_WAIT_FOR_SIGNAL, error) &&
         Find(module, "CAPI_GET_MANUFACTURER", CAPI_GET_MANUFACTURER, error) &&
         Find(module, "CAPI_GET_VERSION", CAPI_GET_VERSION, error) &&
         Find(module, "CAPI_GET_SERIAL_NUMBER", CAPI_GET_SERIAL_NUMBER, error) &&
         Find(module, "CAPI_GET_PROFILE", CAPI_GET_PROFILE, error);
}

}  // namespace capiinfo
