/*
 * Runs the Winsock calls inside client programs against real connections on the loopback address,
 * with LoopbackClient as the far end. One fixture starts Winsock and opens a listener for the
 * data, select and error tests; the start-count tests do without it, because they need a program
 * that has not started yet. As select takes no time-out but zero, tests that wait for the host
 * poll it in bounded loops with Sleep between rounds, and refill the set each time because select
 * removes what is not ready. Tables of cases cover version negotiation and inet_addr.
 */
#include "winsock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntctl/process.h"
#include "testsupport/client_program.h"
#include "testsupport/death_tests.h"
#include "testsupport/loopback_client.h"
#include "testsupport/row_name.h"
#include "windows.h"

namespace {

using testsupport::LoopbackClient;

struct VersionCase {
  const char* name;
  WORD requested;
  int result;
  // Looked at only when result is 0.
  WORD granted;
};

class WinsockVersionTest : public ::testing::TestWithParam<VersionCase> {
 protected:
  testsupport::ClientProgram program{"wsaver"};
};

TEST_P(WinsockVersionTest, StartsWithOneOneOrRefuses) {
  WSADATA data{};
  EXPECT_EQ(WSAStartup(GetParam().requested, &data), GetParam().result);
  // A refused start counted nothing, so no cleanup is owed.
  if (GetParam().result != 0) return;
  EXPECT_EQ(data.wVersion, GetParam().granted);
  EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1));
  EXPECT_EQ(WSACleanup(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, WinsockVersionTest,
                         ::testing::Values(VersionCase{"one one", MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
                                           VersionCase{"two two answered with one one", MAKEWORD(2, 2), 0,
                                                       MAKEWORD(1, 1)},
                                           VersionCase{"one zero refused", MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0},
                                           VersionCase{"zero refused", MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0}),
                         testsupport::RowName{});

// A program that has started Winsock, with a listening socket on a port of
// 127.0.0.1 the system chose.
class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseFreshProcessForDeathTests();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listener, INVALID_SOCKET) << WSAGetLastError();
    // sin_port stays 0, which lets the host choose a free port at bind; getsockname then tells
    // which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.S_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << WSAGetLastError();
    ASSERT_EQ(listen(listener, 64), 0) << WSAGetLastError();
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
  }
  void TearDown() override {
    // The socket goes first: after the last cleanup closesocket would fail with WSANOTINITIALISED.
    closesocket(listener);
    WSACleanup();
  }

  // Accepts the connection a client has just made (the host completes the
  // handshake at connect, so it is waiting).
  SOCKET AcceptOne() {
    sockaddr_in peer{};
    int length = sizeof peer;
    // The listener is blocking, so a test must have connected its client before it comes here, or
    // this would wait.
    SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    EXPECT_NE(accepted, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_EQ(peer.sin_addr.S_addr, htonl(INADDR_LOOPBACK));
    return accepted;
  }

  // Leaves only the ready sockets in set, so after a result of 0 the caller has to fill it again.
  static int SelectReadable(fd_set& set) {
    const timeval zero{0, 0};
    return select(0, &set, nullptr, nullptr, &zero);
  }

  testsupport::ClientProgram program{"wsock"};
  SOCKET listener = INVALID_SOCKET;
  u_short port = 0;
};

TEST_F(WinsockTest, AcceptedConnectionCarriesBytesBothWays) {
  LoopbackClient client(port);
  ASSERT_TRUE(client.Connected());
  SOCKET server = AcceptOne();
  ASSERT_TRUE(client.Send("hello"));
  ASSERT_EQ(client.ReadUntil("", std::chrono::milliseconds(0)), "");
  fd_set set;
  FD_ZERO(&set);
  FD_SET(server, &set);
  // The bytes are on their way through the host; wait for them boundedly.
  for (int i = 0; i < 500 && SelectReadable(set) == 0; ++i) {
    // The round that found nothing emptied the set. With 500 rounds of 10 ms the wait gives up
    // after about five seconds.
    FD_SET(server, &set);
    Sleep(10);
  }
  char buffer[16] = {};
  // recv gives the 5 bytes that are there and does not wait for all 16; the zeroed buffer ends the
  // string for the next check.
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(send(server, "back", 4, 0), 4);
  EXPECT_EQ(client.ReadUntil("back"), "back");
  EXPECT_EQ(closesocket(server), 0);
  // No call holds the socket any more, so closesocket closed the host socket at once and the
  // client can see it.
  EXPECT_TRUE(client.ClosedByPeer());
}

TEST_F(WinsockTest, SelectOverSixtyFourSocketsKeepsOnlyTheReadyOnes) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  std::vector<SOCKET> servers;
  // One place is left for the listener: 63 accepted sockets and the listener make the full 64.
  for (int i = 0; i < FD_SETSIZE - 1; ++i) {
    clients.push_back(std::make_unique<LoopbackClient>(port));
    ASSERT_TRUE(clients.back()->Connected());
    servers.push_back(AcceptOne());
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(listener, &set);
  for (SOCKET server : servers) FD_SET(server, &set);
  ASSERT_EQ(set.fd_count, 64u);
  // The value need not name a socket: the full set drops it, so it never reaches select.
  FD_SET(servers[0] + 4000, &set);
  EXPECT_EQ(set.fd_count, 64u) << "a full set took a 65th socket";

  const timeval zero{0, 0};
  // select works on a copy, since it would otherwise empty the full set that the later rounds
  // start from.
  fd_set quiet = set;
  EXPECT_EQ(select(0, &quiet, nullptr, nullptr, &zero), 0);
  EXPECT_EQ(quiet.fd_count, 0u);

  // The first, a middle and the last client, so that packing is tried at both ends of the set and
  // inside it.
  const std::vector<int> talking = {0, 31, 62};
  for (int index : talking) ASSERT_TRUE(clients[index]->Send("x"));
  // A connection not yet accepted makes the listener readable: with the three talking clients that
  // makes 4.
  LoopbackClient latecomer(port);
  ASSERT_TRUE(latecomer.Connected());
  fd_set ready = set;
  // The bytes may arrive one client at a time, so a round with fewer than 4 starts again from the
  // full set. If time runs out, the last refill leaves 64 entries and the check after the loop
  // fails.
  for (int i = 0; i < 500 && select(0, &ready, nullptr, nullptr, &zero) < 4; ++i) {
    ready = set;
    Sleep(10);
  }
  ASSERT_EQ(ready.fd_count, 4u);
  EXPECT_EQ(ready.fd_array[0], listener) << "the set keeps its order";
  for (std::size_t i = 0; i < talking.size(); ++i) {
    // The listener holds entry 0, so the talking clients follow from 1: client 31 is expected in
    // entry 2.
    EXPECT_EQ(ready.fd_array[i + 1], servers[talking[i]]);
    EXPECT_TRUE(FD_ISSET(servers[talking[i]], &ready));
  }
  EXPECT_FALSE(FD_ISSET(servers[1], &ready));
  for (SOCKET server : servers) closesocket(server);
}

TEST_F(WinsockTest, ClosedAndResetPeersReadAsEndAndConnectionReset) {
  LoopbackClient orderly(port);
  // Accepting after each connect, before the next client is made, pairs first with orderly and
  // second with abrupt.
  SOCKET first = AcceptOne();
  LoopbackClient abrupt(port);
  SOCKET second = AcceptOne();
  orderly.Close();
  abrupt.Reset();
  fd_set set;
  const timeval zero{0, 0};
  for (int i = 0; i < 500; ++i) {
    FD_ZERO(&set);
    FD_SET(first, &set);
    FD_SET(second, &set);
    // Both have to be ready in the same round, as the two recv calls below are blocking.
    if (select(0, &set, nullptr, nullptr, &zero) == 2) break;
    Sleep(10);
  }
  EXPECT_EQ(set.fd_count, 2u) << "a gone peer counts as readable";
  char buffer[8];
  // An orderly close reads as 0 bytes and not as an error; the reset one below fails.
  EXPECT_EQ(recv(first, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(recv(second, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  closesocket(first);
  closesocket(second);
}

TEST_F(WinsockTest, NonBlockingSocketSaysWouldBlockInsteadOfWaiting) {
  LoopbackClient client(port, "127.0.0.1", 4096);
  SOCKET server = AcceptOne();
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(server, FIONBIO, &on), 0);
  char buffer[8];
  // Nothing has been sent, so a blocking socket would wait here. The host's EAGAIN comes back as
  // WSAEWOULDBLOCK.
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // The client never reads: the host's buffers fill and the send says so.
  const std::string block(65536, 'y');
  int sent = 0;
  int total = 0;
  // A send may take only part of the block, so total adds up what was taken. The limit ends the
  // loop, with sent still above 0, should the peer's side never fill.
  while (total < 64 * 1024 * 1024 && (sent = send(server, block.data(), static_cast<int>(block.size()), 0)) > 0) {
    total += sent;
  }
  EXPECT_EQ(sent, SOCKET_ERROR) << "64 MB went into a peer that never reads";
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  closesocket(server);
}

TEST_F(WinsockTest, CallsOnWhatIsNoSocketGiveNotSock) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // An event is a live handle in the same process, so only the object type tells it from a socket.
  const auto notSocket = reinterpret_cast<SOCKET>(event);
  char buffer[4];
  EXPECT_EQ(recv(notSocket, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(notSocket), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // Succeeds only if closesocket refused the event before reaching NtClose.
  EXPECT_TRUE(CloseHandle(event)) << "closesocket closed an event";

  SOCKET gone = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(closesocket(gone), 0);
  // No handle was made since the close, so the old value names nothing.
  EXPECT_EQ(send(gone, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(gone, &set);
  EXPECT_EQ(SelectReadable(set), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, RefusedRequestsGiveTheirWinsockCodes) {
  EXPECT_EQ(socket(AF_INET, 2 /* SOCK_DGRAM */, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  EXPECT_EQ(socket(23 /* AF_INET6 */, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

  SOCKET second = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.S_addr = htonl(INADDR_LOOPBACK);
  // The fixture's listener already holds this port.
  EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
  // The length is checked before the host is asked, so this gives WSAEFAULT although the port is
  // still taken.
  EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&address), 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  fd_set empty;
  FD_ZERO(&empty);
  // select refuses to poll nothing at all, instead of returning 0.
  EXPECT_EQ(SelectReadable(empty), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  closesocket(second);
}

TEST_F(WinsockTest, SelectWithATimeOutStopsTheMachine) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(listener, &set);
  const timeval second{1, 0};
  // The listener is valid and in the set, so the time-out of one second is the one thing that can
  // stop the call.
  EXPECT_DEATH(select(0, &set, nullptr, nullptr, &second), "time-out other than zero");
}

TEST(WinsockStartupTest, CallsNeedAStartAndEachStartCounts) {
  testsupport::ClientProgram program("wsacount");
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  // A cleanup without a start fails and must not bring the count below zero.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  // Takes the count from 2 to 1, so sockets can still be made.
  EXPECT_EQ(WSACleanup(), 0);
  SOCKET still = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(still, INVALID_SOCKET) << "one cleanup of two starts stopped Winsock";
  closesocket(still);
  // Takes the count to 0, which closes the session and forgets the start.
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockStartupTest, TheEndOfAProgramClosesItsSocketsAndItsStart) {
  // Picked beforehand because the port is needed again after the program has ended.
  const u_short port = testsupport::FreeLoopbackPort();
  PEPROCESS program = ntctl::CreateProcess("wsaend");
  {
    ntctl::ProcessScope scope(program);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    // Neither this socket nor the start is given back here: the end of the program has to do both.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.S_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // Shows that the listener answers while its program runs; without this, the refused connection
    // later would prove nothing.
    EXPECT_TRUE(LoopbackClient(port).Connected());
  }
  ntctl::EndProcess(program);
  EXPECT_FALSE(LoopbackClient(port).Connected()) << "the listening socket outlived its program";
  // The next program must not inherit a start from the one that ended.
  testsupport::ClientProgram next("wsanext");
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

struct AddressCase {
  const char* name;
  const char* text;
  DWORD address;
};

class InetAddrTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(InetAddrTest, ReadsDottedAddressesInNetworkOrder) {
  // The table holds addresses in host order, so the result is swapped back. INADDR_NONE has all
  // bits set and reads the same either way, which lets refused texts share this check.
  EXPECT_EQ(ntohl(inet_addr(GetParam().text)), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Texts, InetAddrTest,
                         ::testing::Values(AddressCase{"loopback", "127.0.0.1", 0x7F000001},
                                           AddressCase{"any", "0.0.0.0", 0},
                                           AddressCase{"high parts", "192.168.254.10", 0xC0A8FE0A},
                                           AddressCase{"three parts", "10.0.1", INADDR_NONE},
                                           AddressCase{"part above 255", "10.0.0.256", INADDR_NONE},
                                           AddressCase{"trailing text", "10.0.0.1x", INADDR_NONE},
                                           AddressCase{"empty part", "10..0.1", INADDR_NONE},
                                           AddressCase{"sign", "10.0.0.+1", INADDR_NONE},
                                           AddressCase{"empty", "", INADDR_NONE}),
                         testsupport::RowName{});

}  // namespace
