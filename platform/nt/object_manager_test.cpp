/*
 * Checks the object manager through its public calls, using a widget type whose close and delete
 * procedures write to a shared record. The tests create widgets, turn them into kernel or user
 * handles and compare the record with the references that should be left. User handles belong to
 * the current process, so tests that need a table of their own create a process and enter it with
 * a scope.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nt/ex.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "nt/ps.h"
#include "ntctl/pool.h"
#include "ntctl/process.h"

namespace {

// Holds the remaining handle count passed to each close, in call order, and the number of
// deletions.
struct Record {
  std::vector<ULONG> closes;
  int deletes = 0;
};
// At namespace scope because the type's procedures are lambdas without captures and can reach only
// such a variable.
Record record;

OBJECT_TYPE widgetType{"Widget", [](PVOID, ULONG left) { record.closes.push_back(left); },
                       [](PVOID) { record.deletes++; }, MakePoolTag("Wdgt")};
// Has no procedures and creates no objects; it serves as the wrong type in lookups.
OBJECT_TYPE gadgetType{"Gadget", nullptr, nullptr, 0};

class ObjectManagerTest : public ::testing::Test {
 protected:
  // The record outlives each test, so counts from the previous one must be cleared.
  void SetUp() override { record = Record{}; }

  // The result carries one reference, which the test must drop or hand to a handle. EXPECT is used
  // because ASSERT cannot return from a function that has a result.
  PVOID NewWidget() {
    PVOID body = nullptr;
    EXPECT_EQ(ObCreateObject(&widgetType, 40, &body), STATUS_SUCCESS);
    return body;
  }
};

TEST_F(ObjectManagerTest, NewObjectHasAZeroedBodyFromPoolUnderItsTypesTag) {
  size_t before = ntctl::PoolBytesOutstanding(MakePoolTag("Wdgt"));
  PVOID body = NewWidget();
  // Compared with greater-than because the header is charged to the tag along with the 40 bytes of
  // the body.
  EXPECT_GT(ntctl::PoolBytesOutstanding(MakePoolTag("Wdgt")), before);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(body) % 16, 0u);
  const auto* bytes = static_cast<const UCHAR*>(body);
  for (int i = 0; i < 40; i++) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(ObGetObjectType(body), &widgetType);
  ObDereferenceObject(body);
  EXPECT_EQ(record.deletes, 1);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(MakePoolTag("Wdgt")), before);
}

// The pointer count goes 1, 2 with our reference, still 2 after the insert, and 3 after the second
// open. The two closes bring it to 1 and report 1 and then 0 handles left; the last dereference
// deletes.
TEST_F(ObjectManagerTest, LastReferenceDeletesAfterCloseProceduresSawTheHandlesLeft) {
  PVOID body = NewWidget();
  ObReferenceObject(body);  // ours, beyond the one the first handle takes over
  HANDLE first, second;
  ASSERT_EQ(ObInsertObject(body, KernelMode, &first), STATUS_SUCCESS);
  ASSERT_EQ(ObOpenObjectByPointer(body, KernelMode, &second), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(first), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(second), STATUS_SUCCESS);
  EXPECT_EQ(record.closes, (std::vector<ULONG>{1, 0}));
  EXPECT_EQ(record.deletes, 0) << "our reference keeps the object";
  ObDereferenceObject(body);
  EXPECT_EQ(record.deletes, 1);
}

TEST_F(ObjectManagerTest, HandlesAreSmallMultiplesOfFourAndFreedValuesAreReused) {
  PEPROCESS process = ntctl::CreateProcess("Handles");
  ntctl::ProcessScope scope(process);
  HANDLE handles[3];
  for (HANDLE& handle : handles) ASSERT_EQ(ObInsertObject(NewWidget(), UserMode, &handle), STATUS_SUCCESS);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(handles[0]), 4u);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(handles[1]), 8u);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(handles[2]), 12u);
  // Frees the middle entry, index 1, so the next insert has to return 8 again and not go on to 16.
  EXPECT_EQ(NtClose(handles[1]), STATUS_SUCCESS);
  HANDLE again;
  ASSERT_EQ(ObInsertObject(NewWidget(), UserMode, &again), STATUS_SUCCESS);
  EXPECT_EQ(again, handles[1]);
  for (HANDLE handle : {handles[0], again, handles[2]}) EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  // Three widgets plus the one that took the freed handle; each lost its only reference when its
  // handle was closed.
  EXPECT_EQ(record.deletes, 4);
  {
    // The process is ended from within the system process, not while it is the current one.
    ntctl::ProcessScope outside(PsInitialSystemProcess);
    ntctl::EndProcess(process);
  }
}

TEST_F(ObjectManagerTest, ReferenceByHandleRefusesBadHandlesAndOtherTypes) {
  PVOID body = NewWidget();
  HANDLE handle, closed;
  ASSERT_EQ(ObInsertObject(body, KernelMode, &handle), STATUS_SUCCESS);
  ASSERT_EQ(ObInsertObject(NewWidget(), KernelMode, &closed), STATUS_SUCCESS);
  // Nothing is inserted after this, so the closed value stays free and is not handed to another
  // object.
  ASSERT_EQ(ZwClose(closed), STATUS_SUCCESS);

  struct Case {
    const char* what;
    HANDLE handle;
    POBJECT_TYPE type;
    NTSTATUS status;
  } cases[] = {
      {"the handle with its type", handle, &widgetType, STATUS_SUCCESS},
      {"the handle with any type", handle, nullptr, STATUS_SUCCESS},
      {"the handle as another type", handle, &gadgetType, STATUS_OBJECT_TYPE_MISMATCH},
      {"the handle as an event", handle, *ExEventObjectType, STATUS_OBJECT_TYPE_MISMATCH},
      {"a closed handle", closed, nullptr, STATUS_INVALID_HANDLE},
      {"NULL", nullptr, nullptr, STATUS_INVALID_HANDLE},
      {"a value that is no multiple of 4", reinterpret_cast<HANDLE>(6), nullptr, STATUS_INVALID_HANDLE},
      {"a value beyond the table", reinterpret_cast<HANDLE>(0x4000), nullptr, STATUS_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    PVOID object = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(c.handle, 0, c.type, KernelMode, &object, nullptr), c.status) << c.what;
    // A successful lookup adds a reference that has to be dropped in each round, or the body would
    // outlive its handle.
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(object, body) << c.what;
      ObDereferenceObject(object);
    }
  }
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_INVALID_HANDLE) << "a second close";
}

TEST_F(ObjectManagerTest, UserAndKernelHandlesLiveInSeparateTables) {
  PEPROCESS process = ntctl::CreateProcess("Tables");
  HANDLE kernelHandle, userHandle;
  ASSERT_EQ(ObInsertObject(NewWidget(), KernelMode, &kernelHandle), STATUS_SUCCESS);
  {
    ntctl::ProcessScope scope(process);
    ASSERT_EQ(ObInsertObject(NewWidget(), UserMode, &userHandle), STATUS_SUCCESS);
    PVOID user, kernel;
    ASSERT_EQ(ObReferenceObjectByHandle(userHandle, 0, &widgetType, UserMode, &user, nullptr), STATUS_SUCCESS);
    // KernelMode picks the system table even while the new process is current, so the handle made
    // outside the scope still works. Both handles may have the same number and yet name different
    // objects.
    ASSERT_EQ(ObReferenceObjectByHandle(kernelHandle, 0, &widgetType, KernelMode, &kernel, nullptr), STATUS_SUCCESS);
    EXPECT_NE(user, kernel);
    ObDereferenceObject(user);
    ObDereferenceObject(kernel);
  }
  ntctl::EndProcess(process);
  EXPECT_EQ(record.deletes, 1) << "ending the process closes its handle, not the system's";
  EXPECT_EQ(ZwClose(kernelHandle), STATUS_SUCCESS);
  EXPECT_EQ(record.deletes, 2);
}

TEST_F(ObjectManagerTest, UserEventsAreKernelEventsOfTheEventType) {
  PVOID body;
  // The body must be large enough for a KEVENT, since it is initialised as one in place.
  ASSERT_EQ(ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body), STATUS_SUCCESS);
  KeInitializeEvent(static_cast<PKEVENT>(body), NotificationEvent, FALSE);
  HANDLE handle;
  ASSERT_EQ(ObInsertObject(body, UserMode, &handle), STATUS_SUCCESS);
  PVOID event;
  ASSERT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event, nullptr),
            STATUS_SUCCESS);
  KeSetEvent(static_cast<PKEVENT>(event), 0, FALSE);
  // Set through the pointer from the handle and read through the original one: both are the same
  // event.
  EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(body)), 1);
  // Gives back the lookup's reference; the handle holds the last one, and closing it deletes the
  // event.
  ObDereferenceObject(event);
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
}

TEST(ObjectManagerDeathTest, ReferenceToSomethingThatIsNotAnObjectStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The zeroed array puts readable bytes where the header would be. The check then finds signature
  // 0 and stops with its message, instead of reading outside the structure.
  struct {
    UCHAR before[64];
    KEVENT event;
  } plain{};
  EXPECT_DEATH(ObReferenceObject(&plain.event), "ObReferenceObject on .*, which is not an object");
}

}  // namespace
