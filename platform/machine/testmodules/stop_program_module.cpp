// MachStop: a test program that prints a line and then meets a fault the
// platform stops the machine for.
#include <cstdio>

#include "ntctl/fatal.h"
#include "ntctl/module_abi.h"

namespace {

int StopMain(int, char**) {
  std::printf("MachStop: stopping the machine\n");
  ntctl::Fatal("MachStop stops the machine");
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachStop", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(StopMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
