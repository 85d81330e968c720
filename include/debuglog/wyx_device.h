// The debug device "\Device\WYX" ("\\.\WYX" from user mode): its request
// codes and the records of the monitor requests. Fields that carry a
// component handle or an address in the monitor's process are pointer-sized.
#pragma once

#include "ntdef.h"

// Defines what a monitor program and the driver exchange through DeviceIoControl: the device's
// names, the request codes and the byte-packed records. A component is named in the requests by a
// pointer-sized value, which ClientDriverEntry also carries, so an entry of the client list
// supplies what the later requests need. Because of that width, both sides must be built with the
// same pointer size.
inline constexpr char16_t kWyxDeviceName[] = u"\\Device\\WYX";
inline constexpr char16_t kWyxLinkName[] = u"\\DosDevices\\WYX";
inline constexpr ULONG FILE_DEVICE_WYX = 0x8888;
inline constexpr ULONG kWyxMonitorProtocolVersion = 3;

// The device type fills the upper 16 bits and the function starts at bit 2. Method and access bits
// stay 0, which means buffered transfer and any access. For 0x811: 0x88880000 | 0x2044 =
// 0x88882044. A function above 0xFFF would spill into the access bits.
constexpr ULONG WyxControlCode(ULONG function) { return FILE_DEVICE_WYX << 16 | function << 2; }

enum : ULONG {
  IOCTL_WYX_ATTACH_MONITOR_BUFFER = WyxControlCode(0x811),
  IOCTL_WYX_GET_LIST_OF_ALL_CLIENT_DRIVERS = WyxControlCode(0x812),
  IOCTL_WYX_GET_MONITORING_CATEGORY_ARRAY = WyxControlCode(0x813),
  IOCTL_WYX_GET_ACTION_FUNCTION_TABLE = WyxControlCode(0x814),
  IOCTL_WYX_SET_MONITORING_CATEGORY = WyxControlCode(0x815),
  IOCTL_WYX_SET_MONITORING_MASK = WyxControlCode(0x816),
  IOCTL_WYX_CALL_ACTION_FUNCTION = WyxControlCode(0x817),
  IOCTL_WYX_DETACH_MONITOR_BUFFER = WyxControlCode(0x818),
  IOCTL_WYX_SWAP_MONITOR_BUFFER = WyxControlCode(0x819),
  IOCTL_WYX_SET_A_GLOBAL_LEVEL = WyxControlCode(0x81A),
  IOCTL_WYX_SET_A_GLOBAL_DEBUG_OUTPUT = WyxControlCode(0x81B),
  IOCTL_WYX_SET_A_CLIENT_DEBUG_OUTPUT = WyxControlCode(0x81C),
  IOCTL_WYX_SET_A_GLOBAL_CLIENT_LEVEL = WyxControlCode(0x81D),
  IOCTL_WYX_SET_CATEGORY_LEVEL = WyxControlCode(0x81E),
  IOCTL_WYX_CHECK_MONITOR_VERSION = WyxControlCode(0x81F),
  IOCTL_WYX_GET_LOG_VERSION_RECORD = WyxControlCode(0xB11),
  IOCTL_WYX_GET_LOG_FUNCTION_TABLE = WyxControlCode(0xB12),
};
static_assert(IOCTL_WYX_ATTACH_MONITOR_BUFFER == 0x88882044 && IOCTL_WYX_CHECK_MONITOR_VERSION == 0x8888207C);
static_assert(IOCTL_WYX_GET_LOG_VERSION_RECORD == 0x88882C44 && IOCTL_WYX_GET_LOG_FUNCTION_TABLE == 0x88882C48);

#pragma pack(push, 1)
struct MonitorAttachRecord {
  ULONG_PTR bufferAddress;
  ULONG bufferSize;
  ULONG eventHandle;
};

// The name arrays hold the limits of 5 and 64 characters plus a terminator. They take 71 bytes, so
// packing leaves the component unaligned at offset 71.
struct ClientDriverEntry {
  char shortName[6];
  char longName[65];
  ULONG_PTR component;
};

struct MonitoringCategoryEntry {
  ULONG bit;
  ULONG switchedOn;
  ULONG level;
  char shortName[6];
  char longName[61];
};
static_assert(sizeof(MonitoringCategoryEntry) == 79);

struct ActionFunctionEntry {
  ULONG actionId;
  char shortName[6];
  char longName[61];
};
static_assert(sizeof(ActionFunctionEntry) == 71);

// Inputs of the monitor requests that name a component.
struct ComponentRequest {
  ULONG_PTR component;
};
// Packed, this is 13 bytes with 8-byte pointers; natural alignment would pad it to 16 and change
// the size the two sides exchange.
struct CategorySwitchRequest {
  ULONG_PTR component;
  ULONG bit;
  UCHAR on;
};
struct ComponentValueRequest {
  ULONG_PTR component;
  ULONG value;  // a mask, a level or a debug-output flag
};
struct ActionCallRequest {
  ULONG_PTR component;
  ULONG actionId;
  ULONG arguments[3];
};
struct CategoryLevelRequest {
  ULONG_PTR component;
  ULONG bit;
  ULONG level;
};
#pragma pack(pop)
