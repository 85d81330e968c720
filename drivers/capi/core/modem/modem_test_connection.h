// A modem connection's records as the tests and the bench give them to
// entity 17: an application with its heap and three receive buffers (the
// last the small spare), and a B1 8 connection on a B channel with entity 9
// below entity 17.
#pragma once

#include <algorithm>
#include <iterator>

#include "app_table.h"
#include "heap.h"
#include "ncci_record.h"

inline constexpr USHORT MODEM_TEST_DATA_LENGTH = 2048;

struct ModemTestApplication {
  alignas(void*) UCHAR heap[4096];
  AppRecord record{};
  BufferDescriptor descriptors[3];
  UCHAR buffers[3][MODEM_TEST_DATA_LENGTH];

  void Init() {
    HeapInit(heap, sizeof heap, 1);
    record = {};
    record.heapBase = heap;
    record.maxBDataLen = MODEM_TEST_DATA_LENGTH;
    for (USHORT i = 0; i < 3; ++i)
      descriptors[i] = {0, nullptr, nullptr, 0, 0, buffers[i], USHORT(i == 2 ? 6 : MODEM_TEST_DATA_LENGTH), 0, 0, 0};
    record.descriptors = descriptors;
    record.descriptorCount = 3;
  }

  // A cleared connection of this application on `bChannel`; `b2Options`
  // goes into the modem block with a maximum rate of `maxRate`.
  void Connect(NcciRecord& connection, USHORT bChannel, USHORT maxRate, USHORT b2Options) {
    const USHORT levels[STACK_LEVELS] = {ENTITY_BCH_CONTROLLER, ENTITY_SWM, 0, 0, 0};
    connection = {};
    std::copy(std::begin(levels), std::end(levels), connection.levels);
    connection.binding = StackBindingFill(levels);
    connection.bChannel = bChannel;
    connection.application = &record;
    connection.bufferOwner = &record;
    connection.bProtocol.b1 = 8;
    connection.bProtocol.modem = {MODEM_BLOCK_LENGTH, maxRate, 8, 0, 0, 0, 0, b2Options};
  }
};
