// The D-channel frames of a call and its neighbours, in the direction the
// terminal sees them: TEI assignment, link set-up, a DSS1 call from SETUP
// to RELEASE COMPLETE with the elements of each message, supervisory
// frames, STATUS, RESTART, a dummy call reference, a 1TR6 SETUP, user-user
// information, a low layer compatibility, a locking shift, the layer-3
// manager, FRMR, a redirected call and a V.110 bearer capability.
#pragma once

#include <vector>

#include "decoder_testsupport/capture_files.h"

namespace dchmon::testing {

inline const std::vector<DirectedFrame> CallFrames{
    {'O', "FC FF 03 0F 12 34 01 FF"},  // TEI identity request
    {'I', "FE FF 03 0F 12 34 02 81"},  // identity assigned: TEI 64
    {'O', "00 81 7F"},                 // SABME
    {'I', "00 81 73"},                 // UA
    {'O', "00 81 00 00 08 01 01 05 A1 04 03 80 90 A3 18 01 89 6C 06 01 81 33 34 35 36 70 04 81 31 32 33"
          " 71 04 A0 50 31 32 7D 02 91 81 7C 03 88 90 A2"},                                   // SETUP
    {'I', "02 81 01 02"},                                                               // RR
    {'I', "02 81 00 02 08 01 81 02 18 01 89"},                                          // CALL PROCEEDING
    {'O', "02 81 01 03"},                                                               // RR response
    {'I', "02 81 02 02 08 01 81 01 1E 02 82 88 34 01 01"},                              // ALERTING
    {'I', "02 81 04 02 08 01 81 07 29 05 62 0C 18 0E 1E 28 03 41 42 43"},               // CONNECT
    {'O', "00 81 02 06 08 01 01 0F"},                                                   // CONNECT ACKNOWLEDGE
    {'O', "00 81 04 06 08 01 01 45 08 02 80 90"},                                       // DISCONNECT
    {'I', "02 81 06 06 08 01 81 4D 08 02 82 90"},                                       // RELEASE
    {'O', "00 81 06 08 08 01 01 5A"},                                                   // RELEASE COMPLETE
    {'O', "00 81 05 09"},                                                               // RNR
    {'I', "02 81 09 08"},                                                               // REJ
    {'O', "00 81 08 08 08 01 01 7D 08 02 80 E2 14 01 0A"},                              // STATUS
    {'I', "02 81 08 0A 08 01 80 46 79 01 87"},                                          // RESTART
    {'O', "00 81 0A 0A 08 01 00 4E 79 01 87"},                                          // RESTART ACKNOWLEDGE
    {'O', "00 81 0C 0A 08 00 7B"},                                                      // INFORMATION, dummy
    {'O', "00 81 0E 0A 41 01 05 05 9E 01 02 07 A5 70 03 81 31 32"},                     // 1TR6 SETUP
    {'O', "00 81 10 0A 08 01 01 20 7E 04 04 41 42 43"},                                 // USER INFORMATION
    {'O', "00 81 12 0A 08 01 02 05 04 03 80 90 A3 7C 06 08 C0 10 40 90 A2"},            // SETUP, LLC with 4b
    {'O', "00 81 14 0A 08 01 03 05 96 28 03 41 42 43"},                                 // locking shift
    {'O', "00 81 16 0A 0B 01 01 0F"},                                                   // layer-3 manager
    {'I', "00 81 87 01 02 04 0B 01"},                                                   // FRMR
    {'I', "02 81 0A 18 08 01 04 05 04 03 88 90 A2 18 01 8A 74 07 01 01 8F 37 38 39 30 70 02 81 35"},
    {'O', "00 81 18 0C 08 01 05 05 04 06 88 90 21 48 3C BA 70 02 81 36"},               // SETUP, V.110
};

}  // namespace dchmon::testing
