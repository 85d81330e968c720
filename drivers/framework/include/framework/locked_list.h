// An intrusive doubly linked list under its own spin lock. Entries derive
// from CListEntry<T>, whose node points back at the entry, so that the
// queries hand out entries and never nodes.
#pragma once

#include "framework/spin_lock.h"

struct CListNode {
  CListNode* next = nullptr;
  CListNode* previous = nullptr;
  void* object = nullptr;
};

template <typename T>
class CListEntry {
 public:
  CListEntry() { node.object = static_cast<T*>(this); }
  CListNode node;
};

// Every operation locks for its own duration unless the caller holds the
// list (Lock ... Unlock); the holder runs at DISPATCH_LEVEL meanwhile.
template <typename T>
class CLockedList {
 public:
  CLockedList() { sentinel.next = sentinel.previous = &sentinel; }
  CLockedList(const CLockedList&) = delete;
  CLockedList& operator=(const CLockedList&) = delete;

  void Lock() {
    if (heldByCaller) return;
    spinLock.Acquire();
    heldByCaller = TRUE;
  }
  void Unlock() {
    if (!heldByCaller) return;
    heldByCaller = FALSE;
    spinLock.Release();
  }

  void InsertHead(T* entry) {
    Guard guard(*this);
    Link(&entry->node, &sentinel, sentinel.next);
  }
  void InsertTail(T* entry) {
    Guard guard(*this);
    Link(&entry->node, sentinel.previous, &sentinel);
  }
  T* Remove(T* entry) {
    Guard guard(*this);
    Unlink(&entry->node);
    return entry;
  }
  BOOLEAN IsEmpty() {
    Guard guard(*this);
    return sentinel.next == &sentinel;
  }
  ULONG Count() {
    Guard guard(*this);
    return count;
  }
  T* First() {
    Guard guard(*this);
    return EntryOf(sentinel.next);
  }
  // A removed entry keeps its links, so a walk that holds it can still step
  // past it.
  T* Next(T* entry) {
    Guard guard(*this);
    return EntryOf(entry->node.next);
  }
  T* RemoveHead() {
    Guard guard(*this);
    return RemoveHeadUnlocked();
  }
  T* RemoveTail() {
    Guard guard(*this);
    return RemoveTailUnlocked();
  }
  // The forms for a caller that already holds the list.
  T* RemoveHeadUnlocked() { return TakeOut(sentinel.next); }
  T* RemoveTailUnlocked() { return TakeOut(sentinel.previous); }

 private:
  class Guard {
   public:
    explicit Guard(CLockedList& list) : list(list), locking(!list.heldByCaller) {
      if (locking) list.spinLock.Acquire();
    }
    ~Guard() {
      if (locking) list.spinLock.Release();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    CLockedList& list;
    bool locking;
  };

  T* EntryOf(CListNode* node) const { return node == &sentinel ? nullptr : static_cast<T*>(node->object); }
  void Link(CListNode* node, CListNode* before, CListNode* after) {
    node->previous = before;
    node->next = after;
    before->next = node;
    after->previous = node;
    ++count;
  }
  void Unlink(CListNode* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    --count;
  }
  T* TakeOut(CListNode* node) {
    if (node == &sentinel) return nullptr;
    Unlink(node);
    return static_cast<T*>(node->object);
  }

  CListNode sentinel;
  ULONG count = 0;
  CSpinLock spinLock;
  UCHAR heldByCaller = FALSE;
};
