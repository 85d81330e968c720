// The CAPI parameters the message builders take, as the CAPI layer parsed
// them: each struct as its length and octets, empty when not given.
#pragma once

#include "capi_params.h"

// CONNECT_REQ's connect parameters, in the message's order.
struct L3ConnectParameters {
  StructRef calledNumber;  // type-and-plan octet, then the characters
  StructRef callingNumber;
  StructRef calledSubaddress;
  StructRef callingSubaddress;
  StructRef unused;
  StructRef bearerCapability;
  StructRef llc;
  StructRef hlc;
};

// The additional info of a request.
struct L3AdditionalInfo {
  StructRef bChannelInformation;
  StructRef keypadFacility;
  StructRef userUserData;
  StructRef facilityDataArray;
};

// What CONNECT_RESP gives for CONNECT.
struct L3ResponseParameters {
  StructRef connectedNumber;
  StructRef connectedSubaddress;
  StructRef llc;
};
