// The pointer device wrapper and the pointer poll of the UI manager.
#include "gui/core/Input.h"
#include "gui/core/UiManager_private.h"

// Turns the raw pointer device into calls on the registered pointer listeners.
// CUiManager::PollPointer asks CPointerDevice::GetState for a report, passes wheel notches on as
// arrow keys and hands positions and buttons to one of four handlers. The wrapper's last position
// and code filter out unchanged polls, while the manager's three held flags turn steady button
// codes into down, move and up calls. The constructor reads the starting state, so an untouched
// pointer outside the on-screen panel gives no first report.
CPointerDevice::CPointerDevice(POINTER_DEVICE_PROTOCOL *Interface, UINT32 Width, UINT32 Height)
    : Protocol(Interface), LastCode(0), LastX(0), LastY(0), ScreenWidth(Width), ScreenHeight(Height) {
  if (Protocol == nullptr) {
    return;
  }
  Protocol->Refresh(Protocol);
  UINT32 Z = 0;
  if (Protocol->GetPosition(Protocol, &LastX, &LastY, &Z) != EFI_SUCCESS) {
    LastX = LastY = 0;
  }
  if (Protocol->GetStateCode(Protocol, &LastCode) != EFI_SUCCESS) {
    LastCode = 0;
  }
}

static BOOLEAN IsWheelCode(UINT32 Code) { return Code == POINTER_STATE_WHEEL_UP || Code == POINTER_STATE_WHEEL_DOWN; }

EFI_STATUS CPointerDevice::GetState(UiPointerReport *Report) {
  if (Protocol == nullptr || Report == nullptr) {
    return static_cast<EFI_STATUS>(-1);
  }
  Protocol->Refresh(Protocol);
  UINT32 X = 0, Y = 0, Z = 0;
  if (Protocol->GetPosition(Protocol, &X, &Y, &Z) != EFI_SUCCESS) {
    return EFI_NOT_READY;
  }
  SetBytes(Report, sizeof(*Report), 0);
  Report->X = static_cast<INT32>(X);
  Report->Y = static_cast<INT32>(Y);
  // Over the panel each poll succeeds with no button set, even when nothing moved. Storing code 0
  // makes a button that is still held when the pointer leaves the panel count as a change, so the
  // views then get a fresh press.
  if (IsPointerOverMouseLayer(Report->X, Report->Y)) {
    // Buttons over the on-screen panel belong to the panel, not to the views.
    LastX = X;
    LastY = Y;
    LastCode = 0;
    return EFI_SUCCESS;
  }
  UINT32 Code = 0;
  if (Protocol->GetStateCode(Protocol, &Code) != EFI_SUCCESS) {
    Code = 0;
  }
  // A wheel notch is an event, not a state: two notches in a row are two reports.
  if (X == LastX && Y == LastY && Code == LastCode && !IsWheelCode(Code)) {
    return EFI_NOT_READY;
  }
  LastX = X;
  LastY = Y;
  LastCode = Code;
  switch (Code) {
    case POINTER_STATE_PRIMARY: Report->Primary = 1; break;
    case POINTER_STATE_TERTIARY: Report->Tertiary = 1; break;
    case POINTER_STATE_SECONDARY: Report->Secondary = 1; break;
    case POINTER_STATE_WHEEL_DOWN: Report->WheelDown = 1; break;
    case POINTER_STATE_WHEEL_UP: Report->WheelUp = 1; break;
    default: break;
  }
  return EFI_SUCCESS;
}

VOID CPointerDevice::EndOfPass() {
  if (Protocol != nullptr) {
    Protocol->EndOfPass(Protocol);
  }
}

BOOLEAN CreateUiPointerDevice(POINTER_DEVICE_PROTOCOL *Protocol, UINT32 ScreenWidth, UINT32 ScreenHeight) {
  CUiManager *Manager = GetUiManager();
  if (Manager == nullptr) {
    return FALSE;
  }
  // The old wrapper goes first. If the new one cannot be allocated, the manager keeps null and
  // PollPointer returns -1.
  UiPoolDelete(&Manager->PointerDevice);
  Manager->PointerDevice = UiPoolNew<CPointerDevice>(Protocol, ScreenWidth, ScreenHeight);
  return Manager->PointerDevice != nullptr ? TRUE : FALSE;
}

INT32 CUiManager::PollPointer() {
  if (PointerDevice == nullptr || PointerDevice->GetState(&Report) != EFI_SUCCESS) {
    return -1;
  }
  // A notch leaves the pointer position and the held flags alone. Its code stays in LastCode, so
  // the next poll without a notch counts as a change.
  if (Report.WheelUp || Report.WheelDown) {
    LastKey.ScanCode = Report.WheelUp ? SCAN_UP : SCAN_DOWN;
    LastKey.UnicodeChar = 0;
    DispatchKey();
    return 0;
  }
  PointerX = Report.X;
  PointerY = Report.Y;
  if (Report.Primary) {
    OnPrimaryHeld();
  } else if (Report.Secondary) {
    OnSecondaryHeld();
  } else if (Report.Tertiary) {
    OnTertiaryHeld();
  } else {
    OnButtonsReleased();
  }
  UiMoveCursorView(PointerX, PointerY);
  return 0;
}

// The old flags are read before the loop and changed after it, so the listeners all get the same
// decision. Primary reports at (10, 10) and then (12, 10) give one OnPrimaryDown and one
// OnPointerMove.
VOID CUiManager::OnPrimaryHeld() {
  BOOLEAN WasPrimary = PrimaryHeld != 0, WasSecondary = SecondaryHeld != 0;
  for (CPointerListener *L : PointerListeners) {
    if (L == nullptr) continue;
    if (WasPrimary) {
      L->OnPointerMove(PointerX, PointerY, 0);
    } else {
      L->OnPrimaryDown(PointerX, PointerY, 0);
    }
    if (WasSecondary) {
      L->OnSecondaryUp(PointerX, PointerY, 0);
    }
  }
  PrimaryHeld = 1;
  SecondaryHeld = 0;
  TertiaryHeld = 0;
}

VOID CUiManager::OnSecondaryHeld() {
  BOOLEAN WasPrimary = PrimaryHeld != 0, WasSecondary = SecondaryHeld != 0;
  for (CPointerListener *L : PointerListeners) {
    if (L == nullptr) continue;
    if (WasSecondary) {
      L->OnPointerMove(PointerX, PointerY, 0);
    } else {
      L->OnSecondaryDown(PointerX, PointerY, 0);
    }
    if (WasPrimary) {
      L->OnPrimaryUp(PointerX, PointerY, 0);
    }
  }
  SecondaryHeld = 1;
  PrimaryHeld = 0;
  TertiaryHeld = 0;
}

VOID CUiManager::OnTertiaryHeld() {
  BOOLEAN WasSecondary = SecondaryHeld != 0;
  for (CPointerListener *L : PointerListeners) {
    if (L == nullptr) continue;
    // There is no held test here: each report with this button gives another press call.
    L->OnTertiaryPress(PointerX, PointerY, 0);
    if (WasSecondary) {
      L->OnSecondaryUp(PointerX, PointerY, 0);
    }
  }
  TertiaryHeld = 1;
  PrimaryHeld = 0;
  SecondaryHeld = 0;
}

VOID CUiManager::OnButtonsReleased() {
  BOOLEAN WasPrimary = PrimaryHeld != 0, WasSecondary = SecondaryHeld != 0;
  for (CPointerListener *L : PointerListeners) {
    if (L == nullptr) continue;
    // The release must come before the move: the dispatcher's OnPointerMove cancels the stored
    // press, so in the other order no click would follow.
    if (WasPrimary) {
      L->OnPrimaryUp(PointerX, PointerY, 0);
    }
    if (WasSecondary) {
      L->OnSecondaryUp(PointerX, PointerY, 0);
    }
    L->OnPointerMove(PointerX, PointerY, 0);
  }
  PrimaryHeld = 0;
  SecondaryHeld = 0;
  TertiaryHeld = 0;
}
