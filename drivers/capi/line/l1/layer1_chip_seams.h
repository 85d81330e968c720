// Layer 1's chip work behind the kernel's synchronised wrappers and the
// board interrupt service's line events.
#pragma once

// Fills the chip set-up, quieting and HSCX initialisation seams, the
// controller's layer-1 look-up, and the interrupt service's layer-1 calls.
// The D-channel frame path and the HSCX channel events are not filled here.
void InstallLayer1Chip();
