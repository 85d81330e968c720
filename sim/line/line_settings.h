// How the network termination of one line behaves where the terminals cannot
// tell one choice from another: which C/I indications an activation, a
// deactivation or a framing loss shows at the ISAC, and how long each takes.
#pragma once

#include "core/scheduler.h"

namespace sim::line {

// The indications an activation passes through at the terminals.
enum class ActivationSequence {
  Direct,  // AI at once
  Resync,  // RSY, then AI
  Full,    // RSY, AR (INFO 2 framed), then AI
  Silent,  // the network termination does not answer
};

enum class DeactivationSequence {
  Announced,  // DR, then DI (INFO 0 after an orderly deactivation)
  Abrupt,     // DI at once: the signal is simply gone
};

// What follows the RSY of a framing loss on an active bus.
enum class FramingLossEnd {
  Regain,         // framing returns: AI
  Resynchronise,  // the network termination starts over from INFO 2: AR, then AI
  Deactivate,     // the network termination gives up: the deactivation sequence
};

struct LineSettings {
  ActivationSequence terminalActivation = ActivationSequence::Direct;
  ActivationSequence networkActivation = ActivationSequence::Full;
  DeactivationSequence deactivation = DeactivationSequence::Announced;
  FramingLossEnd framingLossEnd = FramingLossEnd::Regain;
  // Time between two indications of one sequence.
  SimTime signalStep = 2 * kMillisecond;
  // How long framing stays lost before the loss ends as set above.
  SimTime framingLossTime = 100 * kMillisecond;
};

}  // namespace sim::line
