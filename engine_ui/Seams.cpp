/*
 * Forwards one reset call to three owners, keeping no state itself.
 */
#include "engine_ui/Seams.h"

#include "engine_ui/ValueControls.h"

VOID EngineUiSeamsReset(VOID) {
  TextApplicationResetGlobals();
  ValueControlsResetGlobals();
  GraphicalOverridesReset();
}
