#include "gui/widgets/CEditBox.h"

#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/Input.h"
#include "gui/core/TextView.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"
#include "setup_model/HelperLib.h"
#include "setup_model/ValueAccess.h"

#define EDIT_BOX_BORDER_COLOR 0x33FFFFFFu
#define EDIT_BOX_FONT_SIZE 20.0f

// The own item of the network dialog's password field: its commit is reported.
#define GUI_ROLE_NETWORK_PASSWORD 0x1003A

// The edit-state word while a text is committed with plus or minus.
#define EDIT_STATE_PLUS 1
#define EDIT_STATE_MINUS 2

// --- Limits records

// The integer limits of a field, with the range as order-preserving unsigned keys (a
// signed value has its sign bit flipped), so that every comparison and step is one
// unsigned operation that cannot wrap.
struct EditNumberLimits {
  BOOLEAN Valid;
  BOOLEAN Signed;
  UINT32 Width;       // bytes of the value
  const UINT8 *Min;   // the record's minimum and maximum, in the value's width
  const UINT8 *Max;
  UINT64 MinKey;
  UINT64 MaxKey;
  INT64 Step;         // sign-extended for the signed kinds
  UINT8 Base;
};

static UINT64 ReadBits(const UINT8 *At, UINT32 Width, BOOLEAN SignExtend) {
  UINT64 Bits = 0;
  CopyBytes(&Bits, At, Width);
  if (SignExtend && Width < 8 && (Bits >> (Width * 8 - 1)) != 0) {
    Bits |= ~0ULL << (Width * 8);
  }
  return Bits;
}

static UINT64 ValueKey(INT64 Value, BOOLEAN Signed) {
  return Signed ? static_cast<UINT64>(Value) ^ (1ULL << 63) : static_cast<UINT64>(Value);
}

static INT64 KeyValue(UINT64 Key, BOOLEAN Signed) {
  return static_cast<INT64>(Signed ? Key ^ (1ULL << 63) : Key);
}

// The limits record of an integer field (built by the item tree): its kind must name a
// number of the value type's width.
static EditNumberLimits ReadNumberLimits(const VOID *ItemData, UINT32 ValueType) {
  EditNumberLimits Limits = {};
  UINT32 Width = GuiIntegerWidth(ValueType);
  if (ItemData == nullptr || Width == 0) {
    return Limits;
  }
  const UINT8 *Record = static_cast<const UINT8 *>(ItemData);
  UINT32 Kind = 0;
  CopyBytes(&Kind, Record, sizeof(Kind));
  if (Kind < GuiDataSigned8 || Kind > GuiDataUnsigned64) {
    return Limits;
  }
  static const UINT8 KindWidths[] = {1, 2, 4, 8};
  if (KindWidths[(Kind - GuiDataSigned8) % 4] != Width) {
    return Limits;
  }
  BOOLEAN SignedKind = Kind <= GuiDataSigned64;
  UINT32 StepWidth = Width <= 2 ? 1 : Width / 2;
  UINT32 MinAt = Width < 4 ? 4 : Width;
  UINT32 MaxAt = MinAt + Width;
  UINT32 StepAt = MaxAt + Width;
  UINT32 BaseAt = StepAt + StepWidth;
  Limits.Signed = ValueType >= GuiValueS8;
  Limits.Width = Width;
  Limits.Min = Record + MinAt;
  Limits.Max = Record + MaxAt;
  Limits.MinKey = ValueKey(static_cast<INT64>(ReadBits(Limits.Min, Width, Limits.Signed)), Limits.Signed);
  Limits.MaxKey = ValueKey(static_cast<INT64>(ReadBits(Limits.Max, Width, Limits.Signed)), Limits.Signed);
  Limits.Step = static_cast<INT64>(ReadBits(Record + StepAt, StepWidth, SignedKind));
  Limits.Base = Record[BaseAt];
  Limits.Valid = TRUE;
  return Limits;
}

static BOOLEAN IsDecimalOrHexBase(UINT8 Base) {
  return Base == GuiBaseSigned || Base == GuiBaseUnsigned || Base == GuiBaseHex;
}

// The value as text in the type's width and the base (null without memory).
static CHAR16 *FormatNumber(INT64 Value, UINT32 ValueType, UINT8 Base) {
  UINT64 Block = 0;
  CopyBytes(&Block, &Value, GuiIntegerWidth(ValueType));
  CHAR16 *Text = nullptr;
  FormatGuiValue(&Block, GuiIntegerWidth(ValueType), &Text, ValueType, Base);
  return Text;
}

// The 64-bit value of a text in the type and base; FALSE when it is none.
static BOOLEAN ParseNumber(const CHAR16 *Text, UINT32 ValueType, UINT8 Base, INT64 *Value) {
  VOID *Parsed = nullptr;
  ParseGuiValue(Text, &Parsed, ValueType, Base);
  if (Parsed == nullptr) {
    return FALSE;
  }
  CopyBytes(Value, Parsed, sizeof(*Value));
  FreeAndNull(&Parsed);
  return TRUE;
}

// Frees a text that may hold a password, overwriting it first.
static VOID WipeAndFree(CHAR16 **Text, UINTN Chars) {
  if (*Text != nullptr) {
    SetBytes(*Text, Chars * sizeof(CHAR16), 0);
  }
  FreeAndNull(reinterpret_cast<VOID **>(Text));
}

static VOID WipeAndFreeText(CHAR16 **Text) { WipeAndFree(Text, *Text != nullptr ? WideStrLen(*Text) + 1 : 0); }

// --- Construction and layout

CEditBox::CEditBox(CView *Parent)
    : CWidgetBase(Parent),
      DisplayText(nullptr),
      MaskChar(u'*'),
      EditBuffer(nullptr),
      MaskBuffer(nullptr),
      Length(0),
      MinLength(0),
      MaxLength(0),
      DisplayBase(0),
      Text(nullptr),
      DirectEdit(0),
      Edited(0),
      Capacity(0) {
  Text = GuiDropCreatorReference(CTextView::Create(ContentView));
  if (Text != nullptr && Text->GetView() != nullptr) {
    Text->FontSize = static_cast<INT32>(EDIT_BOX_FONT_SIZE * GuiScaleY);
    Text->HorizontalAlignment = 0;
    Text->GetView()->RequestRedraw();
  }
  FillColor = FillColors[GuiLookNormal];
  BorderColor = EDIT_BOX_BORDER_COLOR;
  CView *Own = GetView();
  if (Own != nullptr) {
    Own->SetDrawBorder(1);
    Own->SetFillBackground(1);
    Own->SetShadow(1);
  }
}

CEditBox::~CEditBox() {
  FreeBuffers();
  WipeAndFreeText(&DisplayText);
}

CView *CEditBox::GetContentView() { return Alive() && Text != nullptr ? Text->GetView() : nullptr; }

BOOLEAN CEditBox::IsPassword() const { return ValueType == GuiValueKeyText; }

BOOLEAN CEditBox::IsFull() const { return Length >= MaxLength || Length >= Capacity; }

VOID CEditBox::FreeBuffers() {
  WipeAndFree(&EditBuffer, static_cast<UINTN>(Capacity) + 1);
  WipeAndFree(&MaskBuffer, static_cast<UINTN>(Capacity) + 1);
  Capacity = 0;
  Length = 0;
}

VOID CEditBox::OnWidthChanged() { FitContentWidth(GetContentView()); }

VOID CEditBox::OnHeightChanged() { FitContentHeight(GetContentView()); }

VOID CEditBox::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  CView *TextOwn = GetContentView();
  CView *Own = GetView();
  if (TextOwn == nullptr || Own == nullptr) {
    return;
  }
  for (const GuiProperty *Node = List; Node != nullptr; Node = Node->Next) {
    if (Node->Id == PropTextHAlign && Node->Length >= 1) {
      Text->HorizontalAlignment = Node->Value[0];
      TextOwn->RequestRedraw();
    } else if (Node->Id == PropTextX && Node->Length >= 4) {
      TextOwn->SetX(static_cast<INT32>(GuiPropertyNumber(Node)));
    } else if (Node->Id == PropDirectEdit && Node->Length >= 1) {
      DirectEdit = Node->Value[0] != 0 ? 1 : 0;
    }
  }
  if (FontFile != nullptr) {
    Text->SetFont(FontFile);  // the text view keeps its own copy
  }
  if (FontSize != 0) {
    Text->FontSize = FontSize;
    TextOwn->RequestRedraw();
  }
  if (TextColors[GuiLookNormal] != 0) {
    TextOwn->SetForegroundColor(TextColors[GuiLookNormal]);
  }
  if (BackgroundColors[GuiLookNormal] == 0) {
    BackgroundColors[GuiLookNormal] = Own->GetBackgroundColor();
  }
}

VOID CEditBox::SetValueType(UINT32 Type) {
  ValueType = Type;
  if (ItemData == nullptr) {
    return;
  }
  if (IsGuiIntegerType(Type)) {
    EditNumberLimits Limits = ReadNumberLimits(ItemData, Type);
    if (!Limits.Valid) {
      MinLength = 0;
      MaxLength = 0;  // limits that do not fit the type: nothing can be typed
      return;
    }
    DisplayBase = Limits.Base;
    if (IsDecimalOrHexBase(DisplayBase)) {
      // Room for the wider limit (a minus sign included), and for a single digit when both
      // limits are 0; any shorter number inside the range is as valid as a longer one.
      UINT32 MinDigits = CountGuiValueDigits(Limits.Min, Limits.Width, DisplayBase, Type);
      UINT32 MaxDigits = CountGuiValueDigits(Limits.Max, Limits.Width, DisplayBase, Type);
      UINT32 Longest = MinDigits > MaxDigits ? MinDigits : MaxDigits;
      MinLength = 0;
      MaxLength = static_cast<UINT16>(Longest > 1 ? Longest : 1);
    }
    return;
  }
  if (Type == GuiValueText || Type == GuiValueKeyText) {
    GuiTextLimits Limits = {};
    CopyBytes(&Limits, ItemData, sizeof(Limits));
    if (Limits.Kind != GuiDataText) {
      Limits.Minimum = 0;
      Limits.Maximum = 0;
    }
    MinLength = Limits.Minimum;
    MaxLength = Limits.Maximum;
    return;
  }
  MinLength = 0;
  MaxLength = 0;
}

VOID CEditBox::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  FreeBuffers();
  if (Value != nullptr) {
    WipeAndFreeText(&DisplayText);
    FormatGuiValue(Value, ValueSize, &DisplayText, ValueType, DisplayBase);
    if (MaxLength != 0) {
      UINTN Bytes = (static_cast<UINTN>(MaxLength) + 1) * sizeof(CHAR16);
      EditBuffer = static_cast<CHAR16 *>(PoolAllocZeroed(Bytes));
      if (IsPassword()) {
        MaskBuffer = static_cast<CHAR16 *>(PoolAllocZeroed(Bytes));
      }
      if (EditBuffer == nullptr || (IsPassword() && MaskBuffer == nullptr)) {
        FreeAndNull(reinterpret_cast<VOID **>(&EditBuffer));
        FreeAndNull(reinterpret_cast<VOID **>(&MaskBuffer));
      } else {
        Capacity = MaxLength;
      }
    }
    Restore();
  }
  if (IsPassword()) {
    ShowEdit();  // mask characters only
  } else {
    ShowText(DisplayText);
  }
  ApplyAutoSize();
}

VOID CEditBox::ApplyAutoSize() {
  CView *TextOwn = GetContentView();
  CView *Own = GetView();
  if (TextOwn == nullptr || Own == nullptr) {
    return;
  }
  if (TextOwn->GetAutoHeight()) {
    Own->SetHeight(TextOwn->GetHeight() + 2 * PaddingY);
  }
  if (TextOwn->GetAutoWidth()) {
    Own->SetWidth(TextOwn->GetWidth() + 2 * PaddingX);
  }
}

VOID CEditBox::SetState(INT32 NewState) {
  SetStateAndAppearance(NewState);
}

// --- Showing the text

VOID CEditBox::ShowText(const CHAR16 *Shown) {
  if (!Alive() || Text == nullptr) {
    return;
  }
  Text->SetText(Shown != nullptr ? Shown : u"", 0);
}

VOID CEditBox::ShowEdit() {
  if (EditBuffer != nullptr) {
    EditBuffer[Length] = 0;
  }
  if (!IsPassword()) {
    ShowText(EditBuffer);
    return;
  }
  if (MaskBuffer == nullptr) {
    ShowText(u"");  // a password is never shown as it is
    return;
  }
  for (UINT16 Index = 0; Index < Length; Index++) {
    MaskBuffer[Index] = MaskChar;
  }
  MaskBuffer[Length] = 0;
  ShowText(MaskBuffer);
}

// The edit buffer takes the committed text back (cut to the buffer).
VOID CEditBox::Restore() {
  if (EditBuffer == nullptr) {
    Length = 0;
    return;
  }
  UINTN Chars = WideStrLen(DisplayText);
  Length = static_cast<UINT16>(Chars < Capacity ? Chars : Capacity);
  if (DisplayText != nullptr) {
    CopyBytes(EditBuffer, DisplayText, static_cast<UINTN>(Length) * sizeof(CHAR16));
  }
  ShowEdit();
}

// A formatted number becomes the committed text and the edit buffer when it fits; the old
// text stays otherwise. Takes the text.
VOID CEditBox::ReplaceText(CHAR16 *NewText) {
  if (NewText == nullptr || EditBuffer == nullptr || WideStrLen(NewText) > MaxLength ||
      WideStrLen(NewText) > Capacity) {
    FreeAndNull(reinterpret_cast<VOID **>(&NewText));
    return;
  }
  WipeAndFreeText(&DisplayText);
  DisplayText = NewText;
  Restore();
}

VOID CEditBox::UpdateAppearance() {
  CView *TextOwn = GetContentView();
  CView *Own = GetView();
  if (TextOwn == nullptr || Own == nullptr) {
    return;
  }
  UINT32 Look;       // background and text colours
  UINT32 PlateLook;  // fill and border
  if (State == GuiStateGrayed) {
    Look = PlateLook = GuiLookDisabled;
  } else if (Hover) {
    Look = GuiLookHover;
    PlateLook = Focused ? GuiLookHoverFocused : GuiLookHover;
  } else if (Focused) {
    Look = PlateLook = GuiLookFocused;
  } else {
    Look = PlateLook = GuiLookNormal;
  }
  UINT32 Background = BackgroundColors[Look];
  if (Background != Own->GetBackgroundColor() && (Look == GuiLookNormal || Background != 0)) {
    Own->SetBackgroundColor(Background);
  }
  UINT32 Color = TextColors[Look];
  if (Color != 0 && Color != TextOwn->GetForegroundColor()) {
    TextOwn->SetForegroundColor(Color);
  }
  if (FillColors[PlateLook] != FillColor || BorderColors[PlateLook] != BorderColor) {
    FillColor = FillColors[PlateLook];
    BorderColor = BorderColors[PlateLook];
    Own->RequestRedraw();
  }
}

// --- Pointer and focus

VOID CEditBox::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  if (State != GuiStateNormal) {
    return;
  }
  UINT32 Mode = EditPanelModeNone;
  if (ValueType == GuiValueText || IsPassword()) {
    Mode = EditPanelModeText;
  } else if (IsGuiIntegerType(ValueType) && DisplayBase == GuiBaseHex) {
    Mode = EditPanelModeText;
  } else if (IsGuiIntegerType(ValueType) && (DisplayBase == GuiBaseSigned || DisplayBase == GuiBaseUnsigned)) {
    Mode = EditPanelModeDecimal;
  }
  (void)OpenMousePointerLayerForEdit(Mode);  // without the panel the field works by keys alone
  UpdateAppearance();
}

VOID CEditBox::OnPointerUpOutside(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  if (State != GuiStateNormal) {
    return;
  }
  GuiHold<CEditBox> Self(this);  // a commit's callback may rebuild the page
  if (!IsMousePointerLayerPressed()) {
    HideMousePointerLayer();
  }
  if (DirectEdit && Edited) {
    Commit();
    Edited = 0;
  }
  UpdateAppearance();
}

VOID CEditBox::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal || Hover == 1) {
    return;
  }
  CWidgetBase::OnPointerOver(X, Y, PointerState, Target);
  Hover = 1;
  UpdateAppearance();
}

VOID CEditBox::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal) {
    return;
  }
  CWidgetBase::OnPointerLeave(X, Y, PointerState, Target);
  Hover = 0;
  UpdateAppearance();
}

VOID CEditBox::OnFocusIn() {
  CWidgetBase::OnFocusIn();
  UpdateAppearance();
}

VOID CEditBox::OnFocusOut() {
  GuiHold<CEditBox> Self(this);  // a commit's callback may rebuild the page
  CWidgetBase::OnFocusOut();
  if (EditBuffer != nullptr && Length == 0 && DisplayText != nullptr) {
    Restore();
  }
  if (DirectEdit && Edited) {
    Commit();
    Edited = 0;
  }
  UpdateAppearance();
  HideMousePointerLayer();
}

// --- Keys

BOOLEAN CEditBox::OnAction(ActionCode Action) {
  if (!Alive()) {
    return FALSE;
  }
  GuiHold<CEditBox> Self(this);  // callbacks and the error dialog may rebuild the page
  switch (Action) {
    case ActionLeft:
    case ActionRight:
    case ActionUp:
    case ActionDown:
    case ActionTab:
      return CWidgetBase::OnAction(Action);
    case ActionSelect:
      return Commit();
    case ActionPlus:
    case ActionMinus:
      return PlusMinus(Action);
    case ActionBackspace:
      return Backspace();
    case ActionSpace:
      if (ValueType != GuiValueText || EditBuffer == nullptr || IsFull()) {
        return FALSE;
      }
      Edited = 1;
      EditBuffer[Length++] = u' ';
      ShowEdit();
      return TRUE;
    default:
      return TypeKey(Action);
  }
}

BOOLEAN CEditBox::TypeKey(ActionCode Action) {
  if (GetLastKeyScanCode() != 0) {
    return CWidgetBase::OnAction(Action);
  }
  CHAR16 Char = GetLastKeyChar();
  BOOLEAN Replace = DirectEdit && !Edited;
  if (EditBuffer == nullptr || (IsFull() && !Replace)) {
    return CWidgetBase::OnAction(Action);
  }
  if (Char == 0) {
    return FALSE;
  }
  if (Char < u' ') {
    return CWidgetBase::OnAction(Action);  // control characters (Shift-Tab, for one) are not text
  }
  return TypeChar(Char, Action, TRUE);
}

// Types one character: AsTyped sends event 31 first and, in direct-edit mode, lets the
// first key replace the whole text.
BOOLEAN CEditBox::TypeChar(CHAR16 Char, ActionCode Action, BOOLEAN AsTyped) {
  if (AsTyped) {
    if (!RaiseEvent(GuiEventEditChanged, nullptr)) {
      return TRUE;
    }
    if (DirectEdit && !Edited) {
      Length = 0;
    }
  }
  Edited = 1;
  if (IsPassword()) {
    CHAR16 Reported = Char;
    if (!RaiseEvent(static_cast<INT32>(Action), &Reported)) {
      return TRUE;
    }
    Char = Reported;
    if (Char == EDIT_BOX_DROP_NONE || Char == EDIT_BOX_DROP_CHAR) {
      ShowEdit();
      return TRUE;
    }
  }
  BOOLEAN Take = FALSE;
  if (ValueType == GuiValueText || IsPassword()) {
    Take = TRUE;
  } else if (IsGuiIntegerType(ValueType) && IsDecimalOrHexBase(DisplayBase)) {
    if (Char >= u'0' && Char <= u'9') {
      Take = TRUE;
    } else if (DisplayBase == GuiBaseHex && Char >= u'a' && Char <= u'f') {
      Char = static_cast<CHAR16>(Char - u'a' + u'A');
      Take = TRUE;
    } else if (DisplayBase == GuiBaseHex && Char >= u'A' && Char <= u'F') {
      Take = TRUE;
    }
  }
  // The callback may have bound a new value meanwhile: the buffer is checked again.
  if (Take && EditBuffer != nullptr && !IsFull()) {
    EditBuffer[Length++] = Char;
  }
  ShowEdit();
  return TRUE;
}

BOOLEAN CEditBox::Backspace() {
  if (EditBuffer == nullptr || Length == 0) {
    return FALSE;
  }
  if (!Edited && !RaiseEvent(GuiEventEditChanged, nullptr)) {
    return TRUE;
  }
  if (EditBuffer != nullptr && Length != 0) {
    Length--;
    EditBuffer[Length] = 0;
  }
  Edited = 1;
  if (IsPassword()) {
    CHAR16 Char = GetLastKeyChar();
    if (!RaiseEvent(ActionBackspace, &Char)) {
      return TRUE;
    }
  }
  ShowEdit();
  return TRUE;
}

BOOLEAN CEditBox::PlusMinus(ActionCode Action) {
  if (IsPassword()) {
    CHAR16 Char = GetLastKeyChar();
    if (GetLastKeyScanCode() != 0 || Char == 0 || EditBuffer == nullptr || IsFull()) {
      return FALSE;
    }
    return TypeChar(Char, Action, FALSE);
  }
  if (IsGuiIntegerType(ValueType)) {
    if (DisplayText != nullptr) {
      if (!RaiseEvent(GuiEventEditChanged, nullptr)) {
        return FALSE;
      }
      StepNumber(Action == ActionPlus);
      if (DirectEdit) {
        Commit();
      }
    }
  } else if (ValueType == GuiValueText) {
    if (DirectEdit) {
      SetSetupValueEditState(Action == ActionPlus ? EDIT_STATE_PLUS : EDIT_STATE_MINUS);
      Commit();
      SetSetupValueEditState(0);
    } else {
      TypeKey(ActionLetter);
    }
  }
  return FALSE;  // the ancestors see plus and minus too
}

VOID CEditBox::StepNumber(BOOLEAN Up) {
  EditNumberLimits Limits = ReadNumberLimits(ItemData, ValueType);
  INT64 Number = 0;
  if (!Limits.Valid || !ParseNumber(DisplayText, ValueType, DisplayBase, &Number)) {
    return;
  }
  if (Limits.Step > 0) {
    UINT64 Key = ValueKey(Number, Limits.Signed);
    UINT64 Step = static_cast<UINT64>(Limits.Step);
    if (Up && Key <= Limits.MaxKey && Limits.MaxKey - Key >= Step) {
      Key += Step;
    } else if (!Up && Key >= Limits.MinKey && Key - Limits.MinKey >= Step) {
      Key -= Step;
    }
    Number = KeyValue(Key, Limits.Signed);
  }
  ReplaceText(FormatNumber(Number, ValueType, DisplayBase));
}

// --- Commit

// The callback context as the data of an item of the page shown, or null: a page may give
// its widgets any context, so it is read only once the page's tree holds it.
static GuiItemData *ShownItemData(UINT64 Context) {
  if (Context == 0 || Context == ~0ULL || CurrentGuiPage == nullptr) {
    return nullptr;
  }
  GuiItemData *Data = reinterpret_cast<GuiItemData *>(static_cast<UINTN>(Context));
  GuiItem *Item = FindGuiItemByData(Data, CurrentGuiPage);
  return Item != nullptr ? GuiItemDataOf(Item) : nullptr;
}

BOOLEAN CEditBox::IsNetworkPassword() const {
  const GuiItemData *Data = ShownItemData(Context);
  return Data != nullptr && Data->Role == GUI_ROLE_NETWORK_PASSWORD;
}

BOOLEAN CEditBox::Commit() {
  if (EditBuffer == nullptr || !Alive()) {
    return FALSE;
  }
  BOOLEAN Handled = TRUE;
  if (IsPassword()) {
    // The next field takes the focus; only the network dialog hears of the text itself.
    Handled = FALSE;
    for (CView *Up = GetView()->GetParent(); Up != nullptr; Up = Up->GetParent()) {
      if (Up->OnAction(ActionDown)) {
        Handled = TRUE;
        break;
      }
    }
    if (Alive() && IsNetworkPassword()) {
      RaiseEvent(GuiEventActivate, EditBuffer);
    }
  } else if (ValueType == GuiValueText) {
    if (Length >= MinLength && Length <= MaxLength) {
      RaiseEvent(GuiEventActivate, EditBuffer);
    } else {
      Restore();
    }
  } else {
    CommitNumber();
  }
  HideMousePointerLayer();
  Edited = 0;
  return Handled;
}

VOID CEditBox::CommitNumber() {
  EditNumberLimits Limits = ReadNumberLimits(ItemData, ValueType);
  INT64 Number = 0;
  // The whole 64-bit value is checked: a text past the type's range is refused, never
  // narrowed into it.
  if (!Limits.Valid || Length < MinLength || !ParseNumber(EditBuffer, ValueType, DisplayBase, &Number) ||
      ValueKey(Number, Limits.Signed) < Limits.MinKey || ValueKey(Number, Limits.Signed) > Limits.MaxKey) {
    RefuseInput();
    return;
  }
  if (Limits.Step > 0) {
    UINT64 Key = ValueKey(Number, Limits.Signed);
    UINT64 Off = (Key - Limits.MinKey) % static_cast<UINT64>(Limits.Step);
    if (Off != 0) {
      Number = KeyValue(Key - Off, Limits.Signed);
      ReplaceText(FormatNumber(Number, ValueType, DisplayBase));
    }
  }
  if (Callback == nullptr || !Alive() || !GetView()->GetFocusable() ||
      !ParseNumber(EditBuffer, ValueType, DisplayBase, &Number)) {
    return;
  }
  if (!RaiseEvent(GuiEventActivate, &Number)) {
    return;
  }
  CHAR16 *Committed = WideStrDup(EditBuffer);
  if (Committed != nullptr) {
    WipeAndFreeText(&DisplayText);
    DisplayText = Committed;
  }
}

VOID CEditBox::RefuseInput() {
  GuiHold<CEditBox> Self(this);  // the dialog and the page shown again may release the field
  Edited = 0;
  CHAR16 Title[] = u"ERROR";
  CHAR16 Message[] = u"Invalid Input Range";
  UINT8 Answer = 0;
  (void)GuiMessageBox(Title, Message, 1, &Answer);
  if (Alive() && CurrentGuiPage != nullptr) {
    ShowGuiPage(CurrentGuiPage, ShownItemData(Context));
  }
  Restore();
}
