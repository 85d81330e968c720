// The attribute-memory PC Card: the COR enables its window, the chips follow
// the power port, the CCSR carries the interrupt request, and a pulled card
// reads all ones until it is put back.
#include <gtest/gtest.h>

#include "attribute_card.h"
#include "board_set.h"
#include "board_test_support.h"

namespace sim::testing {
namespace {

// The default address constants tie the config to the helper: the board is built at these
// addresses and AttributeAccess is given the same two, so they must change together.
constexpr USHORT B = 0x340;
constexpr ULONG kAttribute = 0xD2000;

class AttributeCardTest : public ::testing::Test {
 protected:
  ManualScheduler clock;
  RecordingHost host;
  BoardSet boards{clock, host};
  // Members are built in declaration order, so clock and host must precede boards, and boards must
  // precede this reference, which Add returns.
  Board& board = boards.Add([] {
    BoardConfig config;
    config.kind = HardwareKind::PcCardAttribute;
    config.ioBase = B;
    config.irq = 10;
    config.attributeMemory = kAttribute;
    return config;
  }());
  AttributeAccess access{board, B, kAttribute};
};

TEST_F(AttributeCardTest, PortsAnswerOnlyOnceTheCorEnablesTheFunction) {
  EXPECT_EQ(access.In(B + 7), 0xFF) << "card status before configuration";
  // PortRead returns 0xFF before it looks at the port, so the HSCX is not reached while cor_ is 0.
  EXPECT_EQ(access.HscxRead(0x21), 0xFF);
  access.Configure();
  EXPECT_EQ(access.In(B + 7), 0x63) << "card status once configured";
  EXPECT_EQ(access.HscxRead(0x21), 0x48);
  // 0x5F has bit 0x80 clear and 0x1F in its low six bits, which is what FunctionEnabled needs: no
  // reset and a nonzero index.
  EXPECT_EQ(access.Attribute(0x400), 0x5F) << "COR reads back";
}

TEST_F(AttributeCardTest, PowerPortSwitchesTheChips) {
  access.Configure();
  access.IsacWrite(0x22, 0xC9);
  access.Out(B + 1, 0);
  // Writing 0 to the power port makes ChipsHeld true, and ApplyChipReset then drives both chips
  // into reset, which loses the 0xC9.
  EXPECT_EQ(access.IsacRead(0x22), 0x00) << "chips switched off kept their registers";
  access.IsacWrite(0x22, 0xC9);
  EXPECT_EQ(access.IsacRead(0x22), 0x00) << "switched-off chip took a write";
  access.Out(B + 1, 1);
  access.IsacWrite(0x22, 0xC9);
  EXPECT_EQ(access.IsacRead(0x22), 0xC9);
}

TEST_F(AttributeCardTest, CcsrCarriesTheRequestUntilWrittenBackWithoutIt) {
  access.Configure();
  EXPECT_EQ(access.Attribute(0x402) & 0x02, 0);
  access.IsacWrite(0x31, 0x03);  // TIM: CISQ
  EXPECT_EQ(access.In(B) & 0x04, 0x04) << "card interrupt status without the chip bit";
  EXPECT_EQ(access.Attribute(0x402) & 0x02, 0x02);
  ASSERT_TRUE(host.Line(10));
  int rises = host.rises[10];
  // CISQ is still unserved here. AttributeWrite clears the request bit and drops the line, then
  // RequestInterrupt finds the chips still interrupting and raises both, hence exactly one more
  // rise.
  access.AcknowledgeInterrupt();
  EXPECT_TRUE(host.Line(10)) << "a request still pending was lost at the acknowledge";
  EXPECT_EQ(host.rises[10], rises + 1) << "the pending request needs a fresh edge";
  // Reading CIR0 quiets the chip, but the request bit stays latched in ccsr_, since only a CCSR
  // write or a reset clears it. The line therefore needs the second acknowledge to fall.
  access.IsacRead(0x20);
  access.IsacRead(0x31);
  access.AcknowledgeInterrupt();
  EXPECT_EQ(access.Attribute(0x402) & 0x02, 0);
  EXPECT_FALSE(host.Line(10));
}

TEST_F(AttributeCardTest, ChipsPoweredFollowsThePowerPortAndAReset) {
  auto& card = dynamic_cast<AttributeCard&>(board);
  EXPECT_FALSE(card.ChipsPowered()) << "before configuration";
  access.Configure();
  EXPECT_TRUE(card.ChipsPowered()) << "configured and switched on";
  access.Out(B + 1, 0);
  EXPECT_FALSE(card.ChipsPowered()) << "switched off";
  access.Out(B + 1, 1);
  access.Attribute(0x400, 0x80);
  EXPECT_FALSE(card.ChipsPowered()) << "after a COR reset";
}

TEST_F(AttributeCardTest, PulledCardReadsAllOnesAndComesBackWithItsChipsOff) {
  access.Configure();
  board.PullOut();
  EXPECT_EQ(access.In(B + 7), 0xFF) << "card status of a pulled card";
  EXPECT_EQ(access.Attribute(0x400), 0xFF) << "attribute memory of a pulled card";
  board.Insert();
  EXPECT_FALSE(dynamic_cast<AttributeCard&>(board).ChipsPowered()) << "the card put back powers up with its chips off";
  // No second Configure is needed: OnInsert leaves cor_ alone, so the function is still enabled
  // and only the chips are off.
  EXPECT_EQ(access.In(B + 7), 0x63) << "card status of the card put back";
  access.IsacWrite(0x22, 0xC9);
  EXPECT_EQ(access.IsacRead(0x22), 0x00) << "chips on before the power port says so";
  access.Out(B + 1, 1);
  EXPECT_EQ(access.IsacRead(0x31), 0x7C);
}

}  // namespace
}  // namespace sim::testing
