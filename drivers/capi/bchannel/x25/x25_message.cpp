/*
 * Implements the packet queue, linked through the packets themselves so that queueing allocates
 * nothing, and the moving of a packet's front.
 */
#include "x25_message.h"

void X25QueuePut(X25Queue& queue, X25Packet* packet) {
  packet->next = nullptr;
  if (queue.count == 0) {
    queue.head = packet;
  } else {
    queue.tail->next = packet;
  }
  queue.tail = packet;
  ++queue.count;
}

X25Packet* X25QueueGet(X25Queue& queue) {
  if (queue.count == 0) return nullptr;
  X25Packet* packet = queue.head;
  // Taking the last packet resets the tail too.
  if (--queue.count == 0) {
    queue = {};
  } else {
    queue.head = packet->next;
  }
  return packet;
}

void X25PacketPrepend(X25Packet* packet, int n) {
  packet->data -= n;
  packet->length = static_cast<USHORT>(packet->length + n);
}
