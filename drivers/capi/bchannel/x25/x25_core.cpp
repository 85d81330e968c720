/*
 * Holds the state the packet layer shares, namely the instances, the NCCI map and the current
 * context, and finds channels in it. X25InitDefaults must run first; it leaves no instance
 * selected, so X25SelectInstance has to come before the lookups, which work on the current
 * instance. A channel is reached by NCCI through the map, by LCN through arithmetic, or by
 * scanning for a free one.
 */
#include "x25_core.h"

#include "entity_worker.h"
#include "x25_seams.h"
#include "x25_slot.h"

std::array<X25Instance, X25_INSTANCE_COUNT> x25Instances;
std::array<USHORT, X25_NCCI_MAP_SIZE> x25NcciMap;
X25Context x25Current;
KMUTEX X25Mutex;
X25Seams x25Seams;

// A post installed in x25Seams replaces the worker queue entirely, and its result is returned as
// it is.
bool X25Post(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  if (x25Seams.post != nullptr) return x25Seams.post(entity, connection, primitive, data);
  return SyncEntityPost(entity, connection, primitive, data);
}

namespace {

constexpr X25Configuration kDefaultConfiguration{
    .ncpiForm = 11,
    .t90State = 1,
    .channelCount = X25_CHANNELS_PER_INSTANCE,
    .channelBase = 0,
    .modulus = 8,
    .window = 2,
    .packetSize = 128,
    .receiveCredit = 3,
};

}  // namespace

void X25InitDefaults() {
  KeInitializeMutex(&X25Mutex, 0);
  // Zero is a valid channel position, so unused entries need the explicit marker.
  x25NcciMap.fill(X25_NO_CHANNEL);
  x25Current = {};
  for (UCHAR index = 0; index < X25_INSTANCE_COUNT; ++index) X25ConfigureInstance(index, kDefaultConfiguration);
}

void X25ConfigureInstance(UCHAR index, const X25Configuration& configuration) {
  X25Instance& instance = x25Instances[index];
  // Clears packet pointers and queues without releasing what they hold, so the instance must own
  // no packets or running timers at this point.
  instance = {};
  instance.configuration = configuration;
  instance.t70SubState = X25_T70_IDLE;
  for (UCHAR position = 0; position < X25_CHANNELS_PER_INSTANCE; ++position) {
    X25Channel& channel = instance.channels[position];
    channel = {};
    // Zeroing alone would leave NCCI 0, which counts as taken; the free test compares with
    // X25_NO_NCCI.
    channel.ncciNumber = X25_NO_NCCI;
    // LCNs start one above the base: with base 0, positions 0 to 3 get LCN 1 to 4. X25ChannelOfLcn
    // inverts this sum, so the two must change together.
    channel.lcn = static_cast<USHORT>(configuration.channelBase + position + 1);
    channel.instance = index;
    channel.modulus = configuration.modulus;
    channel.receiveWindow = channel.sendWindow = configuration.window;
    channel.receivePacketSize = channel.sendPacketSize = configuration.packetSize;
    channel.initialCredit = configuration.receiveCredit;
    channel.credit = static_cast<SHORT>(configuration.receiveCredit);
  }
}

void X25SelectInstance(UCHAR index) {
  x25Current.instanceIndex = index;
  x25Current.instance = &x25Instances[index];
  // The old channel belongs to the instance selected before, so it must not survive the switch.
  x25Current.channel = nullptr;
}

// Counts from the array of the channel's own instance, so the result holds whichever instance is
// current.
UCHAR X25ChannelIndex(const X25Channel* channel) {
  return static_cast<UCHAR>(channel - x25Instances[channel->instance].channels.data());
}

void X25EmptyQueues(X25Channel* channel) {
  while (X25Packet* p = X25QueueGet(channel->sendQueue)) X25PacketFree(p);
  while (X25Packet* p = X25QueueGet(channel->receiveQueue)) X25PacketFree(p);
}

X25Channel* X25FindFreeChannel() {
  X25Instance* instance = x25Current.instance;
  for (UCHAR i = 0; i < instance->configuration.channelCount; ++i) {
    X25Channel& channel = instance->channels[i];
    // Both conditions are needed: a channel without an NCCI may still be in a call state, for
    // example while clearing, and one in state 0 may already have an NCCI.
    if (channel.ncciNumber == X25_NO_NCCI && channel.state == 0) return &channel;
  }
  return nullptr;
}

X25Channel* X25FindChannelByLcn(UCHAR lcn) {
  X25Instance* instance = x25Current.instance;
  for (UCHAR i = 0; i < instance->configuration.channelCount; ++i) {
    X25Channel& channel = instance->channels[i];
    if (channel.ncciNumber == X25_NO_NCCI && channel.state == 0 && channel.lcn == lcn) return &channel;
  }
  return nullptr;
}

UCHAR X25ChannelsInUse() {
  X25Instance* instance = x25Current.instance;
  UCHAR inUse = 0;
  for (UCHAR i = 0; i < instance->configuration.channelCount; ++i) {
    const X25Channel& channel = instance->channels[i];
    if (!(channel.ncciNumber == X25_NO_NCCI && channel.state == 0)) ++inUse;
  }
  return inUse;
}

X25Channel* X25ChannelOfNcci(USHORT ncciNumber) {
  if (ncciNumber >= X25_NCCI_MAP_SIZE) return nullptr;
  const USHORT index = x25NcciMap[ncciNumber];
  // X25_NO_CHANNEL is 0xFFFF and fails this bound as well, so an unmapped NCCI needs no test of
  // its own.
  if (index >= x25Current.instance->configuration.channelCount) return nullptr;
  return &x25Current.instance->channels[index];
}

X25Channel* X25ChannelOfLcn(UCHAR lcn) {
  const X25Configuration& configuration = x25Current.instance->configuration;
  // With base 0 and four channels, LCN 1 to 4 pass while 0 and 5 give null. The sum is computed as
  // int and can't wrap at 255.
  if (lcn <= configuration.channelBase || lcn > configuration.channelBase + configuration.channelCount) return nullptr;
  return &x25Current.instance->channels[lcn - configuration.channelBase - 1];
}

USHORT X25ConnectionNcci() {
  if (x25Seams.connectionNcci == nullptr || x25Seams.connectionById == nullptr) return 0;
  NcciRecord* connection = x25Seams.connectionById(x25Current.instanceIndex);
  return connection == nullptr ? 0 : x25Seams.connectionNcci(connection);
}

// A facility that was absent leaves the configured value; one that was present sets both
// directions alike.
void X25ApplyFacilities(X25Channel* channel, const X25FacilityValues& values) {
  if (values.packetSizeSeen) channel->receivePacketSize = channel->sendPacketSize = values.packetSize;
  if (values.windowSeen) channel->receiveWindow = channel->sendWindow = values.window;
}
