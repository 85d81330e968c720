/*
 * Enters the rows of all operation families in the ANY table, where decoders find a type by its
 * key. RegisterOperationTypes has to run before the first lookup. Each row gets the same value
 * size, one pointer.
 */
#include "operation_rows.h"

#include "ber/any_registry.h"
#include "operation_families.h"

namespace dchmon {
namespace {

// Every value is one pointer-sized slot.
constexpr std::uint32_t VALUE_SIZE = sizeof(void*);

}  // namespace

void RegisterRows(std::span<const IntRow> rows) {
  for (const IntRow& row : rows) RegisterAnyByInt(row.key, VALUE_SIZE, row.type);
}

void RegisterRows(std::span<const OidRow> rows) {
  for (const OidRow& row : rows) RegisterAnyByOid(row.key, VALUE_SIZE, row.type);
}

void RegisterOperationTypes() {
  RegisterRows(EctRows);
  RegisterRows(CcbsRows);
  RegisterRows(DiversionRows);
  RegisterRows(ErrorIntRows);
  RegisterRows(ErrorOidRows);
  RegisterRows(AocRows);
  RegisterRows(ConferenceRows);
}

}  // namespace dchmon
