/*
 * Forwards error texts to the trace seam when one is installed.
 */
#include "trace_error.h"

#include "forward_seams.h"

void TraceError(const char* text) {
  if (forwardSeams.traceWrite != nullptr) {
    forwardSeams.traceWrite(TRACE_CLASS_ERR, text);
  }
}
