// A program that is a CAPI application on a CAPI device through the native
// file API, and the CAPI messages it sends.
#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

#include "capi/capi_device.h"
#include "capi/capi_message.h"
#include "testsupport/client_program.h"

namespace testsupport {

class CapiClient : public ClientProgram {
 public:
  using ClientProgram::ClientProgram;

  // An asynchronous handle, as the CAPI library opens one.
  NTSTATUS Open(const char16_t* name, HANDLE* handle) { return ClientProgram::Open(name, false, handle); }

  NTSTATUS Register(HANDLE handle, CapiRegisterParams params) {
    UCHAR* output = nullptr;
    ULONG_PTR information = 0;
    return Control(handle, IOCTL_CAPI_REGISTER, &params, sizeof params, 0, &output, &information);
  }
};

// A message of the header's eight bytes and `params`.
inline std::vector<UCHAR> CapiMessage(USHORT applId, USHORT commandWord, USHORT number, std::vector<UCHAR> params) {
  const auto length = static_cast<USHORT>(8 + params.size());
  const UCHAR header[] = {static_cast<UCHAR>(length),      static_cast<UCHAR>(length >> 8),
                          static_cast<UCHAR>(applId),      static_cast<UCHAR>(applId >> 8),
                          static_cast<UCHAR>(commandWord), static_cast<UCHAR>(commandWord >> 8),
                          static_cast<UCHAR>(number),      static_cast<UCHAR>(number >> 8)};
  std::vector<UCHAR> bytes(length);
  std::copy(std::begin(header), std::end(header), bytes.begin());
  std::copy(params.begin(), params.end(), bytes.begin() + sizeof header);
  return bytes;
}

// LISTEN_REQ for controller 1: info mask, CIP mask, CIP mask 2, and empty
// calling party number and subaddress.
inline std::vector<UCHAR> ListenReq(USHORT number) {
  return CapiMessage(0, CAPI_LISTEN_REQ, number, {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0});
}

// The little-endian word at `offset`.
inline USHORT Word(const UCHAR* bytes, std::size_t offset) {
  return static_cast<USHORT>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace testsupport
