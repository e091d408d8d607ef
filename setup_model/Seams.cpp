/*
 * Counts calls to RunRefreshedControl, which ignores the control it is given; SetupModelSeamsReset
 * sets the count back to zero.
 */
#include "setup_model/Seams.h"

#include "efi/Guids.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"


VOID SetupModelSeamsReset(VOID) {
  SeamRunRefreshedControlCalls = 0;
}


UINTN SeamRunRefreshedControlCalls = 0;

VOID RunRefreshedControl(SetupControl *Control) {
  (VOID)Control;
  SeamRunRefreshedControlCalls++;
}
