// The numbers the LAPD links answer to: the primitives of layer class 2, the
// events of the data-link, TEI and management-error machines, the DL
// primitives to the users, and the link timers.
#pragma once

#include "dl_primitives.h"
#include "entity_message.h"
#include "ntdef.h"

// Primitives of L2Entity; those layer 3 sends are with the DL requests.
inline constexpr USHORT L2_LINK_SETUP = 0;        // parameter: link index; data: L2LinkSetup*
inline constexpr USHORT L2_BIND_PACKET = 5;       // parameter: SAPI << 8 | TEI << 1 | fixed; data: connection
inline constexpr USHORT L2_UNBIND_PACKET = 6;
inline constexpr USHORT L2_RECEIVER_BUSY = 8;     // parameter: 1 busy, else not busy
inline constexpr USHORT L2_L1_INDICATION = 0x1000;  // data: 0x100 activated, 0x101 deactivated
inline constexpr USHORT L2_FRAME = 0x1009;          // data: DFrameRx*
inline constexpr USHORT L2_LINK_EVENT = 0x2000;     // parameter: link event
inline constexpr USHORT L2_TEI_EVENT = 0x2001;      // parameter: TEI event
inline constexpr USHORT L2_MDL_ERROR = 0x2002;      // parameter: management-error code

// Entity 16, the X.25 connection on the packet link.
inline constexpr USHORT ENTITY_DX25 = ENTITY_D_PACKET_LINK;
inline constexpr USHORT DX25_LINK_UP = 5;
inline constexpr USHORT DX25_LINK_DOWN = 8;
inline constexpr USHORT DX25_DATA = 15;

// Events of the data-link machine.
inline constexpr USHORT EV_ESTABLISH_REQ = 0x0100;
inline constexpr USHORT EV_RELEASE_REQ = 0x0200;
inline constexpr USHORT EV_DATA_REQ = 0x0300;
inline constexpr USHORT EV_UNIT_DATA_REQ = 0x0400;
inline constexpr USHORT EV_TEI_ASSIGNED = 0x0500;
inline constexpr USHORT EV_TEI_REMOVED = 0x0700;
inline constexpr USHORT EV_L1_DEACTIVATED = 0x0900;
inline constexpr USHORT EV_SEND_I_FRAMES = 0x0A00;
inline constexpr USHORT EV_ACK_CHECK = 0x0B00;
inline constexpr USHORT EV_SABME = 0x0C00;
inline constexpr USHORT EV_DISC = 0x0D00;
inline constexpr USHORT EV_UA_F0 = 0x0E10;
inline constexpr USHORT EV_UA_F1 = 0x0F20;
inline constexpr USHORT EV_DM_F0 = 0x1010;
inline constexpr USHORT EV_DM_F1 = 0x1120;
inline constexpr USHORT EV_T200_LAST = 0x1201;  // RC = N200
inline constexpr USHORT EV_T200 = 0x1202;       // RC < N200
inline constexpr USHORT EV_T203 = 0x1400;
inline constexpr USHORT EV_OWN_BUSY = 0x1500;
inline constexpr USHORT EV_OWN_NOT_BUSY = 0x1600;
inline constexpr USHORT EV_WRONG_LENGTH = 0x1800;
inline constexpr USHORT EV_I_TOO_LONG = 0x1900;
inline constexpr USHORT EV_UNDEFINED = 0x1A00;
inline constexpr USHORT EV_FRMR = 0x1B00;
inline constexpr USHORT EV_RR = 0x1C00;
inline constexpr USHORT EV_RNR = 0x1D00;
inline constexpr USHORT EV_REJ = 0x1E00;
inline constexpr USHORT EV_I_FRAME = 0x1F00;
// Flags of the supervisory and I-frame events.
inline constexpr USHORT EV_COMMAND = 0x40;
inline constexpr USHORT EV_RESPONSE = 0x80;
inline constexpr USHORT EV_PF0 = 0x10;
inline constexpr USHORT EV_PF1 = 0x20;
inline constexpr USHORT EV_NR_VALID = 1;
inline constexpr USHORT EV_NR_ERROR = 2;

// Events of the TEI machine.
inline constexpr USHORT TEI_EV_NEEDED = 0x0600;
inline constexpr USHORT TEI_EV_FIXED = 0x0027;
inline constexpr USHORT TEI_EV_T202 = 0x1300;
inline constexpr USHORT TEI_EV_FAILED = 0x0021;
inline constexpr USHORT TEI_EV_ASSIGNED = 0x0022;
inline constexpr USHORT TEI_EV_CHECK = 0x0023;
inline constexpr USHORT TEI_EV_REMOVE = 0x0024;
inline constexpr USHORT TEI_EV_VERIFY = 0x0025;
inline constexpr USHORT TEI_EV_VERIFY_FAILED = 0x0026;
inline constexpr USHORT TEI_EV_UNRAISED_13 = 0x0013;
inline constexpr USHORT TEI_EV_UNRAISED_1E = 0x001E;
inline constexpr USHORT TEI_NO_FOLLOW_UP = 255;

// Management errors A to O.
inline constexpr USHORT MDL_ERROR_A = 0x2000;
inline constexpr USHORT MDL_ERROR_B = 0x2100;
inline constexpr USHORT MDL_ERROR_C = 0x2200;
inline constexpr USHORT MDL_ERROR_D = 0x2300;
inline constexpr USHORT MDL_ERROR_E = 0x2400;
inline constexpr USHORT MDL_ERROR_F = 0x2500;
inline constexpr USHORT MDL_ERROR_G = 0x2600;
inline constexpr USHORT MDL_ERROR_H = 0x2700;
inline constexpr USHORT MDL_ERROR_I = 0x2800;
inline constexpr USHORT MDL_ERROR_J = 0x2900;
inline constexpr USHORT MDL_ERROR_K = 0x2A00;
inline constexpr USHORT MDL_ERROR_L = 0x2B00;
inline constexpr USHORT MDL_ERROR_M = 0x2C00;
inline constexpr USHORT MDL_ERROR_N = 0x2D00;
inline constexpr USHORT MDL_ERROR_O = 0x2E00;

// Link timers: number and duration.
inline constexpr UCHAR LAPD_T200 = 1;
inline constexpr UCHAR LAPD_T202 = 2;
inline constexpr UCHAR LAPD_T203 = 3;
inline constexpr UCHAR LAPD_RELEASE_DELAY = 4;
inline constexpr ULONG LAPD_T200_MS = 1000;
inline constexpr ULONG LAPD_T202_MS = 2000;
inline constexpr ULONG LAPD_T203_MS = 10000;
inline constexpr ULONG LAPD_RELEASE_DELAY_MS = 15000;

inline constexpr USHORT LAPD_N200 = 3;
inline constexpr USHORT LAPD_MODULUS = 128;
inline constexpr USHORT LAPD_TEI_RETRIES = 3;

// Addresses.
inline constexpr USHORT SAPI_SIGNALLING = 0;
inline constexpr USHORT SAPI_PACKET = 16;
inline constexpr USHORT SAPI_MANAGEMENT = 63;
inline constexpr USHORT TEI_GROUP = 127;
