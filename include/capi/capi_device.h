// The contract of a CAPI device "\Device\CAPI20<n>" between the driver and
// its clients: the device-control codes, the registration record, the
// kernel clients' message record and the buffers of READ and WRITE.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capi/capi_message.h"

inline constexpr std::uint32_t FILE_DEVICE_CAPI = 0x8001;

// Buffered, any access: the device type above, four times the function below.
constexpr std::uint32_t CapiControlCode(std::uint32_t function) { return FILE_DEVICE_CAPI << 16 | function << 2; }

inline constexpr std::uint32_t IOCTL_CAPI_REGISTER = CapiControlCode(0x801);
inline constexpr std::uint32_t IOCTL_CAPI_RELEASE = CapiControlCode(0x802);
inline constexpr std::uint32_t IOCTL_CAPI_PUT_MESSAGE_INTERNAL = CapiControlCode(0x803);
inline constexpr std::uint32_t IOCTL_CAPI_GET_MESSAGE_INTERNAL = CapiControlCode(0x804);
inline constexpr std::uint32_t IOCTL_CAPI_GET_MANUFACTURER = CapiControlCode(0x805);
inline constexpr std::uint32_t IOCTL_CAPI_GET_VERSION = CapiControlCode(0x806);
inline constexpr std::uint32_t IOCTL_CAPI_GET_SERIAL_NUMBER = CapiControlCode(0x807);
inline constexpr std::uint32_t IOCTL_CAPI_GET_PROFILE = CapiControlCode(0x808);

// Input of IOCTL_CAPI_REGISTER, 8 bytes.
struct CapiRegisterParams {
  std::uint16_t MessageBufferSize;
  std::uint16_t maxLogicalConnection;
  std::uint16_t maxBDataBlocks;
  std::uint16_t maxBDataLen;
};
static_assert(sizeof(CapiRegisterParams) == 8);

// A kernel client's message record, reached through the internal request's
// Type3InputBuffer. Both fields carry addresses inside the machine, so they
// are pointer-sized; the CAPI message they point at keeps its byte layout.
// A put: the client fills both (for DATA_B3_REQ the message's own Data field
// is set too). A get: the driver fills both, data only for DATA_B3_IND.
struct CapiKernelMessage {
  void* message;
  void* data;
};

// Output sizes of the information requests.
inline constexpr std::size_t CAPI_MANUFACTURER_LENGTH = 64;
inline constexpr std::size_t CAPI_VERSION_LENGTH = 8;
inline constexpr std::size_t CAPI_SERIAL_NUMBER_LENGTH = 8;
inline constexpr std::size_t CAPI_PROFILE_LENGTH = 64;

// Output of IOCTL_CAPI_GET_VERSION.
struct CapiVersion {
  std::uint16_t capiMajor;
  std::uint16_t capiMinor;
  std::uint16_t manufacturerMajor;
  std::uint16_t manufacturerMinor;
};
static_assert(sizeof(CapiVersion) == CAPI_VERSION_LENGTH);

// Offsets in the 64-byte profile of IOCTL_CAPI_GET_PROFILE.
inline constexpr std::size_t CAPI_PROFILE_CONTROLLERS = 0;         // u16
inline constexpr std::size_t CAPI_PROFILE_B_CHANNELS = 2;          // u16
inline constexpr std::size_t CAPI_PROFILE_GLOBAL_OPTIONS = 4;      // u32
inline constexpr std::size_t CAPI_PROFILE_B1_PROTOCOLS = 8;        // u32
inline constexpr std::size_t CAPI_PROFILE_B2_PROTOCOLS = 12;       // u32
inline constexpr std::size_t CAPI_PROFILE_B3_PROTOCOLS = 16;       // u32
inline constexpr std::size_t CAPI_PROFILE_MANUFACTURER = 44;       // 20 bytes of the maker's own

// The buffer of a WRITE: one CAPI message; for DATA_B3_REQ its data follow
// the 22-byte message. The buffer of a READ after completion holds one
// message; for DATA_B3_IND the data follow at offset 22 and the message's
// Data field holds the reader's own address of them.
struct CapiWritePacket {
  std::uint8_t message[CAPI_DATA_B3_MESSAGE_SIZE];
  std::uint8_t data[CAPI_MAX_B3_DATA];
};
struct CapiReadPacket {
  std::uint8_t message[CAPI_DATA_B3_MESSAGE_SIZE];
  std::uint8_t data[CAPI_MAX_B3_DATA];
};
static_assert(sizeof(CapiReadPacket) == 2070);

// The read buffer of the kernel clients, which keep a margin.
inline constexpr std::size_t CAPI_KERNEL_READ_LENGTH = 2100;
