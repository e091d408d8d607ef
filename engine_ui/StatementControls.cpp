// The text application's statement and navigation controls and the shared slot functions.
#include "engine_ui/StatementControls.h"
#include "engine_ui/SpecialOptions.h"

#include "setup_model/HookPoints.h"
#include "efi/Ifr.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/PasswordControl.h"
#include "engine_ui/Popup.h"
#include "engine_ui/PopupStringControl.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextControls_private.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/ConfigString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/QuestionValue.h"
#include "setup_model/VarCache.h"

// Implements the text-mode controls for static text, labels, page links, the tab bar, action items
// and reset buttons, plus slot functions and drawing helpers they share. Each control type fills a
// method table, and its create function hands that table, the base table and the object size to
// CreateDerivedObject. After creation, Initialize copies the header and derives help ids, colors
// and countdowns from it, so it has to run before drawing, measuring or input. Draw methods fetch
// their strings again each time, so a changed string appears at the next draw. Navigation goes out
// through the control's callback, with the target page number placed in the shared callback data.
#define GRAYED_FOREGROUND 0x08
#define REFERENCE_FOREGROUND 0x01

// ---------------------------------------------------------------------------
// Shared slot functions

EFI_STATUS UnsupportedSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  (VOID)Object;
  (VOID)Container;
  (VOID)Callback;
  (VOID)Data;
  return EFI_UNSUPPORTED;
}

// The forwarders from here on look up the base table entry at call time. A derived table can
// therefore name them in a static initializer and still follow a base entry that is changed later.
EFI_STATUS CallBaseSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  return EngineObjectTable.SetCallback(Object, Container, Callback, Data);
}
EFI_STATUS CallControlSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  return ControlBaseTable.Base.SetCallback(Object, Container, Callback, Data);
}
EFI_STATUS CallControlSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return ControlBaseTable.SetPosition(Object, Column, Row);
}
EFI_STATUS CallControlSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  return ControlBaseTable.SetDimensions(Object, Width, Height);
}
EFI_STATUS CallControlSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  return ControlBaseTable.SetAttributes(Object, Foreground, Background);
}

// Returns a string the caller must release with FreeString, or null. A control without an opcode
// has no prompt here, even when its header carries a prompt id.
CHAR16 *FetchControlPrompt(const ControlBase *Control) {
  if (Control == NULL || Control->Header.Opcode == 0) {
    return NULL;
  }
  UINT16 Prompt = GetIfrPromptId((const UINT8 *)(UINTN)Control->Header.Opcode);
  CHAR16 *Text = FetchPopupString(Control->Header.HiiHandle, Prompt);
  // The header's id is tried only when it is set and differs from the opcode's id, since repeating
  // the same lookup would gain nothing.
  if (Text == NULL && Control->Header.PromptId != 0 && Control->Header.PromptId != Prompt) {
    // Records made at build time name the prompt in their header.
    Text = FetchPopupString(Control->Header.HiiHandle, Control->Header.PromptId);
  }
  return Text;
}

// Lines of Text wrapped to Width (at least 1).
static UINT16 WrappedLines(const CHAR16 *Text, UINTN Width) {
  // A missing text or a zero width still takes one row, so the height functions never report a
  // control of no height.
  if (Text == NULL || Width == 0) {
    return 1;
  }
  UINTN Lines = 0;
  CHAR16 *Wrapped = WrapText(Text, Width, &Lines);
  FreeString(&Wrapped);
  // Lines stays 0 if the wrap produced nothing, and that also counts as one row. The upper limit
  // matters because heights are 16 bits: 65536 lines would otherwise be narrowed to 0.
  if (Lines == 0) {
    return 1;
  }
  return Lines > 0xFFFF ? 0xFFFF : (UINT16)Lines;
}

// Height for a prompt that may use the full frame width less two columns: a frame 80 wide wraps at
// 78. Height is set to 1 before the layout is looked at, so a missing or too narrow frame still
// gives a usable result with success.
EFI_STATUS GetPromptHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == NULL || Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  const FrameLayout *Layout = static_cast<const FrameLayout *>(Frame);
  if (Layout == NULL || Layout->Width <= 2) {
    return EFI_SUCCESS;
  }
  CHAR16 *Prompt = FetchControlPrompt(static_cast<ControlBase *>(Object));
  *Height = WrappedLines(Prompt, (UINTN)Layout->Width - 2);
  FreeString(&Prompt);
  return EFI_SUCCESS;
}

// Height for a prompt confined to the part left of the value column. With the value column at 34,
// a frame left of 2 and a right margin of 2, the prompt wraps at 30 columns.
EFI_STATUS GetPromptColumnHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == NULL || Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  const FrameLayout *Layout = static_cast<const FrameLayout *>(Frame);
  // This test keeps the unsigned subtraction below from wrapping round to a huge width when the
  // frame starts at or beyond the value column.
  if (Layout == NULL || LayoutValueColumn() <= (UINT64)Layout->Left + LayoutRightMargin()) {
    return EFI_SUCCESS;
  }
  CHAR16 *Prompt = FetchControlPrompt(static_cast<ControlBase *>(Object));
  *Height = WrappedLines(Prompt, (UINTN)(LayoutValueColumn() - Layout->Left - LayoutRightMargin()));
  FreeString(&Prompt);
  return EFI_SUCCESS;
}

// The base Destroy is told not to free the object, because the memory is released here afterwards.
// Only the local pointer is cleared, so the caller's own pointer must not be used after a call
// with FreeObject set.
EFI_STATUS DestroyControlOnly(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = ControlBaseTable.Base.Destroy(Object, FALSE);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return Status;
}

EFI_STATUS DestroyControlWithBuffer(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = ControlBaseTable.Base.Destroy(Object, FALSE);
  if (FreeObject) {
    // The owned buffer is found by position: a type that puts this function in its table must have
    // a pool pointer, or null, as the first field after its ControlBase. The tab bar relies on
    // this for its tab array. Inserting a field before that pointer would make this free the wrong
    // value.
    VOID **Buffer = (VOID **)((UINT8 *)Object + sizeof(ControlBase));
    FreeAndNull(Buffer);
    FreeAndNull(&Object);
  }
  return Status;
}

// ---------------------------------------------------------------------------
// Drawing helpers

UINT8 ControlCondition(const ControlBase *Control) {
  // A null control counts as normal, so callers without a record still draw. Otherwise the header
  // inside the control is passed on as the setup record, which requires the two layouts to agree.
  if (Control == NULL) {
    return CONDITION_NORMAL;
  }
  return EvaluateControlCondition(reinterpret_cast<const SetupControl *>(&Control->Header));
}

UINT8 ControlNormalAttribute(const ControlBase *Control) {
  // Foreground and background occupy separate bits of the attribute byte, so they are simply
  // combined: 0x01 and 0x70 give 0x71.
  return (UINT8)(Control->Foreground | Control->Background);
}

UINT8 ControlFocusAttribute(const ControlBase *Control) {
  UINT8 Foreground = 0x0F;
  UINT8 Background = 0x10;
  (VOID)Control;
  // The outputs are picked by position, and here the background comes before the foreground, the
  // reverse of the call in SetControlNormalColors. Both are byte pointers, so a swap would compile
  // unnoticed. The initial values, together 0x1F, remain for any output left unwritten.
  GetEngineColors(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &Background, &Foreground, NULL,
                  NULL);
  return (UINT8)(Foreground | Background);
}

UINT8 DrawAttribute(const ControlBase *Control, UINT8 Condition) {
  // Grayed out wins over focus, so a grayed control looks the same whether or not it is focused.
  // It keeps its own background: on 0x70 the result is 0x78.
  if (Condition == CONDITION_GRAYED_OUT) {
    return (UINT8)(GRAYED_FOREGROUND | Control->Background);
  }
  return Control->Focused ? ControlFocusAttribute(Control) : ControlNormalAttribute(Control);
}

VOID DrawControlPrompt(ControlBase *Control, UINT16 ValueColumn, UINT8 Attribute) {
  CHAR16 *Prompt = FetchControlPrompt(Control);
  UINTN Columns = ValueColumn < Control->Width ? ValueColumn : Control->Width;
  // A missing prompt is replaced by a blank because DrawTextInBox returns at once on null.
  DrawTextInBox(Control->Column, Control->Row, Columns, Control->Height, Prompt != NULL ? Prompt : u" ", Attribute);
  FreeString(&Prompt);
}

// Draws text in a box without passing its edges: a single row is shortened to fit, while several
// rows go to the block drawing. An empty box or a null text draws nothing, so earlier screen
// content stays.
VOID DrawTextInBox(INTN Column, INTN Row, UINTN Columns, UINTN Rows, const CHAR16 *Text, UINT8 Attribute) {
  if (Text == NULL || Columns == 0 || Rows == 0) {
    return;
  }
  if (Rows == 1) {
    CHAR16 *Cut = CutText(Text, Columns, 3);
    if (Cut == NULL) {
      return;
    }
    // CutText keeps whole characters; a wide glyph at the end could still pass the edge.
    UINTN Fit = CharsInWidth(Cut, Columns);
    Cut[Fit] = 0;
    DrawString(Column, Row, Cut, Attribute);
    FreeString(&Cut);
    return;
  }
  DrawTextBlock(Column, Row, Columns, Rows, Text, Attribute);
}

// Tells whether an input selects the control. A key counts wherever the focus is, so a control
// that needs the focus must test it itself, as the submenu control does. A pointer action must
// also lie inside the control's box.
BOOLEAN IsSelectAction(const ControlBase *Control, InputAction *Action) {
  if (Action->Kind == InputKindKey) {
    return MapKeyToAction(&Action->Payload.Key) == ActionSelect;
  }
  if (Action->Kind != InputKindPointer) {
    return FALSE;
  }
  const PointerPayload *Pointer = &Action->Payload.Pointer;
  // The right and bottom edges are exclusive: a control at column 10 with width 5 accepts columns
  // 10 to 14.
  BOOLEAN Inside = Pointer->Column >= Control->Column && Pointer->Column < (UINT32)Control->Column + Control->Width &&
                   Pointer->Row >= Control->Row && Pointer->Row < (UINT32)Control->Row + Control->Height;
  return Inside && MapPointerToAction(&Action->Payload.Pointer) == ActionSelect;
}

// Returns TRUE on the tick that ends a refresh period and reloads the counter. With a count of 3
// and the counter starting at 3, two ticks return FALSE (3 to 2, 2 to 1), and the third returns
// TRUE and sets it back to 3. A count of 0 turns refreshing off, and a counter already at 0 fires
// on the next tick.
BOOLEAN RunRefreshCountdown(const ControlBase *Control, UINT8 *Countdown) {
  UINT8 Count = RefreshCount(Control);
  if (Count == 0) {
    return FALSE;
  }
  if (*Countdown > 1) {
    (*Countdown)--;
    return FALSE;
  }
  *Countdown = Count;
  return TRUE;
}

// The refresh period is packed into the header flags, so it is masked out and shifted down before
// use.
UINT8 RefreshCount(const ControlBase *Control) {
  return (UINT8)((Control->Header.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

VOID SetControlNormalColors(ControlBase *Control) {
  UINT8 Foreground = 0x01;
  UINT8 Background = 0x70;
  // Here the foreground output comes before the background. The values set above stay in force for
  // any output the call leaves unwritten.
  GetEngineColors(NULL, NULL, NULL, &Foreground, &Background, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                  NULL);
  Control->Foreground = Foreground;
  Control->Background = Background;
}

// ---------------------------------------------------------------------------
// TextControl

static EFI_STATUS TextControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  TextControl *Self = static_cast<TextControl *>(Object);
  // The base part is torn down first, while the object is still intact. Without FreeObject both
  // strings stay with the object, so it can still be used or destroyed again later.
  EFI_STATUS Status = ControlBaseTable.Base.Destroy(Object, FALSE);
  if (FreeObject) {
    FreeString(&Self->Prompt);
    FreeString(&Self->Second);
    FreeAndNull(&Object);
  }
  return Status;
}

// The TEXT opcode's second text id (0 when the opcode is no TEXT).
static UINT16 TextSecondId(const ControlBase *Control) {
  // The opcode must be a TEXT opcode of at least 8 bytes, since the id read below occupies bytes 6
  // and 7. The low byte comes first: bytes 0x34 0x12 give 0x1234. Reading byte by byte avoids any
  // alignment demand on the opcode.
  const UINT8 *Op = OpcodeOfKind(Control->Header.Opcode, EFI_IFR_TEXT_OP, 8);
  if (Op == NULL) {
    return 0;
  }
  return (UINT16)(Op[6] | (Op[7] << 8));
}

// Hands back two newly fetched strings, either of which may be null. The caller frees both, and
// TextControlSetTexts keeps copies of its own.
static VOID FetchTexts(TextControl *Self, CHAR16 **Prompt, CHAR16 **Second) {
  *Prompt = FetchControlPrompt(&Self->Control);
  *Second = FetchPopupString(Self->Control.Header.HiiHandle, TextSecondId(&Self->Control));
}

static EFI_STATUS TextControlInitialize(VOID *Object, VOID *Header) {
  TextControl *Self = static_cast<TextControl *>(Object);
  // The base initialization has to succeed first, because everything below reads the opcode, the
  // flags and the string handle from the header it stores.
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SetControlNormalColors(&Self->Control);
  // Set after the normal colors so that only the background of that pair is kept. Static text is
  // therefore always drawn in the grayed foreground, whatever its condition.
  Self->Control.Foreground = GRAYED_FOREGROUND;
  Self->Control.Header.HelpId = GetIfrHelpId((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  Self->ValueColumn = (UINT8)LayoutValueColumn();
  Self->RefreshCountdown = RefreshCount(&Self->Control);
  CHAR16 *Prompt = NULL;
  CHAR16 *Second = NULL;
  FetchTexts(Self, &Prompt, &Second);
  Status = TextControlSetTexts(Object, Prompt, Second);
  FreeString(&Prompt);
  FreeString(&Second);
  return Status;
}

// Replaces the control's stored strings with copies of the given ones. A null argument leaves that
// string as it was, so one can be changed without the other.
EFI_STATUS TextControlSetTexts(VOID *Object, const CHAR16 *Prompt, const CHAR16 *Second) {
  TextControl *Self = static_cast<TextControl *>(Object);
  if (Prompt != NULL) {
    // The copy is made before the old string is freed, so a failed allocation leaves the old text
    // in place and a caller may even pass the control's own string. If only the second copy fails,
    // the new prompt has already been stored.
    CHAR16 *Copy = DuplicateString(Prompt);
    if (Copy == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreeString(&Self->Prompt);
    Self->Prompt = Copy;
  }
  if (Second != NULL) {
    CHAR16 *Copy = DuplicateString(Second);
    if (Copy == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreeString(&Self->Second);
    Self->Second = Copy;
  }
  return EFI_SUCCESS;
}

// Draws the prompt left of the value column and returns the value's first column, or -1
// when the control has no room for a value.
static VOID DrawPromptPart(const ControlBase *Control, UINT8 ValueColumn, const CHAR16 *Prompt, UINT8 Attribute) {
  // The value column is a screen position, so the control's column is taken off: value column 30
  // and column 4 leave 26 columns. A control starting at or past the value column gets 1, which
  // also keeps the unsigned subtraction from wrapping.
  UINTN Columns = ValueColumn > Control->Column ? (UINTN)ValueColumn - Control->Column : 1;
  if (Columns > Control->Width) {
    Columns = Control->Width;
  }
  DrawTextInBox(Control->Column, Control->Row, Columns, Control->Height, Prompt, Attribute);
}

static EFI_STATUS TextControlDraw(VOID *Object) {
  TextControl *Self = static_cast<TextControl *>(Object);
  ControlBase *Control = &Self->Control;
  CHAR16 *Prompt = NULL;
  CHAR16 *Second = NULL;
  FetchTexts(Self, &Prompt, &Second);
  // The call goes through the method table, so a replaced SetTexts entry is used here too. A
  // string that could not be fetched is passed as null, and the previously stored text is drawn
  // instead.
  EFI_STATUS Status = TextControlTable.SetTexts(Object, Prompt, Second);
  FreeString(&Prompt);
  FreeString(&Second);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Self->Prompt == NULL) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Condition = ControlCondition(Control);
  // Any condition other than normal or grayed out means the control is not shown. Unsupported is
  // returned before anything is drawn or marked dirty.
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Attribute = (UINT8)(Control->Foreground | Control->Background);
  DrawPromptPart(Control, Self->ValueColumn, Self->Prompt, Attribute);
  // Calculated with signed values so that a narrow control gives zero or less and the value is
  // left out, where an unsigned result would become a huge width. Width 60, column 2 and value
  // column 30 give a limit of 30.
  INTN Limit = (INTN)Control->Width + Control->Column - Self->ValueColumn - 2;
  if (Self->Second != NULL && Limit > 0 && Self->ValueColumn < Control->Width) {
    DrawTextInBox((INTN)Control->Column + Self->ValueColumn, Control->Row, (UINTN)Limit, Control->Height, Self->Second,
                  Attribute);
  }
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

static EFI_STATUS TextControlHandleAction(VOID *Object, InputAction *Action) {
  TextControl *Self = static_cast<TextControl *>(Object);
  // Static text reacts to timer ticks alone. Success is returned just on the tick that ends the
  // refresh period, and nothing is redrawn here.
  if (Action == NULL || Action->Kind != InputKindTimer) {
    return EFI_UNSUPPORTED;
  }
  return RunRefreshCountdown(&Self->Control, &Self->RefreshCountdown) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

static EFI_STATUS TextControlGetHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  TextControl *Self = static_cast<TextControl *>(Object);
  const FrameLayout *Layout = static_cast<const FrameLayout *>(Frame);
  if (Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  if (Layout == NULL) {
    return EFI_SUCCESS;
  }
  // The two texts are measured side by side and the taller one decides the height. In a frame 80
  // wide with the value column at 30, the second text wraps at 48 columns; if it needs 3 lines and
  // the prompt 1, the height is 3. The stored strings are measured, so they must have been set
  // first.
  INTN SecondWidth = (INTN)Layout->Width - Self->ValueColumn - 2;
  INTN PromptWidth = (INTN)Self->ValueColumn - Layout->Left - (INTN)LayoutLeftMargin();
  UINT16 Second = SecondWidth > 0 && Self->Second != NULL ? WrappedLines(Self->Second, (UINTN)SecondWidth) : 1;
  UINT16 Prompt = PromptWidth > 0 && Self->Prompt != NULL ? WrappedLines(Self->Prompt, (UINTN)PromptWidth) : 1;
  *Height = Second > Prompt ? Second : Prompt;
  return EFI_SUCCESS;
}

static EFI_STATUS TextForwardUnsupportedSetFocus(VOID *Object, UINT8 Focus) { return UnsupportedSetFocus(Object, Focus); }

// The initializers are positional, so their order must follow the method structures. The base
// methods lie at the very start of the table, which lets the creation function pass their address
// for the whole table.
TextControlMethods TextControlTable = {
    {{TextControlCreate, TextControlDestroy, TextControlInitialize, TextControlDraw, TextControlHandleAction,
      CallControlSetCallback},
     TextForwardUnsupportedSetFocus,
     CallControlSetPosition,
     CallControlSetDimensions,
     CallControlSetAttributes,
     TextControlGetHeight},
    TextControlSetTexts,
};

EFI_STATUS TextControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(TextControl), &ControlBaseTable.Base, &TextControlTable.Control.Base);
}

// ---------------------------------------------------------------------------
// LabelControl

// A label's record: its opcode position holds three 16-bit words, the prompt id second and
// the help id third.
static EFI_STATUS LabelControlInitialize(VOID *Object, VOID *Header) {
  LabelControl *Self = static_cast<LabelControl *>(Object);
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A label's header must point at a record of at least three 16-bit words. The prompt id taken
  // from it replaces the one in the header, and both the draw and height methods use that header
  // field.
  const UINT16 *Words = (const UINT16 *)(UINTN)Self->Control.Header.Opcode;
  Self->Control.Header.PromptId = Words[1];
  Self->Control.Header.HelpId = Words[2];
  SetControlNormalColors(&Self->Control);
  return EFI_SUCCESS;
}

// Label, action and reset button: the prompt (a blank when absent) in the control's box.
static EFI_STATUS DrawPromptControl(ControlBase *Control, CHAR16 **Text, UINT16 PromptId) {
  UINT8 Condition = ControlCondition(Control);
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  // The fetched string belongs to the control and lives until the next draw replaces it. This
  // comes after the condition test, so a hidden control keeps the text it had.
  FreeString(Text);
  *Text = FetchPopupString(Control->Header.HiiHandle, PromptId);
  // An empty string is replaced by a blank as well as a missing one, so there is always something
  // to draw with the control's attribute.
  const CHAR16 *Shown = (*Text != NULL && (*Text)[0] != 0) ? *Text : u" ";
  DrawTextInBox(Control->Column, Control->Row, Control->Width, Control->Height, Shown,
                DrawAttribute(Control, Condition));
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

static EFI_STATUS LabelControlDraw(VOID *Object) {
  LabelControl *Self = static_cast<LabelControl *>(Object);
  return DrawPromptControl(&Self->Control, &Self->Text, Self->Control.Header.PromptId);
}

static EFI_STATUS LabelControlHandleAction(VOID *Object, InputAction *Action) {
  LabelControl *Self = static_cast<LabelControl *>(Object);
  // Only a select key activates a label; pointer input is refused because this does not go through
  // IsSelectAction. Without a callback the key still counts as handled.
  if (Action == NULL || Action->Kind != InputKindKey || MapKeyToAction(&Action->Payload.Key) != ActionSelect) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Control.Object.Callback != NULL) {
    Self->Control.Object.Callback(Self->Control.Object.CallbackContainer, Self, Self->Control.Object.CallbackData);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS LabelGetHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  LabelControl *Self = static_cast<LabelControl *>(Object);
  const FrameLayout *Layout = static_cast<const FrameLayout *>(Frame);
  if (Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  if (Layout == NULL || Layout->Width <= 2) {
    return EFI_SUCCESS;
  }
  // Measures the string named by the header, which the label record supplied, where
  // GetPromptHeight would read the id through the opcode.
  CHAR16 *Prompt = FetchPopupString(Self->Control.Header.HiiHandle, Self->Control.Header.PromptId);
  *Height = WrappedLines(Prompt, (UINTN)Layout->Width - 2);
  FreeString(&Prompt);
  return EFI_SUCCESS;
}

ControlMethods LabelControlTable = {
    {LabelControlCreate, DestroyTextBufferControl, LabelControlInitialize, LabelControlDraw, LabelControlHandleAction,
     CallControlSetCallback},
    SetFocusIfActive,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    LabelGetHeight,
};

EFI_STATUS LabelControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(LabelControl), &ControlBaseTable.Base, &LabelControlTable.Base);
}

// ---------------------------------------------------------------------------
// SubmenuControl

static EFI_STATUS SubmenuControlInitialize(VOID *Object, VOID *Header) {
  SubmenuControl *Self = static_cast<SubmenuControl *>(Object);
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Self->Control.Header.HelpId = GetIfrHelpId((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  Self->RefreshCountdown = RefreshCount(&Self->Control);
  Self->ValueColumn = (UINT8)LayoutValueColumn();
  Self->Control.Focused = 0;
  SetControlNormalColors(&Self->Control);
  return EFI_SUCCESS;
}

// "%c %s" of the pointer glyph and the prompt.
static CHAR16 *ReferenceText(const ControlBase *Control) {
  CHAR16 *Prompt = FetchControlPrompt(Control);
  if (Prompt == NULL) {
    return NULL;
  }
  UINTN Length = WideStrLen(Prompt);
  // The three extra characters are the pointer glyph, the space and the terminator, which the
  // zeroed allocation supplies. A prompt of 4 characters takes 7. The caller frees the result.
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed((Length + 3) * sizeof(CHAR16)));
  if (Text != NULL) {
    Text[0] = GLYPH_POINTER_RIGHT;
    Text[1] = u' ';
    CopyBytes(Text + 2, Prompt, Length * sizeof(CHAR16));
  }
  FreeString(&Prompt);
  return Text;
}

static EFI_STATUS SubmenuControlDraw(VOID *Object) {
  SubmenuControl *Self = static_cast<SubmenuControl *>(Object);
  ControlBase *Control = &Self->Control;
  UINT8 Condition = ControlCondition(Control);
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Text = ReferenceText(Control);
  if (Text == NULL) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Attribute = DrawAttribute(Control, Condition);
  // Only an unfocused, normal reference gets its own foreground. Focused and grayed references
  // keep the attribute chosen by DrawAttribute.
  if (!Control->Focused && Condition == CONDITION_NORMAL) {
    Attribute = (UINT8)(REFERENCE_FOREGROUND | Control->Background);
  }
  // The pointer sits in the left margin, two columns left of the control.
  INTN Column = (INTN)Control->Column - 2;
  if (Control->Height <= 1) {
    DrawTextInBox(Column, Control->Row, (UINTN)Control->Width + 2 - 2, 1, Text, Attribute);
  } else {
    // With several rows the pointer is drawn apart from the prompt, so that wrapped lines line up
    // under the prompt and not under the glyph. Text + 2 skips the glyph and space already drawn.
    CHAR16 Pointer[3] = {GLYPH_POINTER_RIGHT, u' ', 0};
    DrawString(Column, Control->Row, Pointer, Attribute);
    DrawTextBlock(Control->Column, Control->Row, Control->Width, Control->Height, Text + 2, Attribute);
  }
  FreeString(&Text);
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

static EFI_STATUS SubmenuControlHandleAction(VOID *Object, InputAction *Action) {
  SubmenuControl *Self = static_cast<SubmenuControl *>(Object);
  ControlBase *Control = &Self->Control;
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindTimer) {
    return RunRefreshCountdown(Control, &Self->RefreshCountdown) ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  // Focus is required even for a pointer action inside the box, so an unfocused reference refuses
  // the action.
  if (!Control->Focused || !IsSelectAction(Control, Action)) {
    return EFI_UNSUPPORTED;
  }
  // The callback may rebuild the page and free this control: keep what is needed first.
  ControlHeader Header = Control->Header;
  ControlCallbackFn Callback = Control->Object.Callback;
  VOID *Container = Control->Object.CallbackContainer;
  ControlCallbackData *Data = Control->Object.CallbackData;
  // Navigation comes first: the target page is put in the shared callback data and the callback is
  // run. Without a callback or its data this step is skipped, but the driver callback below can
  // still run.
  if (Callback != NULL && Data != NULL) {
    Data->Page = Header.DestinationPage;
    Callback(Container, Self, Data);
  }
  if ((Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    // The driver callback gets the header copy on the stack, since the control that held the
    // original may already be gone.
    EFI_STATUS Status =
        InvokeQuestionCallback(reinterpret_cast<SetupControl *>(&Header), Header.QuestionId, CALLBACK_KIND_CHANGE);
    // An unsupported result does not count as a refusal. Any other failure sends the user back by
    // calling the navigation callback again with the page the reference came from, and the special
    // action is not run.
    if (Status != EFI_SUCCESS && Status != EFI_UNSUPPORTED) {
      if (Callback != NULL && Data != NULL) {
        Data->Page = Header.Page;
        Callback(Container, Self, Data);
      }
      return EFI_SUCCESS;
    }
    // The callback may have rebuilt the page: the control is looked up again.
    ControlBase *Found = FindControlObject(NULL, Header.Type, Header.HiiHandle, Header.QuestionId);
    // When the page shown now has no matching control, no special action is tried. The result is
    // ignored because the selection counts as handled either way.
    if (Found != NULL) {
      (VOID)RunSpecialControlAction(reinterpret_cast<SetupControl *>(&Found->Header));
    }
  }
  return EFI_SUCCESS;
}

static EFI_STATUS SubmenuGetHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  const FrameLayout *Layout = static_cast<const FrameLayout *>(Frame);
  if (Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  if (Layout == NULL || Layout->Width <= LayoutLeftMargin()) {
    return EFI_SUCCESS;
  }
  // The pointer glyph and space are measured along with the prompt. If the text cannot be built,
  // the height is one row.
  CHAR16 *Text = ReferenceText(static_cast<ControlBase *>(Object));
  *Height = WrappedLines(Text, (UINTN)(Layout->Width - LayoutLeftMargin()));
  FreeString(&Text);
  return EFI_SUCCESS;
}

ControlMethods SubmenuControlTable = {
    {SubmenuControlCreate, DestroyControlOnly, SubmenuControlInitialize, SubmenuControlDraw,
     SubmenuControlHandleAction, CallControlSetCallback},
    SetFocusIfActive,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    SubmenuGetHeight,
};

EFI_STATUS SubmenuControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(SubmenuControl), &ControlBaseTable.Base, &SubmenuControlTable.Base);
}

// ---------------------------------------------------------------------------
// PageTabControl

// A top-level page: a real formset page with a number and no parent, not marked as no tab.
static BOOLEAN IsTopLevelPage(const SetupPage *Page) {
  return Page->HiiHandle != 0 && Page->HiiHandle != 0xFFFF && Page->PageNumber != 0 && Page->ParentPage == 0 &&
         (Page->Flags & PAGE_FLAG_NOT_TOP_LEVEL) == 0;
}

static EFI_STATUS PageTabControlInitialize(VOID *Object, VOID *Header) {
  PageTabControl *Self = static_cast<PageTabControl *>(Object);
  // A null header rebuilds the tab list while keeping the header from an earlier initialization.
  // The old array is freed first, so repeated calls do not leak it.
  if (Header != NULL) {
    EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UINT32 Count = PageTable != NULL ? PageTable->Count : 0;
  FreeAndNull((VOID **)&Self->Tabs);
  Self->TabCount = 0;
  Self->Selected = 0;
  Self->SubPage = 0;
  if (Count != 0) {
    // There is room for every page in the table, an upper limit since only top-level pages become
    // tabs. TabCount, not the allocated size, tells how many entries are valid.
    Self->Tabs = static_cast<PageTabEntry *>(PoolAllocZeroed((UINTN)Count * sizeof(PageTabEntry)));
    if (Self->Tabs == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  UINT32 Own = Self->Control.Header.Page;
  for (UINT32 Index = 0; Index < Count; Index++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(Index, &Page))) {
      continue;
    }
    if (!IsTopLevelPage(Page)) {
      continue;
    }
    PageTabEntry *Tab = &Self->Tabs[Self->TabCount];
    Tab->HiiHandle = Page->HiiHandle;
    Tab->PageNumber = Page->PageNumber;
    Tab->TitleId = Page->TitleId;
    Self->TabCount++;
  }
  // The tab of the control's page, or of the top-level page above it (bounded walk).
  UINT32 Top = Own;
  // Climbs through the parents until a page without one is reached. If page 12 has parent 5 and
  // page 5 has none, Top ends as 5 and SubPage is 1. The step limit ends the walk even if the
  // parent links form a loop.
  for (UINT32 Step = 0; Step < Count; Step++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(Top, &Page)) || Page->ParentPage == 0 || Page->ParentPage == Top) {
      break;
    }
    Top = Page->ParentPage;
    Self->SubPage = 1;
  }
  // If no tab carries that page number, the selection stays on the first tab.
  for (UINT32 Index = 0; Index < Self->TabCount; Index++) {
    if (Self->Tabs[Index].PageNumber == Top) {
      Self->Selected = Index;
      break;
    }
  }
  if (Self->TabCount == 0) {
    Self->SubPage = 0;
  }
  UINT8 Foreground = 0x07;
  UINT8 Background = 0x10;
  Self->Control.Foreground = Foreground;
  Self->Control.Background = Background;
  Self->Control.Focused = 0;
  return EFI_SUCCESS;
}

// A tab's title, cut to the tab area.
static CHAR16 *TabTitle(const PageTabControl *Self, UINT32 Index, BOOLEAN *Cut) {
  *Cut = FALSE;
  CHAR16 *Title = FetchPopupString(Self->Tabs[Index].HiiHandle, Self->Tabs[Index].TitleId);
  if (Title == NULL) {
    Title = DuplicateString(u" ");
  }
  // Two columns are kept for the blanks on either side of the title, so with a tab area of 78 a
  // title wider than 76 is shortened. An area of 5 or less is left alone. The caller frees the
  // title, which is null if a copy could not be made.
  if (Title != NULL && Self->TabArea > 5 && StringColumns(Title) > (UINTN)Self->TabArea - 2) {
    CHAR16 *Short = CutText(Title, (UINTN)Self->TabArea - 2, 3);
    FreeString(&Title);
    Title = Short;
    *Cut = TRUE;
  }
  return Title;
}

static EFI_STATUS PageTabControlDraw(VOID *Object) {
  PageTabControl *Self = static_cast<PageTabControl *>(Object);
  ControlBase *Control = &Self->Control;
  UINT8 Normal = ControlNormalAttribute(Control);
  // Clears the whole bar first, including the column at each end that is kept for the arrows.
  FillRectangle(Control->Column, Control->Row, (INTN)Self->TabArea + 2, 1, Normal);
  if (Self->TabCount == 0 || Self->TabArea == 0) {
    MarkRowsDirty(Control->Row, Control->Row);
    return EFI_SUCCESS;
  }
  // Screens of tabs: a tab that does not fit in what is left starts a new screen.
  UINT32 Screen = 0;
  UINT32 SelectedScreen = 0;
  UINT32 FirstOfSelected = 0;
  UINTN Used = 0;
  // Packs the tabs into screens to find the one holding the selected tab. With an area of 20 and
  // three tabs of 8 columns, two fill 16; the third would reach 24, so it opens screen 1. The test
  // for Used lets a tab wider than the area have a screen of its own.
  for (UINT32 Index = 0; Index < Self->TabCount; Index++) {
    BOOLEAN Cut = FALSE;
    CHAR16 *Title = TabTitle(Self, Index, &Cut);
    UINTN Columns = (Title != NULL ? StringColumns(Title) : 1) + 2;
    FreeString(&Title);
    if (Used != 0 && Used + Columns > Self->TabArea) {
      Screen++;
      Used = 0;
    }
    if (Used == 0 && Screen == SelectedScreen && Index <= Self->Selected) {
      FirstOfSelected = Index;
    }
    if (Index == Self->Selected) {
      SelectedScreen = Screen;
    }
    Used += Columns;
  }
  // Recount the first tab of the selected screen.
  Screen = 0;
  Used = 0;
  // The selected screen is certain only after the first pass, so the same packing is repeated to
  // find its first tab and the total number of screens. Both passes and the drawing loop must use
  // the same widths and fit rule, or the arrows and the tabs would disagree.
  for (UINT32 Index = 0; Index < Self->TabCount; Index++) {
    BOOLEAN Cut = FALSE;
    CHAR16 *Title = TabTitle(Self, Index, &Cut);
    UINTN Columns = (Title != NULL ? StringColumns(Title) : 1) + 2;
    FreeString(&Title);
    if (Used != 0 && Used + Columns > Self->TabArea) {
      Screen++;
      Used = 0;
    }
    if (Used == 0 && Screen == SelectedScreen) {
      FirstOfSelected = Index;
    }
    Used += Columns;
  }
  Self->ScreenIndex = SelectedScreen;
  Self->ScreenCount = Screen + 1;
  Self->FirstShown = FirstOfSelected;
  CHAR16 Glyph[3] = {0, u' ', 0};
  // The left arrow shows that earlier screens exist. A subpage shows no arrows, as the left and
  // right keys do not change tabs there.
  if (SelectedScreen != 0 && !Self->SubPage) {
    Glyph[0] = GLYPH_POINTER_LEFT;
    DrawString(Control->Column, Control->Row, Glyph, Normal);
  }
  UINTN Column = (UINTN)Control->Column + 1;
  UINTN End = (UINTN)Control->Column + 1 + Self->TabArea;
  Self->TabsShown = 0;
  for (UINT32 Index = FirstOfSelected; Index < Self->TabCount; Index++) {
    BOOLEAN Cut = FALSE;
    CHAR16 *Title = TabTitle(Self, Index, &Cut);
    if (Title == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Columns = StringColumns(Title) + 2;
    // The first tab is drawn even when it is too wide, so the bar is never left without one.
    if (Index != FirstOfSelected && Column + Columns > End) {
      FreeString(&Title);
      break;
    }
    // On a subpage only the selected tab is painted, but the skipped ones still advance the
    // column, so it stays where it was on its top-level page.
    if (!Self->SubPage || Index == Self->Selected) {
      UINT8 Attribute = Index == Self->Selected ? ControlFocusAttribute(Control) : Normal;
      DrawString((INTN)Column, Control->Row, u" ", Attribute);
      DrawTextInBox((INTN)Column + 1, Control->Row, Columns - 2, 1, Title, Attribute);
      DrawString((INTN)(Column + Columns - 1), Control->Row, u" ", Attribute);
    }
    FreeString(&Title);
    Column += Columns;
    Self->TabsShown++;
    // A shortened title fills the tab area, so nothing can follow it.
    if (Cut) {
      break;
    }
  }
  if (Self->ScreenIndex + 1 < Self->ScreenCount && !Self->SubPage) {
    Glyph[0] = GLYPH_POINTER_RIGHT;
    // The trailing blank is dropped because the arrow sits in the bar's last column, and a blank
    // after it would be written outside the bar.
    Glyph[1] = 0;
    DrawString((INTN)Control->Column + Self->TabArea + 1, Control->Row, Glyph, Normal);
  }
  MarkRowsDirty(Control->Row, Control->Row);
  return EFI_SUCCESS;
}

// Asks for the page behind a tab by putting its page number, not the tab index, in the callback
// data. An index past the last tab is ignored.
VOID SelectPageTab(PageTabControl *Control, UINT32 Index) {
  if (Index >= Control->TabCount) {
    return;
  }
  // The selection stays: this bar keeps showing its own page's tab; the new page has its own.
  ControlCallbackData *Data = Control->Control.Object.CallbackData;
  if (Control->Control.Object.Callback != NULL && Data != NULL) {
    Data->Page = Control->Tabs[Index].PageNumber;
    Control->Control.Object.Callback(Control->Control.Object.CallbackContainer, Control, Data);
  }
}

static EFI_STATUS PageTabControlHandleAction(VOID *Object, InputAction *Action) {
  PageTabControl *Self = static_cast<PageTabControl *>(Object);
  if (Action == NULL || Action->Kind != InputKindKey) {
    return EFI_UNSUPPORTED;
  }
  EnginePage *Page = CurrentApplicationPage();
  // Tabs cannot be changed while a modal page is shown or when there is no current page.
  if (Page == NULL || (Page->Record.Flags & PAGE_FLAG_MODAL) != 0) {
    return EFI_UNSUPPORTED;
  }
  ActionCode Code = MapKeyToAction(&Action->Payload.Key);
  if (Code != ActionLeft && Code != ActionRight) {
    return EFI_UNSUPPORTED;
  }
  // On a subpage or an empty bar the key is taken but does nothing. This also ensures that
  // TabCount - 1 below cannot wrap.
  if (Self->SubPage || Self->TabCount == 0) {
    return EFI_SUCCESS;
  }
  // The selection goes round at both ends: with 5 tabs, left from 0 goes to 4 and right from 4
  // goes to 0. With a single tab the result is the same tab, and its page is requested again.
  UINT32 Next = Code == ActionLeft ? (Self->Selected == 0 ? Self->TabCount - 1 : Self->Selected - 1)
                                   : (Self->Selected + 1 >= Self->TabCount ? 0 : Self->Selected + 1);
  SelectPageTab(Self, Next);
  return EFI_SUCCESS;
}

static EFI_STATUS PageTabSetFocus(VOID *Object, UINT8 Focus) {
  // The focus is stored without testing the condition. It does not alter the bar's look, as
  // drawing highlights the selected tab regardless.
  static_cast<ControlBase *>(Object)->Focused = Focus;
  return EFI_SUCCESS;
}

// The tab area is the width less the two border columns (at most 255); returns it unclipped.
static UINT16 SetTabArea(PageTabControl *Self, UINT16 Width) {
  // A width of 80 gives an area of 78. A width of 300 stores 255 in the 8-bit field but returns
  // 298, so the base dimensions keep the full value. Widths up to 2 give 0, and the bar then draws
  // no tabs.
  UINT16 Area = Width > 2 ? (UINT16)(Width - 2) : 0;
  Self->TabArea = Area > 0xFF ? 0xFF : (UINT8)Area;
  return Area;
}

static EFI_STATUS PageTabSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  UINT16 Area = SetTabArea(static_cast<PageTabControl *>(Object), Width);
  return ControlBaseTable.SetDimensions(Object, Area, Height);
}

static EFI_STATUS PageTabSetWidth(VOID *Object, UINT16 Width) {
  (VOID)SetTabArea(static_cast<PageTabControl *>(Object), Width);
  return EFI_SUCCESS;
}

PageTabControlMethods PageTabControlTable = {
    {{PageTabControlCreate, DestroyControlWithBuffer, PageTabControlInitialize, PageTabControlDraw,
      PageTabControlHandleAction, CallControlSetCallback},
     PageTabSetFocus,
     CallControlSetPosition,
     PageTabSetDimensions,
     CallControlSetAttributes,
     UnsupportedGetHeight},
    PageTabSetWidth,
};

EFI_STATUS PageTabControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(PageTabControl), &ControlBaseTable.Base, &PageTabControlTable.Control.Base);
}

// ---------------------------------------------------------------------------
// ActionControl

static EFI_STATUS ActionControlInitialize(VOID *Object, VOID *Header) {
  ActionControl *Self = static_cast<ActionControl *>(Object);
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Self->RefreshCountdown = RefreshCount(&Self->Control);
  // A help id already in the header is kept, and the opcode is consulted only when there is none.
  // The text and submenu controls always take it from the opcode.
  if (Self->Control.Header.HelpId == 0) {
    Self->Control.Header.HelpId = GetIfrHelpId((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  }
  SetControlNormalColors(&Self->Control);
  return EFI_SUCCESS;
}

static EFI_STATUS ActionControlDraw(VOID *Object) {
  ActionControl *Self = static_cast<ActionControl *>(Object);
  UINT16 Prompt = GetIfrPromptId((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  return DrawPromptControl(&Self->Control, &Self->Text, Prompt);
}

static EFI_STATUS ActionControlHandleAction(VOID *Object, InputAction *Action) {
  ActionControl *Self = static_cast<ActionControl *>(Object);
  ControlBase *Control = &Self->Control;
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  SetupControl *Record = reinterpret_cast<SetupControl *>(&Control->Header);
  // Timer ticks are handled before the selection test and never reach the routing or the driver
  // callback.
  if (Action->Kind == InputKindTimer) {
    if (!RunRefreshCountdown(Control, &Self->RefreshCountdown)) {
      return EFI_UNSUPPORTED;
    }
    return EFI_SUCCESS;
  }
  if (!IsSelectAction(Control, Action)) {
    return EFI_UNSUPPORTED;
  }
  // The pending reset is recorded before the configuration is routed, so it stays set whatever the
  // routing or the callback returns.
  if ((Control->Header.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    ResetPendingFlag = 1;
  }
  (VOID)RouteActionConfig(Record);
  if ((Control->Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    // The old value must be saved before the callback runs, since the callback may change it. The
    // callback's result is ignored, so the selection counts as handled even when the driver
    // reports an error.
    SaveCallbackOldValue(Record);
    (VOID)InvokeQuestionCallback(Record, Control->Header.QuestionId, CALLBACK_KIND_CHANGE);
  }
  return EFI_SUCCESS;
}

ControlMethods ActionControlTable = {
    {ActionControlCreate, DestroyTextBufferControl, ActionControlInitialize, ActionControlDraw,
     ActionControlHandleAction, CallControlSetCallback},
    SetFocusIfActive,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    GetPromptHeight,
};

EFI_STATUS ActionControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(ActionControl), &ControlBaseTable.Base, &ActionControlTable.Base);
}

// ---------------------------------------------------------------------------
// ResetButtonControl

// RESET_BUTTON: statement header (prompt 2, help 4), default store id 6.
#define RESET_BUTTON_LENGTH 8

static EFI_STATUS ResetButtonControlInitialize(VOID *Object, VOID *Header) {
  ResetButtonControl *Self = static_cast<ResetButtonControl *>(Object);
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Self->Control.Header.HelpId == 0) {
    Self->Control.Header.HelpId = GetIfrHelpId((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  }
  SetControlNormalColors(&Self->Control);
  return EFI_SUCCESS;
}

static EFI_STATUS ResetButtonControlDraw(VOID *Object) {
  ResetButtonControl *Self = static_cast<ResetButtonControl *>(Object);
  UINT16 Prompt = GetIfrPromptId((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  return DrawPromptControl(&Self->Control, &Self->Text, Prompt);
}

static EFI_STATUS ResetButtonControlHandleAction(VOID *Object, InputAction *Action) {
  ResetButtonControl *Self = static_cast<ResetButtonControl *>(Object);
  ControlBase *Control = &Self->Control;
  if (Action == NULL || !IsSelectAction(Control, Action)) {
    return EFI_UNSUPPORTED;
  }
  // The opcode is checked for kind and length before the store id is read from bytes 6 and 7, low
  // byte first: 0x01 0x00 gives store 1. Any other opcode is refused without touching a value.
  const UINT8 *Op = OpcodeOfKind(Control->Header.Opcode, EFI_IFR_RESET_BUTTON_OP, RESET_BUTTON_LENGTH);
  if (Op == NULL) {
    return EFI_UNSUPPORTED;
  }
  // The defaults are applied through a copy of the record on the stack, so the call does not work
  // on the control's own header. The status goes back to the caller, unlike in the action control,
  // which always reports success once selected.
  SetupControl Copy;
  CopyBytes(&Copy, &Control->Header, sizeof(Copy));
  return ApplyPageDefaultStore(&Copy, (UINT16)(Op[6] | (Op[7] << 8)));
}

ControlMethods ResetButtonControlTable = {
    {ResetButtonControlCreate, DestroyTextBufferControl, ResetButtonControlInitialize, ResetButtonControlDraw,
     ResetButtonControlHandleAction, CallControlSetCallback},
    SetFocusIfActive,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    GetPromptHeight,
};

EFI_STATUS ResetButtonControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(ResetButtonControl), &ControlBaseTable.Base, &ResetButtonControlTable.Base);
}
