// TEI management of a link: obtaining a TEI from the network, answering its
// checks, giving the TEI up, verifying it after errors that may mean a
// duplicate, or taking a fixed one. A table walked in the follow-up form.
#pragma once

#include "lapd_link.h"
#include "state_table.h"

extern const StateTable* const TeiStateTable;

void TeiStateMachine(LapdLink& link, USHORT event, ULONG_PTR value);

// A frame for SAPI 63 / TEI 127.
void TeiReceiveFrame(LapdLink& link, const UCHAR* octets, USHORT length);

// The reference of a check response: one accumulator for all links.
USHORT TeiRandom();
