// Expected port traces of the layer-1 chip operations, built from each
// board wiring's ports as the boards are documented: the latch written with
// the register, then the data port.
#pragma once

#include <vector>

#include "hw_test_support.h"
#include "l1_entity.h"

namespace l1test {

using hwtest::Access;

// The instance id the tests give layer 1.
inline constexpr USHORT LAYER1_ID = 0x0101;
// The reports to layer 1's users, short for the rows.
inline constexpr USHORT ON = L1_ACTIVATED, OFF = L1_DEACTIVATED;

struct Wiring {
  const char* name;
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
  USHORT isacLatch;
  USHORT isacData;
  UCHAR isacOffset;  // added to ISAC registers in the latch
  USHORT hscxLatch;
  USHORT hscxData;
  std::vector<Access> reset;  // the board reset's accesses, if it has one
};

inline const Wiring kIndexPortBase3{"IndexPortBase3", HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163, 0x163, 0x160, 0,
                                    0x163, 0x162, {{'O', 0x164, 0x00}, {'O', 0x164, 0x23}}};
inline const Wiring kIndexPort{"IndexPort", HW_KIND_INDEX_PORT, 0x8390, 0x392, 0x392, 0x390, 0,
                               0x392, 0x391, {{'O', 0x393, 1}, {'O', 0x393, 0}}};
inline const Wiring kPnpIsa{"PnpIsa", HW_KIND_PNP_ISA, 0x8280, 0x282, 0x282, 0x280, 0,
                            0x282, 0x281, {{'O', 0x283, 1}, {'O', 0x283, 0}}};
inline const Wiring kOffsetPorts{"OffsetPorts", HW_KIND_OFFSET_PORTS, 0x300, 0x300, 0x304, 0x301, 0,
                                 0x304, 0x302, {}};
// Board registers go through the same latch and data port as the chips.
inline const Wiring kPairPorts{"PairPorts", HW_KIND_PAIR_PORTS, 0x320, 0x320, 0x320, 0x322, 0x80,
                               0x320, 0x322, {{'O', 0x320, 0xC9}, {'O', 0x322, 0x20}, {'O', 0x320, 0xC9},
                                              {'O', 0x322, 0x00}}};
inline const Wiring kPcCard{"PcCard", HW_KIND_PC_CARD, 0x340, 0x340, 0x340, 0x344, 0, 0x340, 0x346, {}};

// The port trace an operation should leave; reads answer `answer`.
class ExpectedTrace {
 public:
  explicit ExpectedTrace(const Wiring& wiring, UCHAR answer = 0) : w_(wiring), answer_(answer) {}

  ExpectedTrace& IsacWrite(UCHAR reg, UCHAR value) {
    return Out(w_.isacLatch, static_cast<UCHAR>(reg + w_.isacOffset)).Out(w_.isacData, value);
  }
  ExpectedTrace& IsacRead(UCHAR reg) {
    return Out(w_.isacLatch, static_cast<UCHAR>(reg + w_.isacOffset)).In(w_.isacData);
  }
  ExpectedTrace& HscxWrite(UCHAR reg, UCHAR value) { return Out(w_.hscxLatch, reg).Out(w_.hscxData, value); }
  ExpectedTrace& BoardWrite(UCHAR reg, UCHAR value) { return Out(w_.isacLatch, reg).Out(w_.isacData, value); }
  ExpectedTrace& BoardRead(UCHAR reg) { return Out(w_.isacLatch, reg).In(w_.isacData); }
  ExpectedTrace& Settle() {
    for (int i = 0; i < 5; ++i) BoardRead(0xFF);
    return *this;
  }
  ExpectedTrace& Reset() {
    accesses.insert(accesses.end(), w_.reset.begin(), w_.reset.end());
    return *this;
  }
  ExpectedTrace& Out(USHORT port, UCHAR value) {
    accesses.push_back({'O', port, value});
    return *this;
  }
  ExpectedTrace& In(USHORT port) {
    accesses.push_back({'I', port, answer_});
    return *this;
  }

  std::vector<Access> accesses;

 private:
  const Wiring& w_;
  UCHAR answer_;
};

}  // namespace l1test
