// The operations of one board wiring, as they fill the access table. A null
// operation is one the wiring does not have (board registers, a reset).
#pragma once

#include "hw_access_table.h"

struct RegisterLayout {
  HwRegWrite IsacWrite;
  HwRegWrite HscxWrite;
  HwRegRead IsacRead;
  HwRegRead HscxRead;
  HwHscxFifo HscxFifoRead;
  HwHscxFifo HscxFifoWrite;
  HwIsacFifo IsacFifoRead;
  HwIsacFifo IsacFifoWrite;
  HwRegWrite BoardWrite;
  HwRegRead BoardRead;
  HwBoardReset BoardReset;
};

// Index-port ISA boards (kinds 0, 1, 2).
extern const RegisterLayout indexPortLayout;
// PC Card with offset ports (kind 4).
extern const RegisterLayout offsetPortLayout;
// PC Card with the address/data pair and board registers (kind 12).
extern const RegisterLayout pairPortLayout;
// PC Card configured through attribute memory (kind 13).
extern const RegisterLayout pcCardLayout;
// PCI board behind the bridge window (kind 11).
extern const RegisterLayout pciBridgeLayout;
