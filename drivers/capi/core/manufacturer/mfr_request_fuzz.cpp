// Any class and class data of a MANUFACTURER_REQ, put by a registered
// application to a present North American controller without a D-channel
// stack. The self test, which works the chips, is left out. Every put
// leaves nothing behind once the application is released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adapter_record.h"
#include "capi_layer_test_support.h"
#include "chip_selftest.h"

namespace {

CalContext context{};
AdapterRecord adapter{};

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartCapiLayer(context);
  adapter.ControllerNumber = 1;
  adapter.ControllerPresent = 1;
  adapter.DProtocol = 10;
  capiLayerSeams.controllerRecord = [](ULONG controller) -> AdapterRecord* {
    return controller == 1 ? &adapter : nullptr;
  };
  return 0;
}

// The input: the class word, then the class data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kFixed = 18;
  if (size < 2 || size > 0xFFFF - kFixed) return -1;
  const USHORT mfrClass = static_cast<USHORT>(data[0] | data[1] << 8);
  if (mfrClass == MFR_CLASS_SELF_TEST) return -1;
  USHORT applId = 0;
  Require(CAL_Register(&context, nullptr, 3072, 2, 7, 2048, &applId) == CAPI_NOERROR, "CAL_Register failed");
  std::vector<UCHAR> message(kFixed - 2 + size);
  CapiByteWriter writer(message);
  writer.Word(CAPI_MSG_LENGTH, static_cast<USHORT>(message.size()));
  writer.Word(CAPI_MSG_APPL_ID, applId);
  writer.Word(CAPI_MSG_COMMAND, CAPI_MANUFACTURER_REQ);
  writer.Dword(8, 1);
  const UCHAR id[] = {'R', 'a', 'x', '_'};
  writer.Bytes(12, id);
  std::copy(data, data + size, message.begin() + 16);
  CAL_PutMessage(&context, message.data(), static_cast<USHORT>(message.size()), nullptr, TRUE);
  const UCHAR* answer = nullptr;
  while (CAL_GetMessage(&context, applId, &answer) == CAPI_NOERROR) {
    const USHORT length = CapiByteReader(std::span(answer, CAPI_MSG_HEADER_SIZE)).Word(CAPI_MSG_LENGTH);
    Require(length >= CAPI_MSG_HEADER_SIZE, "a queued message shorter than its header");
  }
  Require(CAL_Release(&context, applId) == CAPI_NOERROR, "CAL_Release failed");
  Require(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG) == 0, "the put left pool bytes behind");
  return 0;
}
