// A variable table of the driver's shape for the defaults targets: variable i is "Var<i>"
// with GUID {0x5EED0000 + i, ...} (tests/setup_model/VarCacheTestSupport.h), of the sizes
// given, stored in NVRAM with bytes 0x10 + i.
#ifndef TESTS_FUZZ_VARIABLE_TABLE_TARGET_H
#define TESTS_FUZZ_VARIABLE_TABLE_TARGET_H

#include <vector>

#include "emu/VariableStore.h"
#include "setup_model/SetupData.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/setup_model/VarCacheTestSupport.h"

namespace fuzz {

// Sizes of the table's variables: 0 to 4 bytes, the password record (5) 81 bytes.
inline std::vector<varcache_test::VariableDef> DefaultsTableDefs() {
  std::vector<varcache_test::VariableDef> Defs;
  for (size_t I = 0; I < 12; I++) {
    Defs.push_back(varcache_test::DefaultVariable(I));
    Defs[I].Flags = SETUP_VARIABLE_EFI;
    Defs[I].Size = (UINT16)(I % 5);
  }
  Defs[5].Size = 81;
  Defs[8].Size = 40;
  return Defs;
}

// Installs the table (VariableTable points into Image) and the stored values.
inline void InstallDefaultsTable(varcache_test::TableImage &Image) {
  std::vector<varcache_test::VariableDef> Defs = DefaultsTableDefs();
  Image.Build(Defs);
  VariableTable = Image.Table();
  for (size_t I = 0; I < Defs.size(); I++) {
    if (Defs[I].Size != 0) {
      SharedPlatform().Variables().Set(Defs[I].Name, Defs[I].Guid, 7, Bytes(Defs[I].Size, (UINT8)(0x10 + I)));
    }
  }
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_VARIABLE_TABLE_TARGET_H
