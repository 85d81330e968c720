/*
 * Defines the one shared seam table, every pointer null at start.
 */
#include "capi_layer_seams.h"

CapiLayerSeams capiLayerSeams{};
