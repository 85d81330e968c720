// The LISTEN_REQ an application sends first: controller 1, no
// indications asked for.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

namespace capiinfo {

inline constexpr std::size_t kListenReqSize = 26;
inline constexpr DWORD kListenController = 1;

std::array<std::uint8_t, kListenReqSize> ListenReq(DWORD applId, WORD messageNumber);

}  // namespace capiinfo
