/*
 * Implements a two-position switch drawn as one image with an optional label over each half.
 * Properties fill three tables of images, by file GUID, package GUID and package id, with one slot
 * per look and position; UpdateAppearance picks the slot from the state, hover, focus and On. A
 * click on the inactive half runs Activate, which passes the wanted value through the toggle
 * handler to ReportToggled and so to the callback. On itself does not change on that path:
 * SetValueText sets it from the bound value.
 */
#include "gui/widgets/CToggleSwitch.h"

#include "efi/Guids.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/TextView.h"
#include "gui/core/View.h"
#include "gui/widgets/CImageButton.h"
#include "gui/widgets/GuiWidgetProperties.h"

namespace {

// The toggle handler: reports the value it is invoked with.
class CToggleReporter : public CFunctor {
 public:
  explicit CToggleReporter(CGuiObject *Owner) : CFunctor(Owner) {}
  VOID Invoke(UINT64 Value, UINT64, UINT64) override {
    // The cast holds because the switch's constructor creates the reporter with the switch itself
    // as owner.
    static_cast<CToggleSwitch *>(Owner)->ReportToggled(static_cast<UINT32>(Value));
  }
};

// Slot of each package property 539-548 and of each id property 549-558.
const UINT8 PackageSlots[ToggleSlotCount] = {
    ToggleSlotNormalOn,       ToggleSlotNormalOff,       ToggleSlotDisabledOn,     ToggleSlotDisabledOff,
    ToggleSlotHoverOn,        ToggleSlotHoverOff,        ToggleSlotHoverFocusedOn, ToggleSlotHoverFocusedOff,
    ToggleSlotFocusedOn,      ToggleSlotFocusedOff,
};
// The order differs from the package table in the middle: property 543 fills the package of
// HoverOn, while property 553, also fifth in its range, fills the id of HoverFocusedOn. The two
// tables must not be merged.
const UINT8 IdSlots[ToggleSlotCount] = {
    ToggleSlotNormalOn,       ToggleSlotNormalOff,       ToggleSlotDisabledOn, ToggleSlotDisabledOff,
    ToggleSlotHoverFocusedOn, ToggleSlotHoverFocusedOff, ToggleSlotHoverOn,    ToggleSlotHoverOff,
    ToggleSlotFocusedOn,      ToggleSlotFocusedOff,
};

CToggleSwitch *Toggle(CWidgetBase *Widget) { return static_cast<CToggleSwitch *>(Widget); }

VOID SetStyle(CWidgetBase *Widget, UINT32, const GuiProperty *Node) { Toggle(Widget)->LabelStyle = Node->Value[0]; }

VOID SetFileSlot(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  // File images need no slot table: the property's distance from the first id is the slot number
  // itself.
  EFI_GUID **Slot = &Toggle(Widget)->FileImages[Id - PropToggleImageFile];
  // Frees the block of an earlier property list, so that applying properties again does not leak
  // it.
  FreeAndNull(reinterpret_cast<VOID **>(Slot));
  // At least a whole GUID, so that the image loader never reads past the block.
  UINTN Size = Node->Length > sizeof(EFI_GUID) ? Node->Length : sizeof(EFI_GUID);
  *Slot = static_cast<EFI_GUID *>(PoolAllocZeroed(Size));
  // If the allocation fails the slot stays null, which the rest of the class reads as no file
  // image.
  if (*Slot != nullptr) {
    CopyBytes(*Slot, Node->Value, Node->Length);
  }
}

VOID SetPackageSlot(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  EFI_GUID *Slot = Toggle(Widget)->PackageImages[PackageSlots[Id - PropToggleImagePackage]];
  // The block was allocated by the constructor and is overwritten in place. Just the 16 bytes of a
  // GUID are copied, however long the value is.
  if (Slot != nullptr) {
    CopyBytes(Slot, Node->Value, sizeof(EFI_GUID));
  }
}

VOID SetIdSlot(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  Toggle(Widget)->ImageIds[IdSlots[Id - PropToggleImageId]] = static_cast<UINT16>(GuiPropertyNumber(Node));
}

// The setters subtract the first id of their row to get an index, so an id outside the row would
// index past a table. The + 9 makes each image row cover ten ids, one for each entry of the slot
// tables.
const GuiPropertyRow ToggleRows[] = {
    // FirstId                   LastId                        Size  Setter
    {PropToggleStyle,            PropToggleStyle,              1,    SetStyle},
    {PropToggleImageFile,        PropToggleImageFile + 9,      16,   SetFileSlot},
    {PropToggleImagePackage,     PropToggleImagePackage + 9,   16,   SetPackageSlot},
    {PropToggleImageId,          PropToggleImageId + 9,        2,    SetIdSlot},
};

// A label text buffer holding Text.
CHAR16 *NewLabelText(const CHAR16 *Text) {
  CHAR16 *Buffer = static_cast<CHAR16 *>(PoolAllocZeroed(TOGGLE_LABEL_BYTES));
  if (Buffer != nullptr) {
    // Stops one character early so that the zeroed last element ends the string. A buffer of 16
    // bytes, for example, would take 7 characters; longer texts are cut.
    for (UINTN Index = 0; Text[Index] != 0 && Index + 1 < TOGGLE_LABEL_BYTES / sizeof(CHAR16); Index++) {
      Buffer[Index] = Text[Index];
    }
  }
  return Buffer;
}

CTextView *NewLabel(CView *Parent) {
  CTextView *Label = GuiDropCreatorReference(CTextView::Create(Parent));
  // A label without a view counts as no label, so code that holds a non-null label uses its view
  // without a further test.
  if (Label == nullptr || Label->GetView() == nullptr) {
    return nullptr;
  }
  Label->FontSize = static_cast<INT32>(14.0f * GuiScaleY);
  Label->GetView()->SetForegroundColor(0xFFF2B700);
  Label->GetView()->SetAutoSize(1);
  Label->GetView()->SetAutoHeight(1);
  return Label;
}

}  // namespace

CToggleSwitch::CToggleSwitch(CView *Parent)
    : CWidgetBase(Parent),
      LabelStyle(1),
      ImageView(nullptr),
      FirstLabel(nullptr),
      SecondLabel(nullptr),
      FirstLabelText(nullptr),
      SecondLabelText(nullptr),
      On(0),
      FileImages{},
      PackageImages{},
      ImageIds{},
      ToggleHandler(nullptr) {
  // Each slot starts with the default package GUID, so a property list need only give image ids to
  // use that package. A slot whose allocation fails stays null.
  for (UINT32 Slot = 0; Slot < ToggleSlotCount; Slot++) {
    PackageImages[Slot] = static_cast<EFI_GUID *>(PoolAlloc(sizeof(EFI_GUID)));
    if (PackageImages[Slot] != nullptr) {
      *PackageImages[Slot] = gGuiImagePackageGuid;
    }
  }
  ToggleHandler = GuiNew<CToggleReporter>(this);
  // Without padding the content view, and the image in it, cover the whole switch.
  PaddingX = 0;
  PaddingY = 0;
  if (ContentView == nullptr) {
    return;
  }
  ContentView->SetAlignMarginX(0);
  ContentView->SetAlignMarginY(0);
  ContentView->SetX(0);
  ContentView->SetY(0);
  ImageView = CView::Create(ContentView);
  if (ImageView == nullptr) {
    return;
  }
  ImageView->SetVisible(1);
  // The labels are children of the image view, so their positions are relative to it and hiding it
  // hides them too.
  FirstLabel = NewLabel(ImageView);
  SecondLabel = NewLabel(ImageView);
}

// Frees what the switch allocated itself: the handler reference, the label texts and the GUID
// blocks. The labels are not released here, since NewLabel has already given up the creator's
// reference.
CToggleSwitch::~CToggleSwitch() {
  if (ToggleHandler != nullptr) {
    ToggleHandler->Release();
    ToggleHandler = nullptr;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&FirstLabelText));
  FreeAndNull(reinterpret_cast<VOID **>(&SecondLabelText));
  for (UINT32 Slot = 0; Slot < ToggleSlotCount; Slot++) {
    FreeAndNull(reinterpret_cast<VOID **>(&FileImages[Slot]));
    FreeAndNull(reinterpret_cast<VOID **>(&PackageImages[Slot]));
  }
}

VOID CToggleSwitch::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)Y, (void)PointerState;
  CView *Own = GetView();
  if (State != GuiStateNormal || Own == nullptr) {
    return;
  }
  // X is relative to the view under the pointer (a label, say): measure from the switch.
  INT32 Local = Target != nullptr ? X + Target->GetScreenX() - Own->GetScreenX() : X;
  INT32 Middle = Own->GetWidth() / 2;
  // Only the half that is not active reacts. With the switch at screen x 100 and 100 wide, a click
  // at 20 in a label at screen x 150 gives 20 + 150 - 100 = 70, right of the middle at 50: a
  // switch that is on asks to go off, one that is off ignores it. A click exactly on the middle
  // does nothing.
  if ((On && Local > Middle) || (!On && Local < Middle)) {
    Activate();
  }
}

VOID CToggleSwitch::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal || Hover == 1) {
    return;
  }
  CWidgetBase::OnPointerOver(X, Y, PointerState, Target);
  Hover = 1;
  UpdateAppearance();
  if (ReportsEvents()) {
    UINT32 Detail = 0;
    RaiseEvent(GuiEventPointerEnter, &Detail);
  }
}

VOID CToggleSwitch::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal) {
    return;
  }
  CWidgetBase::OnPointerLeave(X, Y, PointerState, Target);
  Hover = 0;
  UpdateAppearance();
  if (ReportsEvents()) {
    UINT32 Detail = 1;
    RaiseEvent(GuiEventPointerLeave, &Detail);
  }
}

BOOLEAN CToggleSwitch::OnAction(ActionCode Action) { return CImageButton::ActionSelectActivates(this, Action); }

VOID CToggleSwitch::OnFocusIn() {
  CWidgetBase::OnFocusIn();
  UpdateAppearance();
}

VOID CToggleSwitch::OnFocusOut() {
  CWidgetBase::OnFocusOut();
  UpdateAppearance();
}

VOID CToggleSwitch::OnXChanged() {
  if (ImageView == nullptr) {
    return;
  }
  ImageView->SetX(0);
  if (LabelStyle == 0 || FirstLabel == nullptr || SecondLabel == nullptr) {
    return;
  }
  // Centres each label on its half of the image, at a quarter and three quarters of the width.
  // With an image 200 wide and labels 40 wide, the first goes to 50 - 20 = 30 and the second to
  // 150 - 20 = 130.
  INT32 Width = ImageView->GetWidth();
  FirstLabel->GetView()->SetX(Width / 4 - FirstLabel->GetView()->GetWidth() / 2);
  SecondLabel->GetView()->SetX(3 * Width / 4 - SecondLabel->GetView()->GetWidth() / 2);
}

VOID CToggleSwitch::OnYChanged() {
  if (ImageView == nullptr) {
    return;
  }
  ImageView->SetY(0);
  if (LabelStyle == 0 || FirstLabel == nullptr || SecondLabel == nullptr) {
    return;
  }
  // Both labels are centred vertically: an image 40 high and a label 16 high give y = 20 - 8 = 12.
  INT32 Height = ImageView->GetHeight();
  FirstLabel->GetView()->SetY(Height / 2 - FirstLabel->GetView()->GetHeight() / 2);
  SecondLabel->GetView()->SetY(Height / 2 - SecondLabel->GetView()->GetHeight() / 2);
}

VOID CToggleSwitch::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr || ImageView == nullptr) {
    return;
  }
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  ImageView->SetWidth(ContentView->GetWidth());
  if (LabelStyle != 0 && FirstLabel != nullptr && SecondLabel != nullptr) {
    FirstLabel->GetView()->SetWidth(ImageView->GetWidth() / 2);
    SecondLabel->GetView()->SetWidth(ImageView->GetWidth() / 2);
  }
}

VOID CToggleSwitch::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr || ImageView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  ImageView->SetHeight(ContentView->GetHeight());
}

VOID CToggleSwitch::Activate() {
  if (ToggleHandler != nullptr) {
    // The report may rebuild the page: the switch and its handler stay until it is done.
    GuiHold<CToggleSwitch> Self(this);
    // Sends the opposite of the current position: 0 when the switch is on, 1 when it is off.
    ToggleHandler->Invoke(On ? 0 : 1, 0, 0);
  }
}

VOID CToggleSwitch::ReportToggled(UINT32 NewValue) {
  if (Callback != nullptr && GetView() != nullptr && GetView()->GetFocusable()) {
    // The detail lives on the stack, so its address is valid only until RaiseEvent returns.
    UINT32 Detail = NewValue;
    RaiseEvent(GuiEventActivate, &Detail);
  }
}

// The two buffers are made once and then reused, so LabelStyle must have its final value before
// the first call. Style 1 gives the on and off wording, any other value the second pair; callers
// skip this method for style 0.
VOID CToggleSwitch::MakeLabelTexts() {
  const CHAR16 *First = LabelStyle == 1 ? u"On" : u"PWM";
  const CHAR16 *Second = LabelStyle == 1 ? u"Off" : u"DC";
  if (FirstLabelText == nullptr) {
    FirstLabelText = NewLabelText(First);
  }
  if (SecondLabelText == nullptr) {
    SecondLabelText = NewLabelText(Second);
  }
  if (FirstLabel != nullptr) {
    FirstLabel->SetText(FirstLabelText, 0);
  }
  if (SecondLabel != nullptr) {
    SecondLabel->SetText(SecondLabelText, 0);
  }
}

VOID CToggleSwitch::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  ApplyGuiPropertyRows(this, List, ToggleRows, sizeof(ToggleRows) / sizeof(ToggleRows[0]));
  // An image of a slot exists when its GUID was given or its id is set.
  auto Has = [this](UINT32 Slot) { return FileImages[Slot] != nullptr || ImageIds[Slot] != 0; };
  // A pair counts only when both positions have an image, as the switch may be in either. The
  // flags are set here and not cleared, so a later list without these images does not withdraw
  // them.
  if (Has(ToggleSlotHoverOn) && Has(ToggleSlotHoverOff)) {
    SubclassFlags[GuiFlagHasHoverImages] = 1;
  }
  if (Has(ToggleSlotDisabledOn) && Has(ToggleSlotDisabledOff)) {
    SubclassFlags[GuiFlagHasDisabledImages] = 1;
  }
  if (LabelStyle == 0) {
    if (FirstLabel != nullptr) FirstLabel->GetView()->SetVisible(0);
    if (SecondLabel != nullptr) SecondLabel->GetView()->SetVisible(0);
    return;
  }
  if (FirstLabel != nullptr) FirstLabel->GetView()->SetVisible(1);
  if (SecondLabel != nullptr) SecondLabel->GetView()->SetVisible(1);
  MakeLabelTexts();
  UpdateAppearance();
  // The layout handlers are called directly, because a new label style or text alters the layout
  // without any change of the switch's own position or extent.
  OnXChanged();
  OnYChanged();
  OnWidthChanged();
  OnHeightChanged();
}

VOID CToggleSwitch::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  // Any non-zero first byte means on, so a value of 2 gives On = 1. Without a value the switch
  // keeps its last position.
  if (Value != nullptr && ValueSize >= 1) {
    On = *static_cast<const UINT8 *>(Value) != 0 ? 1 : 0;
  }
  if (LabelStyle != 0) {
    MakeLabelTexts();
  }
}

VOID CToggleSwitch::SetState(INT32 NewState) {
  CWidgetBase::SetState(NewState);
  if (ImageView == nullptr) {
    return;
  }
  if (NewState == GuiStateSuppressed) {
    // The labels disappear along with the image view that contains them.
    ImageView->SetVisible(0);
  } else {
    ImageView->SetVisible(1);
    UpdateAppearance();
  }
}

// ImageView must not be null; UpdateAppearance tests it before any path leads here. File images
// are shown with id 0, package images with the id of their slot.
VOID CToggleSwitch::ShowImage(const EFI_GUID *Guid, UINT16 Id) {
  ImageView->SetImageVisible(1);
  ImageView->SetImageById(Guid, Id);
}

// Shows the image for the current position from a pair of slots and returns FALSE, leaving the
// present image in place, when the pair cannot be used. File images win, but only if both
// positions have one; otherwise the package images are taken. For example, when on, with no file
// images and the ids 12 and 13, the on slot's package is shown with id 12. With PackageNeedsIds an
// id of 0 in either slot rejects the package pair.
BOOLEAN CToggleSwitch::ShowPair(UINT32 OnSlot, UINT32 OffSlot, BOOLEAN PackageNeedsIds) {
  UINT32 Slot = On ? OnSlot : OffSlot;
  if (FileImages[OnSlot] != nullptr && FileImages[OffSlot] != nullptr) {
    ShowImage(FileImages[Slot], 0);
    return TRUE;
  }
  if (PackageImages[OnSlot] == nullptr || PackageImages[OffSlot] == nullptr) {
    return FALSE;
  }
  if (PackageNeedsIds && (ImageIds[OnSlot] == 0 || ImageIds[OffSlot] == 0)) {
    return FALSE;
  }
  ShowImage(PackageImages[Slot], ImageIds[Slot]);
  return TRUE;
}

VOID CToggleSwitch::SetLabelColor(UINT32 Color) {
  // A colour of 0 means none was given for the look, so the labels keep the colour they have.
  if (Color == 0) {
    return;
  }
  CTextView *Labels[] = {FirstLabel, SecondLabel};
  for (CTextView *Label : Labels) {
    if (Label != nullptr && Label->GetView()->GetForegroundColor() != Color) {
      Label->GetView()->SetForegroundColor(Color);
    }
  }
}

VOID CToggleSwitch::UpdateAppearance() {
  if (ImageView == nullptr) {
    return;
  }
  // The looks are tried in a fixed order: disabled first, then hover with or without focus, then
  // focus alone, then normal. A grayed switch under the pointer therefore still looks disabled.
  if (State == GuiStateGrayed || SubclassFlag != 0) {
    if (SubclassFlags[GuiFlagHasDisabledImages]) {
      ShowPair(ToggleSlotDisabledOn, ToggleSlotDisabledOff, FALSE);
    }
    SetLabelColor(TextColors[GuiLookDisabled]);
  } else if (Hover) {
    if (Focused) {
      // No flag records whether this pair was given, so ShowPair is told to check the ids itself.
      ShowPair(ToggleSlotHoverFocusedOn, ToggleSlotHoverFocusedOff, TRUE);
      SetLabelColor(TextColors[GuiLookHoverFocused]);
    } else {
      // The flag has to be tested first: package GUIDs are preset by the constructor, so ShowPair
      // without the id check would accept a hover pair that no property supplied.
      if (SubclassFlags[GuiFlagHasHoverImages]) {
        ShowPair(ToggleSlotHoverOn, ToggleSlotHoverOff, FALSE);
      }
      SetLabelColor(TextColors[GuiLookHover]);
    }
  } else if (Focused) {
    ShowPair(ToggleSlotFocusedOn, ToggleSlotFocusedOff, FALSE);
    SetLabelColor(TextColors[GuiLookFocused]);
  } else {
    if (On && FileImages[ToggleSlotNormalOn] != nullptr) {
      ShowImage(FileImages[ToggleSlotNormalOn], 0);
    } else if (FileImages[ToggleSlotNormalOff] != nullptr) {
      ShowImage(FileImages[ToggleSlotNormalOff], 0);
    } else if (On) {
      // With no file image to show, the slot's package GUID, either the preset one or one from a
      // property, is used together with its id.
      ShowImage(PackageImages[ToggleSlotNormalOn], ImageIds[ToggleSlotNormalOn]);
    } else {
      ShowImage(PackageImages[ToggleSlotNormalOff], ImageIds[ToggleSlotNormalOff]);
    }
    SetLabelColor(TextColors[GuiLookNormal]);
  }
}
