// X75Peer: one end of an X.75 call (B1 0, B2 0, B3 0) through capi2032,
// for tests that run two machines in two processes.
//
//   X75Peer call NUMBER BYTES clear|wait
//   X75Peer answer BYTES clear|wait
//
// The caller calls NUMBER, the other end listens and answers. Once the B3
// connection is up ("connected") each end sends BYTES bytes of its own
// pattern and checks that the other's pattern arrives byte-exact. An end
// that waits sends one end mark once it has everything and its own blocks
// are confirmed; the end that clears then disconnects. The end that clears
// also disconnects when the B3 connection ends or is refused before that.
// The answerer says "listening" once it listens; both print the reasons of
// DISCONNECT_B3_IND and DISCONNECT_IND and any refused DATA_B3_REQ. Exit
// code 0 when all went as said, 1 otherwise, 2 for wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi2032_binding.h"
#include "ntctl/module_abi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Recognised by its place after the last pattern byte, not by its value, which occurs in the
// pattern too.
constexpr std::uint8_t END_MARK = 0xA5;
// Both the largest block sent and the largest one announced in CAPI_REGISTER.
constexpr std::uint16_t BLOCK = 2048;
// The number of unconfirmed blocks allowed and the number of slots in the send buffer. The two
// must agree, because slots are reused in turn.
constexpr std::uint16_t WINDOW = 7;
// Covers the whole run, from the first request to DISCONNECT_IND.
constexpr DWORD LIMIT_MS = 120'000;
constexpr std::uint16_t CIP_UNRESTRICTED = 2;

// The caller's bytes and the answerer's differ, so a loop back shows.
std::uint8_t PatternByte(bool caller, std::size_t index) {
  // index / 251 is there because 2048 * 7 is a multiple of 256: without it each block would start
  // alike and swapped blocks would go unnoticed. The caller's first block starts with 0x11, its
  // second with 0x11 + 2048 / 251 = 0x19.
  return static_cast<std::uint8_t>((index * 7 + index / 251 + (caller ? 0x11 : 0x22)) & 0xFF);
}

// Builds one CAPI message by chained calls. The fields are packed in the order of the calls, so
// the chain has to follow the parameter order of the message.
class Message {
 public:
  Message(std::uint16_t command, DWORD applId) : bytes_(CAPI_MSG_HEADER_SIZE, 0) {
    Put(CAPI_MSG_APPL_ID, applId, 2);
    Put(CAPI_MSG_COMMAND, command, 2);
  }
  Message& Word(std::uint32_t value) { return Append(value, 2); }
  Message& Dword(std::uint32_t value) { return Append(value, 4); }
  // The length goes into a single octet, so the content must stay below 255 octets.
  Message& Struct(const Bytes& content) {
    bytes_.push_back(static_cast<std::uint8_t>(content.size()));
    bytes_.insert(bytes_.end(), content.begin(), content.end());
    return *this;
  }
  // A structure of length zero is a single zero octet, so this adds `count` empty structures.
  Message& Empty(int count) {
    bytes_.insert(bytes_.end(), static_cast<std::size_t>(count), 0);
    return *this;
  }
  // The total length is known only now, so this must be the last call of the chain. The reference
  // points into the message, so a temporary one has to be used within the same expression.
  Bytes& Done() {
    Put(CAPI_MSG_LENGTH, static_cast<std::uint32_t>(bytes_.size()), 2);
    return bytes_;
  }

 private:
  void Put(std::size_t at, std::uint32_t value, int width) {
    // CAPI fields are little-endian: 0x0102 with width 2 is stored as 02 01.
    for (int i = 0; i < width; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  Message& Append(std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes bytes_;
};

std::uint32_t Read(const std::uint8_t* message, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= std::uint32_t{message[at + static_cast<std::size_t>(i)]} << (8 * i);
  return value;
}

// B1 64 kbit/s HDLC, B2 X.75 (modulo 8, window 7), B3 transparent.
Bytes X75Protocol() { return {0, 0, 0, 0, 0, 0, 0, 5, 0x03, 0x01, 8, 7, 0, 0}; }

// Runs one end as a single loop: Take() updates the state from a message and answers it, then
// Send() acts on the new counts. Errors inside either are left in failure_ for the loop to report.
class Peer {
 public:
  Peer(capiinfo::Capi2032& capi, bool caller, std::size_t bytes, bool clears)
      : capi_(capi), caller_(caller), bytes_(bytes), clears_(clears) {}

  int Run(const std::string& number) {
    // The message buffer is 3072 + 7 * 2048 = 17408 octets, for one logical connection with up to
    // seven unanswered data blocks.
    if (capi_.CAPI_REGISTER(3072 + WINDOW * BLOCK, 1, WINDOW, BLOCK, &applId_) != 0) return Fail("CAPI_REGISTER failed");
    // One slot for each block of the window. CAPI gets pointers into it, so a slot must stay
    // unchanged until its block is confirmed.
    sendBuffer_ = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, std::size_t{WINDOW} * BLOCK));
    if (caller_) {
      Put(Message(CAPI_CONNECT_REQ, applId_)
              .Dword(1)
              .Word(CIP_UNRESTRICTED)
              .Struct(CalledNumber(number))
              .Empty(3)
              .Struct(X75Protocol())
              .Empty(4)
              .Done());
    } else {
      // The CIP mask has one bit for each CIP value, so value 2 gives 1 << 2 = 4. The information
      // mask is 0.
      Put(Message(CAPI_LISTEN_REQ, applId_).Dword(1).Dword(0).Dword(1u << CIP_UNRESTRICTED).Dword(0).Empty(2).Done());
    }
    const DWORD start = GetTickCount();
    while (!disconnected_) {
      // The unsigned difference stays right when the tick count wraps round to zero.
      if (GetTickCount() - start > LIMIT_MS) return Fail("timed out");
      if (!failure_.empty()) return Fail(failure_);
      const std::uint8_t* message = nullptr;
      if (capi_.CAPI_GET_MESSAGE(applId_, reinterpret_cast<LPVOID*>(const_cast<std::uint8_t**>(&message))) ==
          CAPI_QUEUE_EMPTY) {
        Sleep(2);
        continue;
      }
      // The message is used up before the next CAPI_GET_MESSAGE, since CAPI keeps it valid only
      // until then.
      Take(message);
      // Tried after every message, because only a message can open the window, start the
      // connection or complete the reception.
      Send();
    }
    // The application is released before the buffer is freed, as CAPI may hold pointers into it
    // until then.
    capi_.CAPI_RELEASE(applId_);
    HeapFree(GetProcessHeap(), 0, sendBuffer_);
    // received_ counts the end mark too, so it is taken off before the comparison with the
    // expected size.
    const std::size_t patternReceived = received_ - (endMarkSeen_ ? 1 : 0);
    std::printf("received %zu of %zu bytes%s\n", patternReceived, bytes_, intact_ ? " as sent" : ", not as sent");
    std::printf("DISCONNECT_IND reason 0x%04X\n", reason_);
    std::fflush(stdout);
    // The end mark's own confirmation may be overtaken by the clearing it asked for.
    const bool allConfirmed = confirmed_ >= PatternBlocks();
    // Only the end that clears must have seen an end mark. The end that waits sends one and gets
    // none.
    return intact_ && patternReceived == bytes_ && allConfirmed && (!clears_ || endMarkSeen_) ? 0 : 1;
  }

 private:
  static Bytes CalledNumber(const std::string& digits) {
    // The first octet gives the type of number and the numbering plan. The digits follow as plain
    // characters.
    Bytes number{0x80};
    number.insert(number.end(), digits.begin(), digits.end());
    return number;
  }

  int Fail(const std::string& why) {
    std::printf("X75Peer: %s\n", why.c_str());
    std::fflush(stdout);
    return 1;
  }

  void Put(const Bytes& message) {
    // A failure is only noted here. The loop in Run() reports it on its next turn, so callers need
    // not check.
    if (capi_.CAPI_PUT_MESSAGE(applId_, const_cast<std::uint8_t*>(message.data())) != 0) failure_ = "CAPI_PUT_MESSAGE failed";
  }

  void Take(const std::uint8_t* message) {
    // Command and subcommand are read together as one 16-bit value, which is how the constants are
    // laid out.
    const auto command = static_cast<std::uint16_t>(Read(message, CAPI_MSG_COMMAND, 2));
    const std::uint32_t ident = Read(message, 8, 4);
    switch (command) {
      case CAPI_LISTEN_CONF:
        if (Read(message, 12, 2) != 0) failure_ = "LISTEN_REQ refused";
        std::printf("listening\n");
        std::fflush(stdout);
        return;
      case CAPI_CONNECT_CONF:
        if (Read(message, 12, 2) != 0) failure_ = "CONNECT_REQ refused";
        plci_ = ident;
        return;
      case CAPI_CONNECT_B3_CONF:
        if (Read(message, 12, 2) != 0) failure_ = "CONNECT_B3_REQ refused";
        return;
      case CAPI_CONNECT_IND:
        plci_ = ident;
        // Reject value 0 accepts the call. The B protocol has to be the caller's, or the two links
        // would not come up together.
        Put(Message(CAPI_CONNECT_RESP, applId_).Dword(plci_).Word(0).Struct(X75Protocol()).Empty(4).Done());
        return;
      case CAPI_CONNECT_ACTIVE_IND:
        Put(Message(CAPI_CONNECT_ACTIVE_RESP, applId_).Dword(ident).Done());
        // Only the caller opens the B3 connection. The answerer gets CONNECT_B3_IND and accepts
        // it.
        if (caller_) Put(Message(CAPI_CONNECT_B3_REQ, applId_).Dword(plci_).Empty(1).Done());
        return;
      case CAPI_CONNECT_B3_IND:
        Put(Message(CAPI_CONNECT_B3_RESP, applId_).Dword(ident).Word(0).Empty(1).Done());
        return;
      case CAPI_CONNECT_B3_ACTIVE_IND:
        // A non-zero ncci_ is what lets Send() start.
        ncci_ = ident;
        Put(Message(CAPI_CONNECT_B3_ACTIVE_RESP, applId_).Dword(ident).Done());
        std::printf("connected\n");
        std::fflush(stdout);
        return;
      case CAPI_DATA_B3_CONF: {
        // A block refused as the connection goes is said, not fatal: the
        // transfer is short then, and the clearing follows.
        const std::uint32_t info = Read(message, CAPI_DATA_B3_CONF_INFO, 2);
        if (info == 0) {
          ++confirmed_;
        } else {
          Say("DATA_B3_REQ refused", info);
        }
        return;
      }
      case CAPI_DATA_B3_IND:
        // The data is checked before the response, which gives the receive buffer back to CAPI.
        Received(message);
        Put(Message(CAPI_DATA_B3_RESP, applId_).Dword(ident).Word(Read(message, CAPI_DATA_B3_DATA_HANDLE, 2)).Done());
        return;
      case CAPI_INFO_IND:
        Put(Message(CAPI_INFO_RESP, applId_).Dword(ident).Done());
        return;
      case CAPI_DISCONNECT_B3_IND:
        // Stops Send() from putting more data on a connection that has gone.
        ncci_ = 0;
        Say("DISCONNECT_B3_IND reason", Read(message, 12, 2));
        Put(Message(CAPI_DISCONNECT_B3_RESP, applId_).Dword(ident).Done());
        // The waiting end leaves the call up and goes on until the other end's clearing reaches
        // it.
        if (clears_) Clear();
        return;
      case CAPI_DISCONNECT_IND:
        reason_ = static_cast<std::uint16_t>(Read(message, 12, 2));
        Put(Message(CAPI_DISCONNECT_RESP, applId_).Dword(ident).Done());
        // The loop in Run() ends normally only through this flag.
        disconnected_ = true;
        return;
      default:
        return;
    }
  }

  void Received(const std::uint8_t* message) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(
        static_cast<std::uintptr_t>(Read(message, CAPI_DATA_B3_DATA, 4)));
    const std::uint32_t length = Read(message, CAPI_DATA_B3_DATA_LENGTH, 2);
    // received_ runs on from block to block, so the check goes by position in the stream and does
    // not depend on how the peer cut its blocks.
    for (std::uint32_t i = 0; i < length; ++i, ++received_) {
      if (received_ < bytes_) {
        // The expected pattern is the peer's, hence !caller_. Once false, intact_ stays false.
        intact_ = intact_ && data[i] == PatternByte(!caller_, received_);
      } else if (received_ == bytes_ && data[i] == END_MARK && !endMarkSeen_) {
        endMarkSeen_ = true;
      } else {
        // Anything after the pattern other than one end mark counts as damage, a second mark
        // included.
        intact_ = false;
      }
    }
  }

  // Rounds up: 5000 bytes give (5000 + 2047) / 2048 = 3 blocks, and 0 bytes give none.
  std::size_t PatternBlocks() const { return (bytes_ + BLOCK - 1) / BLOCK; }

  // Keeps the window full; clears once both directions are done.
  void Send() {
    // There is nothing to send before the B3 connection is up, after it has gone, or once clearing
    // has begun.
    if (ncci_ == 0 || clearing_) return;
    const std::size_t patternBlocks = PatternBlocks();
    while (sent_ - confirmed_ < WINDOW && sent_ < patternBlocks) {
      const std::size_t offset = sent_ * BLOCK;
      // The last block takes what is left: 5000 bytes go as 2048, 2048 and 904.
      const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(BLOCK, bytes_ - offset));
      // Block n uses slot n % 7. The window test above means that block n - 7 has been confirmed
      // by then, so its slot is free.
      std::uint8_t* block = sendBuffer_ + (sent_ % WINDOW) * BLOCK;
      for (std::size_t i = 0; i < length; ++i) block[i] = PatternByte(caller_, offset + i);
      SendBlock(block, length);
    }
    const bool allReceived = received_ >= bytes_;
    // Sending the mark raises sent_ above patternBlocks, which makes this condition false from
    // then on, so the mark goes only once.
    if (!clears_ && confirmed_ == patternBlocks && sent_ == patternBlocks && allReceived) {
      std::uint8_t* block = sendBuffer_ + (sent_ % WINDOW) * BLOCK;
      *block = END_MARK;
      SendBlock(block, 1);
    }
    // The mark says that the peer has everything, and the confirmations say that our own blocks
    // are through. Clearing before both could cut data off.
    if (clears_ && endMarkSeen_ && confirmed_ == patternBlocks) Clear();
  }

  void Clear() {
    // Both Send() and the end of the B3 connection can lead here, and only one DISCONNECT_REQ may
    // go out.
    if (clearing_) return;
    clearing_ = true;
    Put(Message(CAPI_DISCONNECT_REQ, applId_).Dword(plci_).Empty(1).Done());
  }

  static void Say(const char* what, std::uint32_t value) {
    std::printf("%s 0x%04X\n", what, value);
    std::fflush(stdout);
  }

  void SendBlock(std::uint8_t* block, std::uint16_t length) {
    // The handle is the block's number counted from 1. At the 16 MiB limit that is 8192 blocks and
    // the mark, which fits in 16 bits.
    Put(Message(CAPI_DATA_B3_REQ, applId_)
            .Dword(ncci_)
            .Dword(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block)))
            .Word(length)
            .Word(static_cast<std::uint16_t>(sent_ + 1))
            .Word(0)
            .Done());
    ++sent_;
  }

  capiinfo::Capi2032& capi_;
  const bool caller_;
  const std::size_t bytes_;
  const bool clears_;
  DWORD applId_ = 0;
  std::uint32_t plci_ = 0;
  std::uint32_t ncci_ = 0;
  std::uint8_t* sendBuffer_ = nullptr;
  std::size_t sent_ = 0;
  // Counts only blocks confirmed without error. A refused block therefore leaves it short, and the
  // exit code shows that.
  std::size_t confirmed_ = 0;
  std::size_t received_ = 0;
  bool endMarkSeen_ = false;
  bool intact_ = true;
  bool clearing_ = false;
  bool disconnected_ = false;
  std::uint16_t reason_ = 0;
  std::string failure_;
};

int X75PeerMain(int argc, char** argv) {
  const bool caller = argc == 5 && std::strcmp(argv[1], "call") == 0;
  const bool answerer = argc == 4 && std::strcmp(argv[1], "answer") == 0;
  const char* role = argv[argc - 1];
  char* end = nullptr;
  // The size and the role are read from the end of the argument list, so the same code serves both
  // forms. Without a valid form nothing is parsed and `end` stays null.
  const unsigned long bytes = (caller || answerer) ? std::strtoul(argv[argc - 2], &end, 10) : 0;
  // The form is tested first so that `end` is looked at only after strtoul has set it.
  if ((!caller && !answerer) || *end != '\0' || bytes > 16u * 1024 * 1024 ||
      (std::strcmp(role, "clear") != 0 && std::strcmp(role, "wait") != 0)) {
    std::printf("usage: X75Peer call NUMBER BYTES clear|wait | X75Peer answer BYTES clear|wait\n");
    return 2;
  }
  capiinfo::Capi2032 capi;
  std::string error;
  if (!capi.Load(error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  Peer peer(capi, caller, bytes, std::strcmp(role, "clear") == 0);
  return peer.Run(caller ? argv[2] : "");
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion,
                                         "X75Peer",
                                         ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(X75PeerMain),
                                         nullptr,
                                         0,
                                         nullptr,
                                         0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
