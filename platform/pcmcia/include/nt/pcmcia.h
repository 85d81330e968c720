// The request the system's PC Card driver answers on its controller
// devices \Device\Pcmcia0 .. \Device\Pcmcia3: the card information tuples
// of one socket of the controller.
#pragma once

#include "nt/io.h"

#ifndef FILE_DEVICE_CONTROLLER
#define FILE_DEVICE_CONTROLLER 0x00000004
#endif

// Input: TUPLE_REQUEST. Output: the socket's tuple chain, {code, link,
// link bytes} up to the end tuple. An empty socket fails the request.
#define IOCTL_GET_TUPLE_DATA CTL_CODE(FILE_DEVICE_CONTROLLER, 3000, METHOD_BUFFERED, FILE_ANY_ACCESS)
static_assert(IOCTL_GET_TUPLE_DATA == 0x42EE0, "the tuple request's code");

struct TUPLE_REQUEST {
  USHORT Socket;  // 0..7 on the controller the request is sent to
};
using PTUPLE_REQUEST = TUPLE_REQUEST*;
