// Any bytes an application writes, put as the device layer puts a write:
// with the writer's ApplID and, for a DATA_B3_REQ, the data behind it.
// Every put leaves nothing behind once the application is released.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "capi_layer_test_support.h"

namespace {

volatile UCHAR readSink;

void ReadAll(const UCHAR* bytes, std::size_t length) {
  UCHAR sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<UCHAR>(sum + bytes[i]);
  readSink = sum;
}

CalContext context{};

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartCapiLayer(context);
  capiLayerSeams.controllerPresent = [](ULONG controller) -> BOOLEAN { return controller == 1; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFF) return -1;
  USHORT applId = 0;
  Require(CAL_Register(&context, nullptr, 3072, 2, 7, 2048, &applId) == CAPI_NOERROR, "CAL_Register failed");

  // Blocks of exactly their size, so that the sanitizer sees a read past them.
  const auto message = std::make_unique<UCHAR[]>(size);
  std::copy(data, data + size, message.get());
  if (size >= CAPI_MSG_APPL_ID + 2) CapiByteWriter(std::span(message.get(), size)).Word(CAPI_MSG_APPL_ID, applId);
  const auto blockData = std::make_unique<UCHAR[]>(CAPI_MAX_B3_DATA);
  CAL_PutMessage(&context, message.get(), static_cast<USHORT>(size), blockData.get(), TRUE);

  const UCHAR* answer = nullptr;
  while (CAL_GetMessage(&context, applId, &answer) == CAPI_NOERROR) {
    const USHORT length = CapiByteReader(std::span(answer, CAPI_MSG_HEADER_SIZE)).Word(CAPI_MSG_LENGTH);
    Require(length >= CAPI_MSG_HEADER_SIZE, "a queued message shorter than its header");
    ReadAll(answer, length);
  }
  Require(CAL_Release(&context, applId) == CAPI_NOERROR, "CAL_Release failed");
  Require(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG) == 0, "the put left pool bytes behind");
  return 0;
}
