// The call control protocols a line can speak, and what each changes in
// what the network sends and accepts. The exchange works in DSS1 terms;
// every difference of a variant is a column of the one table here.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim::network {

enum class ProtocolVariant : std::uint8_t {
  Dss1,
  Dss1Es,      // DSS1 with the connected number in codeset 5
  Tr6,         // the German national protocol: its own discriminator and message set
  Ess5,        // 5ESS
  Dms100,
  Ni1,         // National ISDN-1
  AttPbx,      // the AT&T PBX protocol, of the 5ESS family
  Ess5Family,  // the unnamed protocol of the 5ESS family
  Ins64,       // the Japanese national protocol; its basic call is DSS1's
};

// How a terminal is initialised with its SPID before it may place calls.
enum class TerminalInitialisation : std::uint8_t {
  None,
  SpidInformation,    // INFORMATION on the dummy call reference
  ManagementMessage,  // escaped management information on the global call reference
};

struct VariantRules {
  ProtocolVariant variant;
  std::string_view name;
  std::uint8_t protocolDiscriminator;
  TerminalInitialisation initialisation;
  // The terminal sends the called number as keypad facility, without a called party number.
  bool calledNumberAsKeypad;
  // A message for an unknown call reference is answered RELEASE instead of RELEASE COMPLETE.
  bool releaseForUnknownReference;
  // An offered SETUP names the terminal it is for by USID and TID in codeset 6.
  bool endpointIdentifierInSetup;
  // CONNECT to the caller carries the connected number in codeset 5.
  bool connectedNumberInCodeset5;
};

const VariantRules& RulesOf(ProtocolVariant variant);

}  // namespace sim::network
