// The handlers of the connection entities, and delivery of one message to
// one of them under the connection's mutex.
#pragma once

#include "entity_message.h"
#include "ntdef.h"

// Each entity's layer installs its handler when the driver loads; null
// takes it out again.
void EntityInstall(USHORT entity, EntityHandler handler);
void EntityUninstallAll();

// Calls the entity's handler holding the connection's mutex. Numbers
// outside 7..21 and 14 and 18 do nothing; a message to an entity whose
// layer is not installed is traced and dropped.
void EntityDispatch(const EntityMessage* message);

// EntityDispatch at once, in the caller's thread.
void EntitySend(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);
