/*
 * Checks byte-wide port access from the HAL calls down to the simulated cards that decode the
 * ports. A test claims port ranges for one or two cards, makes its accesses, then compares the
 * card's access log and the bus's count of unclaimed accesses with what it expects. The death
 * tests cover the calls that must stop the machine.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hal_test_support.h"
#include "nt/hal.h"

namespace {

using haltest::Access;
using haltest::Port;

class PortIoTest : public haltest::BusTest {};

TEST_F(PortIoTest, EachCallIsOneAccessToTheDecodingDeviceInProgramOrder) {
  bus.ClaimPorts(card, {0x300, 8});
  WRITE_PORT_UCHAR(Port(0x302), 0x2A);
  const UCHAR first = READ_PORT_UCHAR(Port(0x300));
  WRITE_PORT_UCHAR(Port(0x307), 0x80);
  const UCHAR second = READ_PORT_UCHAR(Port(0x301));

  // The card's read values start at 0x10 and rise by one per read, whichever port is read. The
  // writes in between do not advance them, so the second read gives 0x11.
  EXPECT_EQ(first, 0x10);
  EXPECT_EQ(second, 0x11);
  // Each entry is the kind of access, the full port, the width in bytes and the value. Comparing
  // whole vectors checks order and number as well as content.
  const std::vector<Access> expected = {{"port write", 0x302, 1, 0x2A},
                                        {"port read", 0x300, 1, 0x10},
                                        {"port write", 0x307, 1, 0x80},
                                        {"port read", 0x301, 1, 0x11}};
  EXPECT_EQ(card.Accesses(), expected);
  EXPECT_EQ(bus.UnclaimedPortAccesses(), 0u);
}

TEST_F(PortIoTest, BufferReadIsOneAccessPerByteOnTheSamePort) {
  bus.ClaimPorts(card, {0x300, 8});
  UCHAR buffer[4] = {};
  READ_PORT_BUFFER_UCHAR(Port(0x301), buffer, 4);

  // Four different values from one port show that every byte was a separate device read; one read
  // copied four times would repeat 0x10.
  EXPECT_EQ(std::vector<UCHAR>(buffer, buffer + 4), (std::vector<UCHAR>{0x10, 0x11, 0x12, 0x13}));
  const std::vector<Access> expected = {{"port read", 0x301, 1, 0x10},
                                        {"port read", 0x301, 1, 0x11},
                                        {"port read", 0x301, 1, 0x12},
                                        {"port read", 0x301, 1, 0x13}};
  EXPECT_EQ(card.Accesses(), expected);
}

TEST_F(PortIoTest, BufferWriteIsOneAccessPerByteInBufferOrder) {
  bus.ClaimPorts(card, {0x300, 8});
  UCHAR buffer[3] = {0xA1, 0xB2, 0xC3};
  WRITE_PORT_BUFFER_UCHAR(Port(0x300), buffer, 3);

  const std::vector<Access> expected = {
      {"port write", 0x300, 1, 0xA1}, {"port write", 0x300, 1, 0xB2}, {"port write", 0x300, 1, 0xC3}};
  EXPECT_EQ(card.Accesses(), expected);
}

TEST_F(PortIoTest, UnclaimedPortReadsFFIgnoresWritesAndIsCounted) {
  bus.ClaimPorts(card, {0x300, 8});
  // The card owns 0x300 to 0x307, so 0x308 is the first port above it and 0x2FF, written next, the
  // last one below.
  EXPECT_EQ(READ_PORT_UCHAR(Port(0x308)), 0xFF);
  WRITE_PORT_UCHAR(Port(0x2FF), 0x00);
  UCHAR buffer[2] = {};
  // COM1's ports are a seeded resource claim with no device behind them, so they read as an empty
  // bus.
  READ_PORT_BUFFER_UCHAR(Port(0x3F8), buffer, 2);

  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0xFF);
  // One read, one write and two buffer bytes: a buffer transfer counts once per byte.
  EXPECT_EQ(bus.UnclaimedPortAccesses(), 4u);
  EXPECT_TRUE(card.Accesses().empty()) << "the card saw an access outside its ports";
}

TEST_F(PortIoTest, TenBitDecodingDeviceAnswersAtTheAliasWithTheFullAddress) {
  bus.ClaimPorts(card, {0x290, 8, 0x3FF});
  bus.ClaimPorts(other, {0x300, 8});
  // 0x290 + 0x400 + 5 is 0x695, and 0x695 & 0x3FF is 0x295, inside the card's 0x290 to 0x297. The
  // log below holds 0x695, since the mask selects the device but does not change the address it
  // receives.
  const UCHAR alias = READ_PORT_UCHAR(Port(0x290 + 0x400 + 5));
  // The other card keeps the default mask 0xFFFF, so 0x700 is compared in full and misses 0x300 to
  // 0x307. Under the first card's mask it becomes 0x300, which is outside that card's range too.
  const UCHAR fullDecodeAlias = READ_PORT_UCHAR(Port(0x300 + 0x400));

  EXPECT_EQ(alias, 0x10);
  const std::vector<Access> expected = {{"port read", 0x695, 1, 0x10}};
  EXPECT_EQ(card.Accesses(), expected);
  EXPECT_EQ(fullDecodeAlias, 0xFF) << "a fully decoding device answered at its alias";
  EXPECT_TRUE(other.Accesses().empty());
}

TEST_F(PortIoTest, RemovedDeviceReadsFFOnAllItsPorts) {
  bus.ClaimPorts(card, {0x300, 8});
  bus.Remove(card);
  // All eight ports are read because removal has to release the whole range, not just its base.
  for (ULONG port = 0x300; port < 0x308; port++) {
    EXPECT_EQ(READ_PORT_UCHAR(Port(port)), 0xFF) << "port 0x" << std::hex << port;
  }
  EXPECT_TRUE(card.Accesses().empty());
  EXPECT_EQ(bus.UnclaimedPortAccesses(), 8u);
}

using PortIoDeathTest = PortIoTest;

TEST_F(PortIoDeathTest, WidePortAccessesStopTheMachine) {
  USHORT word = 0;
  ULONG dword = 0;
  const auto wordPort = reinterpret_cast<PUSHORT>(0x300);
  const auto dwordPort = reinterpret_cast<PULONG>(0x300);
  // EXPECT_DEATH runs the call in a child process, so the test goes on to the next one. Each
  // pattern includes the function's own name, which proves that the stop came from that call.
  EXPECT_DEATH(READ_PORT_USHORT(wordPort), "READ_PORT_USHORT.*a byte at a time");
  EXPECT_DEATH(READ_PORT_ULONG(dwordPort), "READ_PORT_ULONG.*a byte at a time");
  EXPECT_DEATH(WRITE_PORT_USHORT(wordPort, 1), "WRITE_PORT_USHORT.*a byte at a time");
  EXPECT_DEATH(WRITE_PORT_ULONG(dwordPort, 1), "WRITE_PORT_ULONG.*a byte at a time");
  EXPECT_DEATH(READ_PORT_BUFFER_USHORT(wordPort, &word, 1), "READ_PORT_BUFFER_USHORT.*a byte at a time");
  EXPECT_DEATH(READ_PORT_BUFFER_ULONG(dwordPort, &dword, 1), "READ_PORT_BUFFER_ULONG.*a byte at a time");
  EXPECT_DEATH(WRITE_PORT_BUFFER_USHORT(wordPort, &word, 1), "WRITE_PORT_BUFFER_USHORT.*a byte at a time");
  EXPECT_DEATH(WRITE_PORT_BUFFER_ULONG(dwordPort, &dword, 1), "WRITE_PORT_BUFFER_ULONG.*a byte at a time");
}

TEST_F(PortIoDeathTest, PortNumberBeyondSixteenBitsStops) {
  // 0x10000 is the smallest value that does not fit in 16 bits.
  EXPECT_DEATH(READ_PORT_UCHAR(Port(0x10000)), "a port number is 16 bits");
}

TEST_F(PortIoDeathTest, TwoDevicesDecodingOnePortStop) {
  bus.ClaimPorts(card, {0x290, 8, 0x3FF});
  // The ranges differ as written, but 0x690 & 0x3FF is 0x290, so the first card already answers
  // there through its alias.
  EXPECT_DEATH(bus.ClaimPorts(other, {0x690, 2}), "other card claims port 0x690, which card already decodes");
}

}  // namespace
