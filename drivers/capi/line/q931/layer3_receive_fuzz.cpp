// Received layer-3 messages, link indications, passing time and an
// application's call requests, in any order, on one controller's four call
// records: every message goes through the dispatch and the handlers of the
// records as their calls stand, and nothing crashes or is left behind once
// the application is released. Each run starts from a fresh kernel.
//
// Input: protocol octet, option octet (bit 0 point-to-point line, bit 1 the
// application listens), then steps: an octet whose low three bits choose
// the step, followed by its operands.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "capi_layer_test_support.h"
#include "layer3_test_support.h"
#include "plci.h"
#include "stack_pool.h"

namespace {

constexpr USHORT kProtocols[] = {1, 4, 6, 10, 11, 14, 18, 19, 25, 23};
constexpr USHORT kIndications[] = {DL_ESTABLISH_IND, DL_ESTABLISH_CONF, DL_RELEASE_IND, DL_RELEASE_CONF};

AdapterRecord adapter{};
CalContext context{};

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Empty() const { return at_ >= bytes_.size(); }
  std::uint8_t Octet() { return Empty() ? 0 : bytes_[at_++]; }
  // A length octet and up to that many octets.
  std::vector<std::uint8_t> Block() {
    const std::size_t length = std::min<std::size_t>(Octet(), bytes_.size() - at_);
    std::vector<std::uint8_t> block(bytes_.begin() + at_, bytes_.begin() + at_ + length);
    at_ += length;
    return block;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The application's side: its requests on the PLCI it heard of last.
class Application {
 public:
  explicit Application(bool listens) {
    Require(CAL_Register(&context, nullptr, 3072, 2, 7, 2048, &id_) == CAPI_NOERROR, "CAL_Register failed");
    if (listens) Put(CAPI_LISTEN_REQ, {1, 0, 0, 0, 0xFF, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  }
  ~Application() {
    Drain();
    Require(CAL_Release(&context, id_) == CAPI_NOERROR, "CAL_Release failed");
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void Request(std::uint8_t which) {
    switch (which % 8) {
      case 0:  // CONNECT_REQ to "123", CIP 1
        Put(CAPI_CONNECT_REQ, {1, 0, 0, 0, 1, 0, 4, 0x80, '1', '2', '3', 0, 0, 0, 0, 0, 0, 0, 0});
        break;
      case 1:
        OnPlci(CAPI_ALERT_REQ, {0});
        break;
      case 2:  // accept
        OnPlci(CAPI_CONNECT_RESP, {0, 0, 0, 0, 0, 0, 0});
        break;
      case 3:  // reject, user busy
        OnPlci(CAPI_CONNECT_RESP, {3, 0, 0, 0, 0, 0, 0});
        break;
      case 4:
        OnPlci(CAPI_DISCONNECT_REQ, {0});
        break;
      case 5:
        OnPlci(CAPI_DISCONNECT_RESP, {});
        break;
      case 6:  // INFO_REQ with a digit
        OnPlci(CAPI_INFO_REQ, {2, 0x80, '4', 0});
        break;
      default:
        OnPlci(CAPI_CONNECT_ACTIVE_RESP, {});
    }
  }

  // Takes the messages waiting; an indication or CONNECT_CONF names the PLCI to use next.
  void Drain() {
    const UCHAR* message = nullptr;
    while (CAL_GetMessage(&context, id_, &message) == CAPI_NOERROR) {
      const USHORT length = static_cast<USHORT>(message[CAPI_MSG_LENGTH] | message[CAPI_MSG_LENGTH + 1] << 8);
      Require(length >= CAPI_MSG_HEADER_SIZE, "a queued message shorter than its header");
      const Bytes bytes(message, message + length);
      if (length >= 12) plci_ = WordAt(bytes, 8) | ULONG{WordAt(bytes, 10)} << 16;
    }
  }

 private:
  void OnPlci(USHORT command, Bytes rest) {
    Bytes params{static_cast<UCHAR>(plci_), static_cast<UCHAR>(plci_ >> 8), static_cast<UCHAR>(plci_ >> 16),
                 static_cast<UCHAR>(plci_ >> 24)};
    params.insert(params.end(), rest.begin(), rest.end());
    Put(command, params);
  }
  void Put(USHORT command, const Bytes& params) {
    const Bytes message = Message(id_, command, number_++, params);
    CAL_PutMessage(&context, message.data(), static_cast<USHORT>(message.size()), nullptr, TRUE);
  }

  USHORT id_ = 0;
  USHORT number_ = 1;
  ULONG plci_ = 0;
};

void SetUpController(USHORT protocol, bool pointToPoint) {
  adapter = {};
  adapter.ControllerNumber = 1;
  adapter.ControllerPresent = 1;
  adapter.DProtocol = protocol;
  adapter.LineModeFlags = pointToPoint ? LINE_MODE_POINT_TO_POINT : 0;
  adapter.CalledFixedNumberingPlan = 255;
  adapter.CalledFixedTypeOfNumber = 255;
  adapter.CallingFixedNumberingPlan = 255;
  adapter.CallingFixedTypeOfNumber = 255;
  adapter.ScreeningPresentationIndication = 255;
  for (EndpointConfig& endpoint : adapter.Endpoint) endpoint.SpidProperty = 4;
  capiLayerSeams.controllerPresent = [](ULONG controller) -> BOOLEAN { return controller == 1; };
  capiLayerSeams.controllerRecord = [](ULONG controller) -> AdapterRecord* {
    return controller == 1 ? &adapter : nullptr;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input({data, size});
  Require(StartCapiLayer(context) == 1, "the CAPI layer did not start");
  PoolInit();
  PlciPoolReset();
  const USHORT protocol = kProtocols[input.Octet() % std::size(kProtocols)];
  const std::uint8_t options = input.Octet();
  SetUpController(protocol, (options & 1) != 0);
  {
    std::optional<q931test::Layer3Link> link(std::in_place, adapter);
    {
      Application application((options & 2) != 0);
      while (!input.Empty()) {
        const std::uint8_t step = input.Octet();
        switch (step % 5) {
          case 0:
          case 1:
            link->Receive(input.Block(), step % 5 == 1);
            break;
          case 2:
            link->Pass(50 * ULONG{input.Octet()});
            break;
          case 3:
            link->Indicate(kIndications[input.Octet() % std::size(kIndications)], 0x3302);
            break;
          default:
            application.Request(input.Octet());
        }
        link->ToLink();
        application.Drain();
      }
    }
    link->ToLink();
  }
  Require(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG) == 0, "the run left CAPI pool bytes behind");
  return 0;
}
