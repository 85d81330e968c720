// Faults a test can lay on a frame the chips receive from the line.
#pragma once

namespace sim {

enum class ReceiveFault {
  None,
  BadFcs,         // RSTA CRC bit clear
  Abort,          // the sender aborted the frame: RAB, count not valid
  DataOverflow,   // RDO: the receive FIFO overflowed inside the frame
  FrameOverflow,  // RFO: the whole frame is lost for want of FIFO space
};

}  // namespace sim
