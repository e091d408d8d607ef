#include "boot/DriverState.h"

#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "boot/PasswordCheck.h"
#include "boot/Seams.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/Password.h"
#include "engine_ui/Seams.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/Commit.h"
#include "setup_model/Defaults.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/Expr.h"
#include "setup_model/Callback.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/PageValue.h"
#include "setup_model/Seams.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "setup_model/Varstore.h"

VOID DriverLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  HelperLibInit(ImageHandle, SystemTable);
}

VOID DriverLibraryDestructor(VOID) { ResetDriverGlobals(); }

VOID ResetDriverGlobals(VOID) {
  // Units that may still call the platform go first; the helper library (which holds the
  // service tables) goes last.
  ModuleEntryResetGlobals();
  BootTimeManagerResetGlobals();
  PasswordCheckResetGlobals();
  BootSeamsReset();
  EngineUiSeamsReset();
  BootBoxesResetGlobals();  // the info box and the box action source
  TextScreenResetGlobals();
  HddSecurityResetGlobals();
  PasswordResetGlobals();
  CommitResetGlobals();
  CallbackResetGlobals();  // saved values, scratch strings, the context stack
  PageValueResetGlobals();
  ExprResetGlobals();  // the evaluator stacks and scratch strings
  DynamicPackageResetGlobals();  // the notification queue, before the lists it refers to
  SetupBuilderResetGlobals();  // before the parser, the caches and the section it restores
  VarstoreResetGlobals();
  FormParseResetGlobals();
  SetupModelSeamsReset();
  DefaultsResetGlobals();  // before the variable cache, which frees the defaults caches
  VarCacheResetGlobals();
  SetupDataResetGlobals();
  HiiStringsResetGlobals();
  HelperLibResetGlobals();
}
