/*
 * Gives the display text for a message type octet, with one table per set of message names plus
 * one for the octet after the Q.931 escape. The public functions differ only in the table they
 * hand to NameOf, with the same fallback for a type that has no row. One octet can mean different
 * messages: 0x62 is FACILITY in Q.931 but CANCEL INDICATION in N0, so the caller must settle the
 * family first.
 */
#include "message_names.h"

#include "lines/code_names.h"

namespace dchmon {
namespace {

constexpr const char* NO_NAME = "???";

// Looked up with all eight bits: 0x7D is STATUS, 0xFD is KEY SETUP. The rows are not in numeric
// order (0x6E stands before 0x65), so the lookup must not assume sorted codes. CorNet-T messages
// are named from this table too.
constexpr CodeName Q931Rows[] = {
    {0x01, "ALERTING"},          {0x02, "CALL PROCEEDING"},     {0x03, "PROGRESS"},
    {0x05, "SETUP"},             {0x07, "CONNECT"},             {0x0D, "SETUP ACKNOWLEDGE"},
    {0x0F, "CONNECT ACKNOWLEDGE"}, {0x20, "USER INFORMATION"},  {0x21, "SUSPEND REJECT"},
    {0x22, "RESUME REJECT"},     {0x24, "HOLD"},                {0x25, "SUSPEND"},
    {0x26, "RESUME"},            {0x28, "HOLD ACKNOWLEDGE"},    {0x2D, "SUSPEND ACKNOWLEDGE"},
    {0x2E, "RESUME ACKNOWLEDGE"}, {0x30, "HOLD REJECT"},        {0x31, "RETRIEVE"},
    {0x33, "RETRIEVE ACKNOWLEDGE"}, {0x37, "RETRIEVE REJECT"},  {0x45, "DISCONNECT"},
    {0x46, "RESTART"},           {0x48, "DETACH ACKNOWLEDGE"},  {0x4D, "RELEASE"},
    {0x4E, "RESTART ACKNOWLEDGE"}, {0x5A, "RELEASE COMPLETE"},  {0x60, "SEGMENT"},
    {0x62, "FACILITY"},          {0x64, "REGISTER"},            {0x6A, "FACILITY ACCEPT"},
    {0x6C, "REGISTER ACCEPT"},   {0x6E, "NOTIFY"},              {0x65, "FACILITY REJECT"},
    {0x74, "REGISTER REJECT"},   {0x75, "STATUS ENQUIRY"},      {0x69, "CONGESTION CONTROL"},
    {0x7B, "INFORMATION"},       {0x7D, "STATUS"},              {0xFB, "KEY HOLD"},
    {0xFC, "KEY RELEASE"},       {0xFD, "KEY SETUP"},           {0xFE, "KEY SETUP ACKNOWLEDGE"},
};

// 0x00 has no row in the table above; the layer-3 decoder meets it in a Q.931 message and looks up
// the next octet here.
constexpr CodeName EscapeRows[] = {{0xF7, "ESC MANAGEMENT INFO"}};

constexpr CodeName L3ManagerRows[] = {
    {0x01, "INVOKE"},   {0x02, "INVOKE ACKNOWLEDGE"}, {0x03, "INVOKE REJECT"},
    {0x04, "DATAGRAM"}, {0x0F, "SERVICE"},            {0x07, "SERVICE ACKNOWLEDGE"},
};

constexpr CodeName N0Rows[] = {
    {0x61, "REGISTER INDICATION"}, {0x62, "CANCEL INDICATION"},  {0x66, "FACILITY INFO"},
    {0x67, "INFO ACKNOWLEDGE"},    {0x68, "INFO REJECT"},        {0x63, "FACILITY STATUS"},
    {0x64, "STATUS ACKNOWLRDGE"},  {0x65, "STATUS REJECT"},      {0x75, "CLOSE"},
    {0x77, "CLOSE ACKNOWLEDGE"},
};

// 0x00 is an ordinary name here, as the decoder reads a second type octet for Q.931 alone.
constexpr CodeName N1Rows[] = {
    {0x00, "ESCAPE"},             {0x01, "ALERTING"},            {0x02, "CALL SENT"},
    {0x07, "CONNECT"},            {0x0F, "CONNECT ACKNOWLEDGE"}, {0x05, "SETUP"},
    {0x0D, "SETUP ACKNOWLEDGE"},  {0x26, "RESUME"},              {0x28, "HOLD ACKNOWLEDGE"},
    {0x2E, "RESUME ACKNOWLEDGE"}, {0x30, "HOLD REJECT"},         {0x31, "RETRIEVE"},
    {0x33, "RETRIEVE ACKNOWLEDGE"}, {0x37, "RETRIEVE REJECT"},   {0x22, "RESUME REJECT"},
    {0x24, "HOLD"},               {0x25, "SUSPEND"},             {0x2D, "SUSPEND ACKNOWLEDGE"},
    {0x21, "SUSPEND REJECT"},     {0x20, "USER INFO"},           {0x40, "DETACH"},
    {0x45, "DISCONNECT"},         {0x4D, "RELEASE"},             {0x5A, "RELEASE ACKNOWLEDGE"},
    {0x60, "FACILITY"},           {0x6E, "CANCEL ACKNOWLEDGE"},  {0x70, "CANCEL REJECT"},
    {0x69, "CONGESTION CONTROL"}, {0x68, "FACILITY ACKNOWLEDG"}, {0x65, "FACILITY REJECT"},
    {0x66, "FACILITY CANCEL"},    {0x64, "FACILITY REGISTER"},   {0x6D, "INFORMATION"},
    {0x6C, "REGISTER ACKNOWLEDG"}, {0x6F, "REGISTER REJECT"},    {0x63, "STATUS"},
};

}  // namespace

const char* Q931MessageName(std::uint8_t type) { return NameOf(Q931Rows, type, NO_NAME); }
const char* EscapeMessageName(std::uint8_t type) { return NameOf(EscapeRows, type, NO_NAME); }
const char* L3ManagerMessageName(std::uint8_t type) { return NameOf(L3ManagerRows, type, NO_NAME); }
const char* N0MessageName(std::uint8_t type) { return NameOf(N0Rows, type, NO_NAME); }
const char* N1MessageName(std::uint8_t type) { return NameOf(N1Rows, type, NO_NAME); }

}  // namespace dchmon
