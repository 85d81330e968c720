/*
 * Holds the per-variant rules in one constant table and looks them up by a linear search. Callers
 * get a reference into that table, so it stays valid for the whole program and is shared by all
 * lines.
 */
#include "protocol_variant.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "q931_codes.h"
#include "tr6_dialect.h"

namespace sim::network {
namespace {

using V = ProtocolVariant;
using T = TerminalInitialisation;

// Rows are matched by their variant field, not by position, so their order is free. A new
// enumerator needs a row here and a larger array size.
constexpr std::array<VariantRules, 9> RULES{{
    // variant       name           pd       initialisation       keypad release endpoint codeset 5
    {V::Dss1,        "DSS1",        PD_Q931, T::None,              false, false, false, false},
    {V::Dss1Es,      "DSS1 ES",     PD_Q931, T::None,              false, false, false, true},
    {V::Tr6,         "1TR6",        PD_1TR6, T::None,              false, false, false, false},
    {V::Ess5,        "5ESS",        PD_Q931, T::ManagementMessage, true,  true,  true,  false},
    {V::Dms100,      "DMS-100",     PD_Q931, T::SpidInformation,   false, false, false, false},
    {V::Ni1,         "NI-1",        PD_Q931, T::SpidInformation,   true,  false, false, false},
    {V::AttPbx,      "AT&T PBX",    PD_Q931, T::ManagementMessage, true,  false, true,  false},
    {V::Ess5Family,  "5ESS family", PD_Q931, T::ManagementMessage, true,  false, true,  false},
    {V::Ins64,       "INS64",       PD_Q931, T::None,              false, false, false, false},
}};

}  // namespace

const VariantRules& RulesOf(ProtocolVariant variant) {
  for (const auto& rules : RULES)
    if (rules.variant == variant) return rules;
  // A missing row is a programming error with no sensible default, so the process stops after
  // naming the enumerator's number.
  std::fprintf(stderr, "sim_network: protocol variant %u has no row in the variant table\n",
               static_cast<unsigned>(variant));
  std::abort();
}

}  // namespace sim::network
