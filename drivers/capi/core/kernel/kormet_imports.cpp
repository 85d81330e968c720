/*
 * Defines the import table, zero-initialised so that each slot starts empty.
 */
#include "kormet_imports.h"

KormetImports kormetImports{};
