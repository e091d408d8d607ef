/*
 * Holds what widgets share: state, styles, the owned value and item data, scrolling and the link
 * to their view. Pointer, focus and key input sets flags here and goes up as messages to the views
 * above, whose handlers decide what to do with it. State, hover and focus together choose one
 * appearance, which indexes the colour arrays. Methods check for a null view, because a callback
 * can release the view while the widget still exists.
 */
#include "gui/widgets/CWidgetBase.h"

#include "efi/Guids.h"
#include "gui/core/Compositor.h"
#include "gui/core/FocusList.h"
#include "gui/core/PointerCursor.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"

#define WIDGET_SCROLL_MS 100

CWidgetBase::CWidgetBase(CView *Parent)
    : CControlBase(Parent),
      State(GuiStateNormal),
      Hover(0),
      SubclassFlags{0, 0, 0, 0},
      Focused(0),
      Highlighted(0),
      SubclassFlag(0),
      Context(0),
      ValueType(0),
      DataKind(0),
      Callback(nullptr),
      Value(nullptr),
      ValueSize(0),
      ItemData(nullptr),
      PropertyList(nullptr),
      TextColors{0xFF404040, 0, 0, 0, 0},
      BackgroundColors{0, 0, 0, 0, 0},
      FillColors{0xFFFFFFFF, 0xFFF2B700, 0, 0xFFF2B700, 0},
      BorderColors{0x33FFFFFF, 0x33FFFFFF, 0x0CFFFFFF, 0x33FFFFFF, 0},
      TitleColor(0),
      FileImages{},
      PackageImages{},
      SideIcons{},
      SpareText(nullptr),
      FontSize(0),
      FontFile(nullptr),
      TextHAlign(0),
      LayoutValues{-1, 0, 0, 0, 0, 0, 0, 0},
      ScrollAnimation(nullptr),
      ScrollStartX(0),
      ScrollStartY(0),
      ScrollEndX(0),
      ScrollEndY(0),
      ScrollTarget(nullptr) {
  PaddingX = 0;
  PaddingY = 0;
  BorderColor = 0;
  FillColor = 0;
  CornerRadius = 0;
  PlateInset = 3;
  // The ten GUIDs of the package images and side icons, each the GUI image package at first.
  for (UINT32 Look = 0; Look < GuiLookCount; Look++) {
    // Guid points into the object's own ImageGuids array: the first GuiLookCount entries serve the
    // package images and the rest the side icons, so with five looks, look 2 uses entries 2 and 7.
    // These pointers must not be freed; the destructor just clears them.
    PackageImages[Look].Guid = &ImageGuids[Look];
    *PackageImages[Look].Guid = gGuiImagePackageGuid;
    SideIcons[Look].Guid = &ImageGuids[GuiLookCount + Look];
    *SideIcons[Look].Guid = gGuiImagePackageGuid;
  }
  if (ContentView != nullptr) {
    ContentView->SetAlignMarginX(0);
    ContentView->SetAlignMarginY(0);
    ContentView->SetX(0);
    ContentView->SetY(0);
  }
  ScrollAnimation = &ScrollMotion;
  ScrollAnimation->Duration = WIDGET_SCROLL_MS;
  ScrollAnimation->Easing = EaseInCubic;
  ScrollAnimation->Target = this;
  CView *Own = GetView();
  if (Own != nullptr) {
    Own->SetHitTestable(1);
    Own->SetDrawBorder(0);
    Own->SetFillBackground(0);
    Own->SetShadow(0);
  }
}

CWidgetBase::~CWidgetBase() {
  FreeAndNull(&Value);
  FreeGuiItemData(ItemData, DataKind);
  ItemData = nullptr;
  FreeStyleStrings();
  for (UINT32 Look = 0; Look < GuiLookCount; Look++) {
    PackageImages[Look].Guid = nullptr;
    SideIcons[Look].Guid = nullptr;
  }
  ScrollAnimation = nullptr;  // ScrollMotion leaves the scheduler slot it holds as it goes
}

// Grayed wins over hover and focus, so a grayed widget under the pointer still looks disabled.
UINT32 CWidgetBase::Appearance() const {
  if (State == GuiStateGrayed) {
    return GuiLookDisabled;
  }
  if (Hover) {
    return Focused ? GuiLookHoverFocused : GuiLookHover;
  }
  return Focused ? GuiLookFocused : GuiLookNormal;
}

VOID CWidgetBase::UpdateAppearance() {
  UINT32 Look = Appearance();
  CView *Own = GetView();
  // An entry of 0 keeps the colour of the previous appearance, and a redraw is requested only when
  // the colour really changes.
  if (FillColors[Look] != 0 && FillColors[Look] != FillColor) {
    FillColor = FillColors[Look];
    if (Own != nullptr) {
      Own->RequestRedraw();
    }
  }
  if (BorderColors[Look] != 0 && BorderColors[Look] != BorderColor) {
    BorderColor = BorderColors[Look];
    if (Own != nullptr) {
      Own->RequestRedraw();
    }
  }
}

BOOLEAN CWidgetBase::ReportsEvents() {
  return Callback != nullptr && Context != 0 && Context != ~0ULL && GetView() != nullptr && GetView()->GetFocusable();
}

// Returns whether the widget still has its view, not whether a callback ran; a caller must check
// it before using the view again.
BOOLEAN CWidgetBase::RaiseEvent(INT32 Event, VOID *Detail) {
  if (Callback == nullptr) {
    return GetView() != nullptr;
  }
  // The protector: the callback may rebuild the page and release this widget's view.
  GuiHold<CWidgetBase> Self(this);
  INT32 Record[4] = {Event, 0, 0, 0};
  Callback(Context, Record, Detail);
  return GetView() != nullptr;
}

// The nearest ancestor view of the widget's view that has a handler.
static CView *HandlerAncestor(CView *View) {
  for (CView *Up = View != nullptr ? View->GetParent() : nullptr; Up != nullptr; Up = Up->GetParent()) {
    if (Up->GetHandler() != nullptr) {
      return Up;
    }
  }
  return nullptr;
}

// The message goes to one handler only; how far it climbs from there depends on that handler's
// OnMessage.
static VOID SendUp(CView *View, UINT32 Code) {
  CView *Up = HandlerAncestor(View);
  if (Up != nullptr) {
    Up->SendMessage(Code);
  }
}

static VOID ShowCursorImage(UINT16 ImageId) {
  CCompositor *Comp = FindCompositor();
  if (Comp != nullptr && Comp->CursorView != nullptr) {
    Comp->CursorView->SetImageById(&gGuiImagePackageGuid, ImageId);
  }
}

VOID CWidgetBase::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  // Repeated calls while the pointer stays inside end here, so the message and the cursor change
  // happen once per entry.
  if (Hover == 1) {
    return;
  }
  Hover = 1;
  SendUp(GetView(), MsgChildPointerOver);
  if (ReportsEvents()) {
    ShowCursorImage(ImageIdHandCursor);
  }
}

VOID CWidgetBase::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  Hover = 0;
  SendUp(GetView(), MsgChildPointerLeave);
  if (ReportsEvents()) {
    ShowCursorImage(ImageIdArrowCursor);
  }
}

// Navigation keys become messages for a container above, such as a list that moves the focus by
// them. They count as handled even when there is no view to post from; other actions return FALSE.
BOOLEAN CWidgetBase::OnAction(ActionCode Action) {
  UINT32 Code;
  switch (Action) {
    case ActionLeft: Code = MsgNavLeft; break;
    case ActionRight: Code = MsgNavRight; break;
    case ActionUp: Code = MsgNavUp; break;
    case ActionDown: Code = MsgNavDown; break;
    case ActionPageUp: Code = MsgNavPageUp; break;
    case ActionPageDown: Code = MsgNavPageDown; break;
    case ActionTab: Code = MsgNavNext; break;
    case ActionHome: Code = MsgNavHome; break;
    case ActionEnd: Code = MsgNavEnd; break;
    default: return FALSE;
  }
  if (GetView() != nullptr) {
    GetView()->PostMessageUp(Code);
  }
  return TRUE;
}

VOID CWidgetBase::OnFocusIn() {
  Focused = 1;
  // Set before the message climbs, so that a handler above already finds the new view here.
  LastFocusedView = GetView();
  SendUp(GetView(), MsgChildFocusIn);
}

VOID CWidgetBase::OnFocusOut() {
  Focused = 0;
  SendUp(GetView(), MsgChildFocusOut);
}

VOID CWidgetBase::OnMessage(UINT32 Code) {
  // Only these three codes climb further; navigation messages end here unless a subclass handles
  // them.
  if (Code == MsgEnsureVisible || Code == MsgChildFocusIn || Code == MsgChildFocusOut) {
    SendUp(GetView(), Code);
  }
}

VOID CWidgetBase::OnHighlightChanged() {
  if (GetView() != nullptr) {
    Highlighted = GetView()->GetHighlighted();
  }
}

VOID CWidgetBase::SetValueText(VOID *Block, UINT32 Size) {
  // The widget owns Block from here on and frees it at the next call or in the destructor, so it
  // must be a block FreeAndNull can free and not the one already held.
  FreeAndNull(&Value);
  Value = Block;
  ValueSize = Block != nullptr ? Size : 0;
}

VOID CWidgetBase::SetState(INT32 NewState) {
  State = NewState;
  if (GetView() != nullptr) {
    GetView()->SetVisible(NewState != GuiStateSuppressed);
    // A grayed widget stays visible but cannot be navigated to; a suppressed one is hidden as
    // well.
    GetView()->SetNavigable(NewState == GuiStateNormal);
  }
}

VOID CWidgetBase::SetStateAndAppearance(INT32 NewState) {
  // The qualified call skips a subclass's SetState, so an override can call this method without
  // recursing.
  CWidgetBase::SetState(NewState);
  if (NewState != GuiStateSuppressed && GetView() != nullptr) {
    UpdateAppearance();
  }
}

VOID CWidgetBase::SetItemData(VOID *Block) {
  // The old block is freed according to the current DataKind, so DataKind must still describe that
  // block when this is called.
  FreeGuiItemData(ItemData, DataKind);
  ItemData = Block;
}

VOID CWidgetBase::SetFocusable(UINT8 Flag) {
  if (GetView() != nullptr) {
    GetView()->SetFocusable(Flag != 0);
  }
}

VOID CWidgetBase::Refresh() {
  CView *Own = GetView();
  if (Own == nullptr || !Own->GetFocusable()) {
    return;
  }
  CUiManager *Ui = FindUiManager();
  if (Ui != nullptr) {
    Ui->RegisterFocusable(Own, State == GuiStateNormal);
  }
}

CHAR16 CWidgetBase::GetLastKeyChar() {
  CUiManager *Ui = FindUiManager();
  return Ui != nullptr ? Ui->LastKey.UnicodeChar : 0;
}

UINT16 CWidgetBase::GetLastKeyScanCode() {
  CUiManager *Ui = FindUiManager();
  return Ui != nullptr ? Ui->LastKey.ScanCode : 0;
}

const KeyStroke *CWidgetBase::GetLastKey(UINT8 OnlyKeyCode) {
  CUiManager *Ui = GetUiManager();
  if (Ui == nullptr || (OnlyKeyCode == 1 && Ui->KeyCodeInput == nullptr)) {
    return nullptr;
  }
  return &Ui->LastKey;
}

// Key listener Slot of the UI manager as the focus list it is, or null.
static CFocusList *FocusListAt(UINTN Slot) {
  CUiManager *Ui = FindUiManager();
  return Ui != nullptr ? static_cast<CFocusList *>(Ui->KeyListeners[Slot]) : nullptr;
}

BOOLEAN CWidgetBase::FocusListsMoveFocus(UINT8 Kind, CView **Out) {
  BOOLEAN Found = FALSE;
  // The loop does not stop at the first success: each focus list gets the move, and TRUE means
  // that at least one of them reported success.
  for (UINTN Slot = 0; Slot < UI_KEY_LISTENERS; Slot++) {
    if (FocusListAt(Slot) != nullptr && FocusListAt(Slot)->MoveFocus(Kind, Out)) {
      Found = TRUE;
    }
  }
  return Found;
}

VOID CWidgetBase::FocusListsMoveRun(CView *const *Elements, UINT32 Count) {
  for (UINTN Slot = 0; Slot < UI_KEY_LISTENERS; Slot++) {
    if (FocusListAt(Slot) != nullptr) {
      FocusListAt(Slot)->MoveRun(Elements, Count);
    }
  }
}

VOID CWidgetBase::FocusListsInsertRun(CView *Anchor, CView *const *Elements, UINT32 Count) {
  for (UINTN Slot = 0; Slot < UI_KEY_LISTENERS; Slot++) {
    if (FocusListAt(Slot) != nullptr) {
      FocusListAt(Slot)->InsertRun(Anchor, Elements, Count);
    }
  }
}

VOID CWidgetBase::FocusListsRemoveRun(CView *Anchor, CView *const *Elements, UINT32 Count) {
  for (UINTN Slot = 0; Slot < UI_KEY_LISTENERS; Slot++) {
    if (FocusListAt(Slot) != nullptr) {
      FocusListAt(Slot)->RemoveRun(Anchor, Elements, Count);
    }
  }
}

// Axis 0 is vertical and 1 horizontal; mode 1 puts the child's near edge Margin inside the
// viewport's near edge, mode 2 does the same at the far edge. Screen positions are only
// subtracted, which gives a shift to add to the target's own position. With a viewport from 100 to
// 500, a child from 520 to 560, a Margin of 10 and the target at y -50, mode 2 gives -50 + 500 -
// 560 - 10 = -120, and the child then ends at 490.
VOID CWidgetBase::AnimateScrollTo(CView *Target, CView *Child, CView *Viewport, INT32 Margin, INT32 Axis, INT32 Mode) {
  if (Target == nullptr || Child == nullptr || Viewport == nullptr) {
    return;
  }
  ScrollTarget = Target;
  ScrollStartX = Target->GetX();
  ScrollStartY = Target->GetY();
  if (Axis == 0 && Mode == 1) {
    ScrollEndX = ScrollStartX;
    ScrollEndY = ScrollStartY + Viewport->GetScreenY() + Margin - Child->GetScreenY();
  } else if (Axis == 0 && Mode == 2) {
    ScrollEndX = ScrollStartX;
    ScrollEndY = ScrollStartY + (Viewport->GetScreenY() + Viewport->GetHeight()) -
                 (Child->GetScreenY() + Child->GetHeight()) - Margin;
  } else if (Axis == 1 && Mode == 1) {
    ScrollEndY = ScrollStartY;
    ScrollEndX = ScrollStartX + Viewport->GetScreenX() + Margin - Child->GetScreenX();
  } else if (Axis == 1 && Mode == 2) {
    ScrollEndY = ScrollStartY;
    ScrollEndX = ScrollStartX + (Viewport->GetScreenX() + Viewport->GetWidth()) -
                 (Child->GetScreenX() + Child->GetWidth()) - Margin;
  }
  if (ScrollAnimation != nullptr) {
    ScrollAnimation->Start();
  }
}

// Uses the same sums as AnimateScrollTo, but vertically only and applied at once; Axis is ignored
// and x stays as it is.
VOID CWidgetBase::ScrollTo(CView *Target, CView *Child, CView *Viewport, INT32 Margin, INT32 Axis, INT32 Mode) {
  (void)Axis;
  if (Target == nullptr || Child == nullptr || Viewport == nullptr || (Mode != 1 && Mode != 2)) {
    return;
  }
  ScrollStartY = Target->GetY();
  if (Mode == 1) {
    ScrollEndY = ScrollStartY + Viewport->GetScreenY() + Margin - Child->GetScreenY();
  } else {
    ScrollEndY = ScrollStartY + (Viewport->GetScreenY() + Viewport->GetHeight()) -
                 (Child->GetScreenY() + Child->GetHeight()) - Margin;
  }
  Target->SetY(ScrollEndY);
}

VOID CWidgetBase::OnAnimationStep(UINT32 Id, double Progress) {
  (void)Id;
  if (ScrollTarget == nullptr) {
    return;
  }
  // Each step is worked out from the start position, so rounding does not add up: from -50 to
  // -120, a Progress of 0.5 gives -85. In a vertical scroll both x ends are equal, so x does not
  // move.
  ScrollTarget->SetX(static_cast<INT32>(ScrollStartX + (ScrollEndX - ScrollStartX) * Progress));
  ScrollTarget->SetY(static_cast<INT32>(ScrollStartY + (ScrollEndY - ScrollStartY) * Progress));
}

VOID CWidgetBase::SetImage(UINT32 Look, UINT16 Length, const VOID *Bytes, UINT16 Id) {
  if (Look >= GuiLookCount || Bytes == nullptr) {
    return;
  }
  // A nonzero Id selects the package image. A short Length replaces only the first bytes of its
  // GUID: with 8, the last 8 bytes keep their old value.
  if (Id != 0) {
    if (PackageImages[Look].Guid != nullptr) {
      CopyBytes(PackageImages[Look].Guid, Bytes, Length < sizeof(EFI_GUID) ? Length : sizeof(EFI_GUID));
    }
    PackageImages[Look].Id = Id;
    return;
  }
  // The old block goes first, so a failed allocation leaves the slot null. A Length of 10 gives a
  // block of 16 bytes with 6 zeros at its end, a Length of 20 a block of 20.
  FreeAndNull(reinterpret_cast<VOID **>(&FileImages[Look]));
  // At least a whole GUID, so that the image loader never reads past the block.
  UINTN Size = Length > sizeof(EFI_GUID) ? Length : sizeof(EFI_GUID);
  FileImages[Look] = static_cast<EFI_GUID *>(PoolAllocZeroed(Size));
  if (FileImages[Look] != nullptr) {
    CopyBytes(FileImages[Look], Bytes, Length);
  }
}

VOID CWidgetBase::SetFontFile(UINT16 Length, const VOID *Bytes) {
  // Null Bytes removes the font, whereas SetImage ignores null Bytes and keeps the image.
  FreeAndNull(reinterpret_cast<VOID **>(&FontFile));
  if (Bytes == nullptr) {
    return;
  }
  UINTN Size = Length > sizeof(EFI_GUID) ? Length : sizeof(EFI_GUID);
  FontFile = static_cast<EFI_GUID *>(PoolAllocZeroed(Size));
  if (FontFile != nullptr) {
    CopyBytes(FontFile, Bytes, Length);
  }
}

VOID CWidgetBase::FreeStyleStrings() {
  FreeAndNull(&SpareText);
  for (UINT32 Look = 0; Look < GuiLookCount; Look++) {
    FreeAndNull(reinterpret_cast<VOID **>(&FileImages[Look]));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&FontFile));
}

VOID CWidgetBase::SetProperties(GuiProperty *List) {
  // Clears the file images and the font, so that none from the previous list remains when the new
  // one does not give it. Colours and package images are not reset at this point.
  FreeStyleStrings();
  PropertyList = List;
  UINTN Count = 0;
  const GuiPropertyRow *Rows = GuiWidgetPropertyTable(&Count);
  ApplyGuiPropertyRows(this, List, Rows, Count);
}
