// A file of a module's folder embedded at build time (sorvant_embed in the
// folder's CMakeLists.txt).
#pragma once

#include <cstddef>

#define SORVANT_EMBEDDED_FILE(symbol)                 \
  extern "C" const unsigned char symbol##_data[];     \
  extern "C" const std::size_t symbol##_size;
