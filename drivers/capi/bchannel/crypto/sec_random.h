// Random octets of the security layer: DES in output feedback, keyed and
// started from the kernel's random source, one generator for the driver.
#pragma once

#include "ntdef.h"

// Draws a new generator key and first state from the kernel's random source.
// Runs when the driver starts; the first request seeds the generator itself
// when nothing has.
void SecRandomInit();
// count octets; callers on any thread.
void SecRandomBytes(UCHAR count, UCHAR* octets);
// Gives each of the 8 octets odd parity by flipping bit 0 where needed.
void SecSetOddParity(UCHAR octets[8]);
