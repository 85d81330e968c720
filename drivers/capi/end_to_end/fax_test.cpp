// Fax connections end to end: an application's B1/B2/B3 4 connection
// through capi2032 and the driver's fax adapter (entity 17 and the kit),
// to a fax far end on the simulated network or to a second application on
// a call from the line to itself, on the virtual clock. Pages travel as raw
// G3 (page format 1) and are compared as images by libtiff's tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "modem/g3_pages.h"
#include "network/fax_far_end.h"
#include "ntctl/clock.h"
#include "testsupport/fax_image_check.h"
#include "testsupport/machine/b3_stream.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/row_name.h"

namespace {

using sim::modem::G3Page;
using testsupport::BootedMachine;
using testsupport::CapiBytes;
using testsupport::CapiDword;
using testsupport::CapiMessage;
using testsupport::CapiWord;
using Caller = testsupport::CapiCaller;
using endtoend::BLOCK;
using endtoend::MS;
using endtoend::SECOND;

constexpr const char* FAX_NUMBER = "310";
constexpr const char* OWN_NUMBER = "4711";
constexpr std::uint16_t B1_FAX = 4;
constexpr std::uint16_t FORMAT_RAW_G3 = 1;
constexpr std::uint16_t RESOLUTION_HIGH = 0x0001;
constexpr std::uint16_t RESOLUTION_POLLING = 0x0002;
constexpr std::uint16_t RESOLUTION_MU_LAW = 0x4000;
constexpr std::uint16_t RESOLUTION_NO_ECM = 0x8000;
constexpr std::uint16_t NCPI_HIGH_RESOLUTION = 0x0001;
constexpr std::uint16_t NCPI_POLLING = 0x0082;
constexpr std::uint16_t NCPI_MU_LAW = 0x4000;
constexpr std::uint16_t NCPI_NO_ECM = 0x8000;
// Offsets into a whole message: an 8-byte header, then the 4-byte NCCI, so the first parameter
// starts at 12. In DISCONNECT_B3_IND that is the 2-byte reason, which moves the NCPI to 14.
constexpr std::size_t B3_ACTIVE_NCPI = 12;
constexpr std::size_t DISCONNECT_B3_REASON = 12;
constexpr std::size_t DISCONNECT_B3_NCPI = 14;
constexpr int PAGE_ROWS = 96;

// CAPI words go low byte first whatever the host's order: 0x8000 is appended as 00 80.
void Little(CapiBytes& bytes, std::uint16_t word) {
  bytes.push_back(static_cast<std::uint8_t>(word));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

// A CAPI struct with its one-byte length: "SENDER" becomes 06 and six characters. The text must
// stay under 255 bytes, because a length byte of FF announces a longer form.
void Text(CapiBytes& bytes, const std::string& text) {
  bytes.push_back(static_cast<std::uint8_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// B1 4 at any rate, B2 4, B3 4 with its configuration.
CapiBytes FaxProtocol(std::uint16_t resolution, const std::string& stationId) {
  CapiBytes b1;
  Little(b1, 0);  // any rate
  Little(b1, 0);  // transmit level
  CapiBytes b3;
  Little(b3, resolution);
  Little(b3, FORMAT_RAW_G3);
  Text(b3, stationId);
  Text(b3, "");
  return testsupport::BProtocol(B1_FAX, 4, 4, b1, {}, b3);
}

// A fax NCPI's fields, read from the struct at `at`.
struct FaxNcpi {
  std::uint16_t rate = 0;
  std::uint16_t options = 0;
  std::uint16_t format = 0;
  std::uint16_t pages = 0;
  std::string remoteId;
  // Stays 0xFFFF when the NCPI carries no reason, so a check for 0 cannot pass on a missing field.
  std::uint16_t reason = 0xFFFF;
};

// `at` is the struct's length byte. With `at` 12 the four words lie at 13, 15, 17 and 19, and the
// remote station's length byte at 21.
FaxNcpi ReadNcpi(const CapiBytes& message, std::size_t at) {
  FaxNcpi ncpi;
  // A struct too short for the four words leaves the defaults standing, as an empty NCPI does.
  if (at >= message.size() || message[at] < 8) return ncpi;
  ncpi.rate = CapiWord(message, at + 1);
  ncpi.options = CapiWord(message, at + 3);
  ncpi.format = CapiWord(message, at + 5);
  ncpi.pages = CapiWord(message, at + 7);
  std::size_t field = at + 9;
  if (field < message.size()) {
    // The end is clipped to the message, so a length that points past it shortens the string
    // instead of reading beyond the buffer.
    ncpi.remoteId.assign(message.begin() + static_cast<std::ptrdiff_t>(field + 1),
                         message.begin() + static_cast<std::ptrdiff_t>(std::min(message.size(), field + 1 + message[field])));
  }
  // Steps over the remote ID and the two structs behind it, one length byte plus contents at a
  // time, to reach the fourth.
  for (int skipped = 0; skipped < 3 && field < message.size(); ++skipped) field += 1 + message[field];
  // Only a 12-byte struct holds the reason, at offset 8 of its contents. With `field` at 30 that
  // is bytes 39 and 40, so the message needs at least 41 bytes.
  if (field + 11 <= message.size() && message[field] == 12) ncpi.reason = CapiWord(message, field + 1 + 8);
  return ncpi;
}

// Pages are joined with nothing between them; ReceivedPages splits such a stream again. No pages
// give an empty document, which makes a FaxEnd a pure receiver.
std::vector<std::uint8_t> Document(const std::vector<G3Page>& pages) {
  std::vector<std::uint8_t> document;
  for (const G3Page& page : pages) document.insert(document.end(), page.data.begin(), page.data.end());
  return document;
}

// One application's end of a fax connection: it sends its document once
// the connection is up and then ends it, or takes the pages that come,
// and keeps the NCPIs of the connection's start and end.
class FaxEnd {
 public:
  FaxEnd(const char* name, std::vector<std::uint8_t> document) : app(name), document_(std::move(document)) {}

  // Takes what came within `within` and sends what the window allows.
  void Step(std::int64_t within) {
    // The stream exists only from CONNECT_B3_ACTIVE_IND on, so nothing is sent earlier. An end
    // without a document never sends and never asks for the disconnect; it waits for the other
    // side to finish.
    if (stream_ && !disconnectAsked_ && !document_.empty()) {
      stream_->Fill(app);
      // The disconnect waits for the last confirmation, so that no block is still outstanding when
      // the connection is taken down.
      if (stream_->AllConfirmed()) {
        app.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(ncci).Empty(1));
        // Keeps later steps from asking again while the indication is still to come.
        disconnectAsked_ = true;
      }
    }
    // One message at most per step. Silence is normal here; a confirmation taken now lets the next
    // step's Fill send more.
    std::optional<CapiBytes> message = app.NextAny(within);
    if (!message) return;
    const std::uint16_t command = CapiWord(*message, CAPI_MSG_COMMAND);
    if (command == CAPI_CONNECT_B3_ACTIVE_IND) {
      atStart = ReadNcpi(*message, B3_ACTIVE_NCPI);
      app.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(ncci));
      // `ncci` must be known by now: the asking side has it from ConnectB3, the other from
      // CONNECT_B3_IND.
      stream_ = std::make_unique<testsupport::B3Stream>(ncci, document_, BLOCK);
    } else if (command == CAPI_CONNECT_B3_IND) {
      ncci = CapiDword(*message, 8);
      // The word 0 accepts the connection. Only the end that did not ask for it comes through
      // here.
      app.Put(CapiMessage(CAPI_CONNECT_B3_RESP).Dword(ncci).Word(0).Empty(1));
    } else if (command == CAPI_DISCONNECT_B3_IND) {
      endReason = CapiWord(*message, DISCONNECT_B3_REASON);
      // Setting `atEnd` is what makes Ended() true; the confirmation of the own request does not
      // count as the end.
      atEnd = ReadNcpi(*message, DISCONNECT_B3_NCPI);
      app.Put(CapiMessage(CAPI_DISCONNECT_B3_RESP).Dword(ncci));
    } else if (command == CAPI_DISCONNECT_B3_CONF) {
      EXPECT_EQ(CapiWord(*message, 12), 0) << "DISCONNECT_B3_CONF info";
    } else if (command == CAPI_DATA_B3_CONF || command == CAPI_DATA_B3_IND) {
      EXPECT_TRUE(stream_ && stream_->Take(app, *message)) << "DATA_B3 before the connection was up";
    } else if (command == CAPI_DISCONNECT_IND) {
      // The far end may clear while the loop still runs. It is noted here because AwaitClearing
      // would otherwise wait for an indication already consumed.
      callCleared_ = true;
    } else if (command != CAPI_INFO_IND) {
      ADD_FAILURE() << "0x" << std::hex << command << " came during the fax";
    }
  }
  bool Ended() const { return atEnd.has_value(); }
  std::vector<G3Page> ReceivedPages() const {
    return stream_ ? sim::modem::SplitG3Document(stream_->ReceivedBytes()) : std::vector<G3Page>{};
  }
  // A call to `number` with the B protocol of a fax connection.
  void Call(const char* number, const CapiBytes& protocol) {
    // Controller 1. The three empty structs are the calling number and the two subaddresses; the
    // four behind the B protocol are BC, LLC, HLC and the additional info.
    app.Put(CapiMessage(CAPI_CONNECT_REQ)
                .Dword(1)
                .Word(Caller::CIP_SPEECH)
                .Struct(testsupport::PartyNumber(number))
                .Empty(3)
                .Struct(protocol)
                .Empty(4));
    std::optional<CapiBytes> conf = app.Next(CAPI_CONNECT_CONF);
    // A failed ASSERT leaves only this method, not the test; `plci` then stays 0.
    ASSERT_TRUE(conf);
    ASSERT_EQ(CapiWord(*conf, 12), 0) << "CONNECT_CONF info";
    plci = CapiDword(*conf, 8);
  }
  // The B3 connection asked for on the call `plci`.
  void ConnectB3() {
    // Needs an active call, so the tests wait for CONNECT_ACTIVE_IND first.
    app.Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(plci).Empty(1));
    std::optional<CapiBytes> conf = app.Next(CAPI_CONNECT_B3_CONF);
    ASSERT_TRUE(conf);
    ASSERT_EQ(CapiWord(*conf, 12), 0) << "CONNECT_B3_CONF info";
    ncci = CapiDword(*conf, 8);
  }
  void Hangup() {
    // Call sends its own CONNECT_REQ and keeps the PLCI in this class, so the caller object is
    // told of it before it disconnects.
    app.plci = plci;
    app.Disconnect();
    app.Until(CAPI_DISCONNECT_IND, 5 * SECOND);
  }
  // A fax far end clears the call once its T.30 is over.
  void AwaitClearing() {
    if (!callCleared_) {
      EXPECT_TRUE(app.Until(CAPI_DISCONNECT_IND, 5 * SECOND)) << "the far end kept the call";
    }
  }

  Caller app;
  std::uint32_t plci = 0;
  std::uint32_t ncci = 0;
  std::optional<FaxNcpi> atStart;
  std::optional<FaxNcpi> atEnd;
  std::uint16_t endReason = 0xFFFF;

 private:
  std::vector<std::uint8_t> document_;
  std::unique_ptr<testsupport::B3Stream> stream_;
  bool disconnectAsked_ = false;
  bool callCleared_ = false;
};

// Runs the ends until all have ended or `within` of virtual time passed.
void RunUntilEnded(const std::vector<FaxEnd*>& ends, std::int64_t within) {
  // The limit is checked between rounds, so two ends waiting 20 ms each can overrun it slightly.
  // Running out of time reports nothing here; callers must assert Ended().
  const std::int64_t end = ntctl::InterruptTime() + within;
  auto allEnded = [&] {
    for (FaxEnd* faxEnd : ends)
      if (!faxEnd->Ended()) return false;
    return true;
  };
  while (!allEnded() && ntctl::InterruptTime() < end)
    for (FaxEnd* faxEnd : ends) faxEnd->Step(20 * MS);
}

void ExpectSamePages(const std::vector<G3Page>& sent, const std::vector<G3Page>& received, int linesPerInch) {
  // The ASSERT also guards the loop, which indexes both lists by the sent count.
  ASSERT_EQ(received.size(), sent.size()) << "pages received";
  for (std::size_t n = 0; n < sent.size(); ++n)
    EXPECT_EQ(testsupport::CompareFaxPages(sent[n].data, received[n].data, linesPerInch), "") << "page " << n + 1;
}

// The rate both ends' page modems agreed, in the NCPI; a receiving call
// keeps its page format (raw G3), a sending one reports format 0.
void ExpectNegotiated(const FaxNcpi& ncpi, std::uint16_t rate, std::uint16_t options, bool receiving) {
  EXPECT_EQ(ncpi.rate, rate);
  EXPECT_EQ(ncpi.options, options) << std::hex << "0x" << ncpi.options;
  EXPECT_EQ(ncpi.format, receiving ? FORMAT_RAW_G3 : 0);
}

// Seven zeros are fixed in the text, so the limit must be a single digit: 5 gives dword:00000005.
std::string FaxRateLimit(int limit) {
  return "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters\\Line1]\r\n"
         "\"FaxMaxTransmissionRate\"=dword:0000000" + std::to_string(limit) + "\r\n\r\n";
}

struct FarEndCase {
  const char* name;
  const char* farEnd;
  std::uint16_t resolution;
  int pagesToSend;  // 0: the application polls the far end's pages
  int rateLimit;    // the line's FaxMaxTransmissionRate: 5 is 9,600, 0 none
  std::uint16_t rate;
  std::uint16_t options;  // NCPI options at the end
};

// Not based on EndToEndCalls: no capture is read here, so these tests run without tshark.
class EndToEndFax : public ::testing::TestWithParam<FarEndCase> {};

TEST_P(EndToEndFax, PagesPassUnchangedAndTheNcpisTellRateResolutionPagesAndReason) {
  const FarEndCase& c = GetParam();
  BootedMachine machine({.overrides = testsupport::FarEndEntry(FAX_NUMBER, c.farEnd) + FaxRateLimit(c.rateLimit)});
  const bool fine = (c.resolution & RESOLUTION_HIGH) != 0;
  std::vector<G3Page> pages;
  // The pages of one fax are drawn with different numbers, 3, 4 and 5 for ThreePages.
  for (int n = 0; n < c.pagesToSend; ++n) pages.push_back(sim::modem::DrawPage(PAGE_ROWS, static_cast<unsigned>(n + 3)));
  FaxEnd application("fax", Document(pages));
  application.Call(FAX_NUMBER, FaxProtocol(c.resolution, "+49 30 1234"));
  ASSERT_TRUE(application.app.Until(CAPI_CONNECT_ACTIVE_IND, 10 * SECOND));
  application.ConnectB3();
  RunUntilEnded({&application}, 180 * SECOND);
  ASSERT_TRUE(application.atStart) << "no CONNECT_B3_ACTIVE_IND";
  ASSERT_TRUE(application.Ended()) << "no DISCONNECT_B3_IND";

  // The far end belongs to the simulation, so it is looked up, and later read, inside
  // InSimulation. The cast gives null if the number's far end is no fax.
  sim::network::FaxFarEnd* far = machine.InSimulation(
      [&] { return dynamic_cast<sim::network::FaxFarEnd*>(machine.Exchange().FarEndOf(FAX_NUMBER)); });
  ASSERT_NE(far, nullptr);
  const bool polling = c.pagesToSend == 0;
  // When polling, the pages flow the other way: the far end's are the original, and the
  // application, as receiver, already knows the rate at the start.
  if (polling) {
    ExpectNegotiated(*application.atStart, c.rate, c.options, true);
    ExpectSamePages(machine.InSimulation([&] { return far->PagesToSend(); }), application.ReceivedPages(), fine ? 196 : 98);
  } else {
    EXPECT_EQ(application.atStart->rate, 0) << "a sender is connected before the capabilities are exchanged";
    ExpectSamePages(pages, machine.InSimulation([&] { return far->ReceivedPages(); }), fine ? 196 : 98);
  }
  EXPECT_EQ(application.endReason, 0);
  ExpectNegotiated(*application.atEnd, c.rate, c.options, polling);
  // The polled far end is scripted with "send 1", hence one page.
  EXPECT_EQ(application.atEnd->pages, polling ? 1 : c.pagesToSend);
  EXPECT_EQ(application.atEnd->reason, 0);
  EXPECT_EQ(application.atEnd->remoteId, "FAR END");
  application.AwaitClearing();
}

// A rate limit of 5 goes with 9600 and 0 with 14400. The options expected back mirror the
// resolution bits asked for, except that polling is asked as 0x0002 and reported as 0x0082.
INSTANTIATE_TEST_SUITE_P(
    Calls, EndToEndFax,
    ::testing::Values(
        FarEndCase{"OnePageAt9600", "fax answering", 0, 1, 5, 9600, 0},
        FarEndCase{"OnePageAt14400Fine", "fax answering", RESOLUTION_HIGH, 1, 0, 14400, NCPI_HIGH_RESOLUTION},
        FarEndCase{"OnePageWithoutEcm", "fax answering no-ecm", RESOLUTION_NO_ECM, 1, 5, 9600, NCPI_NO_ECM},
        FarEndCase{"OnePageMuLaw", "fax answering ulaw", RESOLUTION_MU_LAW, 1, 5, 9600, NCPI_MU_LAW},
        FarEndCase{"ThreePages", "fax answering", 0, 3, 0, 14400, 0},
        FarEndCase{"Polling", "fax answering send 1", RESOLUTION_POLLING, 0, 0, 14400, NCPI_POLLING}),
    testsupport::RowName());

TEST(EndToEndFaxSelfCall, AOnePageFaxFromOneApplicationToAnotherOnTheSameLine) {
  BootedMachine machine({.overrides = testsupport::LineEntries(1, {OWN_NUMBER})});
  const std::vector<G3Page> pages{sim::modem::DrawPage(PAGE_ROWS, 7)};
  FaxEnd sender("sender", Document(pages));
  FaxEnd receiver("receiver", {});
  // Listening comes before the call, since CAPI offers incoming calls only to applications that
  // listen for their service.
  receiver.app.Listen(1u << Caller::CIP_SPEECH);
  sender.Call(OWN_NUMBER, FaxProtocol(0, "SENDER"));
  std::optional<CapiBytes> offer = receiver.app.Until(CAPI_CONNECT_IND, 5 * SECOND);
  ASSERT_TRUE(offer);
  receiver.plci = CapiDword(*offer, 8);
  // The word 0 accepts the call, and the receiver's B protocol goes with it, under its own station
  // ID.
  receiver.app.Put(
      CapiMessage(CAPI_CONNECT_RESP).Dword(receiver.plci).Word(0).Struct(FaxProtocol(0, "RECEIVER")).Empty(4));
  ASSERT_TRUE(receiver.app.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND));
  ASSERT_TRUE(sender.app.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND));
  // Only the caller asks for B3; the receiver answers the indication in Step. Both sides of the
  // call must be active first.
  sender.ConnectB3();
  RunUntilEnded({&sender, &receiver}, 180 * SECOND);
  ASSERT_TRUE(receiver.atStart && sender.atStart);
  ASSERT_TRUE(receiver.Ended() && sender.Ended());

  // Only the receiver's start is checked for a rate, as a sender has none yet at that point.
  ExpectNegotiated(*receiver.atStart, 9600, 0, true);
  ExpectSamePages(pages, receiver.ReceivedPages(), 98);
  for (FaxEnd* end : {&sender, &receiver}) {
    EXPECT_EQ(end->endReason, 0);
    ExpectNegotiated(*end->atEnd, 9600, 0, end == &receiver);
    EXPECT_EQ(end->atEnd->pages, 1);
    EXPECT_EQ(end->atEnd->reason, 0);
  }
  // The IDs arrive crosswise: either end reports the one the other put into its B3 configuration.
  EXPECT_EQ(receiver.atEnd->remoteId, "SENDER");
  EXPECT_EQ(sender.atEnd->remoteId, "RECEIVER");
  // No simulated far end clears this call, so the sender does.
  sender.Hangup();
}

}  // namespace
