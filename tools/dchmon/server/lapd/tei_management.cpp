// The TEI-management message under its UI frame's main line: entity,
// reference number, message and action indicator, as label/value lines.
#include "detail_lines.h"
#include "lines/code_names.h"
#include "lines/line_primitives.h"

namespace dchmon {
namespace {

// Two address octets, the control octet, the entity at 3, the reference at 4 and 5, the message
// type at 6 and the action indicator at 7.
constexpr std::size_t TEI_MESSAGE_FRAME = 8;
constexpr std::uint8_t TEI_MANAGEMENT_ENTITY = 0x0F;

constexpr CodeName MessageNames[] = {
    {1, "Identity request (U->N)"},        {2, "Identity assigned (U<-N)"},
    {3, "Identity denied (U<-N)"},         {4, "Identity check request (U<-N)"},
    {5, "Identity check response (U->N)"}, {6, "Identity remove (U<-N)"},
    {7, "Identity verify (U->N)"},
};

// Gives the text for one message type and an inclusive range of action indicators. Ranges of the
// same type don't overlap, so the order of rows is free.
struct ActionText {
  std::uint8_t messageType;
  std::uint8_t lowest;
  std::uint8_t highest;
  const char* text;
};

constexpr ActionText ActionTexts[] = {
    {1, 127, 127, "any value accept"},       {2, 32, 126, "assigned TEI value"},
    {3, 32, 126, "Denied TEI value"},        {3, 127, 127, "No TEI available"},
    {4, 127, 127, "Check all TEI values"},   {4, 0, 126, "TEI value to be checked"},
    {5, 0, 126, "TEI value in use"},         {6, 0, 126, "TEI value to be removed"},
    {6, 127, 127, "Requ. for removal of all TEIs"}, {7, 0, 126, "TEI value to be checked"},
};

// An indicator outside its type's ranges gives "x": type 2 starts at 32, so 31 has no text.
const char* ActionTextOf(std::uint8_t messageType, std::uint8_t ai) {
  for (const ActionText& row : ActionTexts) {
    if (row.messageType == messageType && ai >= row.lowest && ai <= row.highest) return row.text;
  }
  return "x";
}

// Identity check request, remove and verify carry no reference.
bool ReferenceNotUsed(std::uint8_t messageType) { return messageType == 4 || messageType == 6 || messageType == 7; }

}  // namespace

// Returns the number of lines printed, 1 or 4, and has to be kept in step with the Print calls.
int PrintTeiManagement(DecoderContext& context, ByteView header) {
  // Covers the dereferences below, whose highest index is 7.
  if (header.Size() < TEI_MESSAGE_FRAME) {
    context.Print("Error: Not enough octets for Tei management !!!");
    return 1;
  }
  const std::uint8_t messageType = *header.At(6);
  PrintLabelValue(context, "Management entity ident",
                  *header.At(3) == TEI_MANAGEMENT_ENTITY ? "TEI administration procedure" : "Reserved");
  PrintLabelValue(context, "Reference number",
                  ReferenceNotUsed(messageType) ? "Not used (coded 0)" : context.Scratch("%u", *header.U16(4)));
  PrintLabelValue(context, "Message name", NameOf(MessageNames, messageType, "Unknown"));
  // Drops the extension bit: 0x89 becomes 68 and 0xFF becomes 127.
  const std::uint8_t ai = *header.At(7) >> 1;
  PrintLabelValue(context, "Action indicator", context.Scratch("%3d, %s", ai, ActionTextOf(messageType, ai)));
  return 4;
}

}  // namespace dchmon
