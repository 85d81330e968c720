// Puts the packet layer's start-up into the kernel's seams.
#pragma once

void InstallX25();
