#include "line_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace sim::line {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LineMessage, EncodesHeaderThenPayload) {
  EXPECT_EQ(EncodeLineMessage({LineMessageType::Layer1, 3, 0, {LAYER1_UP}}), (Bytes{1, 3, 0, 0, 1, 1}));
  EXPECT_EQ(EncodeLineMessage({LineMessageType::DFrame, 1, 0, {0x02, 0x01, 0x7F}}),
            (Bytes{2, 1, 0, 0, 3, 0x02, 0x01, 0x7F}));
  const Bytes batch(300, 0x7E);
  const Bytes encoded = EncodeLineMessage({LineMessageType::BOctets, 2, 2, batch});
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 5), (Bytes{3, 2, 2, 0x01, 0x2C}));
  EXPECT_EQ(encoded.size(), 305u);
}

// Messages come back whole however the stream is cut.
TEST(LineMessage, ReaderReassemblesAStreamCutAnywhere) {
  const std::vector<LineMessage> sent{{LineMessageType::Layer1, 1, 0, {LAYER1_DOWN}},
                                      {LineMessageType::DFrame, 1, 0, {0x00, 0x01, 0x01, 0x01, 0x08}},
                                      {LineMessageType::BOctets, 1, 1, Bytes(LINE_MESSAGE_MAX_PAYLOAD, 0xA5)},
                                      {LineMessageType::BOctets, 1, 2, {0xFF}}};
  Bytes stream;
  for (const LineMessage& message : sent) {
    const Bytes bytes = EncodeLineMessage(message);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{7}, stream.size()}) {
    LineMessageReader reader;
    std::vector<LineMessage> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Append(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
      while (auto message = reader.Next()) got.push_back(*message);
    }
    EXPECT_EQ(got, sent) << "pieces of " << piece;
  }
}

TEST(LineMessage, ReaderRefusesHeadersNoMessageHas) {
  const std::vector<Bytes> bad{
      {0, 1, 0, 0, 1},        // unknown type
      {4, 1, 0, 0, 1},        // unknown type
      {1, 1, 1, 0, 1},        // layer 1 on a B channel
      {1, 1, 0, 0, 2},        // layer-1 state of two octets
      {1, 1, 0, 0, 1, 2},     // layer-1 state neither down nor up
      {2, 1, 0, 0, 0},        // empty D frame
      {2, 1, 1, 0, 3},        // D frame on a B channel
      {3, 1, 0, 0, 1},        // B octets on channel 0
      {3, 1, 3, 0, 1},        // B octets on channel 3
      {3, 1, 1, 0, 0},        // empty batch
      {3, 1, 1, 0x08, 0x01},  // longer than the largest payload
  };
  for (const Bytes& header : bad) {
    LineMessageReader reader;
    reader.Append(header);
    EXPECT_THROW(reader.Next(), std::invalid_argument) << int(header[0]) << " " << int(header[2]);
  }
}

TEST(LineMessage, EncoderRefusesWhatTheReaderWouldRefuse) {
  EXPECT_THROW(EncodeLineMessage({LineMessageType::BOctets, 1, 1, Bytes(LINE_MESSAGE_MAX_PAYLOAD + 1)}),
               std::invalid_argument);
  EXPECT_THROW(EncodeLineMessage({LineMessageType::Layer1, 1, 0, {2}}), std::invalid_argument);
  EXPECT_THROW(EncodeLineMessage({LineMessageType::DFrame, 1, 2, {1}}), std::invalid_argument);
}

}  // namespace
}  // namespace sim::line
