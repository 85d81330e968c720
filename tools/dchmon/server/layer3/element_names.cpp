/*
 * Translates an element's codeset and identifier into the name printed in its header or summary
 * line. Q.931 and 1TR6 have separate tables, and both public functions pass theirs to the same
 * linear search. The result is a string literal in each case, a fixed text where no row fits, so
 * callers can print it without a null test and need not free it. There is no state, and the
 * codeset has to come from the caller.
 */
#include "element_names.h"

#include <span>

namespace dchmon {
namespace {

// Both numbers are needed to find a row: 0x7C is "Low Layer Compatibility" in codeset 0 but
// "Connected party name" in codeset 7.
struct ElementName {
  std::uint8_t codeset;
  std::uint8_t identifier;
  const char* name;
};

// Has rows for codesets 0, 5, 6 and 7, the same ones that the element dispatch lists as known for
// Q.931. The rows are not fully sorted, as in codeset 5 where 0x7F comes before 0x32, so a binary
// search would miss some of them. A pair must stay unique, because a second row with the same
// numbers would never be reached.
constexpr ElementName Q931IeNames[] = {
    {0, 0x00, "Segmented message"},        {0, 0x04, "Bearer capability"},
    {0, 0x08, "Cause"},                    {0, 0x0C, "Connected address"},
    {0, 0x0D, "Connected subaddress"},     {0, 0x10, "Call identity"},
    {0, 0x14, "Call state"},               {0, 0x18, "Channel identification"},
    {0, 0x1C, "Facility"},                 {0, 0x1E, "Progress indicator"},
    {0, 0x20, "Network specific facility"}, {0, 0x27, "Notification indicator"},
    {0, 0x28, "Display"},                  {0, 0x29, "Date and time"},
    {0, 0x2C, "Keypad"},                   {0, 0x32, "Information Request"},
    {0, 0x34, "Signal"},                   {0, 0x36, "Switchhook"},
    {0, 0x38, "Feature activation"},       {0, 0x39, "Feature indication"},
    {0, 0x3A, "Service profil ident"},     {0, 0x3B, "Endpoint identifier"},
    {0, 0x40, "Information rate"},         {0, 0x42, "End-to-end transit delay"},
    {0, 0x43, "Transit delay selection"},  {0, 0x44, "Packet layer parameters"},
    {0, 0x45, "Packet layer window size"}, {0, 0x46, "Packet size"},
    {0, 0x47, "Closed user group"},        {0, 0x4A, "Reverse charging ind"},
    {0, 0x4C, "Connected address"},        {0, 0x4D, "Connected subaddress"},
    {0, 0x6C, "Calling party number"},     {0, 0x6D, "Calling party subaddress"},
    {0, 0x70, "Called party number"},      {0, 0x71, "Called party subaddress"},
    {0, 0x74, "Redirecting number"},       {0, 0x75, "Redirecting subaddress"},
    {0, 0x76, "Redirection address"},      {0, 0x77, "Redirection subaddress"},
    {0, 0x78, "Transit network selection"}, {0, 0x79, "Restart indicator"},
    {0, 0x7C, "Low Layer Compatibility"},  {0, 0x7D, "High Layer Compatibility"},
    {0, 0x7E, "User-user information"},    {0, 0x7F, "Escape"},
    {5, 0x05, "Teleservice type"},         {5, 0x7F, "Reserved"},
    {5, 0x32, "Party category"},           {5, 0x31, "Transition count"},
    {5, 0x1D, "Operator system access"},   {5, 0x2A, "Display text"},
    {6, 0x24, "Terminal capability"},      {6, 0x75, "Redirecting subaddress"},
    {6, 0x76, "Redirection address"},      {6, 0x7A, "User-user fac/Mgmt Info"},
    {6, 0x7D, "Call appearance"},          {7, 0x01, "Priv net specific fac"},
    {7, 0x02, "Charging information"},     {7, 0x03, "Classmarks"},
    {7, 0x04, "Personal ident number"},    {7, 0x05, "User number"},
    {7, 0x06, "Download version"},         {7, 0x0C, "Equipment identification"},
    {7, 0x0E, "User name"},                {7, 0x15, "Call substate notific"},
    {7, 0x1C, "Connect ident origination"}, {7, 0x1D, "Connect ident destination"},
    {7, 0x1E, "Connect ident redirecting"}, {7, 0x1F, "Connect ident connected"},
    {7, 0x26, "Feature presentation"},     {7, 0x28, "Display"},
    {7, 0x3A, "Terminal equipment"},       {7, 0x3B, "Terminal select. ident"},
    {7, 0x50, "Hop counter"},              {7, 0x51, "Tenant ident destination"},
    {7, 0x52, "Tenant ident connected"},   {7, 0x53, "Tenant ident redirecting"},
    {7, 0x54, "Tenant ident redirection"}, {7, 0x56, "Tenant ident origination"},
    {7, 0x61, "Redirection party name"},   {7, 0x63, "Redirecting party name"},
    {7, 0x65, "Account code/project nr"},  {7, 0x67, "Destination name"},
    {7, 0x73, "Origination name"},         {7, 0x7C, "Connected party name"},
    {7, 0x79, "Restart indicator"},        {7, 0x7A, "Change/report status"},
    {7, 0x7B, "Change/report data"},
};

// Kept apart from the Q.931 table because the same pair can carry another name: 0x70 in codeset 0
// is "Destination address" here and "Called party number" there. Rows exist for codesets 0 and 6,
// so a lookup in another codeset gives the fallback text.
constexpr ElementName Tr6IeNames[] = {
    {0, 0x08, "Cause"},                    {0, 0x0C, "Connected address"},
    {0, 0x10, "Call identity"},            {0, 0x18, "Channel identification"},
    {0, 0x20, "Network specific facility"}, {0, 0x28, "Display"},
    {0, 0x2C, "Keypad"},                   {0, 0x6C, "Origination address"},
    {0, 0x70, "Destination address"},      {0, 0x7E, "User-user information"},
    {6, 0x01, "Service indikator"},        {6, 0x02, "Charging information"},
    {6, 0x03, "Date"},                     {6, 0x05, "Facility select"},
    {6, 0x06, "Status of facility"},       {6, 0x07, "Status des geruf. Teiln"},
    {6, 0x08, "Additional trans. attrib"},
};

// Compares row by row and returns the first match. Taking a span lets tables of different length
// share the search.
const char* NameIn(std::span<const ElementName> table, std::uint8_t codeset, std::uint8_t identifier) {
  for (const ElementName& row : table) {
    if (row.codeset == codeset && row.identifier == identifier) return row.name;
  }
  // Reached for an unlisted identifier as well as an unlisted codeset; the text doesn't tell the
  // two apart.
  return "Unknown informationelement";
}

}  // namespace

// Codeset 0 with 0x08 gives "Cause", while codeset 5 with 0x08 has no row and gives the fallback.
const char* Q931ElementName(std::uint8_t codeset, std::uint8_t identifier) {
  return NameIn(Q931IeNames, codeset, identifier);
}

// There is no second look in the Q.931 table: 0x04 in codeset 0 is named there but stays unknown
// here.
const char* Tr6ElementName(std::uint8_t codeset, std::uint8_t identifier) {
  return NameIn(Tr6IeNames, codeset, identifier);
}

}  // namespace dchmon
