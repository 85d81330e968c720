// The system's PC Card driver: its controller devices answer the tuple
// request from the cards the machine placed in their sockets.
#include "ntctl/pcmcia_driver.h"

#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "boards/card_information.h"
#include "nt/pcmcia.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"
#include "ntctl/io_machine.h"

namespace {

constexpr ULONG kControllers = 4;
constexpr ULONG kSocketsPerController = 8;
// Ties the split into controllers to the machine's socket count, so that a flat socket number
// divided by 8 gives an existing controller.
static_assert(kControllers * kSocketsPerController == sim::kPcCardSockets);

// Kept in each device object, so that one dispatch routine can serve the controllers and tell
// which of them was asked.
struct ControllerExtension {
  ULONG controller;
};

// Borrowed from the caller of StartPcmciaDriver, not owned. It is set before the driver's entry
// runs and cleared after unloading, so the routines below use it without a null check.
sim::BoardSet* placedBoards = nullptr;
PDRIVER_OBJECT pcmciaDriver = nullptr;

// Returns the status from its parameter, because the request must not be touched once
// IoCompleteRequest has been called.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The card in the socket, when one sits there now.
sim::Board* CardIn(ULONG socket) {
  // Searches anew for each request and asks for presence every time, so a card pulled since the
  // last request is no longer found.
  for (std::size_t i = 0; i < placedBoards->Size(); ++i) {
    sim::Board& board = (*placedBoards)[i];
    if (sim::IsPcCard(board.Kind()) && board.Config().pcCardSocket == socket && board.Present()) return &board;
  }
  return nullptr;
}

NTSTATUS GetTupleData(ULONG controller, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (inputLength < sizeof(TUPLE_REQUEST)) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  TUPLE_REQUEST request;
  // A buffered request uses one system buffer for input and output, so the input is copied out
  // before the tuples overwrite it.
  std::memcpy(&request, irp->AssociatedIrp.SystemBuffer, sizeof request);
  if (request.Socket >= kSocketsPerController) return Complete(irp, STATUS_INVALID_PARAMETER, 0);

  // Turns the controller's own socket into the machine's number: socket 2 on controller 1 is 1 * 8
  // + 2 = 10.
  sim::Board* card = CardIn(controller * kSocketsPerController + request.Socket);
  if (card == nullptr) return Complete(irp, STATUS_NO_SUCH_DEVICE, 0);
  const std::vector<UCHAR> chain = sim::CardInformationTuples(card->Config());
  // The chain is delivered whole or not at all; a short buffer gets no partial chain and no needed
  // size.
  if (outputLength < chain.size()) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  std::memcpy(irp->AssociatedIrp.SystemBuffer, chain.data(), chain.size());
  // The byte count tells the I/O manager how much of the system buffer to hand back.
  return Complete(irp, STATUS_SUCCESS, chain.size());
}

NTSTATUS DispatchOpenClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode != IOCTL_GET_TUPLE_DATA) {
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  return GetTupleData(static_cast<ControllerExtension*>(device->DeviceExtension)->controller, irp);
}

// Deleting a device takes it off the driver's list, so the head moves on until the list is empty.
// This also works with only some controllers made.
void PcmciaUnload(PDRIVER_OBJECT driver) {
  while (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS CreateController(PDRIVER_OBJECT driver, ULONG controller) {
  char16_t text[] = u"\\Device\\Pcmcia0";
  // Replaces the final '0' with the controller's digit, which holds for single-digit numbers; the
  // last controller is 3.
  text[std::char_traits<char16_t>::length(text) - 1] = static_cast<char16_t>(u'0' + controller);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, text);
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(ControllerExtension), &name, FILE_DEVICE_CONTROLLER, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  static_cast<ControllerExtension*>(device->DeviceExtension)->controller = controller;
  return STATUS_SUCCESS;
}

NTSTATUS PcmciaDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // The first controller is there even with its sockets empty.
  std::bitset<kControllers> used(1);
  // Cards in sockets 3 and 17 mark controllers 0 and 2, and controller 1 gets no device. Presence
  // is not asked for here, so a socket whose card is out still gets its controller.
  for (std::size_t i = 0; i < placedBoards->Size(); ++i) {
    const sim::Board& board = (*placedBoards)[i];
    if (sim::IsPcCard(board.Kind())) used.set(board.Config().pcCardSocket / kSocketsPerController);
  }
  for (ULONG controller = 0; controller < kControllers; ++controller) {
    if (!used.test(controller)) continue;
    NTSTATUS status = CreateController(driver, controller);
    if (!NT_SUCCESS(status)) {
      // Removes the controllers already made, so a failed start leaves no devices behind.
      PcmciaUnload(driver);
      return status;
    }
  }
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->DriverUnload = PcmciaUnload;
  return STATUS_SUCCESS;
}

}  // namespace

namespace ntctl {

NTSTATUS StartPcmciaDriver(sim::BoardSet& boards) {
  NT_ASSERT_MSG(pcmciaDriver == nullptr, "the PC Card driver is started twice");
  // Has to be set before loading, because the entry routine walks the boards to choose its
  // controllers.
  placedBoards = &boards;
  NTSTATUS status = LoadDriver(u"Pcmcia", PcmciaDriverEntry, &pcmciaDriver);
  if (!NT_SUCCESS(status)) {
    // Both are reset after a failure, so a later start passes the check above.
    pcmciaDriver = nullptr;
    placedBoards = nullptr;
  }
  return status;
}

void StopPcmciaDriver() {
  if (pcmciaDriver == nullptr) return;
  // Unloading comes before the pointers are cleared: the call needs the driver object, and the
  // boards stay reachable until the devices are gone.
  UnloadDriver(pcmciaDriver);
  pcmciaDriver = nullptr;
  placedBoards = nullptr;
}

}  // namespace ntctl
