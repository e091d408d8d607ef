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

static MOUSE_POINTER_PROTOCOL *HookedPanel = nullptr;
static EFI_GRAPHICS_OUTPUT_PROTOCOL *RealGop = nullptr;
static EFI_GRAPHICS_OUTPUT_PROTOCOL SubstituteGop;
static POINTER_DEVICE_PROTOCOL SubstitutePointer;
static FloatingPanel *Panel = nullptr;
static UINT8 PanelFront = 0;      // the panel was opened by an edit box (or the toggle)
static UINT8 PanelOpenedByUser = 0;  // the panel's own toggle showed it

static POINTER_DEVICE_PROTOCOL *RealPointer(VOID) {
  CUiManager *Manager = FindUiManager();
  return Manager != nullptr && Manager->PointerDevice != nullptr ? Manager->PointerDevice->Protocol : nullptr;
}

// The panel's rectangle on the screen and whether (X, Y) lies strictly inside it while the
// panel is not being dragged.
static BOOLEAN InsidePanel(INT32 X, INT32 Y) {
  if (HookedPanel == nullptr) {
    return FALSE;
  }
  INT32 Left = 0, Top = 0;
  UINT32 Width = 0, Height = 0;
  HookedPanel->GetPosition(HookedPanel, 0, &Left, &Top);
  HookedPanel->GetSize(HookedPanel, &Width, &Height);
  BOOLEAN Dragging = Panel != nullptr && Panel->Dragging;
  return !Dragging && X > Left && Y > Top && static_cast<INT64>(X) < static_cast<INT64>(Left) + Width &&
         static_cast<INT64>(Y) < static_cast<INT64>(Top) + Height;
}

// --- The substitute pointer: the real pointer, but only over the panel.

static EFI_STATUS SubstituteRead(UINT32 *X, UINT32 *Y, UINT32 *Z, UINT32 *Code) {
  if (HookedPanel == nullptr) {
    return EFI_SUCCESS;
  }
  if (!HookedPanel->PanelShown) {
    return EFI_UNSUPPORTED;
  }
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
  return RealGop != nullptr ? RealGop->QueryMode(RealGop, ModeNumber, SizeOfInfo, Info) : EFI_NOT_FOUND;
}

static EFI_STATUS EFIAPI SubstituteSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  (void)This;
  return RealGop != nullptr ? RealGop->SetMode(RealGop, ModeNumber) : EFI_NOT_FOUND;
}

// Clips a Width x Height copy between a buffer area (at Bx, By, BufferW x BufferH) and the
// picture area (at Px, Py, PictureW x PictureH): both origins move together. FALSE when
// nothing is left.
static BOOLEAN ClipCopy(INT64 *Bx, INT64 *By, INT64 *Px, INT64 *Py, INT64 *Width, INT64 *Height, INT64 BufferW,
                        INT64 BufferH, INT64 PictureW, INT64 PictureH) {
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
  if (Panel == nullptr || Panel->View == nullptr || Panel->ContentView == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Operation != EfiBltVideoToBltBuffer && Operation != EfiBltBufferToVideo) {
    return EFI_SUCCESS;
  }
  if (Operation == EfiBltBufferToVideo && Buffer == nullptr) {
    Panel->View->SetVisible(0);
    return EFI_SUCCESS;
  }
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
  INT64 BufferH = BufferY + static_cast<INT64>(Height);
  if (BufferX + static_cast<INT64>(Width) > BufferW) {
    return EFI_INVALID_PARAMETER;  // a row would run past the caller's row
  }
  INT32 PanelX = Panel->View->GetX(), PanelY = Panel->View->GetY();
  INT64 W = static_cast<INT64>(Width), H = static_cast<INT64>(Height);
  INT64 Px = ScreenX - PanelX, Py = ScreenY - PanelY;
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Buffer);

  if (Operation == EfiBltVideoToBltBuffer) {
    if (Panel->Picture == nullptr) {
      return EFI_SUCCESS;
    }
    if (!ClipCopy(&BufferX, &BufferY, &Px, &Py, &W, &H, BufferW, BufferH, Panel->PictureWidth, Panel->PictureHeight)) {
      return EFI_SUCCESS;
    }
    for (INT64 Row = 0; Row < H; Row++) {
      CopyBytes(Bytes + (BufferY + Row) * RowBytes + BufferX * 4,
                Panel->Picture + (Py + Row) * Panel->PictureWidth + Px, static_cast<UINTN>(W) * 4);
    }
    return EFI_SUCCESS;
  }

  if (!Panel->View->GetVisible()) {
    Panel->View->SetVisible(1);
  }
  UINT32 PanelW = 0, PanelH = 0;
  HookedPanel->GetSize(HookedPanel, &PanelW, &PanelH);
  if (Width == PanelW && Height == PanelH && BufferX == 0 && RowBytes == Width * 4) {
    FloatingPanelRefresh(Panel, FALSE, reinterpret_cast<const UINT32 *>(Bytes + BufferY * RowBytes),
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
  if (Panel->Picture != nullptr && Panel->PictureWidth == static_cast<INT32>(PanelW) &&
      Panel->PictureHeight == static_cast<INT32>(PanelH)) {
    CopyBytes(Copy, Panel->Picture, PictureBytes);
  }
  if (ClipCopy(&BufferX, &BufferY, &Px, &Py, &W, &H, BufferW, BufferH, PanelW, PanelH)) {
    for (INT64 Row = 0; Row < H; Row++) {
      CopyBytes(Copy + (Py + Row) * PanelW + Px, Bytes + (BufferY + Row) * RowBytes + BufferX * 4,
                static_cast<UINTN>(W) * 4);
    }
  }
  FloatingPanelRefresh(Panel, FALSE, Copy, PictureBytes);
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

EFI_STATUS HookMousePointerDriver(VOID) {
  if (HookedPanel == nullptr) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS != nullptr ? gBS->LocateProtocol(&gMousePointerProtocolGuid, nullptr, &Interface)
                                       : EFI_NOT_FOUND;
    if (EFI_ERROR(Status) || Interface == nullptr) {
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    VOID *Gop = nullptr;
    if (gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, &Gop) != EFI_SUCCESS) {
      Gop = nullptr;
    }
    RealGop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Gop);
    HookedPanel = static_cast<MOUSE_POINTER_PROTOCOL *>(Interface);
    SubstituteGop.QueryMode = SubstituteQueryMode;
    SubstituteGop.SetMode = SubstituteSetMode;
    SubstituteGop.Blt = PanelBlt;
    SubstituteGop.Mode = RealGop != nullptr ? RealGop->Mode : nullptr;
    POINTER_DEVICE_PROTOCOL *Real = RealPointer();
    if (Real != nullptr) {
      CopyBytes(&SubstitutePointer, Real, sizeof(SubstitutePointer));
    }
    SubstitutePointer.GetPosition = SubstituteGetPosition;
    SubstitutePointer.GetStateCode = SubstituteGetStateCode;
    HookedPanel->SetPointer(HookedPanel, &SubstitutePointer);
    HookedPanel->SetGraphicsOutput(HookedPanel, &SubstituteGop, 1);
    HookedPanel->Start(HookedPanel);
  }
  if (Panel == nullptr) {
    Panel = CreateFloatingPanel(DesktopView(), HookedPanel);
    CCompositorCursorToFront();
    if (Panel == nullptr || Panel->View == nullptr) {
      HookedPanel->Hide(HookedPanel);
      HookedPanel->Stop(HookedPanel);
      HookedPanel->SetGraphicsOutput(HookedPanel, nullptr, 0);
      HookedPanel = nullptr;
      DestroyFloatingPanel(&Panel);
      return EFI_NOT_FOUND;
    }
  }
  return EFI_SUCCESS;
}

VOID UnhookMousePointerDriver(VOID) {
  if (HookedPanel != nullptr) {
    HookedPanel->Hide(HookedPanel);
    HookedPanel->Stop(HookedPanel);
    HookedPanel->SetPointer(HookedPanel, nullptr);
    HookedPanel->SetGraphicsOutput(HookedPanel, nullptr, 0);
    HookedPanel = nullptr;
  }
  DestroyFloatingPanel(&Panel);
  RealGop = nullptr;
  PanelFront = 0;
  PanelOpenedByUser = 0;
}

BOOLEAN IsPointerOverMouseLayer(INT32 X, INT32 Y) {
  if (HookedPanel == nullptr) {
    return FALSE;
  }
  if (HookedPanel->PanelShown && InsidePanel(X, Y)) {
    HookedPanel->SetPointer(HookedPanel, &SubstitutePointer);
    return TRUE;
  }
  HookedPanel->SetPointer(HookedPanel, nullptr);
  return FALSE;
}

VOID ShowMousePointerLayer(VOID) {
  if (Panel == nullptr || Panel->View == nullptr || HookedPanel == nullptr) {
    return;
  }
  HookedPanel->Show(HookedPanel);
  Panel->View->SetVisible(1);
  FloatingPanelRefresh(Panel, TRUE, nullptr, 0);
}

VOID HideMousePointerLayer(VOID) {
  if (HookedPanel == nullptr) {
    return;
  }
  if (PanelFront) {
    HookedPanel->Hide(HookedPanel);
    PanelFront = 0;
    if (Panel != nullptr && Panel->View != nullptr) {
      Panel->View->SendToBack();
    }
  }
  HookedPanel->SetMode(HookedPanel, 0);
}

EFI_STATUS ShowMousePointer(VOID) {
  EFI_STATUS Status = HookMousePointerDriver();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!HookedPanel->PanelShown) {
    ShowMousePointerLayer();
    Panel->View->BringToFront();
    PanelFront = 1;
    PanelOpenedByUser = 1;
  } else {
    HookedPanel->Hide(HookedPanel);
    Panel->View->SendToBack();
    PanelFront = 0;
    PanelOpenedByUser = 0;
  }
  return Status;
}

EFI_STATUS OpenMousePointerLayerForEdit(UINT32 Mode) {
  EFI_STATUS Status = HookMousePointerDriver();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Mode != 0) {
    HookedPanel->SetMode(HookedPanel, Mode);
  }
  if (PanelOpenedByUser) {
    Panel->View->BringToFront();
    PanelFront = 0;  // the user's panel stays when the field is left
    return Status;
  }
  if (!HookedPanel->PanelShown) {
    ShowMousePointerLayer();
  }
  Panel->View->BringToFront();
  PanelFront = 1;
  return Status;
}

BOOLEAN IsMousePointerLayerPressed(VOID) {
  CUiManager *Manager = FindUiManager();
  if (Panel == nullptr || Panel->View == nullptr || HookedPanel == nullptr || Manager == nullptr ||
      !Manager->PrimaryHeld) {
    return FALSE;
  }
  return HookedPanel->PanelShown && InsidePanel(Manager->PointerX, Manager->PointerY);
}

VOID InputOverlayForgetView(CView *View) {
  if (Panel != nullptr && View != nullptr && (Panel->View == View || Panel->ContentView == View)) {
    Panel->View = nullptr;
    Panel->ContentView = nullptr;
  }
}

VOID InputOverlayResetGlobals(VOID) { UnhookMousePointerDriver(); }
