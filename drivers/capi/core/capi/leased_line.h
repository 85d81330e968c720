// Lines without D channel: while an application is registered both HSCX
// channels listen in HDLC mode, each bound to a connection record of the
// application, and every good frame they receive goes to the trace.
#pragma once

#include "ntdef.h"

struct AdapterRecord;
struct AppRecord;

// Binds B channel 1, then 2, to `application`. 0, or 0x1001 when no
// connection record is free (a channel bound before stays bound). The
// records of a registration before are freed first: the channels follow
// the latest registration.
USHORT LeasedLineOpen(AppRecord* application, AdapterRecord* adapter);

// Stops both channels and frees their connection records, when they are
// bound to `application`: a release of an application the channels no
// longer follow leaves the later one's binding alone.
void LeasedLineClose(AppRecord* application, AdapterRecord* adapter);
