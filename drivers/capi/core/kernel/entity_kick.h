// The kick that ends every CAPI put and every pass of the timer thread:
// posts do not wake the threads that deliver them, this does.
#pragma once

// Under the stack mutex: wakes the stack thread when the stack ring holds
// messages, and each connection worker whose queue holds messages.
void EntityKick();
