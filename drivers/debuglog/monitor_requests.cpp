// The monitor's requests on the debug device, one row each: the input it
// needs and what it does. A request whose input is shorter than its record,
// or that names a component not in the list, answers
// STATUS_INVALID_PARAMETER and changes nothing.
#include <iterator>

#include "debug_device.h"
#include "debuglog/wyx_device.h"
#include "request_buffer.h"

namespace {

// What the dispatcher completes the IRP with; the information is the number of output bytes handed
// back.
struct Answer {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
};

using RequestHandler = Answer (*)(CWyxDevice& device, PIRP irp, RequestBuffer& request);

struct MonitorRequest {
  ULONG code;
  // The least input length; longer input is accepted too.
  ULONG inputSize;
  RequestHandler handler;
};

// Runs `change` on the component the request names.
template <typename Record, typename Change>
Answer OnComponent(CWyxDevice& device, RequestBuffer& request, Change change) {
  // The dispatcher has already compared the input length with the row's inputSize, so that size
  // has to be the size of the Record used here.
  Record record{};
  request.Read(record);
  LogComponent* component = device.FindComponent(record.component);
  // The component value from the request is only looked up in the list; the record is used through
  // the pointer that FindComponent returns.
  if (component == nullptr) return {STATUS_INVALID_PARAMETER, 0};
  change(*component, record);
  return {};
}

Answer Attach(CWyxDevice& device, PIRP irp, RequestBuffer&) { return {device.AttachMonitorBuffer(irp), 0}; }

// Serves two kinds of call: with room for the count alone it answers just the count, so that the
// caller can size its buffer, and with room for everything it adds one entry per component.
Answer ListClients(CWyxDevice& device, PIRP, RequestBuffer& request) {
  CLockedList<LogComponent>& list = device.Components();
  const ULONG count = list.Count();
  if (!request.Write(0, count)) return {STATUS_BUFFER_TOO_SMALL, 0};
  // Widened before multiplying, so that a large count cannot wrap to a small size.
  const ULONGLONG full = sizeof(ULONG) + ULONGLONG{count} * sizeof(ClientDriverEntry);
  // Still a success; the caller tells from the information, which covers the count alone, that no
  // entries follow.
  if (!request.FitsOutput(full)) return {STATUS_SUCCESS, sizeof(ULONG)};
  ULONG written = 0;
  // The count and the walk are separate steps, and the list may grow between them. The bound on
  // written keeps the entries within the size checked above.
  for (LogComponent* component = list.First(); component != nullptr && written < count;
       component = list.Next(component)) {
    ClientDriverEntry entry{};
    // CopyName writes limit + 1 bytes, so the limit is one less than the field.
    CopyName(entry.shortName, sizeof entry.shortName - 1, component->shortName);
    CopyName(entry.longName, sizeof entry.longName - 1, component->longName);
    // The record's address is the handle that later requests send back for FindComponent to look
    // up.
    entry.component = reinterpret_cast<ULONG_PTR>(component);
    request.Write(sizeof(ULONG) + ULONGLONG{written} * sizeof entry, entry);
    ++written;
  }
  // Computed from the entries really written, which may be fewer than the count if the list became
  // shorter.
  return {STATUS_SUCCESS, sizeof(ULONG) + ULONG_PTR{written} * sizeof(ClientDriverEntry)};
}

// Sends the count and then one entry per category slot, in slot order.
Answer ListCategories(CWyxDevice& device, PIRP, RequestBuffer& request) {
  ComponentRequest record{};
  request.Read(record);
  LogComponent* component = device.FindComponent(record.component);
  if (component == nullptr) return {STATUS_INVALID_PARAMETER, 0};
  const ULONG count = component->categoryCount;
  if (!request.Write(0, count)) return {STATUS_BUFFER_TOO_SMALL, 0};
  if (!request.FitsOutput(sizeof(ULONG) + ULONGLONG{count} * sizeof(MonitoringCategoryEntry))) {
    // Unlike the client and action lists, a buffer with room for the count only gets an error
    // status here, although the count has been written.
    return {STATUS_BUFFER_TOO_SMALL, sizeof(ULONG)};
  }
  // Read once, so that the switchedOn flags of all entries come from the same mask.
  const ULONG mask = component->mask;
  for (ULONG i = 0; i < count; ++i) {
    const LogCategorySlot& slot = component->categories[i];
    MonitoringCategoryEntry entry{};
    entry.bit = slot.bit;
    entry.switchedOn = (mask & slot.bit) != 0 ? 1 : 0;
    entry.level = slot.level;
    CopyName(entry.shortName, sizeof entry.shortName - 1, slot.shortName);
    CopyName(entry.longName, sizeof entry.longName - 1, slot.longName);
    request.Write(sizeof(ULONG) + ULONGLONG{i} * sizeof entry, entry);
  }
  return {STATUS_SUCCESS, sizeof(ULONG) + ULONG_PTR{count} * sizeof(MonitoringCategoryEntry)};
}

// Like ListClients, answers success with the count alone if the entries do not fit.
Answer ListActions(CWyxDevice& device, PIRP, RequestBuffer& request) {
  ComponentRequest record{};
  request.Read(record);
  LogComponent* component = device.FindComponent(record.component);
  if (component == nullptr) return {STATUS_INVALID_PARAMETER, 0};
  const ULONG count = component->actionCount;
  if (!request.Write(0, count)) return {STATUS_BUFFER_TOO_SMALL, 0};
  if (!request.FitsOutput(sizeof(ULONG) + ULONGLONG{count} * sizeof(ActionFunctionEntry))) {
    return {STATUS_SUCCESS, sizeof(ULONG)};
  }
  for (ULONG i = 0; i < count; ++i) {
    // The rows lie in the registering module's own table, so that table has to stay in place as
    // long as the component can be found.
    const LogActionDesc& row = component->actions[i];
    ActionFunctionEntry entry{};
    entry.actionId = row.actionId;
    CopyName(entry.shortName, sizeof entry.shortName - 1, row.shortName);
    CopyName(entry.longName, sizeof entry.longName - 1, row.longName);
    request.Write(sizeof(ULONG) + ULONGLONG{i} * sizeof entry, entry);
  }
  return {STATUS_SUCCESS, sizeof(ULONG) + ULONG_PTR{count} * sizeof(ActionFunctionEntry)};
}

Answer SwitchOne(CWyxDevice& device, PIRP, RequestBuffer& request) {
  return OnComponent<CategorySwitchRequest>(device, request, [](LogComponent& component, const auto& record) {
    // Only the value 1 switches on; any other value switches off and sets the category's level to
    // 0.
    SwitchCategory(component, record.bit, record.on == 1);
  });
}

Answer SetMask(CWyxDevice& device, PIRP, RequestBuffer& request) {
  // Replaces the whole mask, so bits missing from the value are switched off.
  return OnComponent<ComponentValueRequest>(
      device, request, [](LogComponent& component, const auto& record) { SetCategoryMask(component, record.value); });
}

Answer CallActionFunction(CWyxDevice& device, PIRP, RequestBuffer& request) {
  return OnComponent<ActionCallRequest>(device, request, [](LogComponent& component, const auto& record) {
    // CallAction takes a reference to an array of exactly three ULONGs. Its callback's outcome is
    // not passed on: success here means only that the component was found.
    const ULONG arguments[3] = {record.arguments[0], record.arguments[1], record.arguments[2]};
    CallAction(component, record.actionId, arguments);
  });
}

Answer Detach(CWyxDevice& device, PIRP, RequestBuffer&) {
  device.DetachMonitorBuffer();
  return {};
}

Answer Swap(CWyxDevice& device, PIRP, RequestBuffer&) {
  device.SwapMonitorBuffer();
  return {};
}

// Reaches the components in the list at this moment; one registered later is not touched by this
// walk. Level 3 gives every slot 3 and a mask of all ones, level 0 clears both.
Answer SetGlobalLevel(CWyxDevice& device, PIRP, RequestBuffer& request) {
  ULONG level = 0;
  request.Read(level);
  CLockedList<LogComponent>& list = device.Components();
  for (LogComponent* component = list.First(); component != nullptr; component = list.Next(component)) {
    SetAllLevels(*component, level);
  }
  return {};
}

Answer SetGlobalDebugOutput(CWyxDevice& device, PIRP, RequestBuffer& request) {
  UCHAR flag = 0;
  request.Read(flag);
  CLockedList<LogComponent>& list = device.Components();
  // A record deregistered during the walk stays allocated until the driver unloads, so the pointer
  // held here still refers to valid memory.
  for (LogComponent* component = list.First(); component != nullptr; component = list.Next(component)) {
    component->debugOutput = flag;
  }
  return {};
}

Answer SetClientDebugOutput(CWyxDevice& device, PIRP, RequestBuffer& request) {
  return OnComponent<ComponentValueRequest>(device, request, [](LogComponent& component, const auto& record) {
    // Keeps the low byte only: 0x101 is stored as 1, and 0x100 as 0.
    component.debugOutput = static_cast<UCHAR>(record.value);
  });
}

Answer SetClientLevel(CWyxDevice& device, PIRP, RequestBuffer& request) {
  // The same change as SetGlobalLevel makes, for one component.
  return OnComponent<ComponentValueRequest>(
      device, request, [](LogComponent& component, const auto& record) { SetAllLevels(component, record.value); });
}

Answer SetOneLevel(CWyxDevice& device, PIRP, RequestBuffer& request) {
  return OnComponent<CategoryLevelRequest>(device, request, [](LogComponent& component, const auto& record) {
    // A level other than 0 also switches the category's mask bit on, and 0 switches it off.
    SetCategoryLevel(component, record.bit, record.level);
  });
}

Answer CheckVersion(CWyxDevice&, PIRP, RequestBuffer& request) {
  ULONG version = 0;
  request.Read(version);
  // The versions must be equal. A mismatch has its own status, so a monitor can tell it from input
  // that is too short.
  return {version == kWyxMonitorProtocolVersion ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, 0};
}

// Each inputSize must match the type its handler reads, since the handlers do not check the length
// again. A handler without input has 0. The codes have to be distinct, because the search stops at
// the first match.
constexpr MonitorRequest kMonitorRequests[] = {
    {IOCTL_WYX_ATTACH_MONITOR_BUFFER, sizeof(MonitorAttachRecord), Attach},
    {IOCTL_WYX_GET_LIST_OF_ALL_CLIENT_DRIVERS, 0, ListClients},
    {IOCTL_WYX_GET_MONITORING_CATEGORY_ARRAY, sizeof(ComponentRequest), ListCategories},
    {IOCTL_WYX_GET_ACTION_FUNCTION_TABLE, sizeof(ComponentRequest), ListActions},
    {IOCTL_WYX_SET_MONITORING_CATEGORY, sizeof(CategorySwitchRequest), SwitchOne},
    {IOCTL_WYX_SET_MONITORING_MASK, sizeof(ComponentValueRequest), SetMask},
    {IOCTL_WYX_CALL_ACTION_FUNCTION, sizeof(ActionCallRequest), CallActionFunction},
    {IOCTL_WYX_DETACH_MONITOR_BUFFER, 0, Detach},
    {IOCTL_WYX_SWAP_MONITOR_BUFFER, 0, Swap},
    {IOCTL_WYX_SET_A_GLOBAL_LEVEL, sizeof(ULONG), SetGlobalLevel},
    {IOCTL_WYX_SET_A_GLOBAL_DEBUG_OUTPUT, sizeof(UCHAR), SetGlobalDebugOutput},
    {IOCTL_WYX_SET_A_CLIENT_DEBUG_OUTPUT, sizeof(ComponentValueRequest), SetClientDebugOutput},
    {IOCTL_WYX_SET_A_GLOBAL_CLIENT_LEVEL, sizeof(ComponentValueRequest), SetClientLevel},
    {IOCTL_WYX_SET_CATEGORY_LEVEL, sizeof(CategoryLevelRequest), SetOneLevel},
    {IOCTL_WYX_CHECK_MONITOR_VERSION, sizeof(ULONG), CheckVersion},
};

}  // namespace

// Finds the row for the control code, runs its handler if the input is long enough, and completes
// the IRP in this one place, so a handler must not complete it itself.
NTSTATUS CWyxDevice::OnIrpMjDeviceControl(PIRP irp) {
  RequestBuffer request(irp);
  // This answer stands if no row has the code or the input is too short.
  Answer answer{STATUS_INVALID_PARAMETER, 0};
  for (const MonitorRequest& row : kMonitorRequests) {
    if (row.code != request.Code()) continue;
    if (request.InputLength() >= row.inputSize) answer = row.handler(*this, irp, request);
    break;
  }
  CompleteRequest(irp, answer.status, answer.information, IO_NO_INCREMENT);
  // The status comes from the local answer, because the IRP must not be touched once it has been
  // completed.
  return answer.status;
}
