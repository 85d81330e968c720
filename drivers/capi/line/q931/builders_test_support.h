// The CAPI parameters the builder tests give, and a call set up to build
// with them.
#pragma once

#include <vector>

#include "l3_parameters.h"
#include "q931_test_support.h"

namespace q931test {

inline StructRef Ref(const Bytes& bytes) { return {static_cast<USHORT>(bytes.size()), bytes.data()}; }

// Called "123" national in the ISDN plan, calling "4567890" of unknown
// type, speech at 64 kbit/s A-law.
inline const Bytes kCalled{0xA1, '1', '2', '3'};
inline const Bytes kCalling{0x81, '4', '5', '6', '7', '8', '9', '0'};
inline const Bytes kBearer{0x80, 0x90, 0xA3};
inline const Bytes kCalledSubaddress{0x80, 0x50};
inline const Bytes kCallingSubaddress{0x80, 0x51};
inline const Bytes kLlc{0x80, 0x90};
inline const Bytes kHlc{0x91, 0x81};
inline const Bytes kUserUser{0x04, 0x41};
// A ROSE result for invoke 1.
inline const Bytes kFacility{0x91, 0xA2, 0x03, 0x02, 0x01, 0x01};
inline const Bytes kConnected{0x81, '5', '6'};
inline const Bytes kConnectedSubaddress{0x80, 0x52};

inline L3ConnectParameters FullConnectParameters() {
  L3ConnectParameters parameters{};
  parameters.calledNumber = Ref(kCalled);
  parameters.callingNumber = Ref(kCalling);
  parameters.calledSubaddress = Ref(kCalledSubaddress);
  parameters.callingSubaddress = Ref(kCallingSubaddress);
  parameters.bearerCapability = Ref(kBearer);
  parameters.llc = Ref(kLlc);
  parameters.hlc = Ref(kHlc);
  return parameters;
}

inline L3AdditionalInfo UserUserOnly() {
  L3AdditionalInfo info{};
  info.userUserData = Ref(kUserUser);
  return info;
}

inline L3AdditionalInfo FacilityAndUserUser() {
  L3AdditionalInfo info = UserUserOnly();
  info.facilityDataArray = Ref(kFacility);
  return info;
}

inline L3ResponseParameters FullResponse() { return {Ref(kConnected), Ref(kConnectedSubaddress), Ref(kLlc)}; }

}  // namespace q931test
