// The German value names of the 1TR6 elements.
#include "tr6_elements.h"

namespace dchmon {
namespace {

// Looked up with the cause octet less its extension bit, so BB is found as 0x3B. The rows are not
// in ascending order, 0x23 comes last, so a search must not rely on it.
constexpr CodeName CauseRows[] = {
    {0x01, "Invalid crn value"},         {0x03, "Bearer service not impl"},  {0x07, "Call identity not exist"},
    {0x08, "Call identity in use"},      {0x0A, "No channel available"},     {0x10, "Requested fac. not impl"},
    {0x11, "Requested fac. not subscr"}, {0x20, "Outgoing calls barred"},    {0x21, "User access busy"},
    {0x22, "Negativer GBG-Vergleich"},   {0x25, "Komm.bez. nicht erlaubt"},  {0x30, "Wird nicht verwendet"},
    {0x31, "Wird nicht verwendet"},      {0x32, "Wird nicht verwendet"},     {0x35, "Destination not obtainabl"},
    {0x38, "Number changed"},            {0x39, "Out of order"},             {0x3A, "No user responding"},
    {0x3B, "User busy"},                 {0x3D, "Incoming calls barred"},    {0x3E, "Call rejected"},
    {0x59, "Network congestion"},        {0x5A, "Remote user initiated"},    {0x70, "Local procedure error"},
    {0x71, "Remote procedure error"},    {0x72, "Remote user suspended"},    {0x73, "Remote user resumed"},
    {0x7F, "User info descarded local"}, {0x23, "Non existent CUG"},
};

constexpr CodeName LocationRows[] = {{0x05, "Private network"}, {0x04, "Public network"}, {0x0F, "Keine Angabe"}};

// The third member prints what follows from offset 6 on. Null stands for a facility without a
// parameter decoder and has to be tested before the call. 0x02 and 0x03 share one decoder, since
// both are printed with a target address.
constexpr Tr6Facility Facilities[] = {
    {0x01, "Sperre", Tr6BarringParams},
    {0x02, "Anrufweiterschaltung I", Tr6DiversionParams},
    {0x03, "Anrufweiterschaltung II", Tr6DiversionParams},
    {0x0E, "Konferenz", nullptr},
    {0x0F, "B-Kanal uebernehmen", Tr6BChannelParams},
    {0x10, "Aktivschaltung Verbindung", nullptr},
    {0x11, "Dreierkonferenz", nullptr},
    {0x12, "Einseit. Dienst/TE-Wechs", Tr6ServiceChangeParams},
    {0x13, "Zweiseitiger Dienstwechs", Tr6TwoSidedChangeParams},
    {0x14, "Rufnummer Identifizierung", nullptr},
    {0x15, "Geschlossene Benutzergru", Tr6CugParams},
    {0x17, "Anzeige: uebergebener Ruf", nullptr},
    {0x1A, "Anzeige: umgeleiteter Ruf", nullptr},
    {0x1B, "Unterdruecken A-Rufnummer", nullptr},
    {0x1E, "Nutzung Verb. deaktivier", nullptr},
    {0x1D, "Nutzung Verb. aktivieren", nullptr},
    {0x1F, "Semipermanente Verb.(SPV)", nullptr},
    {0x23, "Rueckwechsel bei Dienstw", nullptr},
    {0x24, "Anrufumleitung privat.Net", nullptr},
};

// The same additional-information code differs by service: 0x01 is ISDN-Fernsprechen 3,1kHz here
// and Fax Gruppe 2 in the next table. The tables are therefore reached through the service row.
constexpr CodeName TelephonyInfo[] = {
    {0x01, "ISDN-Fernsprechen 3,1kHz"}, {0x02, "Fernsprechen analog"}, {0x03, "ISDN-Fernsprechen 7kHz"}};
constexpr CodeName AnalogueServicesInfo[] = {
    {0x01, "Fax Gruppe 2"}, {0x02, "Fax Gruppe 3"}, {0x03, "Daten ueber Modem"}, {0x04, "Btx ueber Modem"}};
constexpr CodeName X21Info[] = {{0x04, "UC 4"}, {0x05, "UC 5"}, {0x06, "UC 6"}, {0x0C, "UC 19 (alt: UC 30)"}};
constexpr CodeName X25Info[] = {{0x01, "UC 8"},  {0x02, "UC 9"},  {0x03, "UC 10"},
                                {0x04, "UC 11"}, {0x05, "UC 13 (alt: UC 30)"}, {0x06, "19.2 kbit/s"}};
constexpr CodeName VideoTelephonyInfo[] = {{0x01, "Ton 3,1kHz"}, {0x02, "Ton 7kHz"}, {0x03, "Bild"}};

// An empty table leaves the additional information to the decoder: for information 0 the tests
// expect Unknown with service 0x04, but the service's own name with 0x00 and 0x07.
constexpr Tr6Service Services[] = {
    {0x00, "Alle Dienste", {}},
    {0x01, "Fernsprechen", TelephonyInfo},
    {0x02, "a/b - Dienste", AnalogueServicesInfo},
    {0x03, "X.21 - Dienste", X21Info},
    {0x04, "Telefax Gruppe 4", {}},
    {0x05, "Btx (64kbit/s)", {}},
    {0x07, "Datenuebertrag. 64 kbit/s", {}},
    {0x08, "X.25 - Dienste", X25Info},
    {0x09, "Teletex 64", {}},
    {0x0A, "Mixed Mode", {}},
    {0x0D, "Fernwirken", {}},
    {0x0E, "Grafiktelefondienste", {}},
    {0x0F, "Bildschirmtext (neu)", {}},
    {0x10, "Bildtelefon", VideoTelephonyInfo},
};

// The asynchronous layout has three bits for the rate and so reaches codes 0 to 7. The synchronous
// one has four and can also carry 48 and 56 kbit/s and the in-band code.
constexpr CodeName UserRateRows[] = {
    {0x00, "1.2 kbit/s"}, {0x01, "1200/75 bit/s"}, {0x02, "75/1200 bit/s"}, {0x03, "2.4 kbit/s"},
    {0x04, "4.8 kbit/s"}, {0x05, "9.6 kbit/s"},    {0x06, "14.4 kbit/s"},   {0x07, "19.2 kbit/s"},
    {0x08, "48 kbit/s"},  {0x09, "56 kbit/s"},     {0x0F, "In-band negotiation"},
};

// Not interchangeable with Facilities: 0x17 is Rufnummer Identifizierung here, but Anzeige:
// uebergebener Ruf there, where Rufnummer Identifizierung has code 0x14.
constexpr CodeName ActiveFacilityRows[] = {
    {0x01, "Sperre abgehende Verb"},    {0x02, "Anrufweiterschaltung I"}, {0x03, "Anrufweiterschaltung II"},
    {0x15, "Geschlossene Benutzergru"}, {0x16, "Gebuehrenanzeige"},       {0x17, "Rufnummer Identifizierung"},
};

// Names over 25 characters are cut when printed: 0x05 appears as Speere abgehende Interkon.
constexpr CodeName BarringRows[] = {
    {0x02, "Speere abgehende Verbindung"}, {0x03, "Speere abgehende Fernverb"},
    {0x04, "Speere abgehende Auslandsvb"}, {0x05, "Speere abgehende Interkonti"},
};

}  // namespace

// Returns a pointer into the static table, so there is nothing to free. A code without a row gives
// null, which the caller has to test before it uses the name or the parameter decoder.
const Tr6Facility* FindTr6Facility(std::uint8_t code) {
  for (const Tr6Facility& row : Facilities) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// The same linear search and null result as for facilities; 0x06, for instance, has no row.
const Tr6Service* FindTr6Service(std::uint8_t code) {
  for (const Tr6Service& row : Services) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// The row arrays are private to this file and these spans hand them out with their sizes, so a new
// row needs no count changed elsewhere. The arrays have static storage, which keeps the spans
// valid for the whole run.
const std::span<const CodeName> Tr6CauseNames = CauseRows;
const std::span<const CodeName> Tr6LocationNames = LocationRows;
const std::span<const CodeName> Tr6UserRateNames = UserRateRows;
const std::span<const CodeName> Tr6ActiveFacilityNames = ActiveFacilityRows;
const std::span<const CodeName> Tr6BarringNames = BarringRows;

}  // namespace dchmon
