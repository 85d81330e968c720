// What the information calls of CAPI 2.0 tell about the installed
// controllers, read and shown.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "capi2032_binding.h"

namespace capiinfo {

struct ControllerProfile {
  WORD bChannels;
  DWORD globalOptions;
  DWORD b1Protocols;
  DWORD b2Protocols;
  DWORD b3Protocols;
};

struct CapiInformation {
  std::string manufacturer;
  DWORD capiMajor;
  DWORD capiMinor;
  DWORD manufacturerMajor;
  DWORD manufacturerMinor;
  std::string serialNumber;
  std::vector<ControllerProfile> controllers;  // global controller 1 first
};

// A call that did not answer 0.
struct CapiFailure {
  const char* call;
  DWORD info;
};

// CAPI_INSTALLED, then the manufacturer, version and serial number of
// controller 1 and the profile of every controller.
std::optional<CapiFailure> ReadCapiInformation(const Capi2032& capi, CapiInformation& information);

void PrintCapiInformation(const CapiInformation& information, std::FILE* out);

}  // namespace capiinfo
