/*
 * Supplies the fixed texts with which the ROSE decoder replaces numbers in operations and Reject
 * problems. The arrays hold the rows and stay private to this source, while the spans at the end
 * publish them under the names the header declares. Operations have two tables because a component
 * carries either a local integer or an object identifier, and each form is looked up in its own
 * table.
 */
#include "operation_names.h"

namespace dchmon {
namespace {

using namespace std::string_view_literals;

// Keyed by the local integer value. The numbering has gaps: 16 has no row, for example, so
// NameOperation finds no name for it and the line keeps its number.
constexpr ValueName OperationRows[] = {
    {3, "MCID Request"},
    {4, "Begin 3 party"},
    {5, "End 3 party"},
    {6, "ECT Execute"},
    {7, "Activation diversion"},
    {8, "Deactivation diversion"},
    {9, "Act. stat. notif. divers."},
    {10, "Deact. stat. notif. div."},
    {11, "Interrogation diversion"},
    {12, "Diversion information"},
    {13, "Call deflection"},
    {14, "Call rerouting"},
    {15, "Diverting leg info. 2"},
    {17, "Interr. served user num."},
    {18, "Diverting leg info. 1"},
    {19, "Diverting leg info. 3"},
    {30, "Charging Request"},
    {31, "AOC-S Currency"},
    {32, "AOC-S Special array"},
    {33, "AOC-D Currency"},
    {34, "AOC-D Charging unit"},
    {35, "AOC-E Currency"},
    {36, "AOC-E Charging unit"},
    {40, "Begin conference"},
    {41, "Add conference"},
    {42, "Split conference"},
    {43, "Drop conference"},
    {44, "Isolate conference"},
    {45, "Reattach conference"},
    {46, "Party disconnect"},
};

// Keyed by the content octets of the identifier, without tag or length. The sv suffix is required:
// each key has a zero octet in second place, and a plain C string would end there, making all keys
// look alike.
constexpr OidName OperationOidRows[] = {
    {"\x04\x00\x82\x67\x01\x01"sv, "Call info retain"},
    {"\x04\x00\x82\x67\x01\x02"sv, "CCBS Request"},
    {"\x04\x00\x82\x67\x01\x03"sv, "CCBS Deactivate"},
    {"\x04\x00\x82\x67\x01\x04"sv, "CCBS Interrogate"},
    {"\x04\x00\x82\x67\x01\x05"sv, "CCBS Erase"},
    {"\x04\x00\x82\x67\x01\x06"sv, "CCBS Remote user free"},
    {"\x04\x00\x82\x67\x01\x07"sv, "CCBS Call"},
    {"\x04\x00\x82\x67\x01\x08"sv, "CCBS Status request"},
    {"\x04\x00\x82\x67\x01\x09"sv, "CCBS Free"},
    {"\x04\x00\x82\x67\x01\x0A"sv, "Erase call linkage Id"},
    {"\x04\x00\x82\x67\x01\x0B"sv, "CCBS Stop alerting"},
    {"\x04\x00\x82\x71\x01\x01"sv, "Explicit ECT execute"},
    {"\x04\x00\x82\x71\x01\x02"sv, "Request subaddress"},
    {"\x04\x00\x82\x71\x01\x03"sv, "Subaddress transfer"},
    {"\x04\x00\x82\x71\x01\x04"sv, "ECT Link Id request"},
    {"\x04\x00\x82\x71\x01\x05"sv, "ECT Inform"},
    {"\x04\x00\x82\x71\x01\x06"sv, "ECT Loop test"},
};

// Problem numbers mean something only together with the problem's tag, hence four tables. Number 0
// is "Unrecognized component" here but "Duplicate invocation" in the invoke table.
constexpr ValueName GeneralProblemRows[] = {
    {0, "Unrecognized component"}, {1, "Mistyped component"}, {2, "Badly structured comp."}};
constexpr ValueName InvokeProblemRows[] = {
    {0, "Duplicate invocation"}, {1, "Unrecognized operation"}, {2, "Mistyped argument"},
    {3, "Resource limitation"},  {4, "Initiator releasing"},    {5, "Unrecognized linked ID"},
    {6, "Linked resp. unexpected"}, {7, "Unexp. child operation"}};
constexpr ValueName ReturnResultProblemRows[] = {
    {0, "Unrecognized invocation"}, {1, "Result resp. unexpected"}, {2, "Mistyped result"}};
constexpr ValueName ReturnErrorProblemRows[] = {{0, "Unrecognized invocation"},
                                                {1, "Error response unexpected"},
                                                {2, "Unrecognized error"},
                                                {3, "Unexpected error"},
                                                {4, "Mistyped parameter"}};

}  // namespace

// Each span views an array with static storage, so it stays valid for the whole run and takes its
// size from the array; a new row needs no count changed.
const std::span<const ValueName> OperationNames = OperationRows;
const std::span<const OidName> OperationOidNames = OperationOidRows;
const std::span<const ValueName> GeneralProblemNames = GeneralProblemRows;
const std::span<const ValueName> InvokeProblemNames = InvokeProblemRows;
const std::span<const ValueName> ReturnResultProblemNames = ReturnResultProblemRows;
const std::span<const ValueName> ReturnErrorProblemNames = ReturnErrorProblemRows;

}  // namespace dchmon
