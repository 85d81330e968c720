/*
 * Lays out access rules as fixed-size rows in one octet string. The number of rules is stored in
 * the first two octets of row 0, low octet first, beside that row's own fields.
 */
#include "access_list_builder.h"

#include <algorithm>

#include "credentials_error.h"
#include "sec_access.h"

namespace credentials {

Octets MakeAccessList(const std::vector<AccessRule>& rules) {
  if (rules.size() > 0xFFFF) throw CredentialsError("more rows than a count of 16 bits");
  // At least one row is made, so an empty rule list still has room for its count of 0. The zero
  // fill also pads names shorter than the field.
  Octets list(std::max<size_t>(rules.size(), 1) * SEC_ACCESS_ROW, 0);
  list[0] = static_cast<std::uint8_t>(rules.size());
  list[1] = static_cast<std::uint8_t>(rules.size() >> 8);
  for (size_t i = 0; i < rules.size(); i++) {
    const AccessRule& rule = rules[i];
    if (rule.name.empty() || rule.name.size() > SEC_ACCESS_NAME) {
      throw CredentialsError("access-list name \"" + rule.name + "\": 1 to 18 octets");
    }
    std::uint8_t* row = list.data() + i * SEC_ACCESS_ROW;
    row[SEC_ACCESS_VERDICT_OFFSET] = rule.accept ? SEC_ACCESS_ACCEPT : SEC_ACCESS_REFUSE;
    row[SEC_ACCESS_KIND_OFFSET] = rule.byGroup ? SEC_ACCESS_BY_GROUP : SEC_ACCESS_BY_NAME;
    row[SEC_ACCESS_NAME_LENGTH_OFFSET] = static_cast<std::uint8_t>(rule.name.size());
    std::copy(rule.name.begin(), rule.name.end(), row + SEC_ACCESS_NAME_OFFSET);
  }
  return list;
}

}  // namespace credentials
