// The capi2032 library as an application reaches it: loaded by name, each
// export found by name.
#pragma once

#include <windows.h>

#include <string>

#include "capi2032.h"

namespace capiinfo {

struct Capi2032 {
  Capi2032() = default;
  ~Capi2032();
  Capi2032(const Capi2032&) = delete;
  Capi2032& operator=(const Capi2032&) = delete;

  // Loads "CAPI2032.DLL" and finds the exports below; false with `error`
  // saying what is missing.
  bool Load(std::string& error);

  HMODULE module = nullptr;
  decltype(&capi2032::CAPI_INSTALLED) CAPI_INSTALLED = nullptr;
  decltype(&capi2032::CAPI_REGISTER) CAPI_REGISTER = nullptr;
  decltype(&capi2032::CAPI_RELEASE) CAPI_RELEASE = nullptr;
  decltype(&capi2032::CAPI_PUT_MESSAGE) CAPI_PUT_MESSAGE = nullptr;
  decltype(&capi2032::CAPI_GET_MESSAGE) CAPI_GET_MESSAGE = nullptr;
  decltype(&capi2032::CAPI_WAIT_FOR_SIGNAL) CAPI_WAIT_FOR_SIGNAL = nullptr;
  decltype(&capi2032::CAPI_GET_MANUFACTURER) CAPI_GET_MANUFACTURER = nullptr;
  decltype(&capi2032::CAPI_GET_VERSION) CAPI_GET_VERSION = nullptr;
  decltype(&capi2032::CAPI_GET_SERIAL_NUMBER) CAPI_GET_SERIAL_NUMBER = nullptr;
  decltype(&capi2032::CAPI_GET_PROFILE) CAPI_GET_PROFILE = nullptr;
};

}  // namespace capiinfo
