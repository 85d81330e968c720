/*
 * Keeps the link's doubly linked message queues, which own a message from its append until its
 * removal frees it.
 */
#include "lapd_queue.h"

#include "stack_mutex.h"

void L2QueueAppend(DlMessage*& queue, DlMessage* message) {
  StackMutexAcquire();
  message->sent = 0;
  message->next = nullptr;
  message->previous = nullptr;
  if (queue == nullptr) {
    queue = message;
  } else {
    DlMessage* tail = queue;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = message;
    message->previous = tail;
  }
  StackMutexRelease();
}

// A message that is not the head and has null links is simply freed, so one that was never queued
// can be passed too.
void L2QueueRemove(DlMessage*& queue, DlMessage* message) {
  StackMutexAcquire();
  if (message->previous != nullptr) {
    message->previous->next = message->next;
  } else if (queue == message) {
    queue = message->next;
  }
  if (message->next != nullptr) {
    message->next->previous = message->previous;
  }
  message->previous = nullptr;
  message->next = nullptr;
  L3MsgFree(message);
  StackMutexRelease();
}

void L2QueueFlush(DlMessage*& queue) {
  StackMutexAcquire();
  while (queue != nullptr) {
    // Takes the mutex a second time, so the mutex must allow nesting within one thread.
    L2QueueRemove(queue, queue);
  }
  StackMutexRelease();
}

void L2FlushIQueue(LapdLink& link) {
  L2QueueFlush(link.iQueue);
  // The frame it pointed to has just been freed.
  link.currentIFrame = nullptr;
}

void L2FlushUnitData(LapdLink& link) { L2QueueFlush(link.unitDataQueue); }
