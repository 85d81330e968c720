// The packets of the X.25 packet layer (modulo 8) that the network's packet
// handler takes from and gives to a DTE on the D channel: general format
// identifier, logical channel and type, and the fields each type carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::network {

enum class PacketType : std::uint8_t {
  CallRequest,       // incoming call from the DCE
  CallAccepted,      // call connected from the DCE
  ClearRequest,      // clear indication from the DCE
  ClearConfirmation,
  Data,
  ReceiveReady,
  ReceiveNotReady,
  ResetRequest,      // reset indication from the DCE
  ResetConfirmation,
  RestartRequest,    // restart indication from the DCE
  RestartConfirmation,
  Diagnostic,
};

// Modulo 8: sequence numbers run 0..7.
constexpr std::uint8_t X25_MODULO = 8;
// Logical channel 0 carries restart and diagnostic packets only.
constexpr std::uint16_t LCN_RESTART = 0;
// A DTE address has at most 15 digits.
constexpr std::size_t X25_ADDRESS_DIGITS = 15;

// Clearing, resetting and restarting causes the DCE gives.
constexpr std::uint8_t CLEAR_DTE_ORIGINATED = 0x00;
constexpr std::uint8_t CLEAR_NUMBER_BUSY = 0x01;
constexpr std::uint8_t CLEAR_OUT_OF_ORDER = 0x09;
constexpr std::uint8_t CLEAR_NOT_OBTAINABLE = 0x0D;
constexpr std::uint8_t CLEAR_LOCAL_PROCEDURE_ERROR = 0x13;
constexpr std::uint8_t RESET_DTE_ORIGINATED = 0x00;
constexpr std::uint8_t RESET_REMOTE_PROCEDURE_ERROR = 0x03;
constexpr std::uint8_t RESET_LOCAL_PROCEDURE_ERROR = 0x05;
constexpr std::uint8_t RESTART_NETWORK_OPERATIONAL = 0x07;

// Diagnostic codes.
constexpr std::uint8_t DIAG_NONE = 0;
constexpr std::uint8_t DIAG_INVALID_PS = 1;
constexpr std::uint8_t DIAG_INVALID_PR = 2;
constexpr std::uint8_t DIAG_INVALID_PACKET_TYPE = 16;
constexpr std::uint8_t DIAG_UNIDENTIFIABLE_PACKET = 33;
constexpr std::uint8_t DIAG_UNASSIGNED_CHANNEL = 36;
constexpr std::uint8_t DIAG_PACKET_TOO_SHORT = 38;
constexpr std::uint8_t DIAG_PACKET_TOO_LONG = 39;
constexpr std::uint8_t DIAG_INVALID_GFI = 40;
constexpr std::uint8_t DIAG_NONZERO_RESTART_CHANNEL = 41;
constexpr std::uint8_t DIAG_INVALID_CALLED_ADDRESS = 67;
constexpr std::uint8_t DIAG_INVALID_CALLING_ADDRESS = 68;
constexpr std::uint8_t DIAG_INVALID_FACILITY_LENGTH = 69;

struct X25Packet {
  std::uint16_t lcn = 0;  // logical channel group and number, 12 bits
  PacketType type = PacketType::Data;
  bool q = false;     // data: qualified
  bool d = false;     // delivery confirmation asked
  bool more = false;  // data: more data follows
  std::uint8_t pr = 0;
  std::uint8_t ps = 0;
  std::uint8_t cause = 0;                  // clear, reset, restart
  std::optional<std::uint8_t> diagnostic;  // clear, reset, restart; diagnostic: the code
  std::string called;                      // call request, digits
  std::string calling;
  std::vector<std::uint8_t> facilities;    // call request and accepted: the field without its length
  // Data: the user data; call request: the call user data; diagnostic:
  // the first octets of the packet it is about.
  std::vector<std::uint8_t> userData;

  bool operator==(const X25Packet&) const = default;
};

struct X25Decoded {
  std::optional<X25Packet> packet;
  // What was wrong when `packet` is empty, as the diagnostic the DCE would give.
  std::uint8_t diagnostic = DIAG_NONE;
};

X25Decoded DecodeX25Packet(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeX25Packet(const X25Packet& packet);
std::string_view PacketTypeName(PacketType type);

// Packets as the DCE builds them.
X25Packet MakeX25Packet(PacketType type, std::uint16_t lcn);
X25Packet MakeX25Cause(PacketType type, std::uint16_t lcn, std::uint8_t cause, std::uint8_t diagnostic);

}  // namespace sim::network
