// The on-screen input panel: the platform component draws its panel through a substitute
// graphics output whose Blt lands in a GUI panel view, and reads the pointer through a
// substitute pointer that only reports while the pointer is over the panel.
#include "efi/Guids.h"
#include "efi/Protocol/MousePointer.h"
#include "gui/core/Compositor.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/Input.h"
#include "gui/core/StandIns.h"
#include "gui/core/View.h"

// The unit's state, cleared by InputOverlayResetGlobals.
struct InputOverlayState {
  // Non-null while the component is hooked; the other functions use it as the test for that.
  MOUSE_POINTER_PROTOCOL *HookedPanel;
  // Null when no graphics output was found, even while hooked. Only the mode calls are passed on
  // to it; PanelBlt does without it.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *RealGop;
  // Made by HookMousePointerDriver and released through DestroyFloatingPanel. Its View can become
  // null earlier, when InputOverlayForgetView runs, so users test both pointers.
  FloatingPanel *Panel;
  // HideMousePointerLayer hides the panel only while this is set.
  UINT8 PanelFront;         // the panel was opened by an edit box (or the toggle)
  UINT8 PanelOpenedByUser;  // the panel's own toggle showed it
};
static InputOverlayState mOverlay;
static EFI_GRAPHICS_OUTPUT_PROTOCOL SubstituteGop;
static POINTER_DEVICE_PROTOCOL SubstitutePointer;

static POINTER_DEVICE_PROTOCOL *RealPointer(VOID) {
  CUiManager *Manager = FindUiManager();
  return Manager != nullptr && Manager->PointerDevice != nullptr ? Manager->PointerDevice->Protocol : nullptr;
}

// The panel's rectangle on the screen and whether (X, Y) lies strictly inside it while the
// panel is not being dragged.
static BOOLEAN InsidePanel(INT32 X, INT32 Y) {
  if (mOverlay.HookedPanel == nullptr) {
    return FALSE;
  }
  INT32 Left = 0, Top = 0;
  UINT32 Width = 0, Height = 0;
  mOverlay.HookedPanel->GetPosition(mOverlay.HookedPanel, 0, &Left, &Top);
  mOverlay.HookedPanel->GetSize(mOverlay.HookedPanel, &Width, &Height);
  BOOLEAN Dragging = mOverlay.Panel != nullptr && mOverlay.Panel->Dragging;
  // The border itself is outside: with Left 100 and Width 200, X from 101 to 299 is inside. The
  // sums are made in 64 bits because a signed origin plus an unsigned size would be computed
  // unsigned, which breaks the comparison for a negative X.
  return !Dragging && X > Left && Y > Top && static_cast<INT64>(X) < static_cast<INT64>(Left) + Width &&
         static_cast<INT64>(Y) < static_cast<INT64>(Top) + Height;
}

// --- The substitute pointer: the real pointer, but only over the panel.

static EFI_STATUS SubstituteRead(UINT32 *X, UINT32 *Y, UINT32 *Z, UINT32 *Code) {
  if (mOverlay.HookedPanel == nullptr) {
    return EFI_SUCCESS;
  }
  // For a hidden panel the outputs are not written at all, unlike the case of a pointer outside a
  // shown panel.
  if (!mOverlay.HookedPanel->PanelShown) {
    return EFI_UNSUPPORTED;
  }
  // Reads the protocol directly instead of calling CPointerDevice::GetState, so the wrapper's last
  // position and code stay as they are and the manager's next poll still notices a change.
  POINTER_DEVICE_PROTOCOL *Real = RealPointer();
  UINT32 Rx = 0, Ry = 0, Rz = 0, Rc = 0;
  if (Real != nullptr && Real->GetPosition(Real, &Rx, &Ry, &Rz) == EFI_SUCCESS &&
      InsidePanel(static_cast<INT32>(Rx), static_cast<INT32>(Ry))) {
    Real->GetStateCode(Real, &Rc);
    if (X != nullptr) *X = Rx;
    if (Y != nullptr) *Y = Ry;
    if (Z != nullptr) *Z = Rz;
    if (Code != nullptr) *Code = Rc;
    return EFI_SUCCESS;
  }
  // Outside the panel the component sees nothing: zeros and "not ready", never stale data.
  if (X != nullptr) *X = 0;
  if (Y != nullptr) *Y = 0;
  if (Z != nullptr) *Z = 0;
  if (Code != nullptr) *Code = 0;
  return EFI_NOT_READY;
}

static EFI_STATUS EFIAPI SubstituteGetPosition(POINTER_DEVICE_PROTOCOL *This, UINT32 *X, UINT32 *Y, UINT32 *Z) {
  (void)This;
  return SubstituteRead(X, Y, Z, nullptr);
}

static EFI_STATUS EFIAPI SubstituteGetStateCode(POINTER_DEVICE_PROTOCOL *This, UINT32 *Code) {
  (void)This;
  return SubstituteRead(nullptr, nullptr, nullptr, Code);
}

// --- The substitute graphics output: the panel's pictures.

static EFI_STATUS EFIAPI SubstituteQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                             EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  (void)This;
  return mOverlay.RealGop != nullptr ? mOverlay.RealGop->QueryMode(mOverlay.RealGop, ModeNumber, SizeOfInfo, Info)
                                     : EFI_NOT_FOUND;
}

static EFI_STATUS EFIAPI SubstituteSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  (void)This;
  return mOverlay.RealGop != nullptr ? mOverlay.RealGop->SetMode(mOverlay.RealGop, ModeNumber) : EFI_NOT_FOUND;
}

// Clips a Width x Height copy between a buffer area (at Bx, By, BufferW x BufferH) and the
// picture area (at Px, Py, PictureW x PictureH): both origins move together. FALSE when
// nothing is left.
static BOOLEAN ClipCopy(INT64 *Bx, INT64 *By, INT64 *Px, INT64 *Py, INT64 *Width, INT64 *Height, INT64 BufferW,
                        INT64 BufferH, INT64 PictureW, INT64 PictureH) {
  // Cutting the left or top edge moves both origins by the same amount. With Px -5, Bx 0 and Width
  // 20, the copy becomes Px 0, Bx 5 and Width 15. The sizes may turn negative on the way, which
  // the last line reports as nothing left. The low edges must be done first, since the right and
  // bottom limits below use the corrected origins.
  if (*Px < 0) { *Bx -= *Px; *Width += *Px; *Px = 0; }
  if (*Py < 0) { *By -= *Py; *Height += *Py; *Py = 0; }
  if (*Bx < 0) { *Px -= *Bx; *Width += *Bx; *Bx = 0; }
  if (*By < 0) { *Py -= *By; *Height += *By; *By = 0; }
  if (*Px + *Width > PictureW) *Width = PictureW - *Px;
  if (*Py + *Height > PictureH) *Height = PictureH - *Py;
  if (*Bx + *Width > BufferW) *Width = BufferW - *Bx;
  if (*By + *Height > BufferH) *Height = BufferH - *By;
  return *Width > 0 && *Height > 0;
}

static EFI_STATUS EFIAPI PanelBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                                  EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                                  UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  (void)This;
  // Also the answer to drawing that happens before the panel is made or after its view is gone.
  if (mOverlay.Panel == nullptr || mOverlay.Panel->View == nullptr || mOverlay.Panel->ContentView == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Fills and screen-to-screen copies are accepted without effect.
  if (Operation != EfiBltVideoToBltBuffer && Operation != EfiBltBufferToVideo) {
    return EFI_SUCCESS;
  }
  if (Operation == EfiBltBufferToVideo && Buffer == nullptr) {
    // Here a null buffer is a request to hide the view. In the other direction it is an invalid
    // parameter, caught below.
    mOverlay.Panel->View->SetVisible(0);
    return EFI_SUCCESS;
  }
  // Keeping coordinates and sizes within 31 bits means the signed 64-bit sums of them below cannot
  // overflow.
  const UINTN Limit = 0x7FFFFFFF;
  if (Buffer == nullptr || Width == 0 || Height == 0 || Width > Limit || Height > Limit || SourceX > Limit ||
      SourceY > Limit || DestinationX > Limit || DestinationY > Limit) {
    return EFI_INVALID_PARAMETER;
  }
  // The buffer holds the rectangle at (buffer x, buffer y) with Delta bytes per row; the
  // buffer's width is what Delta allows.
  UINTN RowBytes = Delta != 0 ? Delta : Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  if (RowBytes % sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  INT64 BufferX = Operation == EfiBltVideoToBltBuffer ? static_cast<INT64>(DestinationX) : static_cast<INT64>(SourceX);
  INT64 BufferY = Operation == EfiBltVideoToBltBuffer ? static_cast<INT64>(DestinationY) : static_cast<INT64>(SourceY);
  INT64 ScreenX = Operation == EfiBltVideoToBltBuffer ? static_cast<INT64>(SourceX) : static_cast<INT64>(DestinationX);
  INT64 ScreenY = Operation == EfiBltVideoToBltBuffer ? static_cast<INT64>(SourceY) : static_cast<INT64>(DestinationY);
  INT64 BufferW = static_cast<INT64>(RowBytes / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  // The caller does not pass a buffer height, so the buffer is taken to end with the last row of
  // the rectangle.
  INT64 BufferH = BufferY + static_cast<INT64>(Height);
  // With Delta 0 a row is exactly Width pixels, so only buffer x 0 passes. For Width 100 at buffer
  // x 10, a Delta of 480 bytes gives 120 pixels and passes, while 400 bytes gives 100 and fails.
  if (BufferX + static_cast<INT64>(Width) > BufferW) {
    return EFI_INVALID_PARAMETER;  // a row would run past the caller's row
  }
  INT32 PanelX = mOverlay.Panel->View->GetX(), PanelY = mOverlay.Panel->View->GetY();
  INT64 W = static_cast<INT64>(Width), H = static_cast<INT64>(Height);
  // The component draws in screen coordinates; the picture starts at the panel view's corner.
  // Screen x 130 with the panel at 100 is picture column 30.
  INT64 Px = ScreenX - PanelX, Py = ScreenY - PanelY;
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Buffer);

  if (Operation == EfiBltVideoToBltBuffer) {
    // With no picture, or with no overlap after clipping, the caller's buffer stays untouched and
    // the call still succeeds.
    if (mOverlay.Panel->Picture == nullptr) {
      return EFI_SUCCESS;
    }
    if (!ClipCopy(&BufferX, &BufferY, &Px, &Py, &W, &H, BufferW, BufferH, mOverlay.Panel->PictureWidth,
                  mOverlay.Panel->PictureHeight)) {
      return EFI_SUCCESS;
    }
    for (INT64 Row = 0; Row < H; Row++) {
      // Picture is indexed in pixels, but Bytes in bytes, hence the factor 4 on the buffer side
      // only.
      CopyBytes(Bytes + (BufferY + Row) * RowBytes + BufferX * 4,
                mOverlay.Panel->Picture + (Py + Row) * mOverlay.Panel->PictureWidth + Px, static_cast<UINTN>(W) * 4);
    }
    return EFI_SUCCESS;
  }

  if (!mOverlay.Panel->View->GetVisible()) {
    mOverlay.Panel->View->SetVisible(1);
  }
  UINT32 PanelW = 0, PanelH = 0;
  mOverlay.HookedPanel->GetSize(mOverlay.HookedPanel, &PanelW, &PanelH);
  // A picture of the whole panel whose rows are packed without gaps is one contiguous block, so it
  // can be passed on from its first row without a work copy.
  if (Width == PanelW && Height == PanelH && BufferX == 0 && RowBytes == Width * 4) {
    FloatingPanelRefresh(mOverlay.Panel, FALSE, reinterpret_cast<const UINT32 *>(Bytes + BufferY * RowBytes),
                         Width * Height * 4);
    return EFI_SUCCESS;
  }
  // A part of the panel: into a copy of the current picture (a new one when there is none
  // of the panel's size), clipped to the panel.
  UINTN PictureBytes = 0;
  if (PanelW == 0 || PanelH == 0 || !SafeMulUintn(static_cast<UINTN>(PanelW) * PanelH, 4, &PictureBytes)) {
    return EFI_SUCCESS;
  }
  UINT32 *Copy = static_cast<UINT32 *>(PoolAllocZeroed(PictureBytes));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A picture of another size has a different row length and cannot be reused; the copy then
  // starts as zeros.
  if (mOverlay.Panel->Picture != nullptr && mOverlay.Panel->PictureWidth == static_cast<INT32>(PanelW) &&
      mOverlay.Panel->PictureHeight == static_cast<INT32>(PanelH)) {
    CopyBytes(Copy, mOverlay.Panel->Picture, PictureBytes);
  }
  if (ClipCopy(&BufferX, &BufferY, &Px, &Py, &W, &H, BufferW, BufferH, PanelW, PanelH)) {
    for (INT64 Row = 0; Row < H; Row++) {
      CopyBytes(Copy + (Py + Row) * PanelW + Px, Bytes + (BufferY + Row) * RowBytes + BufferX * 4,
                static_cast<UINTN>(W) * 4);
    }
  }
  // Runs even when clipping left nothing; the panel is then refreshed with the unchanged copy. The
  // work buffer belongs to this function and is released right after.
  FloatingPanelRefresh(mOverlay.Panel, FALSE, Copy, PictureBytes);
  FreeAndNull(reinterpret_cast<VOID **>(&Copy));
  return EFI_SUCCESS;
}

// --- Hooking

// The pointer cursor stays above everything, the panel included.
static VOID CCompositorCursorToFront(VOID) {
  CCompositor *Compositor = FindCompositor();
  if (Compositor != nullptr && Compositor->CursorView != nullptr && Compositor->CursorView->GetParent() != nullptr) {
    Compositor->CursorView->BringToFront();
  }
}

static CView *DesktopView(VOID) {
  CGuiApplication *Application = FindGuiApplication();
  return Application != nullptr ? Application->GetView() : nullptr;
}

// Works in two independent steps, hooking the component and making the panel, each skipped when
// already done, so repeated calls are cheap. The state and both substitutes are filled in before
// the component receives them, because their functions read mOverlay as soon as they are called.
EFI_STATUS HookMousePointerDriver(VOID) {
  if (mOverlay.HookedPanel == nullptr) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS != nullptr ? gBS->LocateProtocol(&gMousePointerProtocolGuid, nullptr, &Interface)
                                       : EFI_NOT_FOUND;
    if (EFI_ERROR(Status) || Interface == nullptr) {
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    VOID *Gop = nullptr;
    // A missing graphics output does not stop the hook; the substitute then has a null Mode and
    // its mode calls return EFI_NOT_FOUND.
    if (gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, &Gop) != EFI_SUCCESS) {
      Gop = nullptr;
    }
    mOverlay.RealGop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Gop);
    mOverlay.HookedPanel = static_cast<MOUSE_POINTER_PROTOCOL *>(Interface);
    SubstituteGop.QueryMode = SubstituteQueryMode;
    SubstituteGop.SetMode = SubstituteSetMode;
    SubstituteGop.Blt = PanelBlt;
    SubstituteGop.Mode = mOverlay.RealGop != nullptr ? mOverlay.RealGop->Mode : nullptr;
    POINTER_DEVICE_PROTOCOL *Real = RealPointer();
    if (Real != nullptr) {
      // The copy must come before the two assignments below, or it would put the real position and
      // state functions back. The remaining members stay those of the real pointer.
      CopyBytes(&SubstitutePointer, Real, sizeof(SubstitutePointer));
    }
    SubstitutePointer.GetPosition = SubstituteGetPosition;
    SubstitutePointer.GetStateCode = SubstituteGetStateCode;
    mOverlay.HookedPanel->SetPointer(mOverlay.HookedPanel, &SubstitutePointer);
    mOverlay.HookedPanel->SetGraphicsOutput(mOverlay.HookedPanel, &SubstituteGop, 1);
    mOverlay.HookedPanel->Start(mOverlay.HookedPanel);
  }
  if (mOverlay.Panel == nullptr) {
    mOverlay.Panel = CreateFloatingPanel(DesktopView(), mOverlay.HookedPanel);
    // A newly made panel could cover the cursor, so the cursor is raised again.
    CCompositorCursorToFront();
    if (mOverlay.Panel == nullptr || mOverlay.Panel->View == nullptr) {
      mOverlay.HookedPanel->Hide(mOverlay.HookedPanel);
      mOverlay.HookedPanel->Stop(mOverlay.HookedPanel);
      mOverlay.HookedPanel->SetGraphicsOutput(mOverlay.HookedPanel, nullptr, 0);
      mOverlay.HookedPanel = nullptr;
      DestroyFloatingPanel(&mOverlay.Panel);
      return EFI_NOT_FOUND;
    }
  }
  return EFI_SUCCESS;
}

// Does nothing to the component when it is not hooked, so it can be called repeatedly. The
// component is hidden and stopped before it loses its substitutes, and the panel is destroyed
// last, so drawing done during Hide or Stop still finds a panel.
VOID UnhookMousePointerDriver(VOID) {
  if (mOverlay.HookedPanel != nullptr) {
    mOverlay.HookedPanel->Hide(mOverlay.HookedPanel);
    mOverlay.HookedPanel->Stop(mOverlay.HookedPanel);
    mOverlay.HookedPanel->SetPointer(mOverlay.HookedPanel, nullptr);
    mOverlay.HookedPanel->SetGraphicsOutput(mOverlay.HookedPanel, nullptr, 0);
    mOverlay.HookedPanel = nullptr;
  }
  DestroyFloatingPanel(&mOverlay.Panel);
  mOverlay.RealGop = nullptr;
  mOverlay.PanelFront = 0;
  mOverlay.PanelOpenedByUser = 0;
}

// More than a query: each call also switches the component's pointer on or off.
// CPointerDevice::GetState calls it for each position it reads, which keeps the component in step
// with the pointer.
BOOLEAN IsPointerOverMouseLayer(INT32 X, INT32 Y) {
  if (mOverlay.HookedPanel == nullptr) {
    return FALSE;
  }
  if (mOverlay.HookedPanel->PanelShown && InsidePanel(X, Y)) {
    mOverlay.HookedPanel->SetPointer(mOverlay.HookedPanel, &SubstitutePointer);
    return TRUE;
  }
  mOverlay.HookedPanel->SetPointer(mOverlay.HookedPanel, nullptr);
  return FALSE;
}

VOID ShowMousePointerLayer(VOID) {
  if (mOverlay.Panel == nullptr || mOverlay.Panel->View == nullptr || mOverlay.HookedPanel == nullptr) {
    return;
  }
  // The component is shown first, then the view, and the refresh comes last, with no new picture
  // passed.
  mOverlay.HookedPanel->Show(mOverlay.HookedPanel);
  mOverlay.Panel->View->SetVisible(1);
  FloatingPanelRefresh(mOverlay.Panel, TRUE, nullptr, 0);
}

VOID HideMousePointerLayer(VOID) {
  if (mOverlay.HookedPanel == nullptr) {
    return;
  }
  // A panel without the flag stays on screen, as after an edit box click on a panel the user had
  // opened. The entry mode is still set back to 0 below.
  if (mOverlay.PanelFront) {
    mOverlay.HookedPanel->Hide(mOverlay.HookedPanel);
    mOverlay.PanelFront = 0;
    if (mOverlay.Panel != nullptr && mOverlay.Panel->View != nullptr) {
      mOverlay.Panel->View->SendToBack();
    }
  }
  mOverlay.HookedPanel->SetMode(mOverlay.HookedPanel, 0);
}

EFI_STATUS ShowMousePointer(VOID) {
  EFI_STATUS Status = HookMousePointerDriver();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The component's own shown state decides the direction of the toggle, not the two flags, which
  // are only set to match.
  if (!mOverlay.HookedPanel->PanelShown) {
    ShowMousePointerLayer();
    mOverlay.Panel->View->BringToFront();
    mOverlay.PanelFront = 1;
    mOverlay.PanelOpenedByUser = 1;
  } else {
    mOverlay.HookedPanel->Hide(mOverlay.HookedPanel);
    mOverlay.Panel->View->SendToBack();
    mOverlay.PanelFront = 0;
    mOverlay.PanelOpenedByUser = 0;
  }
  return Status;
}

EFI_STATUS OpenMousePointerLayerForEdit(UINT32 Mode) {
  EFI_STATUS Status = HookMousePointerDriver();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (mOverlay.Panel == nullptr || mOverlay.Panel->View == nullptr) {
    return EFI_NOT_FOUND;  // the panel's view went with a page
  }
  if (Mode != 0) {
    mOverlay.HookedPanel->SetMode(mOverlay.HookedPanel, Mode);
  }
  // Clearing PanelFront here is what keeps HideMousePointerLayer from hiding the user's panel. The
  // mode has already been set above, so that panel still follows the edit box.
  if (mOverlay.PanelOpenedByUser) {
    mOverlay.Panel->View->BringToFront();
    mOverlay.PanelFront = 0;  // the user's panel stays when the field is left
    return Status;
  }
  if (!mOverlay.HookedPanel->PanelShown) {
    ShowMousePointerLayer();
  }
  mOverlay.Panel->View->BringToFront();
  mOverlay.PanelFront = 1;
  return Status;
}

BOOLEAN IsMousePointerLayerPressed(VOID) {
  CUiManager *Manager = FindUiManager();
  if (mOverlay.Panel == nullptr || mOverlay.Panel->View == nullptr || mOverlay.HookedPanel == nullptr ||
      Manager == nullptr || !Manager->PrimaryHeld) {
    return FALSE;
  }
  return mOverlay.HookedPanel->PanelShown && InsidePanel(Manager->PointerX, Manager->PointerY);
}

// Reports the flag, not the real stacking order: a user's panel raised by an edit box click gives
// FALSE.
BOOLEAN MousePointerPanelInFront(VOID) { return mOverlay.PanelFront != 0; }

VOID BringMousePointerPanelToFront(VOID) {
  if (mOverlay.Panel != nullptr && mOverlay.Panel->View != nullptr) {
    mOverlay.Panel->View->BringToFront();
  }
}

// Either view going away drops both pointers, but the panel record stays. HookMousePointerDriver
// makes a panel only when the record is null, so OpenMousePointerLayerForEdit returns
// EFI_NOT_FOUND until UnhookMousePointerDriver has run.
VOID InputOverlayForgetView(CView *View) {
  if (mOverlay.Panel != nullptr && View != nullptr &&
      (mOverlay.Panel->View == View || mOverlay.Panel->ContentView == View)) {
    mOverlay.Panel->View = nullptr;
    mOverlay.Panel->ContentView = nullptr;
  }
}

VOID InputOverlayResetGlobals(VOID) {
  // Must precede the clearing, which would lose the pointers needed to stop the component and free
  // the panel.
  UnhookMousePointerDriver();
  mOverlay = InputOverlayState();
}
