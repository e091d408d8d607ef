// A variable table built in the test's memory for the variable cache and configuration
// string tests.
#ifndef TESTS_SETUP_MODEL_VAR_CACHE_TEST_SUPPORT_H
#define TESTS_SETUP_MODEL_VAR_CACHE_TEST_SUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include "setup_model/SetupData.h"

namespace varcache_test {

struct VariableDef {
  EFI_GUID Guid{};
  std::u16string Name;
  UINT32 Attributes = 0;
  UINT32 Flags = 0;
  UINT64 HiiHandle = 0;
  UINT16 Size = 0;
  UINT32 VarStoreId = 0;
};

// Variable i of the default table: GUID {0x5EED0000 + i, ...}, name "Var<i>".
inline VariableDef DefaultVariable(size_t Index) {
  VariableDef Def;
  Def.Guid = {0x5EED0000u + (UINT32)Index, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::string Name = "Var" + std::to_string(Index);
  Def.Name.assign(Name.begin(), Name.end());
  return Def;
}

// An offset table followed by the records, 8-byte aligned; VariableTable may point at
// Bytes.data() while the vector lives.
struct TableImage {
  std::vector<UINT64> Storage;  // 8-byte aligned backing store
  OffsetTable *Table() { return reinterpret_cast<OffsetTable *>(Storage.data()); }
  SetupVariable *Record(size_t Index) {
    return reinterpret_cast<SetupVariable *>(reinterpret_cast<UINT8 *>(Storage.data()) + Table()->Offset[Index]);
  }

  void Build(const std::vector<VariableDef> &Defs) {
    size_t Head = (4 + 4 * Defs.size() + 7) & ~size_t(7);
    size_t Bytes = Head + Defs.size() * sizeof(SetupVariable);
    Storage.assign((Bytes + 7) / 8, 0);
    UINT8 *Base = reinterpret_cast<UINT8 *>(Storage.data());
    OffsetTable *T = Table();
    T->Count = (UINT32)Defs.size();
    for (size_t I = 0; I < Defs.size(); I++) {
      T->Offset[I] = (UINT32)(Head + I * sizeof(SetupVariable));
      SetupVariable Record{};
      Record.Guid = Defs[I].Guid;
      for (size_t C = 0; C < Defs[I].Name.size() && C < SETUP_VARIABLE_NAME_LENGTH - 1; C++) {
        Record.Name[C] = Defs[I].Name[C];
      }
      Record.Attributes = Defs[I].Attributes;
      Record.Flags = Defs[I].Flags;
      Record.HiiHandle = Defs[I].HiiHandle;
      Record.Size = Defs[I].Size;
      Record.VarStoreId = Defs[I].VarStoreId;
      std::memcpy(Base + T->Offset[I], &Record, sizeof(Record));
    }
  }
};

}  // namespace varcache_test

#endif  // TESTS_SETUP_MODEL_VAR_CACHE_TEST_SUPPORT_H
