// The value names of the Q.931 element decoders.
#include "q931_elements.h"

namespace dchmon {
namespace {

// Rows are matched by code, not by position: 0x0A sits in the seventh row. Codes such as 0x03 and
// 0x06 have no row, so a lookup needs a fallback text for them.
constexpr CodeName LocationRows[] = {
    {0x00, "User"},
    {0x01, "Private network local"},
    {0x02, "Public network local"},
    {0x04, "Public network remote"},
    {0x05, "Private network remote"},
    {0x07, "International network"},
    {0x0A, "Beyond interworking point"},
};

// The codes are the seven-bit cause values in hexadecimal, so cause 16 is row 0x10 and cause 88 is
// row 0x58. The extension bit of the octet must be masked off before the lookup: 0x90 & 0x7F gives
// 0x10, "Normal call clearing". Rows 0x62 and 0x65 carry the same text, so the printed name alone
// does not tell these two causes apart.
constexpr CodeName CauseRows[] = {
    {0x01, "Unallocated number"},          {0x02, "No route to specified"},
    {0x03, "No route to destination"},     {0x06, "Channel unacceptable"},
    {0x07, "Call delivered in estab. ch"}, {0x10, "Normal call clearing"},
    {0x11, "User busy"},                   {0x12, "No user responding"},
    {0x13, "No answer from alerted user"}, {0x15, "Call rejected"},
    {0x16, "Number changed"},              {0x1A, "Non-selected user clearing"},
    {0x1B, "Destination out of order"},    {0x1C, "Invalid number format"},
    {0x1D, "Facility rejected"},           {0x1E, "Response to STATUS ENQUIRY"},
    {0x1F, "Normal, unspecified"},         {0x22, "No channel available"},
    {0x26, "Network out of order"},        {0x29, "Temporary failure"},
    {0x2A, "Switching equip. congest"},    {0x2B, "Access info discarded"},
    {0x2C, "Requested chan. not avail"},   {0x2F, "Resources unavailable"},
    {0x31, "Qual.of service unavail"},     {0x32, "Request fac. not subscr"},
    {0x39, "Bearer cap. not authorized"},  {0x3A, "B.cap. not pres. avail"},
    {0x3F, "Service not available"},       {0x41, "Bearer cap. not impl"},
    {0x42, "Channel type not impl"},       {0x45, "Requested fac. not impl"},
    {0x46, "Only rest.dig.info.b.cap"},    {0x4F, "Service not implemented"},
    {0x51, "Invalid crn value"},           {0x52, "Identified chan.not exist"},
    {0x53, "Susp.call ex.,bad call id"},   {0x54, "Call identity in use"},
    {0x55, "No call suspended"},           {0x56, "Call(requ.call id)cleared"},
    {0x58, "Incompatible destination"},    {0x5B, "Inv.transit network selec"},
    {0x5F, "Invalid message"},             {0x60, "Mandatory infoelem. miss"},
    {0x61, "Message type not impl/exs"},   {0x62, "Message not comp. call st"},
    {0x63, "Unknown informationelement"},  {0x64, "Invalid informationelem"},
    {0x65, "Message not comp. call st"},   {0x66, "Recovery on timer expiry"},
    {0x6F, "Protocol error, unspec"},      {0x7F, "Interworking, unspecified"},
};

// Call states are usually quoted in decimal but keyed here in hexadecimal: state 10 is 0x0A,
// "Active", and state 25 is 0x19, "Overlap receiving". The listed codes fit in six bits, so a
// value taken from an octet that also holds a coding standard in its top two bits has to be masked
// with 0x3F first.
constexpr CodeName CallStateRows[] = {
    {0x00, "Null"},                 {0x01, "Call initiated"},     {0x02, "Overlap sending"},
    {0x03, "Outgoing call proc"},   {0x04, "Call delivered"},     {0x06, "Call present"},
    {0x07, "Call received"},        {0x08, "Connect request"},    {0x09, "Incoming call proc"},
    {0x0A, "Active"},               {0x0B, "Disconnect request"}, {0x0C, "Disconnect indication"},
    {0x0F, "Suspend request"},      {0x11, "Resume request"},     {0x13, "Release request"},
    {0x16, "Call abort"},           {0x19, "Overlap receiving"},  {0x3D, "Restart request"},
    {0x3E, "Restart"},
};

// The first ten rows are repeated word for word in ExtendedHlcRows, so a change to one of them
// belongs in both tables.
constexpr CodeName HlcRows[] = {
    {0x01, "Telephony"},          {0x04, "Facsimile Group 2/3"},     {0x21, "Facsimile Group 4 Class I"},
    {0x24, "Ttx, Fax Gr4 Cl II/III"}, {0x28, "Ttx, processable mode"}, {0x31, "Ttx, basic mode"},
    {0x32, "Videotex"},           {0x35, "Telex"},                   {0x38, "Message Handling System"},
    {0x41, "OSI Application"},    {0x5E, "Maintenance"},             {0x5F, "Management"},
};

// Differs from HlcRows only in 0x5E and 0x5F, which are maintenance and management there but not
// available for assignment here. Looking a code up in the wrong table therefore shows only for
// these two values.
constexpr CodeName ExtendedHlcRows[] = {
    {0x01, "Telephony"},          {0x04, "Facsimile Group 2/3"},     {0x21, "Facsimile Group 4 Class I"},
    {0x24, "Ttx, Fax Gr4 Cl II/III"}, {0x28, "Ttx, processable mode"}, {0x31, "Ttx, basic mode"},
    {0x32, "Videotex"},           {0x35, "Telex"},                   {0x38, "Message Handling System"},
    {0x41, "OSI Application"},    {0x5E, "Not available for assignm"}, {0x5F, "Not available for assignm"},
};

// The codes are sparse: after 0x08 the next rows are 0x3F, which ends tones, and 0x4F, which ends
// alerting.
constexpr CodeName SignalRows[] = {
    {0x00, "Dial tone on"},         {0x01, "Ring back tone on"},        {0x02, "Intercept tone on"},
    {0x03, "Network congest. tone on"}, {0x04, "Busy tone on"},         {0x05, "Confirme tone on"},
    {0x06, "Answer tone on"},       {0x07, "Call waiting tone on"},     {0x08, "Off-hook warning tone on"},
    {0x3F, "Tones off"},            {0x4F, "Alerting off"},
};

// Codes 0x05 and 0x06 have no row between the IA5 and V.120 entries.
constexpr CodeName UserUserProtocolRows[] = {
    {0x00, "User-specific protocol"},    {0x01, "OSI high layer protocol"}, {0x02, "X.244"},
    {0x03, "Res for system management"}, {0x04, "IA5 characters"},          {0x07, "V.120 rate adaption"},
    {0x08, "Q.931 call control msg"},
};

}  // namespace

// These spans are the only way to the tables from outside, since the arrays have internal linkage.
// A const at namespace scope is internal too unless an extern declaration comes first, so the
// included header has to declare each name. Each span takes its size from its array, so a new row
// needs no other edit, and the arrays have static storage, so the spans stay valid for the whole
// run.
const std::span<const CodeName> LocationNames = LocationRows;
const std::span<const CodeName> CauseNames = CauseRows;
const std::span<const CodeName> CallStateNames = CallStateRows;
const std::span<const CodeName> HlcNames = HlcRows;
const std::span<const CodeName> ExtendedHlcNames = ExtendedHlcRows;
const std::span<const CodeName> SignalNames = SignalRows;
const std::span<const CodeName> UserUserProtocolNames = UserUserProtocolRows;

}  // namespace dchmon
