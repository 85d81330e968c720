/*
 * Joins an ISAC and an HSCX to one tap of the line and passes the line's indications and D-channel
 * frames to the ISAC. Each call into the chips runs under the optional lock.
 */
#include "chip_terminal.h"

namespace sim::line {
namespace {

// Holds the lock when there is one.
class MaybeLock {
 public:
  explicit MaybeLock(std::recursive_mutex* lock) : lock_(lock) {
    if (lock_) lock_->lock();
  }
  ~MaybeLock() {
    if (lock_) lock_->unlock();
  }
  MaybeLock(const MaybeLock&) = delete;
  MaybeLock& operator=(const MaybeLock&) = delete;

 private:
  std::recursive_mutex* lock_;
};

}  // namespace

ChipTerminal::ChipTerminal(S0Line& line, IsacS& isac, Hscx& hscx, std::recursive_mutex* lock)
    : isac_(isac), hscx_(hscx), lock_(lock) {
  S0Line::Tap& tap = line.Connect(*this);
  MaybeLock guard(lock_);
  isac_.AttachLine(&tap);
  hscx_.AttachLine(&tap);
}

ChipTerminal::~ChipTerminal() {
  // The chips are held by reference, so they must let go of the tap before this terminal ends.
  MaybeLock guard(lock_);
  isac_.AttachLine(nullptr);
  hscx_.AttachLine(nullptr);
}

void ChipTerminal::Indicate(UCHAR code) {
  MaybeLock guard(lock_);
  isac_.LineIndication(code);
}

void ChipTerminal::DeliverFrame(std::span<const UCHAR> frame, ReceiveFault fault) {
  MaybeLock guard(lock_);
  isac_.LineFrame(frame, fault);
}

}  // namespace sim::line
