// Handing a built message to the call's LAPD link, and asking the link to
// release once the answers before it are out.
#pragma once

#include "ntdef.h"

struct DlMessage;

// The link owns the message from here on.
void L3SendToLink(USHORT link, DlMessage* message, USHORT instanceId, USHORT kind);
void L3RequestLinkRelease(USHORT link);
