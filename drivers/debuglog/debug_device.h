// The debug-log driver's one device: the meeting point of the monitor
// program (the monitor buffer and its requests) and of the kernel clients
// (the function table), and the keeper of the driver's shared state: the
// component list, the spin lock that serialises printing, and the line
// buffer.
#pragma once

#include <array>

#include "framework/device.h"
#include "framework/locked_list.h"
#include "framework/spin_lock.h"
#include "log_component_record.h"
#include "monitor_buffer.h"
#include "ppp/ppp_decoder.h"

inline constexpr ULONG kWyxPoolTag = MakePoolTag("wyx ");
inline constexpr ULONG kLineBufferSize = 1024;

class CWyxDevice : public CDevice {
 public:
  explicit CWyxDevice(const CDeviceCreation& creation);
  ~CWyxDevice() override;

  NTSTATUS OnInitialize(PUNICODE_STRING registryPath) override;
  NTSTATUS OnIrpMjCreate(PIRP irp) override;
  NTSTATUS OnIrpMjClose(PIRP irp) override;
  NTSTATUS OnIrpMjDeviceControl(PIRP irp) override;
  NTSTATUS OnIrpMjInternalDeviceControl(PIRP irp) override;

  // Components.
  CLockedList<LogComponent>& Components() { return components; }
  // NULL unless the handle names a component in the list.
  LogComponent* FindComponent(ULONG_PTR handle);
  // A zeroed record from the framework's pool, NULL when there is none.
  static LogComponent* NewComponent() { return new LogComponent{}; }
  // With the component list held: a registered record is kept until the
  // driver unloads, also after its deregistration.
  void KeepRecord(LogComponent* component) {
    component->nextRecord = records;
    records = component;
  }
  UCHAR DebugOutputSetting() const { return debugOutput; }

  // Printing. Whether a line of the component would go anywhere, read
  // without the lock; then the line is built and delivered under it.
  bool Deliverable(const LogComponent& component) const { return attached || component.debugOutput != 0; }
  void LockPrinting() { printLock.Acquire(); }
  void UnlockPrinting() { printLock.Release(); }
  std::span<char> LineBuffer() { return lineBuffer; }
  PppDecoderState& DecoderState() { return decoderState; }
  // With the lock held: to the monitor buffer when one is attached, to the
  // debugger when the component asks for it.
  void DeliverLine(const LogComponent& component, const char* line);

  // The monitor requests.
  NTSTATUS AttachMonitorBuffer(PIRP irp);
  void DetachMonitorBuffer();
  void SwapMonitorBuffer();

 private:
  struct Attachment {
    PMDL mdl = nullptr;
    PKEVENT event = nullptr;
  };
  static void Release(const Attachment& attachment);
  void AppendLine(const char* line);

  MonitorBuffer monitor;
  CLockedList<LogComponent> components;
  bool attached = false;
  bool armed = false;
  Attachment attachment;
  ULONG eventHandle = 0;
  CSpinLock printLock;
  UCHAR debugOutput = 0;
  std::array<char, kLineBufferSize> lineBuffer{};
  PppDecoderState decoderState;
  LogComponent* records = nullptr;
};

// The device while the driver is loaded, else NULL: the "not loaded" answer
// of every export.
CWyxDevice* WyxLoadedDevice();
void SetWyxLoadedDevice(CWyxDevice* device);
