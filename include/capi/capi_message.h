// The CAPI 2.0 message as it travels between applications and the
// controller: an 8-byte header, then the parameters of its command, all
// little-endian. The layout is the byte format of the interface and keeps
// its width on every build, the 32-bit Data field of DATA_B3 included.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t CAPI_MSG_LENGTH = 0;      // u16, header included
inline constexpr std::size_t CAPI_MSG_APPL_ID = 2;     // u16
inline constexpr std::size_t CAPI_MSG_COMMAND = 4;     // u8; with the subcommand the command word
inline constexpr std::size_t CAPI_MSG_SUBCOMMAND = 5;  // u8
inline constexpr std::size_t CAPI_MSG_NUMBER = 6;      // u16
inline constexpr std::size_t CAPI_MSG_HEADER_SIZE = 8;

inline constexpr std::uint8_t CAPI_REQ = 0x80;
inline constexpr std::uint8_t CAPI_CONF = 0x81;
inline constexpr std::uint8_t CAPI_IND = 0x82;
inline constexpr std::uint8_t CAPI_RESP = 0x83;

inline constexpr std::uint8_t CAPI_ALERT = 0x01;
inline constexpr std::uint8_t CAPI_CONNECT = 0x02;
inline constexpr std::uint8_t CAPI_CONNECT_ACTIVE = 0x03;
inline constexpr std::uint8_t CAPI_DISCONNECT = 0x04;
inline constexpr std::uint8_t CAPI_LISTEN = 0x05;
inline constexpr std::uint8_t CAPI_INFO = 0x08;
inline constexpr std::uint8_t CAPI_SELECT_B_PROTOCOL = 0x41;
inline constexpr std::uint8_t CAPI_FACILITY = 0x80;
inline constexpr std::uint8_t CAPI_CONNECT_B3 = 0x82;
inline constexpr std::uint8_t CAPI_CONNECT_B3_ACTIVE = 0x83;
inline constexpr std::uint8_t CAPI_DISCONNECT_B3 = 0x84;
inline constexpr std::uint8_t CAPI_DATA_B3 = 0x86;
inline constexpr std::uint8_t CAPI_RESET_B3 = 0x87;
inline constexpr std::uint8_t CAPI_CONNECT_B3_T90_ACTIVE = 0x88;
inline constexpr std::uint8_t CAPI_MANUFACTURER = 0xFF;

// The command word: command in the low byte, subcommand in the high byte,
// as the little-endian u16 at offset 4 reads.
constexpr std::uint16_t CapiCommandWord(std::uint8_t command, std::uint8_t subcommand) {
  return static_cast<std::uint16_t>(command | subcommand << 8);
}

inline constexpr std::uint16_t CAPI_ALERT_REQ = CapiCommandWord(CAPI_ALERT, CAPI_REQ);
inline constexpr std::uint16_t CAPI_ALERT_CONF = CapiCommandWord(CAPI_ALERT, CAPI_CONF);
inline constexpr std::uint16_t CAPI_CONNECT_REQ = CapiCommandWord(CAPI_CONNECT, CAPI_REQ);
inline constexpr std::uint16_t CAPI_CONNECT_CONF = CapiCommandWord(CAPI_CONNECT, CAPI_CONF);
inline constexpr std::uint16_t CAPI_CONNECT_IND = CapiCommandWord(CAPI_CONNECT, CAPI_IND);
inline constexpr std::uint16_t CAPI_CONNECT_RESP = CapiCommandWord(CAPI_CONNECT, CAPI_RESP);
inline constexpr std::uint16_t CAPI_CONNECT_ACTIVE_IND = CapiCommandWord(CAPI_CONNECT_ACTIVE, CAPI_IND);
inline constexpr std::uint16_t CAPI_CONNECT_ACTIVE_RESP = CapiCommandWord(CAPI_CONNECT_ACTIVE, CAPI_RESP);
inline constexpr std::uint16_t CAPI_DISCONNECT_REQ = CapiCommandWord(CAPI_DISCONNECT, CAPI_REQ);
inline constexpr std::uint16_t CAPI_DISCONNECT_CONF = CapiCommandWord(CAPI_DISCONNECT, CAPI_CONF);
inline constexpr std::uint16_t CAPI_DISCONNECT_IND = CapiCommandWord(CAPI_DISCONNECT, CAPI_IND);
inline constexpr std::uint16_t CAPI_DISCONNECT_RESP = CapiCommandWord(CAPI_DISCONNECT, CAPI_RESP);
inline constexpr std::uint16_t CAPI_LISTEN_REQ = CapiCommandWord(CAPI_LISTEN, CAPI_REQ);
inline constexpr std::uint16_t CAPI_LISTEN_CONF = CapiCommandWord(CAPI_LISTEN, CAPI_CONF);
inline constexpr std::uint16_t CAPI_INFO_REQ = CapiCommandWord(CAPI_INFO, CAPI_REQ);
inline constexpr std::uint16_t CAPI_INFO_CONF = CapiCommandWord(CAPI_INFO, CAPI_CONF);
inline constexpr std::uint16_t CAPI_INFO_IND = CapiCommandWord(CAPI_INFO, CAPI_IND);
inline constexpr std::uint16_t CAPI_INFO_RESP = CapiCommandWord(CAPI_INFO, CAPI_RESP);
inline constexpr std::uint16_t CAPI_SELECT_B_PROTOCOL_REQ = CapiCommandWord(CAPI_SELECT_B_PROTOCOL, CAPI_REQ);
inline constexpr std::uint16_t CAPI_SELECT_B_PROTOCOL_CONF = CapiCommandWord(CAPI_SELECT_B_PROTOCOL, CAPI_CONF);
inline constexpr std::uint16_t CAPI_FACILITY_REQ = CapiCommandWord(CAPI_FACILITY, CAPI_REQ);
inline constexpr std::uint16_t CAPI_FACILITY_RESP = CapiCommandWord(CAPI_FACILITY, CAPI_RESP);
inline constexpr std::uint16_t CAPI_CONNECT_B3_REQ = CapiCommandWord(CAPI_CONNECT_B3, CAPI_REQ);
inline constexpr std::uint16_t CAPI_CONNECT_B3_CONF = CapiCommandWord(CAPI_CONNECT_B3, CAPI_CONF);
inline constexpr std::uint16_t CAPI_CONNECT_B3_IND = CapiCommandWord(CAPI_CONNECT_B3, CAPI_IND);
inline constexpr std::uint16_t CAPI_CONNECT_B3_RESP = CapiCommandWord(CAPI_CONNECT_B3, CAPI_RESP);
inline constexpr std::uint16_t CAPI_CONNECT_B3_ACTIVE_IND = CapiCommandWord(CAPI_CONNECT_B3_ACTIVE, CAPI_IND);
inline constexpr std::uint16_t CAPI_CONNECT_B3_ACTIVE_RESP = CapiCommandWord(CAPI_CONNECT_B3_ACTIVE, CAPI_RESP);
inline constexpr std::uint16_t CAPI_DISCONNECT_B3_REQ = CapiCommandWord(CAPI_DISCONNECT_B3, CAPI_REQ);
inline constexpr std::uint16_t CAPI_DISCONNECT_B3_CONF = CapiCommandWord(CAPI_DISCONNECT_B3, CAPI_CONF);
inline constexpr std::uint16_t CAPI_DISCONNECT_B3_IND = CapiCommandWord(CAPI_DISCONNECT_B3, CAPI_IND);
inline constexpr std::uint16_t CAPI_DISCONNECT_B3_RESP = CapiCommandWord(CAPI_DISCONNECT_B3, CAPI_RESP);
inline constexpr std::uint16_t CAPI_DATA_B3_REQ = CapiCommandWord(CAPI_DATA_B3, CAPI_REQ);
inline constexpr std::uint16_t CAPI_DATA_B3_CONF = CapiCommandWord(CAPI_DATA_B3, CAPI_CONF);
inline constexpr std::uint16_t CAPI_DATA_B3_IND = CapiCommandWord(CAPI_DATA_B3, CAPI_IND);
inline constexpr std::uint16_t CAPI_DATA_B3_RESP = CapiCommandWord(CAPI_DATA_B3, CAPI_RESP);
inline constexpr std::uint16_t CAPI_RESET_B3_REQ = CapiCommandWord(CAPI_RESET_B3, CAPI_REQ);
inline constexpr std::uint16_t CAPI_RESET_B3_CONF = CapiCommandWord(CAPI_RESET_B3, CAPI_CONF);
inline constexpr std::uint16_t CAPI_RESET_B3_IND = CapiCommandWord(CAPI_RESET_B3, CAPI_IND);
inline constexpr std::uint16_t CAPI_RESET_B3_RESP = CapiCommandWord(CAPI_RESET_B3, CAPI_RESP);
inline constexpr std::uint16_t CAPI_CONNECT_B3_T90_ACTIVE_IND = CapiCommandWord(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_IND);
inline constexpr std::uint16_t CAPI_CONNECT_B3_T90_ACTIVE_RESP = CapiCommandWord(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_RESP);
inline constexpr std::uint16_t CAPI_MANUFACTURER_REQ = CapiCommandWord(CAPI_MANUFACTURER, CAPI_REQ);
inline constexpr std::uint16_t CAPI_MANUFACTURER_CONF = CapiCommandWord(CAPI_MANUFACTURER, CAPI_CONF);
inline constexpr std::uint16_t CAPI_MANUFACTURER_IND = CapiCommandWord(CAPI_MANUFACTURER, CAPI_IND);
inline constexpr std::uint16_t CAPI_MANUFACTURER_RESP = CapiCommandWord(CAPI_MANUFACTURER, CAPI_RESP);

// The CAPI 1.1 form of DATA_B3_REQ, which some clients still send.
inline constexpr std::uint16_t CAPI11_DATA_B3_REQ = 0x0086;

// A struct parameter: a length byte 0..254 and that many bytes, or 0xFF, a
// u16 length and the bytes.
inline constexpr std::uint8_t CAPI_STRUCT_LONG = 0xFF;

// The fixed part of DATA_B3_REQ and DATA_B3_IND. Data is the 32-bit
// address of the data block; on this build it points below 4 GiB.
inline constexpr std::size_t CAPI_DATA_B3_NCCI = 8;           // u32
inline constexpr std::size_t CAPI_DATA_B3_DATA = 12;          // u32 address
inline constexpr std::size_t CAPI_DATA_B3_DATA_LENGTH = 16;   // u16
inline constexpr std::size_t CAPI_DATA_B3_DATA_HANDLE = 18;   // u16
inline constexpr std::size_t CAPI_DATA_B3_FLAGS = 20;         // u16
inline constexpr std::size_t CAPI_DATA_B3_MESSAGE_SIZE = 22;
// DATA_B3_CONF: NCCI, DataHandle, Info.
inline constexpr std::size_t CAPI_DATA_B3_CONF_DATA_HANDLE = 12;  // u16
inline constexpr std::size_t CAPI_DATA_B3_CONF_INFO = 14;         // u16
// The longest data block of one DATA_B3 message.
inline constexpr std::size_t CAPI_MAX_B3_DATA = 2048;

// The parameters of every message, in order, one letter each: 'B' u8,
// 'W' u16, 'D' u32, 'S' struct. A manufacturer message has the controller
// and the maker's id, then bytes of the maker's own.
struct CapiMessageDefinition {
  std::uint16_t commandWord;
  const char* name;
  const char* parameters;
};

inline constexpr CapiMessageDefinition kCapiMessages[] = {
    {CAPI_ALERT_REQ, "ALERT_REQ", "DS"},
    {CAPI_ALERT_CONF, "ALERT_CONF", "DW"},
    {CAPI_CONNECT_REQ, "CONNECT_REQ", "DWSSSSSSSSS"},
    {CAPI_CONNECT_CONF, "CONNECT_CONF", "DW"},
    {CAPI_CONNECT_IND, "CONNECT_IND", "DWSSSSSSSS"},
    {CAPI_CONNECT_RESP, "CONNECT_RESP", "DWSSSSS"},
    {CAPI_CONNECT_ACTIVE_IND, "CONNECT_ACTIVE_IND", "DSSS"},
    {CAPI_CONNECT_ACTIVE_RESP, "CONNECT_ACTIVE_RESP", "D"},
    {CAPI_DISCONNECT_REQ, "DISCONNECT_REQ", "DS"},
    {CAPI_DISCONNECT_CONF, "DISCONNECT_CONF", "DW"},
    {CAPI_DISCONNECT_IND, "DISCONNECT_IND", "DW"},
    {CAPI_DISCONNECT_RESP, "DISCONNECT_RESP", "D"},
    {CAPI_LISTEN_REQ, "LISTEN_REQ", "DDDDSS"},
    {CAPI_LISTEN_CONF, "LISTEN_CONF", "DW"},
    {CAPI_INFO_REQ, "INFO_REQ", "DSS"},
    {CAPI_INFO_CONF, "INFO_CONF", "DW"},
    {CAPI_INFO_IND, "INFO_IND", "DWS"},
    {CAPI_INFO_RESP, "INFO_RESP", "D"},
    {CAPI_SELECT_B_PROTOCOL_REQ, "SELECT_B_PROTOCOL_REQ", "DS"},
    {CAPI_SELECT_B_PROTOCOL_CONF, "SELECT_B_PROTOCOL_CONF", "DW"},
    {CAPI_CONNECT_B3_REQ, "CONNECT_B3_REQ", "DS"},
    {CAPI_CONNECT_B3_CONF, "CONNECT_B3_CONF", "DW"},
    {CAPI_CONNECT_B3_IND, "CONNECT_B3_IND", "DS"},
    {CAPI_CONNECT_B3_RESP, "CONNECT_B3_RESP", "DWS"},
    {CAPI_CONNECT_B3_ACTIVE_IND, "CONNECT_B3_ACTIVE_IND", "DS"},
    {CAPI_CONNECT_B3_ACTIVE_RESP, "CONNECT_B3_ACTIVE_RESP", "D"},
    {CAPI_DISCONNECT_B3_REQ, "DISCONNECT_B3_REQ", "DS"},
    {CAPI_DISCONNECT_B3_CONF, "DISCONNECT_B3_CONF", "DW"},
    {CAPI_DISCONNECT_B3_IND, "DISCONNECT_B3_IND", "DWS"},
    {CAPI_DISCONNECT_B3_RESP, "DISCONNECT_B3_RESP", "D"},
    {CAPI_DATA_B3_REQ, "DATA_B3_REQ", "DDWWW"},
    {CAPI_DATA_B3_CONF, "DATA_B3_CONF", "DWW"},
    {CAPI_DATA_B3_IND, "DATA_B3_IND", "DDWWW"},
    {CAPI_DATA_B3_RESP, "DATA_B3_RESP", "DW"},
    {CAPI_RESET_B3_REQ, "RESET_B3_REQ", "DS"},
    {CAPI_RESET_B3_CONF, "RESET_B3_CONF", "DW"},
    {CAPI_RESET_B3_IND, "RESET_B3_IND", "DS"},
    {CAPI_RESET_B3_RESP, "RESET_B3_RESP", "D"},
    {CAPI_CONNECT_B3_T90_ACTIVE_IND, "CONNECT_B3_T90_ACTIVE_IND", "DS"},
    {CAPI_CONNECT_B3_T90_ACTIVE_RESP, "CONNECT_B3_T90_ACTIVE_RESP", "D"},
    {CAPI_MANUFACTURER_REQ, "MANUFACTURER_REQ", "DD"},
    {CAPI_MANUFACTURER_CONF, "MANUFACTURER_CONF", "DD"},
    {CAPI_MANUFACTURER_IND, "MANUFACTURER_IND", "DD"},
    {CAPI_MANUFACTURER_RESP, "MANUFACTURER_RESP", "DD"},
};

// Null for a word the table does not hold.
constexpr const CapiMessageDefinition* CapiFindMessage(std::uint16_t commandWord) {
  for (const CapiMessageDefinition& definition : kCapiMessages) {
    if (definition.commandWord == commandWord) {
      return &definition;
    }
  }
  return nullptr;
}

// The width of one fixed parameter letter; 0 for a struct.
constexpr std::size_t CapiParameterWidth(char letter) {
  return letter == 'B' ? 1 : letter == 'W' ? 2 : letter == 'D' ? 4 : 0;
}

// The offset of parameter `index` in the message, counted from the header,
// when every parameter before it has a fixed width; 0 otherwise (a struct
// before it makes the offset depend on the message).
constexpr std::size_t CapiFixedOffset(const CapiMessageDefinition& definition, std::size_t index) {
  std::size_t offset = CAPI_MSG_HEADER_SIZE;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t width = CapiParameterWidth(definition.parameters[i]);
    if (width == 0) {
      return 0;
    }
    offset += width;
  }
  return offset;
}
