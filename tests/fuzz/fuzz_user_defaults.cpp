// The user-defaults snapshot (variable 3) as read back from NVRAM: restored into the values
// being edited over a variable table.
#include "boot/DriverState.h"
#include "emu/VariableStore.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/fuzz/VariableTableTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  emu::Platform &P = fuzz::SharedPlatform();
  P.Variables().Clear();
  {
    fuzz::Run R(In);
    R.Disarm();
    varcache_test::TableImage Image;
    fuzz::InstallDefaultsTable(Image);
    if (BuildVariableCache(nullptr) == EFI_SUCCESS && CurrentValues != nullptr) {
      // The snapshot as the cache holds it after reading variable 3 back.
      VarCacheEntry *Snapshot = &CurrentValues[VAR_INDEX_USER_DEFAULTS];
      FreeAndNull(&Snapshot->Data);
      Snapshot->Size = 0;
      if (!In.Body.empty()) {
        Snapshot->Data = PoolAllocZeroed(In.Body.size());
        CopyBytes(Snapshot->Data, In.Body.data(), In.Body.size());
        Snapshot->Size = In.Body.size();
      }
      R.Arm();
      (void)RestoreValuesSnapshot();
      R.Disarm();
    }
    ResetDriverGlobals();
    VariableTable = nullptr;
  }
  P.Variables().Clear();
  return 0;
}
