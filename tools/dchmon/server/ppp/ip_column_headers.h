// The column headers the IP decoder prints above its IP and TCP lines, as
// the tests expect them.
#pragma once

namespace dchmon::ppptest {

inline constexpr char IpHeader[] = "ToS Len   ID    Fl FO   Prot Source          Destination";
inline constexpr char TcpHeader[] = "TCP : Source Dest     Sequence Acknowledge Len Flags  Window";

}  // namespace dchmon::ppptest
