// The system's PC Card driver as the ISDN driver uses it: open each
// controller device by name, ask every socket for its tuples without an
// event, and walk the chain to the version tuple.
#include "ntctl/pcmcia_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "boards/board_set.h"
#include "boards/card_information.h"
#include "core/scheduler.h"
#include "nt/pcmcia.h"
#include "nt/rtl.h"
#include "ntctl/bus.h"
#include "ntctl/io_machine.h"

namespace {

// Ask gives every request a buffer of this size whatever output length it declares, so a request
// that declares only 8 bytes still has 4096 behind it.
constexpr ULONG kTupleBuffer = 4096;
// The ISDN driver examines the chain only this far.
constexpr int kExaminedBytes = 400;

// RtlInitUnicodeString stores the pointer and does not copy the text, so the caller's array must
// outlive the returned string.
UNICODE_STRING Name(const char16_t* text) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, text);
  return s;
}

// Status and information come from the request's status block. The buffer keeps its full 4096
// bytes and is not cut to the length reported.
struct Answer {
  NTSTATUS status;
  ULONG_PTR information;
  std::vector<UCHAR> buffer;
};

struct Identity {
  std::string manufacturer;
  std::string product;
  std::string information;
  bool operator==(const Identity&) const = default;
};

// The version tuple's strings, read within the tuple and within the budget
// the ISDN driver gives the chain. A chain that runs past its end or past
// the budget, or has no version tuple, gives nothing and says why.
std::optional<Identity> ParseVersion(const std::vector<UCHAR>& chain, std::string* why) {
  int budget = kExaminedBytes;
  std::size_t at = 0;
  while (true) {
    if (at + 2 > chain.size()) {
      *why = "chain runs past its end at " + std::to_string(at);
      return std::nullopt;
    }
    // Each tuple opens with a code byte and a link byte; the link counts the bytes that follow
    // those two.
    const UCHAR code = chain[at];
    // Read as signed, a link byte of 0x80 or more turns negative, so 0xFF becomes -1 and ends the
    // walk just as a link of zero does.
    const auto link = static_cast<signed char>(chain[at + 1]);
    if (link <= 0) {
      *why = "no version tuple before the end of the chain";
      return std::nullopt;
    }
    // The two header bytes count against the budget too: a first tuple with link 10 leaves 400 -
    // 12 = 388, and the next one starts at offset 12.
    budget -= link + 2;
    if (budget < 0 || at + 2 + link > chain.size()) {
      *why = "tuple at " + std::to_string(at) + " runs past the examined bytes";
      return std::nullopt;
    }
    if (code == 0x15) {
      std::vector<std::string> strings;
      // With a link of 1 this already lies past the tuple's end, so the loop below does not run
      // and the tuple is refused as holding 0 strings.
      std::size_t p = at + 4;  // past the two version bytes
      const std::size_t end = at + 2 + link;
      while (strings.size() < 3 && p < end) {
        const auto* start = &chain[p];
        // The search stops at the end of this tuple, so a string with no NUL inside it is not
        // counted even if a zero byte follows in the next tuple.
        const auto* nul = static_cast<const UCHAR*>(std::memchr(start, 0, end - p));
        if (nul == nullptr) break;
        strings.emplace_back(reinterpret_cast<const char*>(start), nul - start);
        p += (nul - start) + 1;
      }
      if (strings.size() < 3) {
        *why = "version tuple holds " + std::to_string(strings.size()) + " strings";
        return std::nullopt;
      }
      return Identity{strings[0], strings[1], strings[2]};
    }
    at += 2 + link;
  }
}

// A test adds its cards, calls Start, then opens a controller and sends it requests with Ask.
// Start hands the driver a reference to the board set, so TearDown stops the driver before it
// destroys the boards, and resets the machine's bus last.
class PcmciaDriverTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ntctl::StopPcmciaDriver();
    boards.reset();
    ntctl::Bus::Machine().Reset();
  }

  sim::Board& AddCard(sim::HardwareKind kind, ULONG socket, const std::string& product = "Quillmark Sorvant",
                      const std::string& information = "QS/00000001") {
    sim::BoardConfig config;
    config.kind = kind;
    // The count of boards already added spaces out the ports and the attribute memory: the first
    // card gets 0x300 and 0xD0000, the second 0x310 and 0xD1000. The interrupt is the same for
    // all.
    config.ioBase = static_cast<USHORT>(0x300 + 0x10 * boards->Size());
    config.irq = 5;
    config.attributeMemory = 0xD0000 + 0x1000 * static_cast<ULONG>(boards->Size());
    config.pcCardSocket = socket;
    config.cardProduct = product;
    config.cardInformation = information;
    return boards->Add(config);
  }

  // A failed ASSERT here leaves only this helper; the failure is recorded, but the calling test
  // goes on.
  void Start() { ASSERT_EQ(ntctl::StartPcmciaDriver(*boards), STATUS_SUCCESS); }

  // Opens \Device\PcmciaN with all access, as the ISDN driver does.
  static NTSTATUS Open(ULONG controller, PFILE_OBJECT* file, PDEVICE_OBJECT* device) {
    char16_t text[] = u"\\Device\\Pcmcia0";
    // Overwrites the final '0' of the name with one digit, so the controller number must be 0 to
    // 9.
    text[std::char_traits<char16_t>::length(text) - 1] = static_cast<char16_t>(u'0' + controller);
    UNICODE_STRING name = Name(text);
    // On success the caller holds a reference to the file object and must release it with
    // ObDereferenceObject; the device pointer needs no release of its own.
    return IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, file, device);
  }

  // One tuple request: not internal, no event, the file object in the next
  // stack location. The answer must be there when IoCallDriver returns.
  static Answer Ask(PFILE_OBJECT file, PDEVICE_OBJECT device, ULONG code, const std::vector<UCHAR>& input,
                    ULONG outputLength = kTupleBuffer, BOOLEAN internal = FALSE) {
    // The 0xEE fill makes bytes the driver did not write recognizable afterwards.
    Answer answer{STATUS_PENDING, 0, std::vector<UCHAR>(kTupleBuffer, 0xEE)};
    std::vector<UCHAR> in = input;
    IO_STATUS_BLOCK iosb{};
    iosb.Status = STATUS_PENDING;
    PIRP irp = IoBuildDeviceIoControlRequest(code, device, in.data(), static_cast<ULONG>(in.size()),
                                             answer.buffer.data(), outputLength, internal, nullptr, &iosb);
    EXPECT_NE(irp, nullptr);
    if (irp == nullptr) return answer;
    // The next stack location is the one the driver will see as its own, so it must be filled in
    // before IoCallDriver. The request must not be touched after that call, as completion frees
    // it.
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    const NTSTATUS returned = IoCallDriver(device, irp);
    // The status block and the input copy live on this stack frame and no event is there to wait
    // on, so a request still pending here would outlive its memory.
    EXPECT_NE(returned, STATUS_PENDING) << "the request did not complete synchronously";
    EXPECT_EQ(iosb.Status, returned) << "the status block was not filled before IoCallDriver returned";
    answer.status = iosb.Status;
    answer.information = iosb.Information;
    return answer;
  }

  // Returns raw bytes and not the structure, so that Ask can equally be given input that is too
  // short to be a request.
  static std::vector<UCHAR> Socket(USHORT socket) {
    std::vector<UCHAR> bytes(sizeof(TUPLE_REQUEST));
    TUPLE_REQUEST request{socket};
    std::memcpy(bytes.data(), &request, sizeof request);
    return bytes;
  }

  struct Found {
    ULONG controller;
    USHORT socket;
    Identity identity;
    bool operator==(const Found&) const = default;
  };

  // Every controller and socket, next name when a controller does not open.
  std::vector<Found> Scan(std::vector<ULONG>* opened) {
    std::vector<Found> found;
    for (ULONG controller = 0; controller < 4; ++controller) {
      PFILE_OBJECT file = nullptr;
      PDEVICE_OBJECT device = nullptr;
      // A controller that does not open is skipped and does not end the scan, because the numbers
      // can have gaps.
      if (!NT_SUCCESS(Open(controller, &file, &device))) continue;
      opened->push_back(controller);
      for (USHORT socket = 0; socket < 8; ++socket) {
        Answer answer = Ask(file, device, IOCTL_GET_TUPLE_DATA, Socket(socket));
        // Empty sockets answer with an error status and are passed over. Whatever else comes back
        // must parse, or the test is marked as failed while the scan continues.
        if (NT_ERROR(answer.status)) continue;
        std::string why;
        std::optional<Identity> identity = ParseVersion(answer.buffer, &why);
        EXPECT_TRUE(identity) << "controller " << controller << " socket " << socket << ": " << why;
        if (identity) found.push_back({controller, socket, *identity});
      }
      ObDereferenceObject(file);
    }
    return found;
  }

  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  // Declared after the clock and the host it is built on, so it is destroyed before them; being
  // optional lets TearDown destroy it earlier still.
  std::optional<sim::BoardSet> boards{std::in_place, clock, host};
};

TEST_F(PcmciaDriverTest, ScanFindsEachCardInItsControllerAndSocket) {
  AddCard(sim::HardwareKind::OffsetPorts, 0);
  // Card sockets are numbered across the machine, eight to a controller: 11 is controller 1,
  // socket 3, and 31 is controller 3, socket 7. Nothing sits in 16 to 23, so controller 2 is
  // expected not to exist.
  AddCard(sim::HardwareKind::AddressDataPair, 11, "Multifunction ISDN PC Card", "MF/4711");
  AddCard(sim::HardwareKind::PcCardAttribute, 31, "Quillmark Sorvant 2", "QS/0815");
  Start();
  std::vector<ULONG> opened;
  const std::vector<Found> found = Scan(&opened);
  EXPECT_EQ(opened, (std::vector<ULONG>{0, 1, 3})) << "controller devices that exist";
  const std::vector<Found> expected{
      {0, 0, {"Quillmark", "Quillmark Sorvant", "QS/00000001"}},
      {1, 3, {"Quillmark", "Multifunction ISDN PC Card", "MF/4711"}},
      {3, 7, {"Quillmark", "Quillmark Sorvant 2", "QS/0815"}},
  };
  // Stops the test on a count mismatch, since the loop indexes both lists by the same number.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i], expected[i]) << "card " << i << ": controller " << found[i].controller << " socket "
                                     << found[i].socket << " product \"" << found[i].identity.product << "\"";
  }
}

TEST_F(PcmciaDriverTest, AnswerCarriesTheChainAndItsLength) {
  sim::Board& card = AddCard(sim::HardwareKind::OffsetPorts, 2);
  Start();
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  ASSERT_EQ(Open(0, &file, &device), STATUS_SUCCESS);
  Answer answer = Ask(file, device, IOCTL_GET_TUPLE_DATA, Socket(2));
  const std::vector<UCHAR> chain = sim::CardInformationTuples(card.Config());
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  // Must stop the test on a mismatch, because the checks below read the buffer using the chain's
  // length.
  ASSERT_EQ(answer.information, chain.size());
  EXPECT_TRUE(std::equal(chain.begin(), chain.end(), answer.buffer.begin())) << "the chain was not copied back";
  EXPECT_EQ(answer.buffer[chain.size()], 0xEE) << "bytes past the chain were written";
  ObDereferenceObject(file);
}

TEST_F(PcmciaDriverTest, EmptySocketFailsAndAPulledCardEmptiesItsSocket) {
  sim::Board& card = AddCard(sim::HardwareKind::PcCardAttribute, 4);
  Start();
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  ASSERT_EQ(Open(0, &file, &device), STATUS_SUCCESS);
  // Socket 5 is on the same controller as the card in socket 4, so the controller opens and the
  // failure comes from the socket alone.
  Answer empty = Ask(file, device, IOCTL_GET_TUPLE_DATA, Socket(5));
  EXPECT_EQ(empty.status, STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(empty.information, 0u);

  card.PullOut();
  // The file and device opened before the card was pulled are used again here and after it is put
  // back, without reopening.
  EXPECT_EQ(Ask(file, device, IOCTL_GET_TUPLE_DATA, Socket(4)).status, STATUS_NO_SUCH_DEVICE)
      << "a pulled card still answered";
  card.Insert();
  EXPECT_EQ(Ask(file, device, IOCTL_GET_TUPLE_DATA, Socket(4)).status, STATUS_SUCCESS)
      << "the card put back did not answer";
  ObDereferenceObject(file);
}

TEST_F(PcmciaDriverTest, RefusesMalformedRequests) {
  AddCard(sim::HardwareKind::OffsetPorts, 0);
  Start();
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  ASSERT_EQ(Open(0, &file, &device), STATUS_SUCCESS);
  // The card in socket 0 makes a well-formed request succeed, so each refusal comes from the one
  // thing its row changes. Sockets run from 0 to 7, which makes 8 the first one out of range.
  const struct {
    const char* what;
    ULONG code;
    std::vector<UCHAR> input;
    ULONG outputLength;
    BOOLEAN internal;
    NTSTATUS expected;
  } cases[] = {
      {"socket beyond the controller", IOCTL_GET_TUPLE_DATA, Socket(8), kTupleBuffer, FALSE,
       STATUS_INVALID_PARAMETER},
      {"one byte of input", IOCTL_GET_TUPLE_DATA, {0x00}, kTupleBuffer, FALSE, STATUS_INVALID_PARAMETER},
      {"output too small for the chain", IOCTL_GET_TUPLE_DATA, Socket(0), 8, FALSE, STATUS_BUFFER_TOO_SMALL},
      {"internal request", IOCTL_GET_TUPLE_DATA, Socket(0), kTupleBuffer, TRUE, STATUS_INVALID_DEVICE_REQUEST},
      {"other control code", CTL_CODE(FILE_DEVICE_CONTROLLER, 3001, METHOD_BUFFERED, FILE_ANY_ACCESS), Socket(0),
       kTupleBuffer, FALSE, STATUS_INVALID_DEVICE_REQUEST},
  };
  for (const auto& c : cases) {
    Answer answer = Ask(file, device, c.code, c.input, c.outputLength, c.internal);
    EXPECT_EQ(answer.status, c.expected) << c.what;
    // No refusal reports a length, so a caller with too small a buffer is not told how much it
    // needs.
    EXPECT_EQ(answer.information, 0u) << c.what;
  }
  ObDereferenceObject(file);
}

TEST_F(PcmciaDriverTest, StopTakesTheControllerDevicesAway) {
  // Socket 8 is the first socket of controller 1, which is why the last step opens controller 1.
  // Stopping the driver leaves the board set alone, so the second Start finds the same card.
  AddCard(sim::HardwareKind::OffsetPorts, 8);
  Start();
  ntctl::StopPcmciaDriver();
  for (const ntctl::NamespaceEntry& entry : ntctl::ListNamespace()) {
    EXPECT_EQ(entry.Name.find(u"Pcmcia"), std::u16string::npos) << "a controller device outlived the driver";
  }
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  EXPECT_EQ(Open(0, &file, &device), STATUS_OBJECT_NAME_NOT_FOUND);
  Start();  // a machine that boots again gets the driver again
  EXPECT_EQ(Open(1, &file, &device), STATUS_SUCCESS);
  ObDereferenceObject(file);
}

}  // namespace
