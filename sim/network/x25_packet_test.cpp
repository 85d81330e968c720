/*
 * Checks the packet codec with two tables. Each row of the first pairs a packet with its octets
 * and is encoded, compared as hex text, decoded again and compared as a struct. Each row of the
 * second holds octets that must not decode, with the diagnostic expected for them. The small
 * builders above the first table fill in just the fields a kind of packet uses.
 */
#include "x25_packet.h"

#include <gtest/gtest.h>

#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

// `hex` is compared as text with the output of testsupport::Hex, so it needs upper case figures
// and single blanks between octets.
struct PacketCase {
  const char* name;
  X25Packet packet;
  const char* hex;
};

X25Packet Call(PacketType type, std::uint16_t lcn, std::string called, std::string calling,
               std::vector<std::uint8_t> facilities, std::vector<std::uint8_t> userData) {
  X25Packet packet = MakeX25Packet(type, lcn);
  packet.called = std::move(called);
  packet.calling = std::move(calling);
  packet.facilities = std::move(facilities);
  packet.userData = std::move(userData);
  return packet;
}

X25Packet Data(std::uint16_t lcn, std::uint8_t ps, std::uint8_t pr, bool q, bool more,
               std::vector<std::uint8_t> bytes) {
  X25Packet packet = MakeX25Packet(PacketType::Data, lcn);
  packet.ps = ps;
  packet.pr = pr;
  packet.q = q;
  packet.more = more;
  packet.userData = std::move(bytes);
  return packet;
}

X25Packet Flow(PacketType type, std::uint16_t lcn, std::uint8_t pr) {
  X25Packet packet = MakeX25Packet(type, lcn);
  packet.pr = pr;
  return packet;
}

// Built on the restart channel, as the decoder refuses a diagnostic packet on another one.
X25Packet Diagnostic(std::uint8_t code, std::vector<std::uint8_t> about) {
  X25Packet packet = MakeX25Packet(PacketType::Diagnostic, LCN_RESTART);
  packet.diagnostic = code;
  packet.userData = std::move(about);
  return packet;
}

// The rows cover the forms where the layout changes. In the data row, 0x90 is the Q bit with the
// modulo 8 format, FF the channel, and FA holds P(R) 7, M and P(S) 5. The two rows for call
// accepted show that the address and facility lengths appear once there is a facility to send.
const PacketCase PACKET_CASES[] = {
    {"call with odd address digits and user data",
     Call(PacketType::CallRequest, 0x123, "12345", "678", {0x42, 0x07, 0x07}, {0x01, 0x00}),
     "11 23 0B 35 12 34 56 78 03 42 07 07 01 00"},
    {"call accepted in the basic format", MakeX25Packet(PacketType::CallAccepted, 1), "10 01 0F"},
    {"call accepted with facilities", Call(PacketType::CallAccepted, 1, "", "", {0x43, 0x02, 0x02}, {}),
     "10 01 0F 00 03 43 02 02"},
    {"clear with diagnostic", MakeX25Cause(PacketType::ClearRequest, 2, CLEAR_NUMBER_BUSY, 0x31), "10 02 13 01 31"},
    {"clear confirmation", MakeX25Packet(PacketType::ClearConfirmation, 2), "10 02 17"},
    {"data with Q, M and sequence numbers", Data(0x0FF, 5, 7, true, true, {0xAA}), "90 FF FA AA"},
    {"empty data packet", Data(1, 0, 0, false, false, {}), "10 01 00"},
    {"receive ready", Flow(PacketType::ReceiveReady, 1, 6), "10 01 C1"},
    {"receive not ready", Flow(PacketType::ReceiveNotReady, 1, 3), "10 01 65"},
    {"reset", MakeX25Cause(PacketType::ResetRequest, 1, RESET_LOCAL_PROCEDURE_ERROR, DIAG_INVALID_PS),
     "10 01 1B 05 01"},
    {"reset confirmation", MakeX25Packet(PacketType::ResetConfirmation, 1), "10 01 1F"},
    {"restart", MakeX25Cause(PacketType::RestartRequest, 0, RESTART_NETWORK_OPERATIONAL, 0), "10 00 FB 07 00"},
    {"restart confirmation", MakeX25Packet(PacketType::RestartConfirmation, 0), "10 00 FF"},
    {"diagnostic", Diagnostic(DIAG_PACKET_TOO_SHORT, {0x10, 0x01}), "10 00 F1 26 10 01"},
};

class X25PacketCodec : public ::testing::TestWithParam<PacketCase> {};

TEST_P(X25PacketCodec, EncodesAndDecodesBack) {
  const std::vector<std::uint8_t> bytes = EncodeX25Packet(GetParam().packet);
  EXPECT_EQ(testsupport::Hex(bytes), GetParam().hex);
  X25Decoded decoded = DecodeX25Packet(bytes);
  // Has to end the test on failure, since the next line dereferences the packet.
  ASSERT_TRUE(decoded.packet) << "diagnostic " << int(decoded.diagnostic);
  EXPECT_TRUE(*decoded.packet == GetParam().packet) << PacketTypeName(decoded.packet->type);
}

INSTANTIATE_TEST_SUITE_P(X25, X25PacketCodec, ::testing::ValuesIn(PACKET_CASES), testsupport::RowName{});

struct BadPacket {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint8_t diagnostic;
};

// Each row breaks one rule and satisfies those checked before it. The restart on channel 1 has its
// cause, so only the channel is wrong. In "addresses cut short", 0x44 announces eight digits, or
// four octets, and one follows. In "calling digit above 9", 0x11 announces one digit each, so 0x1F
// holds a valid called digit 1 and the calling digit 15.
const BadPacket BAD_PACKETS[] = {
    {"no type octet", {0x10, 0x01}, DIAG_PACKET_TOO_SHORT},
    {"modulo 128", {0x20, 0x01, 0x41}, DIAG_INVALID_GFI},
    {"reject", {0x10, 0x01, 0x09}, DIAG_UNIDENTIFIABLE_PACKET},
    {"restart on channel 1", {0x10, 0x01, 0xFB, 0x00}, DIAG_NONZERO_RESTART_CHANNEL},
    {"clear without cause", {0x10, 0x01, 0x13}, DIAG_PACKET_TOO_SHORT},
    {"confirmation with octets after it", {0x10, 0x01, 0x17, 0x00}, DIAG_PACKET_TOO_LONG},
    {"addresses cut short", {0x10, 0x01, 0x0B, 0x44, 0x12}, DIAG_PACKET_TOO_SHORT},
    {"calling digit above 9", {0x10, 0x01, 0x0B, 0x11, 0x1F}, DIAG_INVALID_CALLING_ADDRESS},
    {"facility field longer than the packet", {0x10, 0x01, 0x0B, 0x00, 0x02, 0x42}, DIAG_INVALID_FACILITY_LENGTH},
};

class X25PacketErrors : public ::testing::TestWithParam<BadPacket> {};

// Compares the code as well as the missing packet, so octets refused for the wrong reason fail
// too.
TEST_P(X25PacketErrors, NamesTheDiagnostic) {
  X25Decoded decoded = DecodeX25Packet(GetParam().bytes);
  EXPECT_FALSE(decoded.packet);
  EXPECT_EQ(decoded.diagnostic, GetParam().diagnostic);
}

INSTANTIATE_TEST_SUITE_P(X25, X25PacketErrors, ::testing::ValuesIn(BAD_PACKETS), testsupport::RowName{});

}  // namespace
}  // namespace sim::network
