// Terminal initialisation at the network side of the North American
// variants: a terminal names its service profile by SPID, and the network
// accepts it (with the terminal's USID and TID), rejects it, asks for it
// again, or stays silent, as the line is configured to answer that SPID.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol_variant.h"
#include "q931_message.h"

namespace sim::network {

struct SpidSetting {
  enum class Answer : std::uint8_t {
    Accept,
    Reject,
    Repeat,  // asks the terminal to send the SPID again, then accepts it
    Ignore,  // gives no answer at all
  };
  std::string spid;
  Answer answer = Answer::Accept;
  std::uint8_t usid = 0;
  std::uint8_t tid = 0;
  // The directory number the SPID serves; on the 5ESS family a call to it
  // names the terminal by USID and TID. Empty: none.
  std::string number;
};

class SpidProcedures {
 public:
  using SendMessage = std::function<void(std::uint8_t tei, const Q931Message& message)>;

  SpidProcedures(TerminalInitialisation kind, std::vector<SpidSetting> settings, SendMessage send);

  // Whether `message` belongs to terminal initialisation on this line:
  // INFORMATION on the dummy call reference, or the management message.
  bool Takes(const Q931Message& message) const;
  void Receive(std::uint8_t tei, const Q931Message& message);
  // The terminal on `tei` lost its link; it starts initialisation afresh.
  void Forget(std::uint8_t tei) { askedAgain_.erase(tei); }
  // The codeset-6 endpoint identifier a SETUP offering a call to `number` carries.
  std::optional<std::vector<std::uint8_t>> EndpointIdentifierFor(const std::string& number) const;

 private:
  void ReceiveInformation(std::uint8_t tei, const Q931Message& message);
  void ReceiveManagement(std::uint8_t tei, const Q931Message& message);
  // The answer to give, after a Repeat has been asked once on this link.
  SpidSetting::Answer AnswerFor(std::uint8_t tei, const SpidSetting* setting);
  const SpidSetting* Find(const std::string& spid) const;

  TerminalInitialisation kind_;
  std::vector<SpidSetting> settings_;
  SendMessage send_;
  std::set<std::uint8_t> askedAgain_;  // terminals asked to repeat their SPID
};

}  // namespace sim::network
