#include "dl_message.h"

#include <cstring>

#include "sync_wrappers.h"

DlMessage* DlMessageAlloc(USHORT dataLength) {
  auto* message = static_cast<DlMessage*>(SyncPoolAlloc(sizeof(DlMessage)));
  if (message == nullptr) {
    return nullptr;
  }
  // A zero-length payload still gets a block of its own, so that every
  // tagged message has one to free.
  auto* data = static_cast<UCHAR*>(SyncPoolAlloc(dataLength != 0 ? dataLength : 1));
  if (data == nullptr) {
    SyncPoolFree(message);
    return nullptr;
  }
  std::memset(message, 0, sizeof *message);
  message->tag = DL_MESSAGE_TAG;
  message->data = data;
  return message;
}

void L3MsgFree(DlMessage* message) {
  if (message == nullptr || message->tag != DL_MESSAGE_TAG) {
    return;
  }
  message->tag = 0;
  SyncPoolFree(message->data);
  SyncPoolFree(message);
}
