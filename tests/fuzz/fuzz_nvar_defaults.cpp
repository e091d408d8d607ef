// The firmware's NVAR default stores: the reader walked directly (records, chains, names,
// the GUID area), then the same image as "StdDefaults" and "MfgDefaults" merged into the
// defaults caches over a variable table.
#include "boot/DriverState.h"
#include "boot/NvarStore.h"
#include "emu/VariableStore.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/fuzz/VariableTableTarget.h"

namespace {

// Walks all records first, then looks up the twelve names of the defaults table, so both ways into
// the store run on the same bytes.
void WalkStore(fuzz::Bytes &Image) {
  NvarStore Store{};
  Store.Base = Image.data();
  Store.Size = Image.size();
  (void)InitNvarStore(&Store, 0, 0, 0);
  // The step limit ends the walk even if the records of a malformed image lead round in a circle.
  UINTN Steps = 0;
  for (UINT8 *Record = FirstNvarRecord(&Store); Record != nullptr && Steps < 4096;
       Record = NextNvarRecord(Record, &Store), Steps++) {
    if (Record < Store.Base || Record >= Store.Base + Store.Size) __builtin_trap();
  }
  for (UINTN I = 0; I < 12; I++) {
    varcache_test::VariableDef Def = varcache_test::DefaultVariable(I);
    UINTN NameLength = 0;
    UINT8 *Record = FindNvarRecord((const CHAR16 *)Def.Name.c_str(), &Def.Guid, &NameLength, &Store);
    if (Record != nullptr) {
      UINTN DataSize = 0;
      UINT8 *Value = NvarDataOf(Record, NameLength, &DataSize, &Store);
      // The whole value must lie inside the image, not just its first byte; NameLength from the
      // lookup tells NvarDataOf how much name to pass over.
      if (Value != nullptr && (Value < Store.Base || Value + DataSize > Store.Base + Store.Size)) __builtin_trap();
    }
    UINT8 Buffer[64];
    UINTN Size = sizeof(Buffer);
    (void)NvarGetVariable((const CHAR16 *)Def.Name.c_str(), &Def.Guid, nullptr, &Size, Buffer, &Store);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  emu::Platform &P = fuzz::SharedPlatform();
  P.Variables().Clear();
  {
    fuzz::Run R(In);
    WalkStore(In.Body);
    varcache_test::TableImage Image;
    // Disarmed while the table and both stores are installed, then armed again for the merge
    // alone.
    R.Disarm();
    fuzz::InstallDefaultsTable(Image);
    // An empty input sets neither store, yet the defaults are still loaded.
    if (!In.Body.empty()) {
      P.Variables().Set(u"StdDefaults", gDefaultsStoreGuid, 3, In.Body);
      P.Variables().Set(u"MfgDefaults", gDefaultsStoreGuid, 3, In.Body);
    }
    R.Arm();
    (void)LoadNvarDefaults();
    R.Disarm();
    ResetDriverGlobals();
    // VariableTable points into Image, which ends with this block, so the global must be cleared
    // before then.
    VariableTable = nullptr;
  }
  // The platform is shared between runs, so the stored variables are dropped here and do not reach
  // the next input.
  P.Variables().Clear();
  return 0;
}
