// The variable table's fixed indexes: the variables that the engine addresses by a fixed
// variable index, placed at those indexes in every setup data section.
//
// Indexes with a role but no variable of their own on this board, and indexes with no
// role, hold a placeholder: {kPlaceholderVariableGuid, "Reserved<NN>", flags NO_READ |
// NO_WRITE, size 0}. Such a record is never read from or written to a store, is claimed by
// no varstore (no form declares its GUID) and keeps every later index where the engine
// expects it.
#ifndef TOOLS_SETUPDATA_FIXEDVARIABLES_H
#define TOOLS_SETUPDATA_FIXEDVARIABLES_H

#include <vector>

#include "tools/setupdata/SetupDataGen.h"

namespace setupdata {

// The highest fixed index; the board's own varstores follow it.
constexpr UINT32 kLastFixedVariableIndex = 54;

// Records 0 to kLastFixedVariableIndex, in index order.
std::vector<VariableRecord> FixedVariables();

}  // namespace setupdata

#endif  // TOOLS_SETUPDATA_FIXEDVARIABLES_H
