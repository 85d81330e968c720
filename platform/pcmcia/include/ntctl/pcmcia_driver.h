// The system's PC Card driver, started by the machine at boot. It makes
// \Device\Pcmcia0 and one more controller device for every set of eight
// sockets a card sits in (socket s of the machine is socket s % 8 of
// \Device\Pcmcia<s / 8>). Every request completes before IoCallDriver
// returns. A card that is pulled out leaves its socket empty.
#pragma once

#include "boards/board_set.h"
#include "ntdef.h"

namespace ntctl {

// Loads \Driver\Pcmcia over the PC Cards of `boards`, which must outlive
// the driver and get no boards while it runs. Fails with the status of the
// driver's start when a controller device cannot be made.
NTSTATUS StartPcmciaDriver(sim::BoardSet& boards);
// Unloads the driver; its devices go. Does nothing when it is not loaded.
void StopPcmciaDriver();

}  // namespace ntctl
