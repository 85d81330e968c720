/*
 * BumpCounter adds one to a private count and returns it, starting at 1.
 */
#include "test_device.h"

namespace machinetest {
namespace {

ULONG counter = 0;

}  // namespace

ULONG BumpCounter() { return ++counter; }

}  // namespace machinetest
