// Certificates from the peer: any octets as the peer's certificate, checked
// against an own certificate and an access list. Input: u16 length of the
// own certificate (big-endian), the own certificate, the peer's.
#include <cstddef>
#include <cstdint>

#include "sec_access.h"
#include "sec_certificate.h"

namespace {

// Rows that reach both kinds of match: a wildcard and a name.
constexpr UCHAR kAccessList[2 * SEC_ACCESS_ROW] = {
    2, 0, SEC_ACCESS_REFUSE, SEC_ACCESS_BY_GROUP, 1, 0, '*', 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, SEC_ACCESS_ACCEPT, SEC_ACCESS_BY_NAME,  3, 0, 'B', 'O', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t ownLength = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (size - 1);
  const std::size_t peerLength = size - 2 - ownLength;
  if (ownLength > SEC_MAX_CERTIFICATE || peerLength > SEC_MAX_CERTIFICATE) return 0;
  const SecCertificateRef own{static_cast<USHORT>(ownLength), data + 2};
  const SecCertificateRef peer{static_cast<USHORT>(peerLength), data + 2 + ownLength};
  SecCheckCertificate(peer, own);
  SecCheckCertificate(peer, peer);
  SecCheckAccess(peer, own, {sizeof kAccessList, kAccessList});
  SecPublicKey key;
  SecCertificateGetKey(peer, SEC_FIELD_HOLDER_KEY, &key);
  return 0;
}
