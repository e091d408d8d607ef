/*
 * Drives a clickable button: it turns clicks, Enter, focus and pointer moves into callback events
 * and picks the colours, image and side icon for the current look. Activation goes from Activate
 * through the click functor to ReportClick and on to RaiseButtonEvent. The callback may rebuild
 * the page, so handlers hold a reference to the button and test the view again before touching it.
 * UpdateAppearance works from State, Hover, Focused, Highlighted and the has-image flags, so these
 * must be up to date before it runs. A new title is stored in TitleText first and then passed to
 * LayOutTitle, which sizes the title, face, icon and button for the side icon mode.
 */
#include "gui/widgets/CPushButton.h"

#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/TextView.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"

// Starting value of NominalWidth, the width a title gets before its text is set; PropButtonWidth
// replaces it.
#define BUTTON_NOMINAL_WIDTH 200
#define BUTTON_TITLE_COLOR   0xFF404040U
#define BUTTON_ICON_GAP      5  // between the side icon and the face
#define BUTTON_ICON_MARGIN   2  // before the first of them
// Goes in the top byte of an ARGB colour: 0x14 is 20 of 255, a tint of about 8 per cent.
#define BUTTON_HIGHLIGHT_ALPHA 0x14000000U

// Side icons are stored normal, focused, hover, hover-focused, disabled.
enum : UINT32 {
  // These values index SideIcons directly, so they must keep the stored order.
  IconNormal = 0,
  IconFocused = 1,
  IconHover = 2,
  IconHoverFocused = 3,
  IconDisabled = 4,
};

// The has-image subclass flags.
enum : UINT32 {
  // These index SubclassFlags. The normal image has no flag; UpdateAppearance tests its image
  // fields directly.
  HasFocusedImage = 0,
  HasGrayedImage = 1,
  HasHoverImage = 2,
  HasHoverFocusedImage = 3,
};

// The click functor: its Invoke runs the owner's click report.
class CPushButtonClick : public CFunctor {
 public:
  GUI_POOL_OBJECT
  explicit CPushButtonClick(CGuiObject *Button) : CFunctor(Button) {}
  // The arguments are ignored. Owner is null once the button is destroyed, so a functor that
  // someone still holds does nothing.
  VOID Invoke(UINT64, UINT64, UINT64) override {
    if (Owner != nullptr) {
      static_cast<CPushButton *>(Owner)->ReportClick();
    }
  }
};

// Builds the view tree: icon and face under the content view, the title inside the face. Without a
// content view it stops early and the pointers stay null, which is why the other methods test
// them. The title drops its creator reference because the view tree owns it.
CPushButton::CPushButton(CView *Parent)
    : CWidgetBase(Parent),
      TitleText(nullptr),
      Title(nullptr),
      FaceView(nullptr),
      IconView(nullptr),
      SideIconMode(ButtonIconNone),
      NominalWidth(BUTTON_NOMINAL_WIDTH),
      ActivateOnFocus(0),
      FocusedTitleBackground(0),
      TitleBackground(0),
      FaceAlpha(255),
      ReportWhenNotFocusable(0),
      ReportPointer(0),
      ClickFunctor(nullptr) {
  if (ContentView == nullptr) {
    return;
  }
  IconView = CView::Create(ContentView);
  FaceView = CView::Create(ContentView);
  if (FaceView != nullptr) {
    Title = GuiDropCreatorReference(CTextView::Create(FaceView));
  }
  if (Title != nullptr && Title->GetView() != nullptr) {
    CView *TitleOwn = Title->GetView();
    // Scaled with the screen height and truncated: a GuiScaleY of 1.5 gives 30.
    Title->FontSize = static_cast<INT32>(20.0f * GuiScaleY);
    Title->HorizontalAlignment = 1;
    Title->VerticalAlignment = 1;
    TitleOwn->SetForegroundColor(BUTTON_TITLE_COLOR);
    TitleOwn->SetAutoSize(1);
    TitleOwn->SetAutoHeight(1);
  }
  if (GetView() != nullptr) {
    GetView()->SetFocusable(1);
  }
  ClickFunctor = GuiNew<CPushButtonClick>(this);
  if (FaceView != nullptr) {
    // The alpha the face really has replaces the 255 from the initialiser, so UpdateAppearance
    // restores the true starting value.
    FaceAlpha = FaceView->GetAlpha();
  }
}

CPushButton::~CPushButton() {
  FreeAndNull(reinterpret_cast<VOID **>(&TitleText));
  if (ClickFunctor != nullptr) {
    // Cleared before the release: if another reference keeps the functor alive, its Invoke must
    // not reach the destroyed button.
    ClickFunctor->Owner = nullptr;
    ClickFunctor->Release();
    ClickFunctor = nullptr;
  }
}

// --- Events

BOOLEAN CPushButton::RaiseButtonEvent(INT32 Event, INT32 DetailValue, BOOLEAN WithDetail) {
  // Callers take FALSE as the order to stop. An event that is withheld still returns TRUE while
  // the view exists, so the caller carries on. Example: on a view that is not focusable, with
  // ReportPointer and ReportWhenNotFocusable both set, ReportClick has its leave event withheld
  // but still delivers event 9.
  BOOLEAN Focusable = GetView() != nullptr && GetView()->GetFocusable();
  if (Event == GuiEventActivate && ReportWhenNotFocusable) {
    Focusable = TRUE;
  }
  if (Callback == nullptr || Context == 0 || Context == ~0ULL || !Focusable) {
    return GetView() != nullptr;
  }
  // The callback gets a pointer to this local, so the detail is valid only during the call and
  // must be copied to be kept.
  INT32 Detail = DetailValue;
  return RaiseEvent(Event, WithDetail ? &Detail : nullptr);
}

VOID CPushButton::ReportClick() {
  // The owner hears the pointer leave before the activation. If that first report returns FALSE,
  // the activation is dropped.
  if (ReportPointer && !RaiseButtonEvent(GuiEventPointerLeave, 1, TRUE)) {
    return;
  }
  RaiseButtonEvent(GuiEventActivate, 0, FALSE);
}

VOID CPushButton::Activate() {
  // The report may rebuild the page: the button stays alive until it is done here.
  GuiHold<CPushButton> Self(this);
  if (ClickFunctor != nullptr) {
    ClickFunctor->Invoke(0, 0, 0);
  }
  // The callback may have taken the view away; the hold keeps the object alive, not its view.
  if (GetView() != nullptr) {
    UpdateAppearance();
  }
}

VOID CPushButton::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  // A button that activates on focus has already done so in OnFocusIn, so a click must not
  // activate it a second time. A selected button passes this test, because selection is kept in
  // SubclassFlag and not in State.
  if (State != GuiStateNormal || ActivateOnFocus) {
    return;
  }
  Activate();
}

VOID CPushButton::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  // The Hover test drops repeated calls while the pointer stays on the button, so the enter event
  // is not raised for every move.
  if (State != GuiStateNormal || Hover == 1) {
    return;
  }
  GuiHold<CPushButton> Self(this);
  CWidgetBase::OnPointerOver(X, Y, PointerState, Target);
  UpdateAppearance();
  // The parent gets the same coordinates and target, so containers can follow the pointer as well.
  // Its handlers may change the page, hence the new view test before the report.
  if (GetView() != nullptr && GetView()->GetParent() != nullptr) {
    GetView()->GetParent()->PointerOver(X, Y, PointerState, Target);
  }
  if (ReportPointer && GetView() != nullptr) {
    RaiseButtonEvent(GuiEventPointerEnter, 0, TRUE);
  }
}

VOID CPushButton::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  // Hover is not tested here, so a leave event can arrive without an enter event before it, for
  // instance after OnFocusOut has already cleared Hover.
  if (State != GuiStateNormal) {
    return;
  }
  GuiHold<CPushButton> Self(this);
  CWidgetBase::OnPointerLeave(X, Y, PointerState, Target);
  UpdateAppearance();
  if (GetView() != nullptr && GetView()->GetParent() != nullptr) {
    GetView()->GetParent()->PointerLeave(X, Y, PointerState, Target);
  }
  if (ReportPointer && GetView() != nullptr) {
    RaiseButtonEvent(GuiEventPointerLeave, 1, TRUE);
  }
}

BOOLEAN CPushButton::OnAction(ActionCode Action) {
  if (Action == ActionSelect) {
    // ActivateOnFocus is not tested on this path: Enter activates such a button again while it has
    // the focus.
    Activate();
    return TRUE;
  }
  return CWidgetBase::OnAction(Action);
}

VOID CPushButton::OnFocusIn() {
  GuiHold<CPushButton> Self(this);
  CWidgetBase::OnFocusIn();
  // Activation takes the place of the focus-in event: such a button sends event 9 here and not 26.
  // When it is grayed, it takes the other branch and tries to report 26.
  if (ActivateOnFocus && State == GuiStateNormal) {
    Activate();
  } else if (!RaiseButtonEvent(GuiEventFocusIn, 1, TRUE)) {
    return;
  }
  if (GetView() != nullptr) {
    UpdateAppearance();
  }
}

VOID CPushButton::OnFocusOut() {
  GuiHold<CPushButton> Self(this);
  CWidgetBase::OnFocusOut();
  // Cleared by hand because the pointer may still rest on the button. Otherwise UpdateAppearance
  // would choose the hover look, and OnPointerOver would ignore the next move.
  Hover = 0;
  // The order is leave, then focus out, then the new look; a FALSE from either report ends the
  // sequence, since the button may no longer be usable.
  if (ReportPointer && !RaiseButtonEvent(GuiEventPointerLeave, 1, TRUE)) {
    return;
  }
  if (!RaiseButtonEvent(GuiEventFocusOut, 0, TRUE)) {
    return;
  }
  UpdateAppearance();
}

VOID CPushButton::OnHighlightChanged() {
  CWidgetBase::OnHighlightChanged();
  UpdateAppearance();
}

// --- Geometry

VOID CPushButton::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  // The padding counts on both sides: a button 200 wide with PaddingX 4 gets a content view and a
  // face 192 wide. The title keeps its own width.
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  if (FaceView != nullptr) {
    FaceView->SetWidth(ContentView->GetWidth());
  }
}

VOID CPushButton::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  if (FaceView != nullptr) {
    FaceView->SetHeight(ContentView->GetHeight());
  }
}

// --- Properties

static CPushButton *ButtonOf(CWidgetBase *Widget) { return static_cast<CPushButton *>(Widget); }
// Looks at the first element alone and folds every value other than 0 to 1.
static UINT8 FlagOf(const GuiProperty *Node) { return Node->Value[0] != 0 ? 1 : 0; }

static VOID SetTitleAlign(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CPushButton *B = ButtonOf(Widget);
  if (B->Title == nullptr || B->Title->GetView() == nullptr) {
    return;
  }
  if (Id == PropTextHAlign) {
    B->Title->GetView()->SetHorizontalAlign(Node->Value[0]);
  } else {
    B->Title->GetView()->SetVerticalAlign(Node->Value[0]);
  }
}

static VOID SetTitleSizing(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CPushButton *B = ButtonOf(Widget);
  CView *TitleOwn = B->Title != nullptr ? B->Title->GetView() : nullptr;
  if (TitleOwn == nullptr || B->FaceView == nullptr) {
    return;
  }
  switch (Id) {
    case PropAutoHeight:
      // The node's value is not read: the presence of this property is enough to turn the title's
      // auto size off and the face's auto height on.
      TitleOwn->SetAutoSize(0);
      B->FaceView->SetAutoHeight(1);
      break;
    case PropAutoSize:
      TitleOwn->SetAutoSize(FlagOf(Node));
      break;
    case PropTextX:
      TitleOwn->SetX(static_cast<INT32>(GuiPropertyNumber(Node)));
      break;
    case PropIconAutoSize:
      // Despite its name this sets the face's auto size, the switch LayOutTitle reads to decide
      // whether the button fits its title or the title fits the button.
      B->FaceView->SetAutoSize(FlagOf(Node));
      break;
    case PropTitleAutoHeight:
      TitleOwn->SetAutoSize(0);
      TitleOwn->SetAutoHeight(1);
      break;
    default:
      break;
  }
}

static VOID SetIconWidth(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  CPushButton *B = ButtonOf(Widget);
  if (B->IconView != nullptr) {
    // One number gives both sides, so the icon area is square.
    B->IconView->SetWidth(static_cast<INT32>(GuiPropertyNumber(Node)));
    B->IconView->SetHeight(static_cast<INT32>(GuiPropertyNumber(Node)));
  }
}

static VOID SetButtonWidth(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  CPushButton *B = ButtonOf(Widget);
  // Kept even without a view, since LayOutTitle uses it later as the title's starting width.
  B->NominalWidth = static_cast<INT32>(GuiPropertyNumber(Node));
  if (B->GetView() != nullptr) {
    B->GetView()->SetWidth(B->NominalWidth);
  }
}

static VOID SetButtonOption(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CPushButton *B = ButtonOf(Widget);
  switch (Id) {
    // Stored without a range check. ShowSideIcon ignores modes outside 1 to 3, and LayOutTitle
    // lays them out like mode 0.
    case PropIconPlacement: B->SideIconMode = Node->Value[0]; break;
    case PropActivateOnFocus: B->ActivateOnFocus = FlagOf(Node); break;
    case PropReportWhenNotFocusable: B->ReportWhenNotFocusable = FlagOf(Node); break;
    // Switches both the enter and the leave reports, and also the leave event sent before an
    // activation.
    case PropNotifyLeave: B->ReportPointer = FlagOf(Node); break;
    default: break;
  }
}

static VOID SetTitleBackgrounds(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CPushButton *B = ButtonOf(Widget);
  // The table row covers a range of ids; every id in it other than the first sets the focused
  // background.
  if (Id == PropTitleBackground) {
    B->TitleBackground = GuiPropertyNumber(Node);
  } else {
    B->FocusedTitleBackground = GuiPropertyNumber(Node);
  }
}

// Maps property ids to the setters above. A setter that serves several rows tells them apart by
// Id, so a new row needs a matching case in its setter.
static const GuiPropertyRow ButtonRows[] = {
    // FirstId                 LastId                  Size  Setter
    {PropTextHAlign,           PropTextHAlign,         1,    SetTitleAlign},
    {PropTextVAlign,           PropTextVAlign,         1,    SetTitleAlign},
    {PropAutoHeight,           PropAutoHeight,         1,    SetTitleSizing},
    {PropAutoSize,             PropAutoSize,           1,    SetTitleSizing},
    {PropTextX,                PropTextX,              4,    SetTitleSizing},
    {PropIconAutoSize,         PropIconAutoSize,       1,    SetTitleSizing},
    {PropIconWidth,            PropIconWidth,          4,    SetIconWidth},
    {PropButtonWidth,          PropButtonWidth,        4,    SetButtonWidth},
    {PropIconPlacement,        PropIconPlacement,      1,    SetButtonOption},
    {PropActivateOnFocus,      PropActivateOnFocus,    1,    SetButtonOption},
    {PropTitleBackground,         PropTitleBackgroundFocused,       4,    SetTitleBackgrounds},
    {PropReportWhenNotFocusable,        PropReportWhenNotFocusable,      1,    SetButtonOption},
    {PropNotifyLeave,          PropNotifyLeave,        1,    SetButtonOption},
    {PropTitleAutoHeight,      PropTitleAutoHeight,    1,    SetTitleSizing},
};

VOID CPushButton::SetProperties(GuiProperty *List) {
  // The base goes first, because the image flags, font and colours below are read from fields it
  // fills from the list.
  CWidgetBase::SetProperties(List);
  ApplyGuiPropertyRows(this, List, ButtonRows, sizeof(ButtonRows) / sizeof(ButtonRows[0]));
  // The flags are set before the view test, so they are right even when the button has no title or
  // face.
  SubclassFlags[HasFocusedImage] = FileImages[GuiLookFocused] != nullptr || PackageImages[GuiLookFocused].Id != 0;
  SubclassFlags[HasGrayedImage] = FileImages[GuiLookDisabled] != nullptr || PackageImages[GuiLookDisabled].Id != 0;
  SubclassFlags[HasHoverImage] = FileImages[GuiLookHover] != nullptr || PackageImages[GuiLookHover].Id != 0;
  SubclassFlags[HasHoverFocusedImage] =
      FileImages[GuiLookHoverFocused] != nullptr || PackageImages[GuiLookHoverFocused].Id != 0;
  CView *Own = GetView();
  CView *TitleOwn = Title != nullptr ? Title->GetView() : nullptr;
  if (Own == nullptr || TitleOwn == nullptr || FaceView == nullptr) {
    return;
  }
  Title->SetFont(FontFile);  // copied: the widget's block goes with the next list
  if (FontSize != 0) {
    Title->FontSize = FontSize;
  }
  TitleOwn->RequestRedraw();
  // UpdateAppearance applies the normal background even when it is 0, so an unset one takes the
  // view's present colour; otherwise the first update would wipe that colour out.
  if (BackgroundColors[GuiLookNormal] == 0) {
    BackgroundColors[GuiLookNormal] = Own->GetBackgroundColor();
  }
  // A title background of 0 is never applied, so without this the title would keep its focused
  // background after the focus has gone.
  if (TitleBackground == 0) {
    TitleBackground = TitleOwn->GetBackgroundColor();
  }
  // The list may have changed the alpha; without reading it again, the next appearance change
  // would put the old one back.
  FaceAlpha = FaceView->GetAlpha();
  TitleOwn->SetHeight(Own->GetHeight());
  // The title reaches from its own X to the right edge: a button 200 wide with the title at X 10
  // gives 190.
  TitleOwn->SetWidth(Own->GetWidth() - TitleOwn->GetX());
}

// --- Images and appearance

VOID CPushButton::SetHoverImage(UINT16 Length, const VOID *Bytes, UINT16 Id) {
  SetImageHover(Length, Bytes, Id);
  SubclassFlags[HasHoverImage] = FileImages[GuiLookHover] != nullptr || PackageImages[GuiLookHover].Id != 0;
}

VOID CPushButton::SetFocusedImage(UINT16 Length, const VOID *Bytes, UINT16 Id) {
  SetImageFocused(Length, Bytes, Id);
  SubclassFlags[HasFocusedImage] = FileImages[GuiLookFocused] != nullptr || PackageImages[GuiLookFocused].Id != 0;
}

VOID CPushButton::ShowFaceImage(UINT32 Look) {
  // An image from a file wins over a package image for the same look.
  if (FileImages[Look] != nullptr) {
    FaceView->SetImageVisible(1);
    FaceView->SetImageById(FileImages[Look], 0);
  } else if (PackageImages[Look].Guid != nullptr && PackageImages[Look].Id != 0) {
    FaceView->SetImageVisible(1);
    FaceView->SetImageById(PackageImages[Look].Guid, PackageImages[Look].Id);
  }
}

VOID CPushButton::ShowSideIcon(UINT32 IconIndex) {
  if (IconView == nullptr || SideIconMode < ButtonIconLeft || SideIconMode > ButtonIconAbove) {
    return;
  }
  const GuiPackageImage &Icon = SideIcons[IconIndex];
  // A look without its own icon changes nothing, so the icon shown before stays visible.
  if (Icon.Id != 0 && Icon.Guid != nullptr) {
    IconView->SetImageVisible(1);
    IconView->SetImageById(Icon.Guid, Icon.Id);
  }
}

// A colour goes to the setter only when it is not 0 and differs from the current one.
static VOID ApplyBackground(CView *View, UINT32 Color) {
  if (Color != 0 && Color != View->GetBackgroundColor()) {
    View->SetBackgroundColor(Color);
  }
}

static VOID ApplyForeground(CView *View, UINT32 Color) {
  if (Color != 0 && Color != View->GetForegroundColor()) {
    View->SetForegroundColor(Color);
  }
}

VOID CPushButton::UpdateAppearance() {
  // The first matching look wins: grayed or selected, hover, hover with focus, focus, highlight,
  // normal. A colour left at 0 means that the current one stays, except for the normal background.
  CWidgetBase::UpdateAppearance();
  CView *Own = GetView();
  CView *TitleOwn = Title != nullptr ? Title->GetView() : nullptr;
  if (Own == nullptr || TitleOwn == nullptr || FaceView == nullptr) {
    return;
  }
  // Each appearance shows its image when it has one; otherwise its background colour shows
  // and no image of an earlier appearance stays on the face.
  UINT32 FaceLook = GuiLookNormal;
  BOOLEAN HasImage = FALSE;
  UINT32 Background = 0;
  UINT32 Ink = 0;
  UINT32 TitleBack = 0;
  UINT32 Icon = IconNormal;
  BOOLEAN RestoreAlpha = TRUE;
  // A selected button shares the disabled look whatever its State, and this wins over hover and
  // focus. TitleBack stays 0 here, so the title keeps its present background.
  if (State == GuiStateGrayed || SubclassFlag) {
    FaceLook = GuiLookDisabled;
    HasImage = SubclassFlags[HasGrayedImage];
    Background = BackgroundColors[GuiLookDisabled];
    Ink = TextColors[GuiLookDisabled];
    Icon = IconDisabled;
  } else if (Hover && !Focused) {
    FaceLook = GuiLookHover;
    HasImage = SubclassFlags[HasHoverImage];
    Background = BackgroundColors[GuiLookHover];
    Ink = TextColors[GuiLookHover];
    TitleBack = TitleBackground;
    Icon = IconHover;
  } else if (Hover) {
    FaceLook = GuiLookHoverFocused;
    HasImage = SubclassFlags[HasHoverFocusedImage];
    Background = BackgroundColors[GuiLookHoverFocused];
    Ink = TextColors[GuiLookHoverFocused];
    TitleBack = FocusedTitleBackground;
    Icon = IconHoverFocused;
  } else if (Focused) {
    FaceLook = GuiLookFocused;
    HasImage = SubclassFlags[HasFocusedImage];
    Background = BackgroundColors[GuiLookFocused];
    Ink = TextColors[GuiLookFocused];
    TitleBack = FocusedTitleBackground;
    Icon = IconFocused;
  } else if (Highlighted) {
    FaceLook = GuiLookFocused;
    HasImage = SubclassFlags[HasFocusedImage];
    UINT32 Focus = BackgroundColors[GuiLookFocused];
    // Keeps the focus colour's RGB and swaps its alpha: 0xFFF08040 becomes 0x14F08040. A focus
    // colour of 0 stays 0, because adding the alpha would make it a visible black tint.
    Background = Focus != 0 ? (Focus & 0x00FFFFFFU) | BUTTON_HIGHLIGHT_ALPHA : 0;
    Ink = TitleColor;
    TitleBack = FocusedTitleBackground;
    Icon = IconFocused;
    // A highlighted button keeps whatever alpha its face has now; the other looks put FaceAlpha
    // back.
    RestoreAlpha = FALSE;
  } else {
    HasImage = FileImages[GuiLookNormal] != nullptr || PackageImages[GuiLookNormal].Id != 0;
    Ink = TextColors[GuiLookNormal];
    TitleBack = TitleBackground;
  }
  if (HasImage) {
    // The background is not touched in this case, so the colour of the previous look remains
    // behind the image.
    ShowFaceImage(FaceLook);
  } else {
    FaceView->SetImageVisible(0);
    if (FaceLook == GuiLookNormal && !Highlighted) {
      // The normal background applies even when it is 0.
      if (BackgroundColors[GuiLookNormal] != Own->GetBackgroundColor()) {
        Own->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
      }
    } else {
      ApplyBackground(Own, Background);
    }
  }
  ApplyForeground(TitleOwn, Ink);
  ApplyBackground(TitleOwn, TitleBack);
  ShowSideIcon(Icon);
  if (RestoreAlpha && FaceView->GetAlpha() != FaceAlpha) {
    FaceView->SetAlpha(static_cast<UINT8>(FaceAlpha));
  }
}

VOID CPushButton::SetState(INT32 NewState) {
  SetStateAndAppearance(NewState);
}

// --- Title layout

BOOLEAN CPushButton::HasSideIcons() const {
  for (UINT32 Index = 0; Index < GuiLookCount; Index++) {
    // One icon for any look is enough, so the layout keeps its place for the icon when the look
    // changes.
    if (SideIcons[Index].Id != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID CPushButton::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  if (Value == nullptr) {
    return;
  }
  CHAR16 *Text = nullptr;
  // The old title is freed only after the new text exists, so a failed conversion leaves the
  // button as it was. TitleText takes over the new block, and the next title or the destructor
  // frees it.
  FormatGuiValue(Value, ValueSize, &Text, ValueType, GuiBaseSigned);
  if (Text == nullptr) {
    return;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&TitleText));
  TitleText = Text;
  LayOutTitle(TitleText, TRUE);
}

VOID CPushButton::SetTitleText(const CHAR16 *Text) {
  if (Text == nullptr) {
    return;
  }
  // Copied before the old title is freed, so passing the button's own TitleText works, and a
  // failed copy keeps the old title.
  CHAR16 *Copy = WideStrDup(Text);
  if (Copy == nullptr) {
    return;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&TitleText));
  TitleText = Copy;
  LayOutTitle(TitleText, FALSE);
}

VOID CPushButton::LayOutTitle(const CHAR16 *Text, BOOLEAN FromValue) {
  CView *Own = GetView();
  CView *TitleOwn = Title != nullptr ? Title->GetView() : nullptr;
  if (Own == nullptr || TitleOwn == nullptr || FaceView == nullptr || IconView == nullptr) {
    return;
  }
  BOOLEAN Icons = HasSideIcons();
  INT32 IconWidth = IconView->GetWidth();
  INT32 IconHeight = IconView->GetHeight();
  if (SideIconMode == ButtonIconLeft || SideIconMode == ButtonIconRight) {
    if (FaceView->GetAutoSize()) {
      // The title starts from the nominal width, not from the width the previous text left. Its
      // width is read back after SetText, when the view may have fitted itself to the text.
      TitleOwn->SetWidth(NominalWidth);
      Title->SetText(Text, 0);
      if (Icons) {
        Own->SetWidth(IconWidth + TitleOwn->GetWidth() + 9);
      }
    } else {
      // With a face of fixed size, a title from SetTitleText is kept in TitleText but not passed
      // to the title view.
      if (!FromValue) {
        return;
      }
      // What the icon and the gap leave over: a button 200 wide with an icon of 24 gives the title
      // 171.
      INT32 Width = Own->GetWidth() - IconWidth - BUTTON_ICON_GAP;
      FaceView->SetWidth(Width);
      TitleOwn->SetWidth(Width);
      Title->SetText(Text, 0);
    }
    if (!Icons) {
      Own->SetWidth(TitleOwn->GetWidth());
      return;
    }
    // OnWidthChanged stretches the face over the whole content, so the face gets the title's width
    // after the button has been resized.
    FaceView->SetWidth(TitleOwn->GetWidth());
    if (SideIconMode == ButtonIconLeft) {
      // The gap counts from the icon's width, not from its right edge. With an icon of 24 and a
      // title of 100 the fitted button is 133 wide: the icon covers 2 to 26 and the face 29 to
      // 129. On the right the face covers 2 to 102 and the icon 105 to 129.
      IconView->SetX(BUTTON_ICON_MARGIN);
      FaceView->SetX(IconWidth + BUTTON_ICON_GAP);
    } else {
      FaceView->SetX(BUTTON_ICON_MARGIN);
      IconView->SetX(FaceView->GetWidth() + BUTTON_ICON_GAP);
    }
    INT32 Height = Own->GetHeight();
    // Centres the title, halving each height separately: 40 and 25 give 20 - 12 = 8. An icon as
    // tall as the button or taller keeps its Y.
    TitleOwn->SetY(Height / 2 - TitleOwn->GetHeight() / 2);
    if (IconHeight < Height) {
      IconView->SetY(Height / 2 - IconHeight / 2);
    }
    return;
  }
  if (SideIconMode == ButtonIconAbove && FromValue) {
    TitleOwn->SetWidth(NominalWidth);
    Title->SetText(Text, 0);
    if (Icons) {
      // Read before the button is resized, so the sizes below all use the height of the text just
      // set. With a nominal width of 200, an icon of 48 by 48 and a title 24 high, the button
      // becomes 200 by 72 and the icon's X is 76.
      INT32 TitleHeight = TitleOwn->GetHeight();
      Own->SetWidth(NominalWidth);
      Own->SetHeight(IconHeight + TitleHeight);
      IconView->SetX((NominalWidth - IconWidth) / 2);
      IconView->SetY(0);
      FaceView->SetX(0);
      FaceView->SetY(IconHeight);
      // Set after the button's own size, because OnWidthChanged and OnHeightChanged would spread
      // the face over the icon's area too.
      FaceView->SetWidth(NominalWidth);
      FaceView->SetHeight(TitleHeight);
      // Relative to the face, which is as wide as the button: a title 120 wide on 200 starts at
      // 40.
      TitleOwn->SetX((NominalWidth - TitleOwn->GetWidth()) / 2);
      TitleOwn->SetY(0);
    }
    return;
  }
  // Mode 0 (and mode 3 for a title without value).
  if (!FaceView->GetAutoSize()) {
    Title->SetText(Text, 0);
    // The button grows but does not shrink here: a title 50 high makes a button of 40 into one of
    // 54, while a lower title leaves the height alone.
    if (FromValue && Own->GetAutoHeight() && Own->GetHeight() < TitleOwn->GetHeight()) {
      FaceView->SetHeight(TitleOwn->GetHeight() + 4);
      Own->SetHeight(TitleOwn->GetHeight() + 4);
    }
    return;
  }
  TitleOwn->SetWidth(NominalWidth);
  Title->SetText(Text, 0);
  // Here the text decides the width: the face and then the button follow the title as it stands
  // after SetText.
  FaceView->SetWidth(TitleOwn->GetWidth());
  Own->SetWidth(TitleOwn->GetWidth());
}
