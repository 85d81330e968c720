// How an HSCX channel puts its data into its time slot of the B channel.
#pragma once

namespace sim {

struct SlotFormat {
  bool hdlc = true;       // flags, zero insertion and FCS; else octets as they are
  bool flagFill = false;  // HDLC inter-frame time fill with flags, else with ones
  bool invert = false;    // data inversion
  int bits = 8;           // bits of the slot the channel uses, the first ones on the line
};

}  // namespace sim
