/*
 * Defines the shared seam table, value-initialised so that each seam starts null.
 */
#include "forward_seams.h"

ForwardSeams forwardSeams{};
