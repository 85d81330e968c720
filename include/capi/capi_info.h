// CAPI 2.0 info and reason values: what a put answers, what a confirmation
// carries and why a connection ended.
#pragma once

#include <cstdint>

// The high byte gives the group of a value: 0x10 registration, 0x11 message exchange, 0x20 and
// 0x30 errors of a request, 0x33 and 0x34 reasons for a disconnect. All are 16 bits wide, like the
// Info word of DATA_B3_CONF.
inline constexpr std::uint16_t CAPI_NOERROR = 0x0000;

// Registration.
inline constexpr std::uint16_t CAPI_REGISTER_TOO_MANY_APPLICATIONS = 0x1001;
inline constexpr std::uint16_t CAPI_REGISTER_LOGICAL_BLOCK_SIZE = 0x1002;  // maxBDataLen out of range
inline constexpr std::uint16_t CAPI_REGISTER_BUFFER_EXCEEDS_64K = 0x1003;
inline constexpr std::uint16_t CAPI_REGISTER_MESSAGE_BUFFER_SIZE = 0x1004;
inline constexpr std::uint16_t CAPI_REGISTER_LOGICAL_CONNECTIONS = 0x1005;
// The value 0x1006 has no name here, so the numbers do not run on without a gap. From this one to
// 0x100B each has a message-exchange twin 0x100 higher, as 0x1007 and 0x1107 for busy.
inline constexpr std::uint16_t CAPI_REGISTER_BUSY = 0x1007;
inline constexpr std::uint16_t CAPI_REGISTER_OS_RESOURCE = 0x1008;
inline constexpr std::uint16_t CAPI_REGISTER_NOT_INSTALLED = 0x1009;
inline constexpr std::uint16_t CAPI_REGISTER_NO_EXTERNAL = 0x100A;
inline constexpr std::uint16_t CAPI_REGISTER_ONLY_EXTERNAL = 0x100B;

// Message exchange.
inline constexpr std::uint16_t CAPI_ILLEGAL_APPLICATION = 0x1101;
inline constexpr std::uint16_t CAPI_ILLEGAL_COMMAND = 0x1102;
inline constexpr std::uint16_t CAPI_QUEUE_FULL = 0x1103;
// The answer to a get when no message is waiting, so a polling client meets it in normal running.
inline constexpr std::uint16_t CAPI_QUEUE_EMPTY = 0x1104;
// Tells the application that messages have already been lost, whereas CAPI_QUEUE_FULL refuses the
// one being put.
inline constexpr std::uint16_t CAPI_QUEUE_OVERFLOW = 0x1105;
inline constexpr std::uint16_t CAPI_UNKNOWN_NOTIFICATION = 0x1106;
inline constexpr std::uint16_t CAPI_MESSAGE_BUSY = 0x1107;
inline constexpr std::uint16_t CAPI_MESSAGE_OS_RESOURCE = 0x1108;
inline constexpr std::uint16_t CAPI_MESSAGE_NOT_INSTALLED = 0x1109;
inline constexpr std::uint16_t CAPI_MESSAGE_NO_EXTERNAL = 0x110A;
inline constexpr std::uint16_t CAPI_MESSAGE_ONLY_EXTERNAL = 0x110B;

// Resource and coding errors of a request.
inline constexpr std::uint16_t CAPI_WRONG_STATE = 0x2001;
inline constexpr std::uint16_t CAPI_ILLEGAL_IDENTIFIER = 0x2002;  // controller, PLCI or NCCI
inline constexpr std::uint16_t CAPI_OUT_OF_PLCI = 0x2003;
inline constexpr std::uint16_t CAPI_OUT_OF_NCCI = 0x2004;
inline constexpr std::uint16_t CAPI_OUT_OF_LISTEN = 0x2005;
inline constexpr std::uint16_t CAPI_OUT_OF_FAX = 0x2006;
inline constexpr std::uint16_t CAPI_ILLEGAL_PARAMETER_CODING = 0x2007;

// Requested services.
inline constexpr std::uint16_t CAPI_B1_NOT_SUPPORTED = 0x3001;
inline constexpr std::uint16_t CAPI_B2_NOT_SUPPORTED = 0x3002;
inline constexpr std::uint16_t CAPI_B3_NOT_SUPPORTED = 0x3003;
// The protocol itself is supported but its parameters are not. Each layer's value lies three above
// its not-supported one: 0x3001 and 0x3004 for B1.
inline constexpr std::uint16_t CAPI_B1_PARAMETER = 0x3004;
inline constexpr std::uint16_t CAPI_B2_PARAMETER = 0x3005;
inline constexpr std::uint16_t CAPI_B3_PARAMETER = 0x3006;
inline constexpr std::uint16_t CAPI_B_COMBINATION_NOT_SUPPORTED = 0x3007;
inline constexpr std::uint16_t CAPI_NCPI_NOT_SUPPORTED = 0x3008;
inline constexpr std::uint16_t CAPI_CIP_UNKNOWN = 0x3009;
inline constexpr std::uint16_t CAPI_FLAGS_NOT_SUPPORTED = 0x300A;
inline constexpr std::uint16_t CAPI_FACILITY_NOT_SUPPORTED = 0x300B;
inline constexpr std::uint16_t CAPI_DATA_LENGTH_NOT_SUPPORTED = 0x300C;
inline constexpr std::uint16_t CAPI_RESET_NOT_SUPPORTED = 0x300D;

// Reasons of DISCONNECT_IND besides the network's cause (0x34xx).
inline constexpr std::uint16_t CAPI_REASON_L1_DEACTIVATED = 0x3301;
inline constexpr std::uint16_t CAPI_REASON_L2_RELEASED = 0x3302;
inline constexpr std::uint16_t CAPI_REASON_L3_FAILURE = 0x3303;
inline constexpr std::uint16_t CAPI_REASON_CALL_TAKEN = 0x3304;
// A base to combine with the network's cause in the low byte: cause 0x90 gives 0x3490. A test for
// this group therefore has to compare the high byte alone.
inline constexpr std::uint16_t CAPI_REASON_CAUSE_BASE = 0x3400;
