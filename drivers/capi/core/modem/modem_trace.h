// The soft-modem adapters' trace lines: a text with up to three numbers, or
// a text with a hex dump, in a class of their choice.
#pragma once

#include <initializer_list>

#include "ntdef.h"

void ModemTrace(ULONG classMask, const char* text, std::initializer_list<ULONG> numbers = {});
void ModemTraceHex(ULONG classMask, const char* text, const UCHAR* data, ULONG length);
