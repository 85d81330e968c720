// The hardware abstraction layer: port and register access, bus
// configuration data, address translation, I/O-space mapping and interrupt
// vectors. Every access reaches the simulated device that decodes its
// address (ntctl/bus.h), one device call per access, in program order.
#pragma once

#include "nt/cm_resource.h"
#include "ntdef.h"
#include "ntstatus.h"

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;

// Port I/O. The port is a 16-bit number passed as a pointer. An unclaimed
// port reads 0xFF and ignores writes. The buffer forms are repeated string
// I/O on one port: each byte is one access, so a device FIFO advances once
// per byte. No code of the system reads or writes ports wider than a byte;
// the wider forms stop the machine.
UCHAR READ_PORT_UCHAR(PUCHAR Port);
USHORT READ_PORT_USHORT(PUSHORT Port);
ULONG READ_PORT_ULONG(PULONG Port);
void WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value);
void WRITE_PORT_USHORT(PUSHORT Port, USHORT Value);
void WRITE_PORT_ULONG(PULONG Port, ULONG Value);
void READ_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count);
void READ_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count);
void READ_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count);
void WRITE_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count);
void WRITE_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count);
void WRITE_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count);

// Memory-space registers. Inside a window of MmMapIoSpace the access goes
// to the device that claims the physical address (all ones when none
// does); anywhere else it is a plain volatile access, as on the platform.
UCHAR READ_REGISTER_UCHAR(PUCHAR Register);
USHORT READ_REGISTER_USHORT(PUSHORT Register);
ULONG READ_REGISTER_ULONG(PULONG Register);
void WRITE_REGISTER_UCHAR(PUCHAR Register, UCHAR Value);
void WRITE_REGISTER_USHORT(PUSHORT Register, USHORT Value);
void WRITE_REGISTER_ULONG(PULONG Register, ULONG Value);

enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmFrameBufferCached = 2, MmHardwareCoherentCached = 3 };

// The window lies in reserved, inaccessible memory below 4 GiB: a direct
// dereference faults, so every access has to be a READ/WRITE_REGISTER call
// and reaches the bus. NULL when the window space is used up.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
// Stops on an address and length that no MmMapIoSpace returned.
void MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

// Identity translation on the buses the machine has: ISA bus 0 and the PCI
// buses (ntctl::Bus::SetPciBusCount). FALSE for any other bus.
BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber, PHYSICAL_ADDRESS BusAddress,
                               PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress);

// IRQ n (0..15, ISA or the line a PCI device is routed to) is vector
// 0x30 + n at DIRQL 27 - n, on processor 1. An IRQ above 15 or a bus that
// does not exist gives vector 0 (which no interrupt can connect to).
ULONG HalGetInterruptVector(INTERFACE_TYPE InterfaceType, ULONG BusNumber, ULONG BusInterruptLevel,
                            ULONG BusInterruptVector, PKIRQL Irql, KAFFINITY* Affinity);

enum BUS_DATA_TYPE : LONG {
  ConfigurationSpaceUndefined = -1,
  Cmos = 0,
  EisaConfiguration = 1,
  Pos = 2,
  CbusConfiguration = 3,
  PCIConfiguration = 4,
  VMEConfiguration = 5,
  NuBusConfiguration = 6,
  PCMCIAConfiguration = 7,
  MPIConfiguration = 8,
  MPSAConfiguration = 9,
  PNPISAConfiguration = 10,
  MaximumBusDataType
};

struct PCI_SLOT_NUMBER {
  union {
    struct {
      ULONG DeviceNumber : 5;
      ULONG FunctionNumber : 3;
      ULONG Reserved : 24;
    } bits;
    ULONG AsULONG;
  } u;
};

#define PCI_INVALID_VENDORID 0xFFFF
#define PCI_TYPE0_ADDRESSES 6
#define PCI_ADDRESS_IO_SPACE 0x00000001
#define PCI_ADDRESS_MEMORY_ADDRESS_MASK 0xFFFFFFF0
#define PCI_ADDRESS_IO_ADDRESS_MASK 0xFFFFFFFC

// The configuration space header as it lies in the 256 bytes.
struct PCI_COMMON_CONFIG {
  USHORT VendorID;
  USHORT DeviceID;
  USHORT Command;
  USHORT Status;
  UCHAR RevisionID;
  UCHAR ProgIf;
  UCHAR SubClass;
  UCHAR BaseClass;
  UCHAR CacheLineSize;
  UCHAR LatencyTimer;
  UCHAR HeaderType;
  UCHAR BIST;
  union {
    struct {
      ULONG BaseAddresses[PCI_TYPE0_ADDRESSES];
      ULONG CIS;
      USHORT SubVendorID;
      USHORT SubSystemID;
      ULONG ROMBaseAddress;
      ULONG Reserved2[2];
      UCHAR InterruptLine;
      UCHAR InterruptPin;
      UCHAR MinimumGrant;
      UCHAR MaximumLatency;
    } type0;
  } u;
  UCHAR DeviceSpecific[192];
};
using PPCI_COMMON_CONFIG = PCI_COMMON_CONFIG*;

static_assert(sizeof(PCI_COMMON_CONFIG) == 256, "the configuration space is 256 bytes");
static_assert(FIELD_OFFSET(PCI_COMMON_CONFIG, u.type0.BaseAddresses) == 0x10, "BAR0 lies at 0x10");
static_assert(FIELD_OFFSET(PCI_COMMON_CONFIG, u.type0.InterruptLine) == 0x3C, "the interrupt line lies at 0x3C");

// PCI configuration space of (bus, slot), from offset 0. Answers 0 when the
// bus does not exist, 2 with PCI_INVALID_VENDORID in the buffer when no
// device sits at the slot's device and function, and otherwise the bytes
// copied (at most 256). Only PCIConfiguration is kept by this machine.
ULONG HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer, ULONG Length);
// No code of the system writes configuration space; it stops the machine.
ULONG HalSetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer, ULONG Length);

// Assigns a PCI slot's resources to the driver (and device, when given): the
// base address registers it decodes and its interrupt line, recorded as the
// owner's claim (nt/io_resource.h). The system's arbiter may move BAR0
// (ntctl::Bus::SetSlotBar0Assignment). The list comes from pool with the tag
// "Hal " and is the caller's to free with ExFreePool.
NTSTATUS HalAssignSlotResources(PUNICODE_STRING RegistryPath, PUNICODE_STRING DriverClassName,
                                DRIVER_OBJECT* DriverObject, DEVICE_OBJECT* DeviceObject, INTERFACE_TYPE BusType,
                                ULONG BusNumber, ULONG SlotNumber, PCM_RESOURCE_LIST* AllocatedResources);
