// Any bytes as the message a program hands to CAPI_PUT_MESSAGE, over the
// scripted CAPI devices. The program's buffer holds as many bytes as the
// message's Length claims (that is the program's duty, and nothing can
// check it); a non-zero Data field points at a real block of the program
// that is readable for any data length. Nothing may be read or written
// past what the program gave or past the library's own write buffer, and
// the answers are collected so that every run starts alike.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/lsan_interface.h>

#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi2032_test_fixture.h"

namespace {

constexpr std::size_t kDataBlockSize = 0x10000;

struct Program {
  Program() {
    testsupport::UseVirtualClock();
    program.emplace("capiapp");
    capi2032::DllMain(nullptr, 1, nullptr);
    if (capi2032::CAPI_REGISTER(2048, 2, 7, 2048, &applId) != CAPI_NOERROR) {
      std::fprintf(stderr, "CAPI_REGISTER failed\n");
      std::abort();
    }
    dataBlock = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kDataBlockSize));
    std::memset(dataBlock, 0x5A, kDataBlockSize);
  }

  // Two devices: CAPI201 with two controllers, CAPI202 with one.
  capitest::CapiDeviceDouble devices{{{1, 2}, {2, 1}}};
  std::optional<testsupport::ClientProgram> program;
  DWORD applId = 0;
  BYTE* dataBlock = nullptr;
};

// Set up once and kept for the process's life: libFuzzer ends the process
// by exit, and the machine is not torn down under it. The kernel keeps its
// objects where the leak checker does not look, so what the set-up leaves
// is not counted as leaked.
Program* running = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __lsan::ScopedDisabler keptForTheProcess;
  running = new Program;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A short input is followed by zeros.
  const std::size_t claimed = (size > 0 ? data[0] : 0u) | (size > 1 ? data[1] << 8 : 0u);
  const std::size_t bufferSize = std::max({size, claimed, std::size_t{2}});
  auto* message = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bufferSize));
  std::copy(data, data + size, message);
  CapiByteReader reader({message, bufferSize});
  if (bufferSize >= CAPI_DATA_B3_DATA + 4 && reader.Dword(CAPI_DATA_B3_DATA) != 0) {
    CapiByteWriter({message, bufferSize}).Dword(CAPI_DATA_B3_DATA, capi2032::LowAddress(running->dataBlock));
  }
  capi2032::CAPI_PUT_MESSAGE(running->applId, message);
  HeapFree(GetProcessHeap(), 0, message);

  LPVOID answer = nullptr;
  while (capi2032::CAPI_GET_MESSAGE(running->applId, &answer) == CAPI_NOERROR) {
  }
  running->devices.TakeWrites();
  return 0;
}
