// Entity 8: the flow-control sub-states of a link in information transfer,
// a receive machine and a send machine packed in one field.
#pragma once

#include "lapb_link.h"
#include "ntdef.h"

void LapbBusyEntity(LapbLinkRecord& link, USHORT primitive, ULONG_PTR parameter);

// Sends the queue's frames after the last one sent while the window allows.
void LapbSendIFrames(LapbLinkRecord& link);
