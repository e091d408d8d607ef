// The password dialog of a PASSWORD control (user, administrator or drive password): the
// current password (asked only when one is installed), the new one and its confirmation,
// typed key by key into the fields and validated against the control's limits and the
// stored value. The texts never leave the dialog's buffers, which are wiped before they go.
#include "efi/Ifr.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/Password.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiWidget.h"
#include "gui/core/View.h"
#include "gui/widgets/CEditBox.h"
#include "gui/pages/GuiDialogs_private.h"
#include "setup_model/Callback.h"
#include "setup_model/ControlValue.h"
#include "setup_model/EngineServices.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

// Index of the variable whose passwords FieldText turns to upper case before they are compared or
// stored.
#define PASSWORD_RECORD_VARIABLE 5
// Controls with this index keep their password on the drive: the current one is checked through
// CheckHddPasswordControl, and a refused ChangeHddPassword stops the variable write.
#define DRIVE_SECURITY_VARIABLE 6
// The action code that PasswordKeyInput treats as deleting the last character; with other actions
// it looks at the character itself.
#define BACKSPACE_ACTION 12

// Local ids tie the tables together: rows name their parent by them, the role map assigns roles by
// them, and the code finds items with FindItemByLocalId.
enum : UINT32 {
  PwRootLocal = 24, PwDimLocal = 25, PwBandLocal = 26, PwTitleLocal = 27, PwListLocal = 28,
  PwCurrentPanelLocal = 29, PwCurrentLabelLocal = 30, PwCurrentLocal = 31, PwNewPanelLocal = 32,
  PwNewLabelLocal = 33, PwNewLocal = 34, PwConfirmPanelLocal = 35, PwConfirmLabelLocal = 36, PwConfirmLocal = 37,
  PwOkLocal = 38, PwCancelLocal = 39,
};

// A row's Parent is the LocalId of a row above it, so a parent has to stay listed before its
// children. ItemId is the key by which PasswordStyle refers to the item. The three edit boxes
// carry no text id because their content comes from the user.
static const GuiPageRecord PasswordRows[] = {
    // Handler                              TextId                   ValueType        WidgetKind             Parent               LocalId              ItemId
    {0,                                     0,                       0,               GuiKindSlidingPage,    0,                   PwRootLocal,         0x2000},
    {0,                                     0,                       0,               GuiKindPicture,        PwRootLocal,         PwDimLocal,          0x2001},
    {0,                                     0,                       0,               GuiKindPicture,        PwRootLocal,         PwBandLocal,         0x2002},
    {0,                                     StrEnterPassword,        GuiValueText,    GuiKindTextLabel,      PwRootLocal,         PwTitleLocal,        0x2003},
    {0,                                     0,                       0,               GuiKindVerticalList,   PwRootLocal,         PwListLocal,         0x2004},
    {0,                                     0,                       0,               GuiKindPlacementPanel, PwListLocal,         PwCurrentPanelLocal, 0x2005},
    {0,                                     StrEnterCurrentPassword, GuiValueText,    GuiKindTextLabel,      PwCurrentPanelLocal, PwCurrentLabelLocal, 0x2006},
    {0,                                     0,                       GuiValueKeyText, GuiKindEditBox,        PwCurrentPanelLocal, PwCurrentLocal,      0x2007},
    {0,                                     0,                       0,               GuiKindPlacementPanel, PwListLocal,         PwNewPanelLocal,     0x2008},
    {0,                                     StrCreateNewPassword,    GuiValueText,    GuiKindTextLabel,      PwNewPanelLocal,     PwNewLabelLocal,     0x2009},
    {0,                                     0,                       GuiValueKeyText, GuiKindEditBox,        PwNewPanelLocal,     PwNewLocal,          0x2010},
    {0,                                     0,                       0,               GuiKindPlacementPanel, PwListLocal,         PwConfirmPanelLocal, 0x2011},
    {0,                                     StrConfirmNewPassword,   GuiValueText,    GuiKindTextLabel,      PwConfirmPanelLocal, PwConfirmLabelLocal, 0x2012},
    {0,                                     0,                       GuiValueKeyText, GuiKindEditBox,        PwConfirmPanelLocal, PwConfirmLocal,      0x2013},
    {GUI_PAGE_HANDLER(PasswordDialogOk),     StrOk,                  GuiValueText,    GuiKindPushButton,     PwRootLocal,         PwOkLocal,           0x2014},
    {GUI_PAGE_HANDLER(PasswordDialogCancel), StrCancel,              GuiValueText,    GuiKindPushButton,     PwRootLocal,         PwCancelLocal,       0x2015},
};

// The three edit boxes get GuiRolePasswordField here. PreparePasswordDialog replaces that role
// with GuiRoleValue while a control is attached, and ForgetPasswordFields puts it back.
static const GuiRoleMapRow PasswordRoles[] = {
    {PwRootLocal, GuiRolePasswordRoot},      {PwTitleLocal, GuiRoleActivate},       {PwCurrentLabelLocal, GuiRoleActivate},
    {PwNewLabelLocal, GuiRoleActivate},      {PwConfirmLabelLocal, GuiRoleActivate}, {PwCurrentLocal, GuiRolePasswordField},
    {PwNewLocal, GuiRolePasswordField},      {PwConfirmLocal, GuiRolePasswordField}, {PwOkLocal, GuiRoleActivate},
    {PwCancelLocal, GuiRoleActivate},
};

// The shared look of the three edit boxes; only the item id and the position differ. The last row,
// with property 0, closes the group, as it does for the other items in the table.
#define PW_FIELD_STYLE(Id, X, Y)                                                                                   \
  {Id, 301, {X}}, {Id, 302, {Y}}, {Id, 303, {280}}, {Id, 304, {30}}, {Id, 322, {10}}, {Id, 310, {15}},            \
      {Id, 333, {5}}, {Id, 305, {0xFFFFFFFFU}}, {Id, 314, {0xFF1CECFEU}}, {Id, 315, {0xFF727271U}},                \
      {Id, 394, {1}}, {Id, 336, {0xCC1CECFEU}}, {Id, 0, {0}}

// Rows are grouped by ItemId and the table ends with an all-zero row. PasswordDesc passes no count
// for it, so that last row has to stay. Property 304 is 170 on the list and 50 on each of its
// three panels, 150 together, so a taller panel needs a larger list.
static const GuiStyleRow PasswordStyle[] = {
    DIALOG_ROOT_STYLE(0x2000),
    DIALOG_DIM_STYLE(0x2001),
    DIALOG_BAND_STYLE(0x2002, 229, 350),
    DIALOG_LABEL_STYLE(0x2003, 200, 244, 600, 25),
    // The list stacks the three panels below the title; each panel holds its label and field.
    {0x2004, 301, {100}}, {0x2004, 302, {330}}, {0x2004, 303, {800}}, {0x2004, 304, {170}}, {0x2004, 0, {0}},
    {0x2005, 303, {800}}, {0x2005, 304, {50}}, {0x2005, 0, {0}},
    {0x2008, 303, {800}}, {0x2008, 304, {50}}, {0x2008, 0, {0}},
    {0x2011, 303, {800}}, {0x2011, 304, {50}}, {0x2011, 0, {0}},
    DIALOG_LABEL_STYLE(0x2006, 100, 10, 250, 15),
    DIALOG_LABEL_STYLE(0x2009, 100, 10, 250, 15),
    DIALOG_LABEL_STYLE(0x2012, 100, 10, 250, 15),
    PW_FIELD_STYLE(0x2007, 380, 5),
    PW_FIELD_STYLE(0x2010, 380, 5),
    PW_FIELD_STYLE(0x2013, 380, 5),
    DIALOG_BUTTON_STYLE(0x2014, 500, 526, 100, 36),
    DIALOG_BUTTON_STYLE(0x2015, 636, 526, 100, 36),
    {0, 0, {0}},
};

// Row and role counts are computed from the arrays, so entries can be added without touching this
// record.
static const GuiPageDesc PasswordDesc = {
    PasswordRows, sizeof(PasswordRows) / sizeof(PasswordRows[0]), PasswordRoles,
    sizeof(PasswordRoles) / sizeof(PasswordRoles[0]), PasswordStyle, GuiOwnShort, nullptr};

// The order matters: a field's position here is also its index into PasswordTyped and
// PasswordTypedBytes of the dialogs record.
static const UINT32 FieldLocals[] = {PwCurrentLocal, PwNewLocal, PwConfirmLocal};

// The field's position among the three (3 for none).
static UINTN FieldIndex(UINT32 LocalId) {
  // For example PwNewLocal gives 1, while PwOkLocal matches nothing and gives 3, which is one past
  // the last valid index.
  for (UINTN I = 0; I < 3; I++) {
    if (FieldLocals[I] == LocalId) {
      return I;
    }
  }
  return 3;
}

// Releases one typed-key buffer. An index of 3 and a buffer that was never allocated are both
// ignored, so it can be called for every field at any time.
static VOID WipeTyped(UINTN Index) {
  if (Index < 3 && GuiDialogsRecord().PasswordTyped[Index] != nullptr) {
    // Zeroing has to come before the free, while the memory still belongs to the dialog. The size
    // is the one recorded at allocation, so it does not depend on which control is attached now.
    SetBytes(GuiDialogsRecord().PasswordTyped[Index], GuiDialogsRecord().PasswordTypedBytes[Index], 0);
    FreeAndNull(reinterpret_cast<VOID **>(&GuiDialogsRecord().PasswordTyped[Index]));
    GuiDialogsRecord().PasswordTypedBytes[Index] = 0;
  }
}

// Target points to a SetupControl only when the source is the engine; otherwise the result is
// null, and callers use that as their test for having a control to work on.
static SetupControl *ControlOf(const GuiItemData *Data) {
  return Data != nullptr && Data->Source == GuiSourceEngine ? static_cast<SetupControl *>(Data->Target) : nullptr;
}

// The control holds the address of its IFR opcode as a number; this turns it back into a pointer
// for the GetIfr helpers.
static const UINT8 *OpcodeOf(const SetupControl *Control) {
  return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
}

// The control's storage width in bytes (a password of width / 2 characters).
static UINTN WidthOf(const SetupControl *Control) { return GetIfrValueWidth(OpcodeOf(Control)); }

// Wipes the value text the item tree last gave a field.
static VOID WipeFieldText(GuiItemData *Data) {
  if (Data != nullptr && Data->Text != nullptr) {
    SetBytes(Data->Text, Data->TextLength, 0);
    // The pointer and the length are both reset, so a second call on the same data does nothing.
    FreeAndNull(&Data->Text);
    Data->TextLength = 0;
  }
}

// A typed password can sit in three places: the text of the item data, the dialog's typed-key
// buffer and the edit box's own buffer. All three are handled for each field.
VOID ClearPasswordFields(GuiItem *Root) {
  for (UINT32 Local : FieldLocals) {
    GuiItem *Field = FindItemByLocalId(Root, Local);
    WipeFieldText(GuiItemDataOf(Field));
    WipeTyped(FieldIndex(Local));
    if (Field != nullptr && Field->WidgetKind == GuiKindEditBox && GuiItemWidget(Field) != nullptr) {
      // The edit box owns this buffer, so it is overwritten in place and not freed. With its first
      // character zero, FieldText then reads the field as empty.
      CHAR16 *Typed = static_cast<CEditBox *>(GuiItemWidget(Field))->EditBuffer;
      if (Typed != nullptr) {
        SetBytes(Typed, WideStrLen(Typed) * sizeof(CHAR16), 0);
      }
    }
  }
}

// A prepared field's data is a copy of the control's item data: the copy goes, the control
// (the engine's record) stays. The field gets its own role back so that the page's free
// keeps the control.
VOID ForgetPasswordFields(GuiItem *Root) {
  ClearPasswordFields(Root);
  for (UINT32 Local : FieldLocals) {
    GuiItem *Field = FindItemByLocalId(Root, Local);
    GuiItemData *Data = GuiItemDataOf(Field);
    // Only a field that PreparePasswordDialog has filled has the engine as its source. Setting
    // Target to null and the source back to its own leaves nothing of the control for a later free
    // to reach.
    if (Data != nullptr && Data->Source == GuiSourceEngine) {
      Data->Target = nullptr;
      Data->Source = GuiSourceOwn;
      Data->Role = GuiRolePasswordField;
    }
  }
}

VOID BuildPasswordDialog(VOID) {
  // The fields of an earlier dialog may still point at a control, so they are detached before the
  // tree is built again.
  if (GuiDialogsRecord().PasswordRoot != nullptr) {
    ForgetPasswordFields(GuiDialogsRecord().PasswordRoot);
  }
  if (EFI_ERROR(BuildDialogTree(&PasswordDesc, &GuiDialogsRecord().PasswordRoot))) {
    return;
  }
  GuiItem *Root = GuiDialogsRecord().PasswordRoot;
  Root->Interactive = 1;
  for (UINT32 Local : FieldLocals) {
    GuiItem *Field = FindItemByLocalId(Root, Local);
    if (Field != nullptr) {
      // A field is made to accept input and to carry text here, but it has no control until
      // PreparePasswordDialog copies one into its data.
      Field->Interactive = 1;
      Field->DataKind = GuiDataText;
      // The own record the builder made stays unused behind a field: it goes now.
      GuiItemData *Data = GuiItemDataOf(Field);
      if (Data != nullptr) {
        FreeAndNull(&Data->Target);
      }
    }
  }
}

GuiItem *PasswordDialogRoot(VOID) { return GuiDialogsRecord().PasswordRoot; }

// Decides by the first character alone: a stored value that starts with a nonzero character counts
// as a password. A control narrower than one character or a failed read gives FALSE.
static BOOLEAN IsPasswordSet(const SetupControl *Control) {
  UINTN Width = WidthOf(Control);
  if (Width < sizeof(CHAR16)) {
    return FALSE;
  }
  CHAR16 First = 0;
  if (EFI_ERROR(GetVariableValue(Control->VariableIndex, GetIfrVarOffset(OpcodeOf(Control), Control->VariableIndex),
                                 sizeof(First), &First, FALSE))) {
    return FALSE;
  }
  return First != 0;
}

// Takes an item off the screen through both its widget and its view; either may be absent.
static VOID SuppressItem(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  CGuiWidget *Widget = GuiItemWidget(Item);
  if (Widget != nullptr) {
    Widget->SetState(GuiStateSuppressed);
    Widget->Refresh();
  }
  CView *View = GuiItemView(Item);
  if (View != nullptr) {
    View->SetVisible(0);
  }
  // PreparePasswordDialog has just marked the dialog for a values refresh; resetting the level
  // withdraws that for the hidden item.
  Item->DirtyLevel = GuiDirtyNone;
}

// Attaches the control to all three fields and decides whether the current password is asked. It
// works on an already built tree, and the widgets and views should exist by then, as SuppressItem
// acts on them.
VOID PreparePasswordDialog(GuiItem *Root, GuiItemData *ControlData) {
  SetupControl *Control = ControlOf(ControlData);
  if (Root == nullptr || Control == nullptr) {
    return;
  }
  RaiseGuiItemDirty(Root, GuiDirtyValues);
  for (UINT32 Local : FieldLocals) {
    GuiItem *Field = FindItemByLocalId(Root, Local);
    GuiItemData *Data = GuiItemDataOf(Field);
    if (Data == nullptr) {
      continue;
    }
    WipeFieldText(Data);
    // Each field gets its own copy of the control's data, which is how PasswordKeyInput later
    // reaches the control from the field alone. Text and Options are cleared in the copy, because
    // sharing those pointers would let WipeFieldText free memory that belongs to ControlData.
    GuiItemData Copy = *ControlData;
    Copy.Text = nullptr;
    Copy.TextLength = 0;
    Copy.Options = nullptr;
    Copy.Role = GuiRoleValue;
    *Data = Copy;
    RaiseGuiItemDirty(Field, GuiDirtyValues);
  }
  const UINT8 *Op = OpcodeOf(Control);
  if (Control->VariableIndex == DRIVE_SECURITY_VARIABLE) {
    // Called without a password, the check serves as a query: success is taken to mean that the
    // drive has a password which must be entered first.
    GuiDialogsRecord().CurrentRequired =
        !EFI_ERROR(CheckHddPasswordControl(GetIfrVarOffset(Op, Control->VariableIndex), nullptr, FALSE)) ? 1 : 0;
  } else {
    GuiDialogsRecord().CurrentRequired = IsPasswordSet(Control) ? 1 : 0;
  }
  // With no password installed, the field, its panel and its label are all hidden, and an empty
  // current field then passes validation.
  if (!GuiDialogsRecord().CurrentRequired) {
    SuppressItem(FindItemByLocalId(Root, PwCurrentLocal));
    SuppressItem(FindItemByLocalId(Root, PwCurrentPanelLocal));
    SuppressItem(FindItemByLocalId(Root, PwCurrentLabelLocal));
  }
}

// The steps depend on each other: build the tree, create its widgets, bind it, attach the control,
// then show it. Attaching comes before showing because it sets CurrentRequired, which selects the
// starting field.
VOID OpenPasswordDialog(GuiItemData *ControlData) {
  SetupControl *Control = ControlOf(ControlData);
  if (Control == nullptr) {
    return;
  }
  // The dialog keeps its own copy of the control's item data (for codes 18 and 19).
  if (ControlData != GuiDialogsRecord().PasswordControl) {
    GuiItemData *Copy = static_cast<GuiItemData *>(PoolAlloc(sizeof(GuiItemData)));
    if (Copy == nullptr) {
      return;
    }
    *Copy = *ControlData;
    Copy->Text = nullptr;
    Copy->TextLength = 0;
    Copy->Options = nullptr;
    // The previous copy is freed only once the new one is complete, so a failed allocation leaves
    // the old record in place.
    FreeAndNull(reinterpret_cast<VOID **>(&GuiDialogsRecord().PasswordControl));
    GuiDialogsRecord().PasswordControl = Copy;
  }
  BuildPasswordDialog();
  GuiItem *Root = GuiDialogsRecord().PasswordRoot;
  if (Root == nullptr) {
    return;
  }
  CreateGuiItemWidgets(Root);
  BindGuiItemTree(Root, 1);
  PreparePasswordDialog(Root, GuiDialogsRecord().PasswordControl);
  // Starts at the current password when one is required, otherwise at the new one, since the
  // current field is then hidden.
  UINT32 First = GuiDialogsRecord().CurrentRequired ? PwCurrentLocal : PwNewLocal;
  ShowDialogOver(Root, GuiItemDataOf(FindItemByLocalId(Root, First)));
}

// Applies one key to the buffer of the field that owns FieldData. Anything other than one of the
// three fields attached to a password control is ignored.
VOID PasswordKeyInput(GuiItem *Root, GuiItemData *FieldData, CHAR16 Character, UINT32 Action) {
  GuiItem *Field = FindGuiItemByData(FieldData, Root);
  SetupControl *Control = ControlOf(FieldData);
  if (Field == nullptr || Control == nullptr || Control->Type != ControlTypePassword ||
      (Field->LocalId != PwCurrentLocal && Field->LocalId != PwNewLocal && Field->LocalId != PwConfirmLocal)) {
    return;
  }
  UINTN Width = WidthOf(Control);
  // A width of 40 bytes, for example, allows 20 characters; the buffer below then takes 42 bytes
  // so that a full field still has its terminator.
  UINTN Capacity = Width / sizeof(CHAR16);
  UINTN Index = FieldIndex(Field->LocalId);
  // The buffer is allocated at the first key and zeroed, so it starts as an empty string.
  if (GuiDialogsRecord().PasswordTyped[Index] == nullptr) {
    GuiDialogsRecord().PasswordTyped[Index] = static_cast<CHAR16 *>(PoolAllocZeroed(Width + sizeof(CHAR16)));
    if (GuiDialogsRecord().PasswordTyped[Index] == nullptr) {
      return;
    }
    GuiDialogsRecord().PasswordTypedBytes[Index] = Width + sizeof(CHAR16);
  }
  CHAR16 *Text = GuiDialogsRecord().PasswordTyped[Index];
  UINTN Length = 0;
  // The capacity bounds the scan, so it ends even when the field is full.
  while (Length < Capacity && Text[Length] != 0) {
    Length++;
  }
  if (Action == BACKSPACE_ACTION) {
    // Backspace in an empty field changes nothing.
    if (Length > 0) {
      Text[Length - 1] = 0;
    }
  } else if (Character >= 0x20 && Character <= 0x7E && Length < Capacity) {
    // Only printable ASCII gets here, and only while there is room. With a capacity of 20 and 19
    // characters typed, the key goes to index 19 and the terminator to index 20, the last slot.
    Text[Length] = Character;
    Text[Length + 1] = 0;
  }
  RaiseGuiItemDirty(Field, GuiDirtyValues);
}

// A field's text copied (up to the control's width), upper-cased for the password record
// and the drive store; null when the pool is exhausted.
static CHAR16 *FieldText(GuiItem *Root, UINT32 Local, const SetupControl *Control, UINTN *Chars) {
  UINTN Capacity = WidthOf(Control) / sizeof(CHAR16);
  // One extra zeroed character keeps the copy terminated when the text fills the whole width.
  CHAR16 *Copy = static_cast<CHAR16 *>(PoolAllocZeroed((Capacity + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return nullptr;
  }
  GuiItem *Field = FindItemByLocalId(Root, Local);
  // The dialog's own key buffer is the fallback; an edit box that has a buffer takes precedence
  // below.
  const CHAR16 *Typed = GuiDialogsRecord().PasswordTyped[FieldIndex(Local)];
  if (Field != nullptr && Field->WidgetKind == GuiKindEditBox && GuiItemWidget(Field) != nullptr &&
      static_cast<CEditBox *>(GuiItemWidget(Field))->EditBuffer != nullptr) {
    // The field's edit box keeps the keys typed into it (a password field reports no text).
    Typed = static_cast<CEditBox *>(GuiItemWidget(Field))->EditBuffer;
  }
  UINTN N = 0;
  while (Typed != nullptr && N < Capacity && Typed[N] != 0) {
    Copy[N] = Typed[N];
    N++;
  }
  // The current, new and confirmation texts all pass through here, so they are compared and stored
  // in the same case. For other variables the case is kept as typed.
  if (N != 0 && (Control->VariableIndex == PASSWORD_RECORD_VARIABLE ||
                 Control->VariableIndex == DRIVE_SECURITY_VARIABLE)) {
    UpperCasePassword(Copy, N);
  }
  *Chars = N;
  return Copy;
}

// Zeroes a password copy before freeing it and clears the caller's pointer. Null is accepted,
// which lets ValidatePasswordEntry release its three copies even when some allocations failed.
// Bytes must not exceed the size of the allocation.
static VOID FreeSecret(CHAR16 **Text, UINTN Bytes) {
  if (*Text != nullptr) {
    SetBytes(*Text, Bytes, 0);
    FreeAndNull(reinterpret_cast<VOID **>(Text));
  }
}

// TRUE when Typed equals the stored value over the control's width (encoded first when the
// question stores its value encoded).
// The stored value is checked by the engine's rule: an encoded password is salted, so it is
// matched by deriving the typed text again, never by encoding a copy and comparing bytes.
static BOOLEAN MatchesStored(SetupControl *Control, const CHAR16 *Typed) {
  UINTN Width = WidthOf(Control);
  // The extra zeroed character terminates a stored value that occupies the full width.
  UINT8 *Stored = static_cast<UINT8 *>(PoolAllocZeroed(Width + sizeof(CHAR16)));
  BOOLEAN Match = FALSE;
  if (Stored != nullptr &&
      !EFI_ERROR(GetVariableValue(Control->VariableIndex, GetIfrVarOffset(OpcodeOf(Control), Control->VariableIndex),
                                  Width, Stored, FALSE))) {
    Match = CheckCurrentPasswordValue(Stored, Width, Typed, Control->VariableIndex, IsEncodedPasswordQuestion(Control));
  }
  if (Stored != nullptr) {
    // The stored value is wiped whether or not it matched.
    SetBytes(Stored, Width, 0);
    FreeAndNull(reinterpret_cast<VOID **>(&Stored));
  }
  return Match;
}

// Writes Text (encoded when the question is) into the control's variable; FALSE when the
// drive or the cache refused it.
static BOOLEAN StorePassword(SetupControl *Control, const CHAR16 *Text) {
  const UINT8 *Op = OpcodeOf(Control);
  UINT16 Offset = GetIfrVarOffset(Op, Control->VariableIndex);
  UINTN Width = WidthOf(Control);
  // The callback's old string and old value are saved before anything is changed, because after
  // the write the previous value could no longer be read.
  SaveCallbackOldString(Control, Text);
  SaveCallbackOldValue(Control);
  // Called for every control, but a failure matters only for the drive variable. There it returns
  // before the variable is written, so the variable does not record a password the drive refused.
  EFI_STATUS Drive = ChangeHddPassword(Control->VariableIndex, Offset, Text);
  if (Control->VariableIndex == DRIVE_SECURITY_VARIABLE && EFI_ERROR(Drive)) {
    return FALSE;
  }
  CHAR16 *Value = IsEncodedPasswordQuestion(Control) ? EncodePasswordCopy(Text, Width) : nullptr;
  if (Value == nullptr) {
    Value = static_cast<CHAR16 *>(PoolAllocZeroed(Width + sizeof(CHAR16)));
    if (Value == nullptr) {
      return FALSE;
    }
    UINTN Bytes = WideStrLen(Text) * sizeof(CHAR16);
    // The copy is cut to the width: at 40 bytes, a text of 20 characters fills it exactly. A
    // shorter text leaves zeros behind it, and since the full width is written these also replace
    // the tail of a longer old password.
    CopyBytes(Value, Text, Bytes > Width ? Width : Bytes);
  }
  EFI_STATUS Status = SetVariableValue(Control->VariableIndex, Offset, Width, Value);
  FreeSecret(&Value, Width);
  if (EFI_ERROR(Status)) {
    return FALSE;
  }
  RefreshHddSecurityState();
  // The question's callback runs only for interactive controls and only after a successful write;
  // its result does not affect the outcome.
  if ((Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    (VOID)InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
  }
  return TRUE;
}

// Compares the three fields with the stored password and the control's limits, stores the new
// password if all agree, and returns a code that PasswordDialogOk turns into the next page. The
// control comes from the dialog's own copy, not from a field.
UINTN ValidatePasswordEntry(GuiItem *Root) {
  SetupControl *Control = ControlOf(GuiDialogsRecord().PasswordControl);
  if (Root == nullptr || Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Width = WidthOf(Control);
  UINTN CurrentChars = 0, NewChars = 0, ConfirmChars = 0;
  CHAR16 *Current = FieldText(Root, PwCurrentLocal, Control, &CurrentChars);
  CHAR16 *New = FieldText(Root, PwNewLocal, Control, &NewChars);
  CHAR16 *Confirm = FieldText(Root, PwConfirmLocal, Control, &ConfirmChars);
  // This stays the result when one of the three copies could not be allocated.
  UINTN Result = EFI_OUT_OF_RESOURCES;
  if (Current != nullptr && New != nullptr && Confirm != nullptr) {
    const UINT8 *Op = OpcodeOf(Control);
    // The limits come from the question's opcode and are compared with character counts. With a
    // minimum of 3 and a maximum of 20, a two-character password is invalid even if both entries
    // match.
    UINT64 Minimum = GetIfrMinimum(Op);
    UINT64 Maximum = GetIfrMaximum(Op);
    BOOLEAN Drive = Control->VariableIndex == DRIVE_SECURITY_VARIABLE;
    BOOLEAN LengthsFit = NewChars >= Minimum && NewChars <= Maximum && ConfirmChars >= Minimum && ConfirmChars <= Maximum;
    BOOLEAN Same = WideStrCmp(New, Confirm) == 0;
    // A typed current password is checked first, so a wrong one is reported as such whatever the
    // other fields hold.
    if (CurrentChars != 0) {
      BOOLEAN Right = Drive ? !EFI_ERROR(CheckHddPasswordControl(GetIfrVarOffset(Op, Control->VariableIndex), Current,
                                                                   TRUE))
                            : MatchesStored(Control, Current);
      if (!Right) {
        Result = PasswordWrongCurrent;
      } else if (NewChars == 0 && ConfirmChars == 0 && !Drive) {
        // A correct current password with both new fields empty is a request to remove the
        // password. It is tested before the length limits, which would otherwise reject the empty
        // text when the minimum is above zero. Drive passwords do not take this path.
        Result = PasswordClearAsked;
      } else if (!LengthsFit || !Same) {
        Result = PasswordInvalid;
      } else {
        Result = StorePassword(Control, New) ? static_cast<UINTN>(PasswordAccepted) : 0;
      }
    } else if (GuiDialogsRecord().CurrentRequired || !LengthsFit || !Same) {
      // Reached with the current field empty: either a current password is required, or the new
      // entries differ or break the length limits.
      Result = PasswordInvalid;
    } else {
      Result = StorePassword(Control, New) ? static_cast<UINTN>(PasswordAccepted) : 0;
    }
  }
  FreeSecret(&Current, Width + sizeof(CHAR16));
  FreeSecret(&New, Width + sizeof(CHAR16));
  FreeSecret(&Confirm, Width + sizeof(CHAR16));
  GuiDialogsRecord().CurrentRequired = 0;
  return Result;
}

static MessageTemplate InvalidCurrentTemplate = {0, StrErrorTitle, 0, TEMPLATE_ENGINE_HANDLE, StrInvalidCurrentPassword};

// Handler of the OK button. In the four named outcomes the fields are wiped before another page is
// shown.
EFI_STATUS PasswordDialogOk(GuiItemData *Data) {
  (VOID)Data;
  GuiItem *Root = GuiDialogsRecord().PasswordRoot;
  UINTN Result = ValidatePasswordEntry(Root);
  switch (Result) {
    case PasswordAccepted:
      ClearPasswordFields(Root);
      // The form's values are refreshed before going back, so the page underneath reflects the new
      // password.
      RefreshFormItemValues(CurrentRootPage());
      GoBack(nullptr);
      break;
    case PasswordClearAsked:
      ClearPasswordFields(Root);
      // Nothing is erased at this point. The confirmation page opens with its own code, and the
      // dialog's copy of the control remains available for the removal.
      ShowConfirmPage(&MsgClearOldPassword, ConfirmClearPasswordCode);
      break;
    case PasswordInvalid:
      ClearPasswordFields(Root);
      ShowConfirmPage(&MsgInvalidPassword, ConfirmPasswordErrorCode);
      break;
    case PasswordWrongCurrent:
      ClearPasswordFields(Root);
      ShowConfirmPage(&InvalidCurrentTemplate, ConfirmPasswordErrorCode);
      break;
    default:
      break;  // the dialog stays
  }
  return EFI_SUCCESS;
}

EFI_STATUS PasswordDialogCancel(GuiItemData *Data) {
  (VOID)Data;
  return GoBack(nullptr);
}

// Removes a password by storing zeros, following the same order as StorePassword: save the old
// state, change the drive, write the variable, refresh, then run the callback.
VOID ClearStoredPassword(GuiItemData *ControlData) {
  SetupControl *Control = ControlOf(ControlData);
  if (Control == nullptr) {
    return;
  }
  UINTN Width = WidthOf(Control);
  // The zeroed buffer serves twice: as an empty password text for the callback and the drive, and
  // as the blank value for the variable.
  CHAR16 *Zero = static_cast<CHAR16 *>(PoolAllocZeroed(Width * 2 + sizeof(CHAR16)));
  if (Zero == nullptr) {
    return;
  }
  UINT16 Offset = GetIfrVarOffset(OpcodeOf(Control), Control->VariableIndex);
  SaveCallbackOldString(Control, Zero);
  SaveCallbackOldValue(Control);
  EFI_STATUS Drive = ChangeHddPassword(Control->VariableIndex, Offset, Zero);
  // The variable is blanked unless this is the drive variable and the drive refused the change.
  if (Control->VariableIndex != DRIVE_SECURITY_VARIABLE || !EFI_ERROR(Drive)) {
    (VOID)SetVariableValue(Control->VariableIndex, Offset, Width, Zero);
  }
  // The buffer held only zeros, so it is freed without wiping.
  FreeAndNull(reinterpret_cast<VOID **>(&Zero));
  RefreshHddSecurityState();
  if ((Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    (VOID)InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
  }
  // Runs even when the write was skipped, so the form is refreshed in either case.
  RefreshFormItemValues(CurrentRootPage());
}
