/*
 * Decides whether a peer is admitted by weighing three things in turn: rows matching its holder
 * name, rows matching its holder group, and equality of the two holder groups. The issuer-group
 * comparison sets the starting value of the name verdict, and matching rows then overwrite the
 * verdict of their kind. The name verdict is read first, so the group verdict counts only while
 * the name verdict is still inactive.
 */
#include "sec_access.h"

namespace {

// A field that is missing or empty on either side compares as unequal, so two certificates without
// a group never count as one group.
bool FieldsEqual(const SecCertificateRef& a, const SecCertificateRef& b, ULONG index) {
  SecCertificateField fieldA;
  SecCertificateField fieldB;
  return SecCertificateGetField(a, index, &fieldA) && SecCertificateGetField(b, index, &fieldB) &&
         SecOctetsEqual(fieldA.octets, fieldA.length, fieldB.octets, fieldB.length);
}

// Both certificates come from issuers of the same groups, level by level.
bool SameIssuerGroups(const SecCertificateRef& peer, const SecCertificateRef& own) {
  const ULONG levels = SecCertificateLevels(peer);
  if (levels != SecCertificateLevels(own)) return false;
  for (ULONG level = 0; level < levels; level++) {
    if (!FieldsEqual(peer, own, SecIssuerGroupField(level))) return false;
  }
  return true;
}

bool RowMatches(const UCHAR* row, const SecCertificateField& name) {
  const ULONG length = row[SEC_ACCESS_NAME_LENGTH_OFFSET];
  const UCHAR* rowName = row + SEC_ACCESS_NAME_OFFSET;
  if (length == 0 || length > SEC_ACCESS_NAME) return false;
  // A leading '*' matches whatever the name holds, even nothing; other rows need the full name, so
  // PEE does not match PEER.
  return rowName[0] == '*' || SecOctetsEqual(rowName, length, name.octets, name.length);
}

ULONG RowCount(const SecAccessList& list) {
  if (list.length < 2) return 0;
  const ULONG count = list.octets[0] | static_cast<ULONG>(list.octets[1]) << 8;
  // The stored count is capped by the whole rows present: 23 octets give no row, whatever the
  // count says.
  const ULONG present = list.length / SEC_ACCESS_ROW;
  return count < present ? count : present;
}

}  // namespace

ULONG SecCheckAccess(const SecCertificateRef& peer, const SecCertificateRef& own, const SecAccessList& list) {
  // Differing issuer groups start as a refusal by name, which a later name row can lift but a
  // group row cannot.
  UCHAR byName = SameIssuerGroups(peer, own) ? SEC_ACCESS_INACTIVE : SEC_ACCESS_REFUSE;
  UCHAR byGroup = SEC_ACCESS_INACTIVE;
  // Zeroed fields keep length 0 when the lookup fails, and then only a wildcard row can match.
  SecCertificateField holderName{};
  SecCertificateField groupName{};
  SecCertificateGetField(peer, SEC_FIELD_HOLDER_NAME, &holderName);
  SecCertificateGetField(peer, SEC_FIELD_HOLDER_GROUP, &groupName);
  const ULONG rows = RowCount(list);
  for (ULONG i = 0; i < rows; i++) {
    const UCHAR* row = list.octets + i * SEC_ACCESS_ROW;
    const UCHAR verdict = row[SEC_ACCESS_VERDICT_OFFSET];
    // Only refusing and accepting rows decide; others leave the verdicts.
    if (verdict != SEC_ACCESS_REFUSE && verdict != SEC_ACCESS_ACCEPT) continue;
    if (row[SEC_ACCESS_KIND_OFFSET] == SEC_ACCESS_BY_NAME) {
      if (RowMatches(row, holderName)) byName = verdict;
    } else if (RowMatches(row, groupName)) {
      byGroup = verdict;
    }
  }
  if (byName != SEC_ACCESS_INACTIVE) return byName == SEC_ACCESS_REFUSE ? 1 : 0;
  if (byGroup != SEC_ACCESS_INACTIVE) return byGroup == SEC_ACCESS_REFUSE ? 1 : 0;
  return FieldsEqual(peer, own, SEC_FIELD_HOLDER_GROUP) ? 0 : 1;
}
