/*
 * Routes the LAPB entities' primitives through one table of function pointers, adding the link's
 * connection; the table must be filled first.
 */
#include "lapb_stack_access.h"

#include "lapb_link.h"

LapbStackAccess lapbStack{};

void LapbPost(const LapbLinkRecord& link, USHORT entity, USHORT primitive, ULONG_PTR data) {
  lapbStack.post(entity, link.connection, primitive, data);
}

void LapbSendNow(const LapbLinkRecord& link, USHORT entity, USHORT primitive, ULONG_PTR data) {
  lapbStack.send(entity, link.connection, primitive, data);
}
