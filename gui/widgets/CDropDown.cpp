/*
 * Shows the chosen entry of an option table as one line of text beside a button, and opens the
 * full list under or over the widget. The list part holds the option table and the value, so the
 * data setters pass their blocks to it, and the text is then built from the list's state. Clicks,
 * keys and the button end in OpenList or CloseList, which keep the Open flag and the list view in
 * step. A choice comes back through the list's callback, which closes the list and passes the
 * event to the owner. Colours go into per-look tables that UpdateAppearance later applies.
 */
#include "gui/widgets/CDropDown.h"

#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/Layout.h"
#include "gui/core/TextView.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/COptionListPopup.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/GuiOptionMarkup.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"

namespace {

// The cast is unchecked, so the setters below may run only for a CDropDown; SetProperties passes
// its own object with the row table.
CDropDown *Drop(CWidgetBase *Widget) { return static_cast<CDropDown *>(Widget); }
INT32 Signed(const GuiProperty *Node) { return static_cast<INT32>(GuiPropertyNumber(Node)); }

// --- Property setters: what the drop-down hands to its list, button and text view.

VOID ListFont(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  // The parts stay null when the constructor stops early or a creation fails, so the setters that
  // use a part test it first and drop the property.
  COptionListPopup *List = Drop(Widget)->List;
  if (List == nullptr) {
    return;
  }
  if (Id == PropFontFile) {
    List->SetFontFile(Node->Length, Node->Value);
  } else if (Id == PropFontSize) {
    List->FontSize = Signed(Node);
  } else {
    List->TextColors[GuiLookDisabled] = GuiPropertyNumber(Node);
  }
}

VOID TextAlign(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  CTextView *Text = Drop(Widget)->Text;
  if (Text != nullptr) {
    Text->VerticalAlignment = Node->Value[0];
    Text->GetView()->RequestRedraw();
  }
}

VOID ButtonImage(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CPushButton *Button = Drop(Widget)->Button;
  if (Button == nullptr) {
    return;
  }
  if (Id == PropImage) {
    Button->SetImageNormal(Node->Length, Node->Value, 0);
  } else if (Id == PropImageFocused) {
    Button->SetFocusedImage(Node->Length, Node->Value, 0);
  } else {
    Button->SetHoverImage(Node->Length, Node->Value, 0);
  }
}

VOID TextPlace(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CTextView *Text = Drop(Widget)->Text;
  if (Text == nullptr) {
    return;
  }
  if (Id == PropTextX) {
    Text->GetView()->SetX(Signed(Node));
  } else {
    Text->WidthReserve = Signed(Node);
  }
}

// Works in one direction only: a nonzero byte makes both parts focusable, and zero leaves them as
// they are.
VOID PartsFocusable(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  CDropDown *D = Drop(Widget);
  if (Node->Value[0] == 0) {
    return;
  }
  if (D->Button != nullptr) D->Button->GetView()->SetFocusable(1);
  if (D->List != nullptr) D->List->GetView()->SetFocusable(1);
}

VOID Flip(CWidgetBase *Widget, UINT32, const GuiProperty *Node) { Drop(Widget)->FlipWhenShort = Node->Value[0]; }

VOID ButtonSize(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CPushButton *Button = Drop(Widget)->Button;
  if (Button == nullptr) {
    return;
  }
  if (Id == PropDropButtonHeight) {
    Button->GetView()->SetHeight(Signed(Node));
  } else {
    Button->GetView()->SetWidth(Signed(Node));
  }
}

VOID ListColor(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  COptionListPopup *List = Drop(Widget)->List;
  if (List == nullptr) {
    return;
  }
  // The first six ids alternate text and background colour for the normal, focused and hover
  // looks. The rest index RowOverrides by their distance from PropRowOverride; the table row ends
  // at PropRowOverride + 7, so the highest index is 7. This needs PropRowOverride to follow
  // PropRowColor + 5 without a gap, or the unsigned subtraction would wrap.
  UINT32 Color = GuiPropertyNumber(Node);
  switch (Id) {
    case PropRowColor + 0: List->TextColors[GuiLookNormal] = Color; break;
    case PropRowColor + 1: List->BackgroundColors[GuiLookNormal] = Color; break;
    case PropRowColor + 2: List->TextColors[GuiLookFocused] = Color; break;
    case PropRowColor + 3: List->BackgroundColors[GuiLookFocused] = Color; break;
    case PropRowColor + 4: List->TextColors[GuiLookHover] = Color; break;
    case PropRowColor + 5: List->BackgroundColors[GuiLookHover] = Color; break;
    default: List->RowOverrides[Id - PropRowOverride] = Color; break;
  }
}

// Size is the length in bytes of the value a setter reads: rows of 1 are read through Value[0],
// rows of 4 as a number, rows of 16 as a whole block. Where a setter serves several ids, its last
// branch takes whatever it did not test for, so a new id in such a row also needs its own branch.
const GuiPropertyRow DropDownRows[] = {
    // FirstId                  LastId                   Size  Setter
    {PropFontFile,              PropFontFile,            16,   ListFont},
    {PropFontSize,              PropFontSize,            4,    ListFont},
    {PropTextHAlign,            PropTextHAlign,          1,    TextAlign},
    {PropImage,                 PropImage,               16,   ButtonImage},
    {PropTextColorDisabled,     PropTextColorDisabled,   4,    ListFont},
    {PropImageFocused,          PropImageFocused,        16,   ButtonImage},
    {PropImageHover,            PropImageHover,          16,   ButtonImage},
    {PropTextX,                 PropTextAux,             4,    TextPlace},
    {PropFocusable,             PropFocusable,           1,    PartsFocusable},
    {PropOpenAbove,       PropOpenAbove,     1,    Flip},
    {PropDropButtonHeight,      PropDropButtonWidth,     4,    ButtonSize},
    {PropRowColor,              PropRowOverride + 7,     4,    ListColor},
};

// The nearest view with a handler, starting at View itself.
CView *HandlerAtOrAbove(CView *View) {
  // Because the search includes View itself, callers that want a strict ancestor pass the parent.
  // A null View gives null.
  for (CView *Up = View; Up != nullptr; Up = Up->GetParent()) {
    if (Up->GetHandler() != nullptr) {
      return Up;
    }
  }
  return nullptr;
}

BOOLEAN IsInside(const CView *View, const CView *Ancestor) {
  // A view counts as inside itself. A null on either side gives FALSE, as the loop ends before
  // null is ever compared.
  for (const CView *Up = View; Up != nullptr; Up = Up->GetParent()) {
    if (Up == Ancestor) {
      return TRUE;
    }
  }
  return FALSE;
}

// A pool copy of Length characters of Text.
CHAR16 *CopyChars(const CHAR16 *Text, UINTN Length) {
  // The extra zeroed character is the terminator, so Text may be a slice of a longer string. For
  // Length 5, 12 bytes are allocated and 10 copied. The caller owns the copy and gets null when
  // the allocation fails.
  CHAR16 *Copy = static_cast<CHAR16 *>(PoolAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    CopyBytes(Copy, Text, Length * sizeof(CHAR16));
  }
  return Copy;
}

}  // namespace

CDropDown::CDropDown(CView *Parent)
    : CWidgetBase(Parent),
      Text(nullptr),
      Button(nullptr),
      List(nullptr),
      DisplayText(nullptr),
      Open(0),
      StatusMode(0),
      SavedTextColors{0, 0, 0, 0},
      FlipWhenShort(1) {
  // Without both views no part is created, which is why the rest of the class tests Text, Button
  // and List for null.
  CView *Own = GetView();
  if (Own == nullptr || ContentView == nullptr) {
    return;
  }
  // Children of the content view may draw past its edges from here on.
  ContentView->SetClipChildren(0);
  FillColor = 0xFFFFFFFF;
  Own->SetShadow(1);
  Text = GuiDropCreatorReference(CTextView::Create(ContentView));
  if (Text != nullptr && Text->GetView() != nullptr) {
    CView *TextOwn = Text->GetView();
    Text->FontSize = static_cast<INT32>(20.0f * GuiScaleY);
    Text->VerticalAlignment = 1;
    Text->MultiLine = 0;
    Text->WordWrap = 0;
    TextOwn->SetAutoHeight(1);
    TextOwn->SetWidth(300);
    TextOwn->SetForegroundColor(0xFF404040);
  }
  Button = GuiDropCreatorReference(GuiNew<CPushButton>(ContentView));
  if (Button != nullptr) {
    // The callbacks are static, so the context carries the object and they cast it back to
    // CDropDown.
    Button->SetCallbackContext(reinterpret_cast<UINT64>(this));
    Button->SetCallback(OnButtonEvent);
  }
  // The list is a child of the widget's own view, not of the content view, so its position is
  // relative to the widget: y equal to the widget's height is its lower edge, and a negative y
  // lies above it.
  List = GuiDropCreatorReference(GuiNew<COptionListPopup>(Own));
  if (List != nullptr && List->GetView() != nullptr) {
    List->SetCallbackContext(reinterpret_cast<UINT64>(this));
    List->SetCallback(OnListEvent);
    CView *ListOwn = List->GetView();
    // The closed condition of the list: at the back, hidden, and closed to focus and pointer.
    // CloseList restores these four settings and OpenList reverses them, so a change to one
    // belongs in all three places.
    ListOwn->SendToBack();
    ListOwn->SetVisible(0);
    ListOwn->SetFocusable(0);
    ListOwn->SetHitTestable(0);
    ListOwn->SetHeight(0);
    List->RowsOnDemand = 1;  // shown only by OpenList
  }
  Own->SetDrawBorder(1);
  Own->SetFillBackground(1);
  Own->SetShadow(1);
}

// Only the text buffer is released here; the constructor already gave up its creator references to
// the parts.
CDropDown::~CDropDown() { FreeAndNull(reinterpret_cast<VOID **>(&DisplayText)); }

// The text view stands in as the content view, so a null result here means that there is no text
// part, which SetProperties and UpdateAppearance treat as nothing to do.
CView *CDropDown::GetContentView() { return Text != nullptr ? Text->GetView() : nullptr; }

// --- Callbacks of the parts

VOID CDropDown::OnButtonEvent(UINT64 Context, INT32 *Event, VOID *Detail) {
  (void)Detail;
  CDropDown *Self = reinterpret_cast<CDropDown *>(Context);
  if (Self == nullptr || Event == nullptr || Event[0] != GuiEventActivate) {
    return;
  }
  // The button toggles: a press while the list is open only closes it and leaves the focus alone.
  if (Self->Open) {
    Self->CloseList();
    return;
  }
  CUiManager *Ui = FindUiManager();
  if (Ui != nullptr && Self->GetView() != nullptr) {
    // Focus is moved before opening because OnFocusOut closes an open list, and because the keys
    // for the open list are handled by this widget's OnAction.
    Ui->SetFocus(Self->GetView());
  }
  Self->OpenList();
}

VOID CDropDown::OnListEvent(UINT64 Context, INT32 *Event, VOID *Detail) {
  CDropDown *Self = reinterpret_cast<CDropDown *>(Context);
  if (Self == nullptr || Event == nullptr) {
    return;
  }
  // The owner's callback may drop the last reference to the picker, so the object is held until
  // this function returns.
  GuiHold<CDropDown> Hold(Self);
  if (Event[0] == GuiEventActivate) {
    // The list is closed before the owner hears of the choice, so the callback finds the widget
    // already closed. The event and detail pass on unchanged, with the owner's own context. The
    // displayed text is not rebuilt here; that happens when SetValueText is called.
    if (Self->Open) {
      Self->CloseList();
    }
    if (Self->Callback != nullptr) {
      Self->Callback(Self->Context, Event, Detail);
    }
  } else if (Event[0] == GuiEventPopupClosed && Self->Open) {
    Self->CloseList();
  }
}

// --- Opening and closing

VOID CDropDown::OpenList() {
  CView *Own = GetView();
  if (List == nullptr || Own == nullptr) {
    return;
  }
  CView *ListOwn = List->GetView();
  INT32 Height = Own->GetHeight();
  // The position is reset at each opening, since an earlier opening may have placed the list above
  // the widget.
  ListOwn->SetX(0);
  ListOwn->SetY(static_cast<INT32>(Height + 2.0f * GuiScaleY));
  ListOwn->SetVisible(1);
  ListOwn->BringToFront();
  List->HighlightSelected();
  ListOwn->SetFocusable(1);
  ListOwn->SetHitTestable(1);
  // The list reaches past the widget's own bounds, so raising it among its siblings is not enough:
  // the widget and the nearest handler view above it are raised too, or neighbours could cover the
  // rows.
  CView *Holder = HandlerAtOrAbove(Own->GetParent());
  if (Holder != nullptr) {
    Holder->BringToFront();
  }
  Own->BringToFront();
  if (FlipWhenShort) {
    // The limit is the second handler view above the widget, not the screen. With a scale of 1,
    // height 40, screen y 500 and list height 200, the list would end at 742; if the bound ends at
    // 700, y becomes -206, which leaves a gap of 6 above the widget. Without such a view the list
    // stays below.
    CView *Bound = Holder != nullptr ? HandlerAtOrAbove(Holder->GetParent()) : nullptr;
    INT32 ListHeight = ListOwn->GetHeight();
    if (Bound != nullptr &&
        Height + Own->GetScreenY() + 2.0f * GuiScaleY + ListHeight > Bound->GetHeight() + Bound->GetScreenY()) {
      // Above the widget: the list is placed in the drop-down's own view.
      ListOwn->SetY(static_cast<INT32>(-ListHeight - 6.0f * GuiScaleY));
    }
  }
  // Open and NoTransitionRunning change together, here and in CloseList, with opposite values.
  Open = 1;
  NoTransitionRunning = 0;
}

VOID CDropDown::CloseList() {
  // Cleared first, so that events raised by the steps below find the widget closed and do not
  // start a second close.
  Open = 0;
  CView *Own = GetView();
  if (List != nullptr && List->GetView() != nullptr) {
    CView *ListOwn = List->GetView();
    ListOwn->SetVisible(0);
    ListOwn->SendToBack();
    ListOwn->SetFocusable(0);
    ListOwn->SetHitTestable(0);
  }
  CView *Parent = Own != nullptr ? Own->GetParent() : nullptr;
  // The parent's layout runs before the messages, so the handler above is told to relayout and
  // refresh after the siblings have been placed.
  if (Parent != nullptr && Parent->GetLayout() != nullptr) {
    Parent->GetLayout()->Apply(Parent);
  }
  CView *Up = HandlerAtOrAbove(Parent);
  if (Up != nullptr) {
    Up->SendMessage(MsgRelayout);
    Up->SendMessage(MsgRefreshUp);
  }
  NoTransitionRunning = 1;
}

// --- Input

VOID CDropDown::OnPointerUpOutside(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState;
  if (State != GuiStateNormal || Target == nullptr || !Open) {
    return;
  }
  // A release on the button is left to OnButtonEvent. Closing here would clear Open, and the
  // button's event would then open the list again.
  if (Button != nullptr && Target == Button->GetView()) {
    return;
  }
  if (List != nullptr && IsInside(Target, List->GetView())) {
    return;  // a release on a row: the row chooses
  }
  CloseList();
}

VOID CDropDown::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  if (State != GuiStateNormal) {
    return;
  }
  // The look is brought up to date before the toggle.
  UpdateAppearance();
  if (Open) {
    CloseList();
  } else {
    OpenList();
  }
}

VOID CDropDown::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  // With Hover already set there is nothing to change, so repeated pointer moves cost no further
  // appearance update.
  if (State != GuiStateNormal || Hover == 1) {
    return;
  }
  CWidgetBase::OnPointerOver(X, Y, PointerState, Target);
  Hover = 1;
  UpdateAppearance();
}

VOID CDropDown::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal) {
    return;
  }
  CWidgetBase::OnPointerLeave(X, Y, PointerState, Target);
  Hover = 0;
  UpdateAppearance();
}

BOOLEAN CDropDown::OnAction(ActionCode Action) {
  if (!Open) {
    if (Action == ActionSelect) {
      OpenList();
      return TRUE;
    }
    // Plus and minus go to the list even while it is closed.
    if (Action == ActionPlus || Action == ActionMinus) {
      return List != nullptr ? List->OnAction(Action) : FALSE;
    }
    return CWidgetBase::OnAction(Action);
  }
  // Left and right close the list and count as handled, so the key that closes it does not also
  // act elsewhere. Other keys belong to the open list.
  if (Action == ActionLeft || Action == ActionRight) {
    CloseList();
    return TRUE;
  }
  return List != nullptr ? List->OnAction(Action) : FALSE;
}

VOID CDropDown::OnFocusIn() {
  CWidgetBase::OnFocusIn();
  UpdateAppearance();
}

VOID CDropDown::OnFocusOut() {
  CWidgetBase::OnFocusOut();
  // An open list does not outlive the focus, since its keys arrive through this widget.
  if (Open) {
    CloseList();
  }
  UpdateAppearance();
}

VOID CDropDown::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  // The padding is taken from both sides: width 300 with PaddingX 10 leaves 280. The text view
  // follows unless it sizes itself.
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  CView *TextOwn = GetContentView();
  if (TextOwn != nullptr && !TextOwn->GetAutoWidth()) {
    TextOwn->SetWidth(ContentView->GetWidth());
  }
}

VOID CDropDown::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  CView *TextOwn = GetContentView();
  // The constructor turns automatic height on, so this applies only after it has been turned off.
  if (TextOwn != nullptr && !TextOwn->GetAutoHeight()) {
    TextOwn->SetHeight(ContentView->GetHeight());
  }
}

// --- Configuration

VOID CDropDown::SetProperties(GuiProperty *PropertyNodes) {
  // The base runs first because the code below reads the fonts and colours that it stores.
  CWidgetBase::SetProperties(PropertyNodes);
  ApplyGuiPropertyRows(this, PropertyNodes, DropDownRows, sizeof(DropDownRows) / sizeof(DropDownRows[0]));
  CView *Own = GetView();
  CView *TextOwn = GetContentView();
  if (Own == nullptr || TextOwn == nullptr) {
    return;
  }
  if (FontFile != nullptr) {
    Text->SetFont(FontFile);  // the text view keeps its own copy
  }
  // Zero means not set, for the font size as for the background colour below, and leaves the text
  // view's value in place.
  if (FontSize != 0) {
    Text->FontSize = FontSize;
  }
  if (BackgroundColors[GuiLookNormal] != 0) {
    TextOwn->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
  }
  INT32 Margin = Own->GetAlignMarginX();
  INT32 Width = Own->GetWidth();
  INT32 Height = Own->GetHeight();
  INT32 ButtonWidth = 0;
  if (Button != nullptr && Button->GetView() != nullptr) {
    CView *ButtonOwn = Button->GetView();
    ButtonWidth = ButtonOwn->GetWidth();
    // The button sits at the right edge and the text gets what is left. With width 300, margin 10
    // and a button 30 wide, the button's x is 240 and the text is 210 wide. The button's own size
    // must therefore be set before this point, which the property rows above do.
    ButtonOwn->SetX(Width - 3 * Margin - ButtonWidth);
    ButtonOwn->SetY((Height - ButtonOwn->GetHeight()) / 2 - Own->GetAlignMarginY());
  }
  TextOwn->SetWidth(Width - 6 * Margin - ButtonWidth);
  if (List != nullptr && List->GetView() != nullptr) {
    CView *ListOwn = List->GetView();
    const GuiOptionTable *Options = List->Table();
    // The list is as tall as its options, up to OPTION_LIST_VISIBLE_ROWS, with the text view's
    // height as the row height. Without an option table the height is 0.
    INT32 Rows = Options == nullptr ? 0 : (Options->Count < OPTION_LIST_VISIBLE_ROWS ? Options->Count : OPTION_LIST_VISIBLE_ROWS);
    ListOwn->SetX(0);
    ListOwn->SetY(static_cast<INT32>(Height + 2.0f * GuiScaleY));
    ListOwn->SetWidth(Width);
    ListOwn->SetHeight(Rows * TextOwn->GetHeight());
  }
  // The configured colours are kept because ShowOption overwrites the table in status mode. The
  // order here is normal, focused, disabled, hover, and the restoring code there relies on the
  // same positions.
  SavedTextColors[0] = TextColors[GuiLookNormal];
  SavedTextColors[1] = TextColors[GuiLookFocused];
  SavedTextColors[2] = TextColors[GuiLookDisabled];
  SavedTextColors[3] = TextColors[GuiLookHover];
}

// The type is kept on both sides: ShowOption interprets the list's value by this widget's
// ValueType, so the two must agree. SetDataKind does the same for the kind.
VOID CDropDown::SetValueType(UINT32 Type) {
  CWidgetBase::SetValueType(Type);
  if (List != nullptr) {
    List->SetValueType(Type);
  }
}

VOID CDropDown::SetDataKind(UINT32 Kind) {
  CWidgetBase::SetDataKind(Kind);
  if (List != nullptr) {
    List->SetDataKind(Kind);
  }
}

VOID CDropDown::SetItemData(VOID *Block) {
  // The block goes to exactly one of the two, the base or the list, so it never has two owners.
  if (List == nullptr) {
    CWidgetBase::SetItemData(Block);  // nobody else would free it
    return;
  }
  List->SetItemData(Block);
}

VOID CDropDown::SetValueText(VOID *Block, UINT32 Size) {
  if (List == nullptr) {
    CWidgetBase::SetValueText(Block, Size);
    return;
  }
  // The list must take the value first, since ShowOption reads it back from there.
  List->SetValueText(Block, Size);
  ShowOption();
}

VOID CDropDown::SetPlate(BOOLEAN PlateOn) {
  // The plate is the shadow and the background fill; status mode shows the bare text without them.
  // Callers make sure that the view exists.
  CView *Own = GetView();
  Own->SetShadow(PlateOn ? 1 : 0);
  Own->SetFillBackground(PlateOn ? 1 : 0);
  Own->RequestRedraw();
}

VOID CDropDown::ShowOption() {
  // The caller has checked that List is not null.
  const GuiOptionTable *Options = List->Table();
  const VOID *Current = List->Value;
  UINT16 Index = 0;
  // Only GuiValueText2 carries an option index, in the first two bytes of the value; a shorter
  // value leaves the display unchanged. For other types the index stays 0, so the first option is
  // shown.
  if (ValueType == GuiValueText2) {
    if (Current == nullptr || List->ValueSize < sizeof(UINT16)) {
      return;
    }
    CopyBytes(&Index, Current, sizeof(Index));
  }
  // The index comes from the question's value: it must name an option of the table.
  if (Options == nullptr || Index >= Options->Count || Options->Entries[Index].Text == nullptr || GetView() == nullptr) {
    return;
  }
  const CHAR16 *Option = Options->Entries[Index].Text;
  // A table title takes precedence over the option's own text as the string to format.
  const CHAR16 *Datum = Options->Title != nullptr ? Options->Title : Option;
  FreeAndNull(reinterpret_cast<VOID **>(&DisplayText));
  // The size is in bytes and includes the terminator: a text of 4 characters gives 10. The old
  // buffer is freed first because the call stores a new pointer in DisplayText.
  FormatGuiValue(Datum, static_cast<UINT32>((WideStrLen(Datum) + 1) * sizeof(CHAR16)), &DisplayText, ValueType,
                 GuiBaseSigned);
  // A table of exactly three options may carry a status token in its third entry. The shown text
  // and colour then come from that entry, whichever option the index names, and the plate and
  // button disappear. Without a token the saved colours, plate and button return.
  if (ValueType == GuiValueText2 && Options->Count == 3) {
    GuiStatusToken Token;
    if (ParseOptionToken(Options->Entries[2].Text, &Token) && Token.StatusMode) {
      StatusMode = 1;
      FreeAndNull(reinterpret_cast<VOID **>(&DisplayText));
      DisplayText = CopyChars(Token.Visible, Token.VisibleLength);
      TextColors[GuiLookNormal] = Token.Color;
      TextColors[GuiLookFocused] = Token.Color;
      TextColors[GuiLookHover] = Token.Color;
      SetPlate(FALSE);
      if (Button != nullptr) Button->GetView()->SetVisible(0);
    } else {
      StatusMode = 0;
      TextColors[GuiLookNormal] = SavedTextColors[0];
      TextColors[GuiLookFocused] = SavedTextColors[1];
      TextColors[GuiLookDisabled] = SavedTextColors[2];
      TextColors[GuiLookHover] = SavedTextColors[3];
      SetPlate(TRUE);
      if (Button != nullptr) Button->GetView()->SetVisible(1);
    }
  } else {
    GuiColorMarkup Markup;
    // Markup with no visible characters is passed over, which keeps the formatted text.
    if (ParseColorMarkup(Option, &Markup) && Markup.VisibleLength != 0) {
      FreeAndNull(reinterpret_cast<VOID **>(&DisplayText));
      DisplayText = CopyChars(Markup.Visible, Markup.VisibleLength);
      // These assignments change only the colour tables; the views get the colours when
      // UpdateAppearance next runs.
      TextColors[GuiLookNormal] = Markup.TextColor;
      TextColors[GuiLookFocused] = Markup.TextColor;
      TextColors[GuiLookHover] = Markup.TextColor;
      TextColors[GuiLookHoverFocused] = Markup.TextColor;
      BorderColors[GuiLookNormal] = Markup.SecondColor;
      BorderColors[GuiLookFocused] = Markup.SecondColor;
      BorderColors[GuiLookHoverFocused] = Markup.SecondColor;
    }
  }
  // An empty or failed text is not handed on, so the text view keeps what it showed before.
  if (DisplayText != nullptr && DisplayText[0] != 0 && Text != nullptr) {
    Text->SetText(DisplayText, 0);
  }
}

VOID CDropDown::SetState(INT32 NewState) {
  CWidgetBase::SetState(NewState);
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  CView *TextOwn = GetContentView();
  CView *ButtonOwn = Button != nullptr ? Button->GetView() : nullptr;
  CView *ListOwn = List != nullptr ? List->GetView() : nullptr;
  // Suppressed hides the parts as well as the widget, and returns before any look is applied.
  if (NewState == GuiStateSuppressed) {
    Own->SetVisible(0);
    if (TextOwn != nullptr) TextOwn->SetVisible(0);
    if (ButtonOwn != nullptr) ButtonOwn->SetVisible(0);
    if (ListOwn != nullptr) {
      ListOwn->SetVisible(0);
      ListOwn->SendToBack();
      ListOwn->SetFocusable(0);
    }
    return;
  }
  Own->SetVisible(1);
  if (TextOwn != nullptr) TextOwn->SetVisible(1);
  if (ButtonOwn != nullptr) ButtonOwn->SetVisible(1);
  // The list is raised and made focusable here but not shown; showing it is left to OpenList.
  if (ListOwn != nullptr) {
    ListOwn->BringToFront();
    ListOwn->SetFocusable(1);
  }
  UpdateAppearance();
  // This comes last because it overrides the steps above: in status mode the button that was just
  // shown is suppressed again and the plate removed, whatever the new state is.
  if (StatusMode) {
    SetPlate(FALSE);
    if (Button != nullptr) Button->SetState(GuiStateSuppressed);
  } else {
    if (Button != nullptr) Button->SetState(NewState);
    SetPlate(TRUE);
  }
}

VOID CDropDown::ApplyPlateColors(UINT32 Look) {
  CView *Own = GetView();
  // Zero means that the look has no colour of its own, so the current one stays. Comparing first
  // avoids a redraw when nothing changes. The caller has checked the view.
  if (FillColors[Look] != 0 && FillColors[Look] != FillColor) {
    FillColor = FillColors[Look];
    Own->RequestRedraw();
  }
  if (BorderColors[Look] != 0 && BorderColors[Look] != BorderColor) {
    BorderColor = BorderColors[Look];
    Own->RequestRedraw();
  }
}

VOID CDropDown::UpdateAppearance() {
  CView *TextOwn = GetContentView();
  if (GetView() == nullptr || TextOwn == nullptr) {
    return;
  }
  UINT32 Color;
  UINT32 Look;
  // The order of precedence is grayed, hover, focused, normal, and a look is chosen only if its
  // text colour is set. A hovered widget without a hover colour thus falls through to focused or
  // normal.
  if (State == GuiStateGrayed && TextColors[GuiLookDisabled] != 0) {
    Look = GuiLookDisabled;
    Color = TextColors[GuiLookDisabled];
  } else if (Hover && TextColors[GuiLookHover] != 0) {
    // Text colour and plate look are chosen separately. Hovered and focused with no colour for the
    // combination, the text takes the hover colour while the plate still uses the
    // GuiLookHoverFocused entries.
    BOOLEAN Both = Focused && TextColors[GuiLookHoverFocused] != 0;
    Color = Both ? TextColors[GuiLookHoverFocused] : TextColors[GuiLookHover];
    Look = Focused ? GuiLookHoverFocused : GuiLookHover;
  } else if (Focused && TextColors[GuiLookFocused] != 0) {
    Look = GuiLookFocused;
    Color = TextColors[GuiLookFocused];
  } else {
    Look = GuiLookNormal;
    Color = TextColors[GuiLookNormal];
  }
  if (Color != 0 && Color != TextOwn->GetForegroundColor()) {
    TextOwn->SetForegroundColor(Color);
  }
  ApplyPlateColors(Look);
}
