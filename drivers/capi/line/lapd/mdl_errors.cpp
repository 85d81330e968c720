/*
 * Sorts layer-2 error codes by whether they cast doubt on the link's TEI. L2MdlErrorHandler steps
 * a table built at compile time, keyed by link.mdlState and the code; codes C, D, G and H raise
 * TEI_EV_VERIFY on the link, and the other listed codes run an empty action. The verification
 * itself happens in the TEI state table, whose present state decides whether the event has a row.
 */
#include "mdl_errors.h"

#include "lapd_codes.h"
#include "lapd_machine.h"
#include "state_table_builder.h"

namespace {

void Absorb(void*, ULONG_PTR) {}

// The table hands the machine over as void*, so the pointer L2MdlErrorHandler passes must be a
// LapdLink.
void Verify(void* machine, ULONG_PTR) { L2RaiseTeiEvent(*static_cast<LapdLink*>(machine), TEI_EV_VERIFY); }

constexpr auto kTable = BuildStateTable(Section(0, {
                                                       {MDL_ERROR_A, 0, Absorb},
                                                       {MDL_ERROR_B, 0, Absorb},
                                                       {MDL_ERROR_C, 0, Verify},
                                                       {MDL_ERROR_D, 0, Verify},
                                                       {MDL_ERROR_E, 0, Absorb},
                                                       {MDL_ERROR_F, 0, Absorb},
                                                       {MDL_ERROR_G, 0, Verify},
                                                       {MDL_ERROR_H, 0, Verify},
                                                       {MDL_ERROR_I, 0, Absorb},
                                                       {MDL_ERROR_J, 0, Absorb},
                                                       {MDL_ERROR_K, 0, Absorb},
                                                       {MDL_ERROR_L, 0, Absorb},
                                                       {MDL_ERROR_M, 0, Absorb},
                                                       {MDL_ERROR_N, 0, Absorb},
                                                       {MDL_ERROR_O, 0, Absorb},
                                                   }));

}  // namespace

const StateTable* const MdlErrorTable = kTable.data();

void L2MdlErrorHandler(LapdLink& link, USHORT code, ULONG_PTR value) {
  StateTableStep(MdlErrorTable, link.mdlState, code, &link, value);
}
