// The console control device.
#include "emu/ConsoleDevices.h"

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Serves the console control protocol through plain functions that find their object again and
// call it. They log the call and resolve the protocol pointer through Owner; GetMode and SetMode
// then pass on to the member of the same name. The mode lives in the object and changes only
// through SetMode, while GetMode also asks the current services whether a graphics output is
// present.
constexpr UINT64 kConControlMagic = 0x4C43435843554D45ULL;  // "EMUCXCCL"

// The cast works because Proto is the first member of Block. A null pointer is refused before
// Magic is read.
ConsoleControl *Owner(ConsoleControlProtocol *This) {
  auto *Block = reinterpret_cast<ConsoleControl::Block *>(This);
  return This != nullptr && Block->Magic == kConControlMagic ? Block->Owner : nullptr;
}

EFI_STATUS EFIAPI CcGetMode(ConsoleControlProtocol *This, ConsoleControlScreenMode *Mode, BOOLEAN *GopUgaExists,
                            BOOLEAN *StdInLocked) {
  Services::Cur().Log("ConsoleControl.GetMode");
  ConsoleControl *C = Owner(This);
  return C != nullptr ? C->GetMode(Mode, GopUgaExists, StdInLocked) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI CcSetMode(ConsoleControlProtocol *This, ConsoleControlScreenMode Mode) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("ConsoleControl.SetMode", std::to_string(Mode));
  }
  ConsoleControl *C = Owner(This);
  return C != nullptr ? C->SetMode(Mode) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI CcLockStdIn(ConsoleControlProtocol *This, CHAR16 *Password) {
  Services::Cur().Log("ConsoleControl.LockStdIn");  // the password is never logged
  (void)Password;
  return Owner(This) != nullptr ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

}  // namespace

ConsoleControl::ConsoleControl() {
  block_.Magic = kConControlMagic;
  block_.Owner = this;
  block_.Proto.GetMode = CcGetMode;
  block_.Proto.SetMode = CcSetMode;
  block_.Proto.LockStdIn = CcLockStdIn;
}

EFI_STATUS ConsoleControl::GetMode(ConsoleControlScreenMode *Mode, BOOLEAN *GopUgaExists,
                                   BOOLEAN *StdInLocked) const {
  if (Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mode = static_cast<ConsoleControlScreenMode>(mode_);
  // The two flags are optional outputs; only Mode must be non-null.
  if (GopUgaExists != nullptr) {
    *GopUgaExists = Services::Cur().Gops.empty() ? FALSE : TRUE;
  }
  if (StdInLocked != nullptr) {
    *StdInLocked = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleControl::SetMode(ConsoleControlScreenMode Mode) {
  if (Mode >= ConsoleControlScreenMaxValue) {
    return EFI_INVALID_PARAMETER;
  }
  mode_ = Mode;
  // Counts accepted calls, including one that sets the mode already in force.
  setModeCount_++;
  return EFI_SUCCESS;
}

}  // namespace emu
