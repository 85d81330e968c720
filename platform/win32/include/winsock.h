// Windows Sockets 1.1 over the host's TCP/IP: a SOCKET is a handle of the
// process's table whose object holds the host socket; closing its handle
// closes it, and so does the end of the program.
//
// The host's C library declares its own select names (fd_set, FD_SETSIZE,
// FD_SET, select) with the standard headers; they are taken in first here
// and the Winsock ones laid over them, so that a program sees only these.
// u_long, u_short and struct timeval are the host's types of those names;
// where a width matters in a record the fields below use the Win32 types.
#pragma once

#include <sys/select.h>
#include <sys/types.h>

#include "win32/base_types.h"
#include "win32/errors.h"

using SOCKET = ULONG_PTR;
#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// The platform's word macros, unless the base types have them already.
#ifndef MAKEWORD
#define MAKEWORD(low, high) static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8))
#define LOBYTE(w) static_cast<BYTE>((w) & 0xFF)
#define HIBYTE(w) static_cast<BYTE>(((w) >> 8) & 0xFF)
#endif

#undef FD_SETSIZE
#define FD_SETSIZE 64
#define fd_set WSA_FD_SET
struct WSA_FD_SET {
  UINT fd_count;
  SOCKET fd_array[FD_SETSIZE];
};

// Adding to a full set does nothing, as the platform's macro does.
inline void WsaFdSet(SOCKET s, fd_set* set) {
  for (UINT i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) return;
  }
  if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
inline void WsaFdClr(SOCKET s, fd_set* set) {
  for (UINT i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] != s) continue;
    for (UINT j = i + 1; j < set->fd_count; ++j) set->fd_array[j - 1] = set->fd_array[j];
    --set->fd_count;
    return;
  }
}
int __WSAFDIsSet(SOCKET s, fd_set* set);

#undef FD_SET
#undef FD_CLR
#undef FD_ZERO
#undef FD_ISSET
#define FD_SET(s, set) WsaFdSet(static_cast<SOCKET>(s), (set))
#define FD_CLR(s, set) WsaFdClr(static_cast<SOCKET>(s), (set))
#define FD_ZERO(set) ((set)->fd_count = 0)
#define FD_ISSET(s, set) __WSAFDIsSet(static_cast<SOCKET>(s), (set))

#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define INADDR_ANY static_cast<DWORD>(0x00000000)
#define INADDR_LOOPBACK 0x7F000001
#define INADDR_NONE 0xFFFFFFFF

struct in_addr {
  DWORD S_addr;  // network order
};
struct sockaddr {
  WORD sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  short sin_family;
  WORD sin_port;  // network order
  struct in_addr sin_addr;
  char sin_zero[8];
};
using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;

#define FIONBIO 0x8004667EL

// The Winsock error codes; WSAGetLastError is the thread's last error.
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAENOTSOCK 10038L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L

// Version 1.1 is the one provided: a request below it fails with
// WSAVERNOTSUPPORTED, one above it is answered with 1.1 for the caller to
// judge. Each successful start counts; WSACleanup counts down.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int iError);

// TCP over IPv4 only; another family or type fails with its Winsock code.
SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const struct sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int getsockname(SOCKET s, struct sockaddr* name, int* namelen);
// With a zero time-out only: the platform's clock cannot see into the
// host's waits, so a waiting select would hold the virtual clock up; any
// other time-out stops the machine. A closed or reset connection counts as
// readable, as the platform reports it. nfds is ignored.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
int closesocket(SOCKET s);

u_short htons(u_short hostshort);
u_short ntohs(u_short netshort);
DWORD htonl(DWORD hostlong);
DWORD ntohl(DWORD netlong);
// A dotted IPv4 address in network order; INADDR_NONE when it is none.
DWORD inet_addr(const char* cp);
