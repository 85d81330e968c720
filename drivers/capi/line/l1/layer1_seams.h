// Layer 1 in the driver: its class in the layer registry, its chip work
// behind the kernel's synchronised wrappers and start-up, and its share of
// the board interrupt service's line events.
#pragma once

// Once, when the driver loads.
void InstallLayer1();
