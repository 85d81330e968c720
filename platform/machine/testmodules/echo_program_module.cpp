// MachEcho: a test program whose exit code tells what main received: ten
// times the argument count plus the first argument's number.
#include <cstdlib>
#include <cstring>

#include "ntctl/module_abi.h"

namespace {

int EchoMain(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[0], "MachEcho") != 0) return -2;
  return argc * 10 + std::atoi(argv[1]);
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachEcho", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(EchoMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
