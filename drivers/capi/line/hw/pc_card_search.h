// The PC Card editions are found through the system's PC Card driver: each
// of its controller devices is asked for the card information tuples of
// each socket, and the first card whose product name begins with a name of
// the product table is taken.
#pragma once

#include <array>

#include "adapter_record.h"
#include "nt/io.h"
#include "ntdef.h"

inline constexpr ULONG kProductNameSlots = 20;
inline constexpr ULONG kProductNameSlotBytes = 40;
// The slots and the zero byte that ends the search.
inline constexpr ULONG kProductNameTableBytes = kProductNameSlots * kProductNameSlotBytes + 1;

// Names a card's product string must begin with; "*" is an empty slot. The
// bytes behind each name's NUL hold a marker such as
// "$OemPcmciaDeviceStringNT---------13$$$" by which an outside branding
// step finds the slot.
extern const std::array<char, kProductNameTableBytes> PcCardProductNames;

inline constexpr ULONG kPcmciaControllers = 4;
inline constexpr USHORT kPcmciaSocketsPerController = 8;
inline constexpr ULONG kTupleBufferBytes = 4096;
// Only this much of a socket's tuple chain is examined.
inline constexpr LONG kTupleChainBudget = 400;
inline constexpr UCHAR CISTPL_VERS_1 = 0x15;
// How long the PC Card driver may take over one socket before the request
// is cancelled (100-ns units).
inline constexpr LONGLONG kTupleRequestTimeout = 10'000'000;

// Opens \Device\<name> with all access. 1 when opened; the caller drops the
// file object.
ULONG OpenPcmciaDevice(const char* name, PDEVICE_OBJECT* device, PFILE_OBJECT* file);

// 1 when the first `length` bytes of `tuples` hold a chain that fits the
// budget and a version tuple whose product string matches the table. On a
// match the additional information goes into the controller's CardIdText
// when it has the form "XX/..." and fits; a controller given is cleared
// first.
ULONG PcCardMatchTuples(AdapterRecord* controller, const UCHAR* tuples, ULONG length);

// Searches sockets 0-7 of \Device\Pcmcia0 .. \Device\Pcmcia3 in order; 1 when
// a matching card was found.
ULONG PcCardFind(AdapterRecord* controller);
