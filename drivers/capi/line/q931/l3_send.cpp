/*
 * Posts messages and release requests to a link, writing instance and kind first because the link
 * owns the message once it is posted.
 */
#include "l3_send.h"

#include "dl_message.h"
#include "dl_primitives.h"
#include "sync_wrappers.h"

void L3SendToLink(USHORT link, DlMessage* message, USHORT instanceId, USHORT kind) {
  message->instanceId = instanceId;
  message->kind = kind;
  SyncStackPost(link, L2_DATA_REQUEST, 0, reinterpret_cast<ULONG_PTR>(message));
}

void L3RequestLinkRelease(USHORT link) { SyncStackPost(link, L2_LINK_REQUEST, DL_RELEASE_REQUEST, 0); }
