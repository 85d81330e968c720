// Windows Sockets 1.1: sockets as objects of the process's handle table
// over the host's sockets, and the per-process start count.
#include "winsock.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "nt/ex.h"
#include "nt/ob.h"
#include "nt/ps.h"
#include "ntctl/fatal.h"
#include "winsock_host.h"

namespace {

namespace host = win32::hostsock;

// Body of a socket handle's object. It owns the host socket, so the end of the object is also the
// end of that socket.
struct SocketObject {
  int fd;
};

// Runs once the handle is closed and no SocketRef holds the object, so a host socket is not closed
// under a call that is still using it.
void DeleteSocket(PVOID body) { host::Close(static_cast<SocketObject*>(body)->fd); }

OBJECT_TYPE socketType{"Socket", nullptr, DeleteSocket, MakePoolTag("Sock")};

// A process's WSAStartup count, held as an object of its handle table so
// that the end of the program, which closes its handles, forgets it.
struct WinsockSession {
  PEPROCESS process;
  HANDLE handle;
  // Starts not yet matched by a cleanup; reaching 0 closes the handle.
  int starts;
};

// Guards the map and the starts count inside each session.
std::mutex sessionsLock;
// Holds plain pointers: the object belongs to the handle table, and DeleteSession takes the entry
// out before the body goes away.
std::unordered_map<PEPROCESS, WinsockSession*> sessions;

void DeleteSession(PVOID body) {
  std::lock_guard lock(sessionsLock);
  sessions.erase(static_cast<WinsockSession*>(body)->process);
}

OBJECT_TYPE sessionType{"WinsockSession", nullptr, DeleteSession, MakePoolTag("WsaS")};

constexpr WORD kProvidedVersion = MAKEWORD(1, 1);

// Winsock errors share the thread's last-error value, so WSAGetLastError and GetLastError read the
// same number.
int Fail(int wsaError) {
  SetLastError(static_cast<DWORD>(wsaError));
  return SOCKET_ERROR;
}

SOCKET FailSocket(int wsaError) {
  SetLastError(static_cast<DWORD>(wsaError));
  return INVALID_SOCKET;
}

bool Started() {
  std::lock_guard lock(sessionsLock);
  return sessions.contains(PsGetCurrentProcess());
}

HANDLE AsHandle(SOCKET s) { return reinterpret_cast<HANDLE>(s); }

// The socket object of `s`, referenced while it lives.
class SocketRef {
 public:
  explicit SocketRef(SOCKET s) {
    PVOID body = nullptr;
    // Asking for socketType makes a live handle of another kind, such as an event, fail just like
    // a closed one. No error is set here; Precondition picks the code.
    if (NT_SUCCESS(ObReferenceObjectByHandle(AsHandle(s), 0, &socketType, UserMode, &body, nullptr))) {
      object_ = static_cast<SocketObject*>(body);
    }
  }
  ~SocketRef() {
    if (object_ != nullptr) ObDereferenceObject(object_);
  }
  SocketRef(const SocketRef&) = delete;
  SocketRef& operator=(const SocketRef&) = delete;
  // select keeps these in a growing vector, which moves them; emptying the source keeps the object
  // from being dereferenced twice.
  SocketRef(SocketRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }

  bool Valid() const { return object_ != nullptr; }
  int Fd() const { return object_->fd; }

 private:
  SocketObject* object_ = nullptr;
};

// The error a call on `s` meets before it reaches the host, or 0.
int Precondition(const SocketRef& socket) {
  // The start is checked first, so a program that has not started Winsock hears that even when its
  // handle is bad as well.
  if (!Started()) return WSANOTINITIALISED;
  if (!socket.Valid()) return WSAENOTSOCK;
  return 0;
}

// A new handle for the host socket `fd`; the host socket is closed when that fails.
SOCKET InsertSocket(int fd) {
  PVOID body = nullptr;
  if (!NT_SUCCESS(ObCreateObject(&socketType, sizeof(SocketObject), &body))) {
    host::Close(fd);
    return FailSocket(WSAENOBUFS);
  }
  // Set before the insert: if that fails, the object manager drops the object and DeleteSocket
  // closes this descriptor, so the failure path needs no Close of its own.
  static_cast<SocketObject*>(body)->fd = fd;
  HANDLE handle = nullptr;
  if (!NT_SUCCESS(ObInsertObject(body, UserMode, &handle))) return FailSocket(WSAEMFILE);
  return reinterpret_cast<SOCKET>(handle);
}

int Answer(host::Result result) {
  if (result.value < 0) return Fail(result.wsaError);
  return static_cast<int>(result.value);
}

// On the way in, length is the caller's room for an address; a shorter buffer is refused rather
// than given a cut-off address.
bool FitsAddress(const int* length) { return length != nullptr && *length >= static_cast<int>(sizeof(sockaddr_in)); }

// The caller must have passed length through FitsAddress. Port and address are already in network
// order and are copied unchanged; the rest of the structure goes out as zeros.
void WriteAddress(host::Endpoint endpoint, sockaddr* name, int* length) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.S_addr = endpoint.address;
  std::memcpy(name, &address, sizeof address);
  *length = sizeof address;
}

// The sockets of one of select's sets, in the order the set holds them.
struct PolledSet {
  fd_set* set;
  bool host::Readiness::*want;
  bool host::Readiness::*found;
};

}  // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  // The low byte is the major version and the high byte the minor: 1.0 and 0.9 are refused, 1.1
  // passes, and 2.2 passes but is granted 1.1 below. A refusal is returned, not stored as the last
  // error.
  if (LOBYTE(wVersionRequested) < 1 || (LOBYTE(wVersionRequested) == 1 && HIBYTE(wVersionRequested) < 1)) {
    return WSAVERNOTSUPPORTED;
  }
  if (lpWSAData == nullptr) return WSAEFAULT;
  std::lock_guard lock(sessionsLock);
  PEPROCESS process = PsGetCurrentProcess();
  auto found = sessions.find(process);
  if (found != sessions.end()) {
    ++found->second->starts;
  } else {
    PVOID body = nullptr;
    if (!NT_SUCCESS(ObCreateObject(&sessionType, sizeof(WinsockSession), &body))) return WSASYSNOTREADY;
    auto* session = static_cast<WinsockSession*>(body);
    *session = {process, nullptr, 1};
    if (!NT_SUCCESS(ObInsertObject(body, UserMode, &session->handle))) return WSASYSNOTREADY;
    sessions[process] = session;
  }
  *lpWSAData = {};
  lpWSAData->wVersion = kProvidedVersion;
  lpWSAData->wHighVersion = kProvidedVersion;
  std::strcpy(lpWSAData->szDescription, "Sorvant Windows Sockets 1.1");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  lpWSAData->iMaxSockets = 256;
  lpWSAData->iMaxUdpDg = 0;
  return 0;
}

int WSACleanup() {
  HANDLE last = nullptr;
  {
    std::lock_guard lock(sessionsLock);
    auto found = sessions.find(PsGetCurrentProcess());
    if (found == sessions.end()) return Fail(WSANOTINITIALISED);
    // With two starts, the first cleanup leaves 1 and closes nothing; the second reaches 0 and
    // takes the handle out, to be closed after the lock is released.
    if (--found->second->starts == 0) last = found->second->handle;
  }
  // The session's delete procedure takes the lock to forget it.
  if (last != nullptr) NtClose(last);
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) return FailSocket(WSANOTINITIALISED);
  if (af != AF_INET) return FailSocket(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM) return FailSocket(WSAESOCKTNOSUPPORT);
  if (protocol != 0 && protocol != IPPROTO_TCP) return FailSocket(WSAEPROTONOSUPPORT);
  const host::Result opened = host::OpenStream();
  if (opened.value < 0) return FailSocket(opened.wsaError);
  return InsertSocket(static_cast<int>(opened.value));
}

int bind(SOCKET s, const struct sockaddr* name, int namelen) {
  SocketRef socket(s);
  if (const int error = Precondition(socket)) return Fail(error);
  if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
  sockaddr_in address;
  std::memcpy(&address, name, sizeof address);
  if (address.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
  return Answer(host::Bind(socket.Fd(), {address.sin_addr.S_addr, address.sin_port}));
}

int listen(SOCKET s, int backlog) {
  SocketRef socket(s);
  if (const int error = Precondition(socket)) return Fail(error);
  return Answer(host::Listen(socket.Fd(), backlog));
}

SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  SocketRef socket(s);
  if (const int error = Precondition(socket)) return FailSocket(error);
  // Checked before the accept: a connection taken from the queue could not be put back if its
  // address then had nowhere to go.
  if (addr != nullptr && !FitsAddress(addrlen)) return FailSocket(WSAEFAULT);
  host::Endpoint peer;
  const host::Result accepted = host::Accept(socket.Fd(), peer);
  if (accepted.value < 0) return FailSocket(accepted.wsaError);
  if (addr != nullptr) WriteAddress(peer, addr, addrlen);
  return InsertSocket(static_cast<int>(accepted.value));
}

int getsockname(SOCKET s, struct sockaddr* name, int* namelen) {
  SocketRef socket(s);
  if (const int error = Precondition(socket)) return Fail(error);
  if (name == nullptr || !FitsAddress(namelen)) return Fail(WSAEFAULT);
  host::Endpoint local;
  const host::Result result = host::LocalEndpoint(socket.Fd(), local);
  if (result.value < 0) return Fail(result.wsaError);
  WriteAddress(local, name, namelen);
  return 0;
}

int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout) {
  // A null time-out, which means waiting without end, is stopped here as well.
  NT_ASSERT_MSG(timeout != nullptr && timeout->tv_sec == 0 && timeout->tv_usec == 0,
                "select with a time-out other than zero, which the stand-in does not provide");
  if (!Started()) return Fail(WSANOTINITIALISED);
  const PolledSet sets[] = {{readfds, &host::Readiness::wantRead, &host::Readiness::read},
                            {writefds, &host::Readiness::wantWrite, &host::Readiness::write},
                            {exceptfds, &host::Readiness::wantExcept, &host::Readiness::except}};
  // Kept to the end of the call, so that no descriptor being polled is closed and reused
  // meanwhile.
  std::vector<SocketRef> references;
  std::vector<host::Readiness> polled;
  for (const PolledSet& polledSet : sets) {
    if (polledSet.set == nullptr) continue;
    if (polledSet.set->fd_count > FD_SETSIZE) return Fail(WSAEINVAL);
    for (UINT i = 0; i < polledSet.set->fd_count; ++i) {
      SocketRef socket(polledSet.set->fd_array[i]);
      // One bad socket fails the whole call, before a set has been changed.
      if (!socket.Valid()) return Fail(WSAENOTSOCK);
      host::Readiness readiness;
      readiness.fd = socket.Fd();
      readiness.*polledSet.want = true;
      polled.push_back(readiness);
      references.push_back(std::move(socket));
    }
  }
  if (polled.empty()) return Fail(WSAEINVAL);
  const host::Result result = host::PollNow(polled);
  if (result.value < 0) return Fail(result.wsaError);
  // Each set keeps only its ready sockets, in their order; the count is over all three.
  int ready = 0;
  // Runs through polled in the order it was filled, so this loop has to skip the same sets as the
  // first one. With two read sockets and one write socket, entries 0 and 1 answer for the read set
  // and entry 2 for the write set.
  std::size_t next = 0;
  for (const PolledSet& polledSet : sets) {
    if (polledSet.set == nullptr) continue;
    UINT kept = 0;
    const UINT count = polledSet.set->fd_count;
    for (UINT i = 0; i < count; ++i, ++next) {
      // kept never runs ahead of i, so packing in place overwrites no entry that is still to be
      // read.
      if (polled[next].*polledSet.found) polledSet.set->fd_array[kept++] = polledSet.set->fd_array[i];
    }
    polledSet.set->fd_count = kept;
    // A socket ready in two sets counts twice.
    ready += static_cast<int>(kept);
  }
  return ready;
}

int __WSAFDIsSet(SOCKET s, fd_set* set) {
  for (UINT i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) return 1;
  }
  return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
  NT_ASSERT_MSG(flags == 0, "recv with flags 0x%x, which the stand-in does not provide", flags);
  SocketRef socket(s);
  if (const int error = Precondition(socket)) return Fail(error);
  if (buf == nullptr || len < 0) return Fail(WSAEFAULT);
  // For a len above 0, a result of 0 is a success that means the peer has ended its side of the
  // connection.
  return Answer(host::Receive(socket.Fd(), buf, static_cast<std::size_t>(len)));
}

int send(SOCKET s, const char* buf, int len, int flags) {
  NT_ASSERT_MSG(flags == 0, "send with flags 0x%x, which the stand-in does not provide", flags);
  SocketRef socket(s);
  if (const int error = Precondition(socket)) return Fail(error);
  if (buf == nullptr || len < 0) return Fail(WSAEFAULT);
  return Answer(host::Send(socket.Fd(), buf, static_cast<std::size_t>(len)));
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  NT_ASSERT_MSG(cmd == FIONBIO, "ioctlsocket 0x%lx: only FIONBIO is provided", static_cast<unsigned long>(cmd));
  SocketRef socket(s);
  if (const int error = Precondition(socket)) return Fail(error);
  if (argp == nullptr) return Fail(WSAEFAULT);
  return Answer(host::SetNonBlocking(socket.Fd(), *argp != 0));
}

int closesocket(SOCKET s) {
  {
    SocketRef socket(s);
    // Makes sure the handle is a socket before NtClose, which would close an object of another
    // kind too. The block then drops its reference, so that the close below can be the one that
    // ends the object.
    if (const int error = Precondition(socket)) return Fail(error);
  }
  NtClose(AsHandle(s));
  return 0;
}

// 0x1F90 gives 0x1F901F before the cast, which keeps the low 16 bits, 0x901F. Swapping twice
// restores the value, so ntohs can be the same call.
u_short htons(u_short hostshort) { return static_cast<u_short>((hostshort >> 8) | (hostshort << 8)); }
u_short ntohs(u_short netshort) { return htons(netshort); }
DWORD htonl(DWORD hostlong) { return __builtin_bswap32(hostlong); }
DWORD ntohl(DWORD netlong) { return htonl(netlong); }
