// CapiInfo: shows the manufacturer, CAPI version, serial number and profile
// of the installed CAPI controllers through the capi2032 library. With
// --check it is the CAPI test program: it also checks what it read and
// runs one application's round trip. The exit code is 0 when all went
// well, 1 when CAPI is not there or a call failed, 2 for a wrong argument.
#include <cstdio>
#include <cstring>
#include <string>

#include "capi/capi_info.h"
#include "capi2032_binding.h"
#include "capi_check.h"
#include "capi_information.h"
#include "ntctl/module_abi.h"

namespace {

int CapiInfoMain(int argc, char** argv) {
  const bool check = argc == 2 && std::strcmp(argv[1], "--check") == 0;
  if (argc > 2 || (argc == 2 && !check)) {
    std::printf("usage: CapiInfo [--check]\n");
    return 2;
  }
  capiinfo::Capi2032 capi;
  std::string error;
  if (!capi.Load(error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  capiinfo::CapiInformation information;
  if (const auto failure = capiinfo::ReadCapiInformation(capi, information)) {
    if (failure->info == CAPI_MESSAGE_NOT_INSTALLED) {
      std::printf("CAPI is not installed (%s answered 0x%04X)\n", failure->call, failure->info);
    } else {
      std::printf("%s failed with info 0x%04X\n", failure->call, failure->info);
    }
    return 1;
  }
  capiinfo::PrintCapiInformation(information, stdout);
  if (!check) return 0;
  const bool readAsExpected = capiinfo::CheckCapiInformation(information, stdout);
  const bool roundTrip = capiinfo::RunListenCheck(capi, stdout);
  return readAsExpected && roundTrip ? 0 : 1;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion,
                                         "CapiInfo",
                                         ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(CapiInfoMain),
                                         nullptr,
                                         0,
                                         nullptr,
                                         0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
