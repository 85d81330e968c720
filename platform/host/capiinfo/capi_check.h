// The checks of the CAPI test program: what the information calls should
// tell, and one application's round trip: register, LISTEN_REQ and its
// LISTEN_CONF, a wait for a signal that ends and one that times out,
// release.
#pragma once

#include <cstdio>

#include "capi2032_binding.h"
#include "capi_information.h"

namespace capiinfo {

// The manufacturer and CAPI version of the system's driver, and at least
// one controller.
bool CheckCapiInformation(const CapiInformation& information, std::FILE* out);

// Shows every step on `out`; true when each gave what CAPI 2.0 defines.
bool RunListenCheck(const Capi2032& capi, std::FILE* out);

}  // namespace capiinfo
