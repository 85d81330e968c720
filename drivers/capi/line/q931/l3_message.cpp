/*
 * Builds a message in one fixed-size buffer, with end serving as both the write position and the
 * length so far. A builder allocates, writes the header, appends elements and may then copy the
 * result. An append that fails leaves end untouched, so what was built before it stays usable.
 */
#include "l3_message.h"

#include <cstring>

#include "l3_call_record.h"
#include "q931_parser.h"

DlMessage* L3MsgAlloc(const L3CallRecord* call) {
  DlMessage* message = DlMessageAlloc(L3_MESSAGE_SIZE);
  if (message != nullptr && call != nullptr) {
    message->instanceId = call->instanceId;
  }
  return message;
}

DlMessage* L3MsgFinish(const L3CallRecord* call, const DlMessage* message) {
  DlMessage* copy = L3MsgAlloc(call);
  if (copy == nullptr) {
    return nullptr;
  }
  copy->instanceId = message->instanceId;
  copy->kind = message->kind;
  copy->start = message->start;
  copy->end = message->end;
  std::memcpy(copy->data, message->data, message->end);
  return copy;
}

void L3MsgHeader(DlMessage* message, UCHAR type, UCHAR callReference) {
  message->data[0] = Q931_PROTOCOL_DISCRIMINATOR;
  message->data[1] = 1;
  message->data[2] = callReference;
  message->data[3] = type;
  message->end = 4;
}

bool L3MsgAddIe(DlMessage* message, UCHAR identifier, UCHAR length, const UCHAR* contents) {
  // The sum is computed as int and cannot wrap: at end 256 a length of 2 gives 260 and fits, a
  // length of 3 gives 261 and does not.
  if (message->end + length + 2 > L3_MESSAGE_SIZE) {
    return false;
  }
  UCHAR* at = message->data + message->end;
  at[0] = identifier;
  at[1] = length;
  if (length != 0) std::memcpy(at + 2, contents, length);
  message->end = static_cast<USHORT>(message->end + length + 2);
  return true;
}

bool L3MsgAddStructIe(DlMessage* message, UCHAR identifier, const StructRef& structure) {
  // Without this check the cast would turn 300 octets into a length of 44.
  if (structure.length > 0xFF) {
    return false;
  }
  return L3MsgAddIe(message, identifier, static_cast<UCHAR>(structure.length), structure.content);
}

bool L3MsgAddSingleOctetIe(DlMessage* message, UCHAR octet) {
  if (message->end >= L3_MESSAGE_SIZE) {
    return false;
  }
  message->data[message->end++] = octet;
  return true;
}
