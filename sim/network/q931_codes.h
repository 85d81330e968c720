// Code points of DSS1 call control: protocol discriminator, message types,
// information element identifiers, cause values and call states.
#pragma once

#include <cstdint>

namespace sim::network {

// The first octet of a message. Every row of the variant table uses it except 1TR6, which has a
// discriminator of its own.
constexpr std::uint8_t PD_Q931 = 0x08;

// Message types
constexpr std::uint16_t MT_ALERTING = 0x01;
// Plain types stay below 0x80, because DecodeQ931 rejects a type octet with bit 8 set. The
// constants are 16 bits wide to leave room for escaped types, which the decoder stores with 0x100
// added.
constexpr std::uint16_t MT_CALL_PROCEEDING = 0x02;
constexpr std::uint16_t MT_PROGRESS = 0x03;
constexpr std::uint16_t MT_SETUP = 0x05;
constexpr std::uint16_t MT_CONNECT = 0x07;
constexpr std::uint16_t MT_SETUP_ACKNOWLEDGE = 0x0D;
constexpr std::uint16_t MT_CONNECT_ACKNOWLEDGE = 0x0F;
constexpr std::uint16_t MT_USER_INFORMATION = 0x20;
constexpr std::uint16_t MT_SUSPEND_REJECT = 0x21;
constexpr std::uint16_t MT_RESUME_REJECT = 0x22;
constexpr std::uint16_t MT_SUSPEND = 0x25;
constexpr std::uint16_t MT_RESUME = 0x26;
constexpr std::uint16_t MT_SUSPEND_ACKNOWLEDGE = 0x2D;
constexpr std::uint16_t MT_RESUME_ACKNOWLEDGE = 0x2E;
constexpr std::uint16_t MT_DISCONNECT = 0x45;
// Travels on the global call reference, value 0, since it concerns channels or interfaces and not
// one call.
constexpr std::uint16_t MT_RESTART = 0x46;
constexpr std::uint16_t MT_RELEASE = 0x4D;
constexpr std::uint16_t MT_RESTART_ACKNOWLEDGE = 0x4E;
// Ends a call reference, and also serves as the direct refusal of a SETUP. It gets no answer
// itself, so two sides cannot keep answering each other.
constexpr std::uint16_t MT_RELEASE_COMPLETE = 0x5A;
constexpr std::uint16_t MT_SEGMENT = 0x60;
constexpr std::uint16_t MT_FACILITY = 0x62;
constexpr std::uint16_t MT_NOTIFY = 0x6E;
// Answered by STATUS with cause 30 and a call state, even where the reference belongs to no call.
constexpr std::uint16_t MT_STATUS_ENQUIRY = 0x75;
constexpr std::uint16_t MT_CONGESTION_CONTROL = 0x79;
constexpr std::uint16_t MT_INFORMATION = 0x7B;
constexpr std::uint16_t MT_STATUS = 0x7D;
// The 5ESS family's management information, an escaped type on the global call reference
constexpr std::uint16_t MT_MANAGEMENT_INFORMATION = 0x1F7;

// Information element identifiers (codeset 0)
constexpr std::uint8_t IE_SEGMENTED_MESSAGE = 0x00;
// Identifiers of elements with a length octet must keep bit 8 clear: the decoder uses that bit
// alone to tell them from single-octet elements.
constexpr std::uint8_t IE_BEARER_CAPABILITY = 0x04;
constexpr std::uint8_t IE_CAUSE = 0x08;
constexpr std::uint8_t IE_CALL_IDENTITY = 0x10;
constexpr std::uint8_t IE_CALL_STATE = 0x14;
// On basic access the contents are one octet, for example 0x89 for exclusively B1.
constexpr std::uint8_t IE_CHANNEL_IDENTIFICATION = 0x18;
constexpr std::uint8_t IE_FACILITY = 0x1C;
constexpr std::uint8_t IE_PROGRESS_INDICATOR = 0x1E;
constexpr std::uint8_t IE_NOTIFICATION_INDICATOR = 0x27;
constexpr std::uint8_t IE_DISPLAY = 0x28;
constexpr std::uint8_t IE_DATE_TIME = 0x29;
constexpr std::uint8_t IE_INFORMATION_REQUEST = 0x32;
constexpr std::uint8_t IE_SPID = 0x3A;
constexpr std::uint8_t IE_ENDPOINT_IDENTIFIER = 0x3B;
constexpr std::uint8_t IE_KEYPAD_FACILITY = 0x2C;
constexpr std::uint8_t IE_CONNECTED_NUMBER = 0x4C;
constexpr std::uint8_t IE_CALLING_PARTY_NUMBER = 0x6C;
constexpr std::uint8_t IE_CALLING_PARTY_SUBADDRESS = 0x6D;
constexpr std::uint8_t IE_CALLED_PARTY_NUMBER = 0x70;
constexpr std::uint8_t IE_CALLED_PARTY_SUBADDRESS = 0x71;
// Its low three bits are the restart class, so 0x87 asks for class 7 and 0x80 for class 0.
constexpr std::uint8_t IE_RESTART_INDICATOR = 0x79;
// The same number as IE5_CONNECTED_NUMBER below; only the codeset tells the two apart, so a lookup
// with Find must name codeset 5 to get the connected number.
constexpr std::uint8_t IE_LOW_LAYER_COMPATIBILITY = 0x7C;
constexpr std::uint8_t IE_HIGH_LAYER_COMPATIBILITY = 0x7D;
constexpr std::uint8_t IE_USER_USER = 0x7E;
// Codeset 5: the connected number as the national variants carry it
constexpr std::uint8_t IE5_CONNECTED_NUMBER = 0x7C;
// Codeset 6 of the 5ESS family: call appearance, endpoint identifier, management information
constexpr std::uint8_t IE6_CALL_APPEARANCE = 0x23;
// Added with codeset 6, this goes out as 9E 26 and then its length: the encoder puts a non-locking
// shift before it.
constexpr std::uint8_t IE6_ENDPOINT_IDENTIFIER = 0x26;
constexpr std::uint8_t IE6_MANAGEMENT_INFORMATION = 0x7A;
// Single-octet elements, kept whole as their identifier
constexpr std::uint8_t IE_SHIFT = 0x90;  // high nibble
constexpr std::uint8_t IE_MORE_DATA = 0xA0;
// Bit 8 is set, so no length or contents follow; Q931Message::AddSingle adds such an octet.
constexpr std::uint8_t IE_SENDING_COMPLETE = 0xA1;

// Cause values
constexpr std::uint8_t CAUSE_UNALLOCATED_NUMBER = 1;
// Cause values are kept without the extension bit, which EncodeCause adds: 16 becomes 0x90 on the
// wire.
constexpr std::uint8_t CAUSE_NORMAL_CLEARING = 16;
constexpr std::uint8_t CAUSE_USER_BUSY = 17;
constexpr std::uint8_t CAUSE_NO_USER_RESPONDING = 18;
constexpr std::uint8_t CAUSE_NO_ANSWER = 19;
constexpr std::uint8_t CAUSE_CALL_REJECTED = 21;
constexpr std::uint8_t CAUSE_NON_SELECTED_USER_CLEARING = 26;
constexpr std::uint8_t CAUSE_DESTINATION_OUT_OF_ORDER = 27;
constexpr std::uint8_t CAUSE_INVALID_NUMBER_FORMAT = 28;
constexpr std::uint8_t CAUSE_RESPONSE_TO_STATUS_ENQUIRY = 30;
constexpr std::uint8_t CAUSE_NORMAL_UNSPECIFIED = 31;
constexpr std::uint8_t CAUSE_NO_CIRCUIT_AVAILABLE = 34;
constexpr std::uint8_t CAUSE_TEMPORARY_FAILURE = 41;
constexpr std::uint8_t CAUSE_SWITCHING_EQUIPMENT_CONGESTION = 42;
constexpr std::uint8_t CAUSE_CHANNEL_NOT_AVAILABLE = 44;
// For a bearer capability that is well formed but asks for something not offered, such as packet
// mode; a malformed one gets 100 instead.
constexpr std::uint8_t CAUSE_BEARER_CAPABILITY_NOT_IMPLEMENTED = 65;
constexpr std::uint8_t CAUSE_INVALID_CALL_REFERENCE = 81;
constexpr std::uint8_t CAUSE_INCOMPATIBLE_DESTINATION = 88;
constexpr std::uint8_t CAUSE_INVALID_MESSAGE = 95;
// Also the answer to an unknown element the receiver must understand, such as identifier 0x0A,
// with that identifier as the diagnostic.
constexpr std::uint8_t CAUSE_MANDATORY_IE_MISSING = 96;
constexpr std::uint8_t CAUSE_MESSAGE_TYPE_NONEXISTENT = 97;
constexpr std::uint8_t CAUSE_IE_NONEXISTENT = 99;
constexpr std::uint8_t CAUSE_INVALID_IE_CONTENTS = 100;
constexpr std::uint8_t CAUSE_MESSAGE_NOT_COMPATIBLE_WITH_STATE = 101;
constexpr std::uint8_t CAUSE_RECOVERY_ON_TIMER_EXPIRY = 102;

// Cause locations
constexpr std::uint8_t LOCATION_USER = 0;
// Locations share their octet with the extension bit and the coding standard, so they must fit in
// the low four bits.
constexpr std::uint8_t LOCATION_LOCAL_PUBLIC_NETWORK = 2;
constexpr std::uint8_t LOCATION_REMOTE_PUBLIC_NETWORK = 4;

// Network call states, numbered as the call state element reports them
enum class CallState : std::uint8_t {
  // Also what STATUS reports for a reference that has no call.
  N0_Null = 0,
  N1_CallInitiated = 1,
  N2_OverlapSending = 2,
  N3_OutgoingCallProceeding = 3,
  N4_CallDelivered = 4,
  N6_CallPresent = 6,
  N7_CallReceived = 7,
  N8_ConnectRequest = 8,
  N9_IncomingCallProceeding = 9,
  N10_Active = 10,
  N11_DisconnectRequest = 11,
  N12_DisconnectIndication = 12,
  N19_ReleaseRequest = 19,
  // The largest state here, still within the six bits that EncodeCallState and DecodeCallState
  // keep. The gaps in the numbering must stay, as the values go on the wire.
  N25_OverlapReceiving = 25,
};

}  // namespace sim::network
