// The packet-layer core: one instance per channel of the controller with its
// logical channels, and the context the core works in while it holds
// X25Mutex.
#pragma once

#include <array>

#include "nt/ke.h"
#include "ntdef.h"
#include "x25_facilities.h"
#include "x25_message.h"

inline constexpr ULONG X25_INSTANCE_COUNT = 3;
inline constexpr ULONG X25_CHANNELS_PER_INSTANCE = 4;
inline constexpr ULONG X25_NCCI_MAP_SIZE = 12;
inline constexpr USHORT X25_NO_NCCI = 0xFFFF;
inline constexpr USHORT X25_NO_CHANNEL = 0xFFFF;

inline constexpr ULONG X25_RESTART_TIMER_MS = 180'000;
inline constexpr ULONG X25_T21_MS = 200'000;
inline constexpr ULONG X25_T22_MS = 180'000;
inline constexpr ULONG X25_T23_MS = 180'000;

// In a row of the channel or instance table: the action chooses the next
// state itself.
inline constexpr USHORT X25_KEEP_STATE = 0xFF;

// Virtual-call states of a logical channel.
enum X25ChannelState : UCHAR {
  X25_P1_READY = 0,
  X25_P2_DTE_WAITING = 1,
  X25_P3_DCE_WAITING = 2,
  X25_P6_DTE_CLEAR_REQUEST = 3,
  X25_D2_DTE_RESET_REQUEST = 4,
  X25_D3_DCE_RESET_INDICATION = 5,
  X25_LOCAL_RESET_INDICATED = 6,
  X25_LOCAL_RESET_REQUEST = 7,
  X25_D1_FLOW_CONTROL_READY = 8,
};
inline constexpr UCHAR X25_CHANNEL_STATE_COUNT = 9;

struct X25Channel {
  USHORT ncciNumber;
  USHORT lcn;
  UCHAR state;
  UCHAR instance;
  UCHAR pvc;
  UCHAR modulus;
  UCHAR receiveWindow;
  UCHAR sendWindow;
  // The flags, cleared together.
  UCHAR retry;
  UCHAR remoteBusy;
  UCHAR dRequest;
  UCHAR qRequest;
  UCHAR mRequest;
  UCHAR ackQueued;
  UCHAR interruptOutstanding;
  UCHAR rnrSent;
  UCHAR lowerWindowEdge;
  UCHAR vs;
  UCHAR vr;
  USHORT receivePacketSize;
  USHORT sendPacketSize;
  X25Packet* timerPacket;
  X25Queue sendQueue;
  X25Queue receiveQueue;
  USHORT initialCredit;
  SHORT credit;
};

// T.90 states of an instance.
inline constexpr UCHAR X25_T90_ISO8208 = 1;
inline constexpr UCHAR X25_T90_UNDECIDED = 2;
inline constexpr UCHAR X25_T90_AS_X25 = 3;
// T.70 sub-states.
inline constexpr UCHAR X25_T70_IDLE = 1;
inline constexpr UCHAR X25_T70_INDICATED = 2;
inline constexpr UCHAR X25_T70_DATA = 3;

// Restart states of an instance.
enum X25InstanceState : UCHAR {
  X25_LINK_DOWN = 0,
  X25_LINK_REQUESTED = 1,
  X25_RESTART_SENT = 2,
  X25_READY = 3,
  X25_LINK_RELEASE_REQUESTED = 4,
  X25_WAITING_FOR_RESTART = 5,
};

struct X25Configuration {
  USHORT ncpiForm;
  UCHAR t90State;
  UCHAR channelCount;
  UCHAR channelBase;
  UCHAR modulus;
  UCHAR window;
  USHORT packetSize;
  USHORT receiveCredit;
};

struct X25Instance {
  UCHAR state;
  UCHAR restartRetries;
  X25Packet* restartTimer;
  X25Queue heldRequests;
  // T.90NL: the link came up undecided and no B3 connection is indicated yet.
  UCHAR t70ConnectPending;
  UCHAR t70SubState;
  X25Packet* heldCallRequest;
  X25Packet* firstDataCopy;
  UCHAR copyMade;
  USHORT t70Ncci;
  X25Packet* storedClear;
  USHORT storedClearNcci;
  X25Configuration configuration;
  std::array<X25Channel, X25_CHANNELS_PER_INSTANCE> channels;
};

// What the core works on while it holds X25Mutex.
struct X25Context {
  X25Instance* instance;
  UCHAR instanceIndex;
  X25Channel* channel;
  X25Packet* packet;
  UCHAR event;
  UCHAR pr;
  UCHAR ps;
};

extern std::array<X25Instance, X25_INSTANCE_COUNT> x25Instances;
extern std::array<USHORT, X25_NCCI_MAP_SIZE> x25NcciMap;
extern X25Context x25Current;
extern KMUTEX X25Mutex;

// The defaults of driver start: every instance configured for ISO 8208 with
// modulus 8, window 2, packet size 128, four channels from LCN 1.
void X25InitDefaults();
void X25ConfigureInstance(UCHAR index, const X25Configuration& configuration);

// The core's current instance and channel.
void X25SelectInstance(UCHAR index);
UCHAR X25ChannelIndex(const X25Channel* channel);
// Releases the packets waiting in both queues of the channel.
void X25EmptyQueues(X25Channel* channel);

// Channels of the current instance. A channel is free with no NCCI in
// state 0.
X25Channel* X25FindFreeChannel();
// The free channel with this LCN (a permanent virtual circuit), or null.
X25Channel* X25FindChannelByLcn(UCHAR lcn);
UCHAR X25ChannelsInUse();
// The channel carrying an NCCI, or null: the NCCI number and the map entry
// are bounded before they index anything.
X25Channel* X25ChannelOfNcci(USHORT ncciNumber);
// The packet and window sizes that a call's facilities set.
void X25ApplyFacilities(X25Channel* channel, const X25FacilityValues& values);
// The NCCI number of the current instance's connection; 0 when it has none
// or already carries a B3 connection.
USHORT X25ConnectionNcci();
// The channel of a received packet's LCN, or null outside the instance's range.
X25Channel* X25ChannelOfLcn(UCHAR lcn);
