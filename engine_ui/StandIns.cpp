// Stand-ins of the engine objects.
#include "engine_ui/StandIns.h"

// Stands in for the special-control action dispatcher: it recognises no special control
// (no special-control record is looked up, nothing is booted, no exit action or file
// launch runs), so nothing takes over and the reference's handling goes on as for an
// ordinary question.
BOOLEAN RunSpecialControlAction(ControlBase *Control) {
  (VOID)Control;
  return FALSE;
}
