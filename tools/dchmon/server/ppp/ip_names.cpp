/*
 * Looks up IP protocol and TCP port numbers in two constant tables through NameOf, which is also
 * given the result for numbers not listed.
 */
#include "ip_names.h"

#include "lines/code_names.h"

namespace dchmon {
namespace {

// The IP line cuts names to four characters but the dump line only pads them, so a longer name
// would shift the dump.
constexpr CodeName IpProtocolNames[] = {
    {1, "ICMP"},  {3, "GGP"},   {5, "ST"},    {6, "TCP"},   {7, "UCL"},   {8, "EGP"},   {9, "IGP"},
    {10, "BBN"},  {11, "NVP2"}, {12, "PUP"},  {13, "ARG"},  {14, "ECM"},  {15, "XNET"}, {16, "CHAO"},
    {17, "UDP"},  {18, "MUX"},  {19, "DCNM"}, {20, "HMP"},  {21, "PRM"},  {22, "XNS"},  {23, "TRU1"},
    {24, "TRU2"}, {25, "LEA1"}, {26, "LEA2"}, {27, "RDP"},  {28, "IRTP"}, {29, "ISO4"}, {62, "CETP"},
    {64, "SATX"}, {65, "MIT"},  {66, "RVD"},  {67, "IPPC"}, {69, "SATM"}, {71, "IPCV"}, {76, "SATB"},
    {79, "WBX"},
};

// Names of up to six characters keep the columns of the TCP line in place.
constexpr CodeName TcpPortNames[] = {
    {5, "RJE"},     {7, "ECHO"},    {9, "DISCAR"},  {11, "USERS"},  {13, "DTIME"},  {15, "NSTAT"},
    {17, "QUOTE"},  {19, "CHAGEN"}, {20, "FTP-D"},  {21, "FTP"},    {23, "TELNET"}, {25, "SMTP"},
    {37, "TIME"},   {39, "RLP"},    {42, "HONAME"}, {43, "NICNAM"}, {53, "DOMNAM"}, {67, "BOT-PS"},
    {68, "BOT-PC"}, {69, "TFTP"},   {75, "PDIAL"},  {77, "PRJES"},  {79, "FINGER"}, {95, "SUPDU"},
    {101, "NHNAME"}, {102, "ISO-T"}, {113, "AUTH"},  {117, "UUCP"},  {123, "NTP"},
};

}  // namespace

const char* IpProtocolName(std::uint8_t protocol) { return NameOf(IpProtocolNames, protocol, "res."); }

// Null makes PortName print the number instead, as for 1025.
const char* TcpPortName(std::uint16_t port) { return NameOf(TcpPortNames, port, nullptr); }

}  // namespace dchmon
