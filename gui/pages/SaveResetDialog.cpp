// F10's save-and-reset dialog: every setting whose value differs from its value when setup was
// entered, one line "%s [%s]->[%s]" each; Ok saves everything, writes the log of the change
// lines and leaves setup with a reset. The last-modified viewer shows the stored log.
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "engine_ui/TextScreen.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/UiManager.h"
#include "gui/pages/GuiDialogs_private.h"
#include "setup_model/Commit.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

// Builds two list dialogs from static row, role and style tables; what sets them apart is mainly
// the function that fills their list. One fill walks the setup pages, turns each control's entry
// value and current value into text, and keeps the differing pairs as lines in the shared dialogs
// record. The log text is built from those lines, which can then be freed. The other fill reads
// the stored log back and splits it into entries. Ok commits the settings first, then writes the
// log text left by the last fill and the favourites, and asks for the reset only when those steps
// succeeded.
VOID SaveStartPageLayout(VOID);
// The favourites list in the variable's form (null while the favourites page is not built).
const VOID *FavoriteListBytes(UINTN *Size);
GuiItem *SimpleModeRoot(VOID);
VOID ApplySimpleModeBeforeSave(VOID);

static const EFI_GUID ChangeFormSetA = SETUP_TAB_FORMSET_GUID;
// Form ids that PageIsLogged refuses even when their formset is one of the accepted two.
static const UINT16 UnloggedForms[] = {0x275C, 0x2715, 0x275B, 0x2737, 0x2729, 0x2726, 0x2727, 0x2728, 0x280C, 0x281C};

#define CHANGE_LINE_CHARS 100
// Room for the longest 64-bit number: "%ld" gives at most 20 characters, as in
// -9223372036854775808, and the terminator makes 21. Hex needs no more than 17.
#define NUMBER_TEXT_CHARS 21
// Non-volatile, so the stored log and favourites outlast the reset that follows a save. Runtime
// access is valid only together with boot service access.
#define VAR_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// --- Rows

enum : UINT32 {
  // Local ids link a row to its parent and to its role in SaveResetRoles. Both dialogs use the
  // same set, so one role map serves them.
  SaveRootLocal = 0xA000, SaveDimLocal = 0xA001, SaveBandLocal = 0xA002, SavePanelLocal = 0xA003,
  SaveTitleLocal = 0xA004, SaveRuleLocal = 0xA005, SaveMessageLocal = 0xA006, SaveListLocal = 0xA007,
  SaveOkLocal = 0xA008, SaveCancelLocal = 0xA009,
};

// Named because the row and its style group must carry the same item id.
enum : UINT32 { SaveOkItem = 0xA012 };

static const GuiPageRecord SaveResetRows[] = {
    // Handler                               TextId               ValueType      WidgetKind              Parent          LocalId           ItemId
    {0,                                      0,                   0,             GuiKindSlidingPage,     0,              SaveRootLocal,    0xA00A},
    {0,                                      0,                   0,             GuiKindPicture,         SaveRootLocal,  SaveDimLocal,     0xA00B},
    {0,                                      0,                   0,             GuiKindPicture,         SaveRootLocal,  SaveBandLocal,    0xA00C},
    {0,                                      0,                   0,             GuiKindPlacementPanel,  SaveRootLocal,  SavePanelLocal,   0xA00D},
    {0,                                      StrSaveResetTitle,   GuiValueText,  GuiKindTextLabel,       SavePanelLocal, SaveTitleLocal,   0xA00E},
    {0,                                      StrSaveResetMessage, GuiValueText,  GuiKindTextLabel,       SavePanelLocal, SaveMessageLocal, 0xA010},
    {0,                                      0,                   0,             GuiKindSeparator,       SavePanelLocal, SaveRuleLocal,    0xA00F},
    {0,                                      0,                   GuiValueText2, GuiKindOptionListPopup, SavePanelLocal, SaveListLocal,    0xA011},
    {GUI_PAGE_HANDLER(SaveChangesAndReset),  StrOk,               GuiValueText,  GuiKindPushButton,      SaveRootLocal,  SaveOkLocal,      SaveOkItem},
    {GUI_PAGE_HANDLER(GoBack),               StrCancel,           GuiValueText,  GuiKindPushButton,      SaveRootLocal,  SaveCancelLocal,  0xA013},
};

// Differs from SaveResetRows in its root and list item ids, its texts and its single button. That
// button has SaveOkLocal as local id but runs GoBack and takes the style of item 0xA013. The
// root's 0xA009 is an item id, unrelated to the equal number of SaveCancelLocal.
static const GuiPageRecord ViewerRows[] = {
    // Handler                  TextId                  ValueType      WidgetKind              Parent          LocalId           ItemId
    {0,                         0,                      0,             GuiKindSlidingPage,     0,              SaveRootLocal,    0xA009},
    {0,                         0,                      0,             GuiKindPicture,         SaveRootLocal,  SaveDimLocal,     0xA00B},
    {0,                         0,                      0,             GuiKindPicture,         SaveRootLocal,  SaveBandLocal,    0xA00C},
    {0,                         0,                      0,             GuiKindPlacementPanel,  SaveRootLocal,  SavePanelLocal,   0xA00D},
    {0,                         StrLastModified,        GuiValueText,  GuiKindTextLabel,       SavePanelLocal, SaveTitleLocal,   0xA00E},
    {0,                         StrLastModifiedMessage, GuiValueText,  GuiKindTextLabel,       SavePanelLocal, SaveMessageLocal, 0xA010},
    {0,                         0,                      0,             GuiKindSeparator,       SavePanelLocal, SaveRuleLocal,    0xA00F},
    {0,                         0,                      GuiValueText2, GuiKindOptionListPopup, SavePanelLocal, SaveListLocal,    0xA014},
    {GUI_PAGE_HANDLER(GoBack),  StrCancel,              GuiValueText,  GuiKindPushButton,      SaveRootLocal,  SaveOkLocal,      0xA013},
};

static const GuiRoleMapRow SaveResetRoles[] = {
    {SaveRootLocal, GuiRoleDialogRoot}, {SaveTitleLocal, GuiRoleActivate}, {SaveMessageLocal, GuiRoleActivate},
    {SaveListLocal, GuiRoleList},       {SaveOkLocal, GuiRoleActivate},    {SaveCancelLocal, GuiRoleActivate},
};

// The look of a change list, written once so that the lists of both dialogs stay alike. It brings
// its own closing row with property 0.
#define SAVE_LIST_STYLE(Id)                                                                                        \
  {Id, 301, {256}}, {Id, 302, {330}}, {Id, 303, {512}}, {Id, 304, {240}}, {Id, 310, {14}}, {Id, 305, {0xFFFFFFFFU}}, \
      {Id, 314, {0xFF1CECFEU}}, {Id, 316, {0xFF1CECFEU}}, {Id, 393, {0}}, {Id, 394, {0}}, {Id, 0, {0}}

// One table for both dialogs, hence the two roots and two lists. It is handed over without a
// count, so the closing {0, 0, {0}} row has to stay last; each group of an item likewise closes
// with a property 0 row.
static const GuiStyleRow SaveResetStyle[] = {
    DIALOG_ROOT_STYLE(0xA00A),
    DIALOG_ROOT_STYLE(0xA009),
    DIALOG_DIM_STYLE(0xA00B),
    DIALOG_BAND_STYLE(0xA00C, 229, 410),
    {0xA00D, 301, {256}}, {0xA00D, 302, {239}}, {0xA00D, 303, {512}}, {0xA00D, 304, {360}}, {0xA00D, 0, {0}},
    DIALOG_LABEL_STYLE(0xA00E, 256, 239, 512, 18),
    DIALOG_LABEL_STYLE(0xA010, 256, 275, 512, 14),
    {0xA00F, 301, {256}}, {0xA00F, 302, {310}}, {0xA00F, 303, {512}}, {0xA00F, 304, {10}}, {0xA00F, 306, {0xFF777777U}},
    {0xA00F, 0, {0}},
    SAVE_LIST_STYLE(0xA011),
    SAVE_LIST_STYLE(0xA014),
    DIALOG_BUTTON_STYLE(SaveOkItem, 498, 594, 130, 35),
    DIALOG_BUTTON_STYLE(0xA013, 638, 594, 130, 35),
    {0, 0, {0}},
};

// Ties the tables to FillChangeList, which computes the entries afresh; ViewerDesc names
// LoadChangeLogList instead, which only reads what an earlier save stored.
static const GuiPageDesc SaveResetDesc = {
    SaveResetRows, sizeof(SaveResetRows) / sizeof(SaveResetRows[0]), SaveResetRoles,
    sizeof(SaveResetRoles) / sizeof(SaveResetRoles[0]), SaveResetStyle, GuiOwnShort, FillChangeList};
static const GuiPageDesc ViewerDesc = {
    ViewerRows, sizeof(ViewerRows) / sizeof(ViewerRows[0]), SaveResetRoles,
    sizeof(SaveResetRoles) / sizeof(SaveResetRoles[0]), SaveResetStyle, GuiOwnShort, LoadChangeLogList};

// Marks the item, its later siblings and, by recursion, everything below them. A null item ends
// the recursion.
static VOID MarkOptionData(GuiItem *Item) {
  for (; Item != nullptr; Item = Item->NextSibling) {
    Item->DataKind = GuiDataOptionTable;
    MarkOptionData(Item->FirstChild);
  }
}

static EFI_STATUS BuildListDialog(const GuiPageDesc *Desc, GuiItem **Slot) {
  EFI_STATUS Status = BuildDialogTree(Desc, Slot);
  if (!EFI_ERROR(Status)) {
    (*Slot)->Interactive = 1;
    (*Slot)->DataKind = GuiDataOptionTable;
    // Starts at the first child because a call with the root itself would also mark the root's
    // siblings.
    MarkOptionData((*Slot)->FirstChild);
  }
  return Status;
}

VOID OpenSaveAndResetDialog(VOID) {
  if (EFI_ERROR(BuildListDialog(&SaveResetDesc, &GuiDialogsRecord().SaveResetRoot))) {
    return;
  }
  GuiItem *Ok = FindItemByLocalId(GuiDialogsRecord().SaveResetRoot, SaveOkLocal);
  ShowDialogOver(GuiDialogsRecord().SaveResetRoot, GuiItemDataOf(Ok));
}

VOID OpenChangeLogViewer(VOID) {
  if (EFI_ERROR(BuildListDialog(&ViewerDesc, &GuiDialogsRecord().ViewerRoot))) {
    return;
  }
  ShowDialogOver(GuiDialogsRecord().ViewerRoot, nullptr);
}

// --- Change lines

VOID TrimLeadingSpaces(CHAR16 *Text, UINTN Length) {
  if (Text == nullptr) {
    return;
  }
  UINTN Blanks = 0;
  while (Blanks < Length && Text[Blanks] == u' ') {
    Blanks++;
  }
  if (Blanks == 0) {
    return;
  }
  for (UINTN I = Blanks; I < Length; I++) {
    Text[I - Blanks] = Text[I];
  }
  Text[Length - Blanks] = 0;
}

// Wipes and frees a text.
static VOID FreeText(CHAR16 **Text) {
  if (*Text != nullptr) {
    // Clears up to the first terminator only, which is why the log text, with terminators inside
    // it, is wiped by its byte count instead.
    SetBytes(*Text, WideStrLen(*Text) * sizeof(CHAR16), 0);
    FreeAndNull(reinterpret_cast<VOID **>(Text));
  }
}

// Resets pointer and count together, since the other functions take ChangeCount as the valid
// length of ChangeLines.
static VOID FreeChangeLines(VOID) {
  for (UINTN I = 0; GuiDialogsRecord().ChangeLines != nullptr && I < GuiDialogsRecord().ChangeCount; I++) {
    FreeText(&GuiDialogsRecord().ChangeLines[I]);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&GuiDialogsRecord().ChangeLines));
  GuiDialogsRecord().ChangeCount = 0;
}

// Drops lines and log text alike. SaveChangesAndReset calls it only after everything was written,
// so a failed save still has its log text.
VOID FreeChangeLog(VOID) {
  FreeChangeLines();
  if (GuiDialogsRecord().LogText != nullptr) {
    SetBytes(GuiDialogsRecord().LogText, GuiDialogsRecord().LogBytes, 0);
    FreeAndNull(reinterpret_cast<VOID **>(&GuiDialogsRecord().LogText));
  }
  GuiDialogsRecord().LogBytes = 0;
  GuiDialogsRecord().LogToWrite = 0;
}

// Lends the stored pointer: the caller must not free it, and it is valid only until the lines are
// freed. Null for an index past the end, and so for every index once FillChangeList has finished.
const CHAR16 *SettingChangeLine(UINTN Index) {
  const GuiDialogStateRecord &Dialogs = GuiDialogsRecord();
  return Index < Dialogs.ChangeCount && Dialogs.ChangeLines != nullptr ? Dialogs.ChangeLines[Index] : nullptr;
}

static BOOLEAN IsChangeListed(const CHAR16 *Line) {
  for (UINTN I = 0; I < GuiDialogsRecord().ChangeCount; I++) {
    // Compares the whole formatted line, so a setting reached through two pages is listed once.
    if (WideStrCmp(GuiDialogsRecord().ChangeLines[I], Line) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Appends a copy of the line; FALSE when the pool is exhausted.
static BOOLEAN AppendChangeLine(const CHAR16 *Line) {
  CHAR16 *Copy = WideStrDup(Line);
  if (Copy == nullptr) {
    return FALSE;
  }
  UINTN OldBytes = GuiDialogsRecord().ChangeCount * sizeof(CHAR16 *);
  CHAR16 **Grown = static_cast<CHAR16 **>(
      ResizePool(GuiDialogsRecord().ChangeLines, OldBytes, OldBytes + sizeof(CHAR16 *)));
  if (Grown == nullptr) {
    FreeText(&Copy);
    return FALSE;
  }
  // Count and pointer change only after both allocations succeeded; until then the record's fields
  // are left as they were.
  Grown[GuiDialogsRecord().ChangeCount++] = Copy;
  GuiDialogsRecord().ChangeLines = Grown;
  return TRUE;
}

// The caller frees the result, which is null when the pool is exhausted. Only base 16 gives hex;
// 255 becomes "ff" there and "255" otherwise.
static CHAR16 *FormatNumberValue(UINT8 Base, UINT64 Value) {
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed(NUMBER_TEXT_CHARS * sizeof(CHAR16)));
  if (Text != nullptr) {
    WideSPrintN(Text, NUMBER_TEXT_CHARS, Base == 16 ? u"%lx" : u"%ld", Value);
  }
  return Text;
}

// The text of the option whose value is Value (the first option when none is), without
// colour escapes.
static CHAR16 *OptionText(const SetupControl *Control, UINT64 Value) {
  EFI_HII_HANDLE Handle = nullptr;
  UINT16 *Prompts = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  CHAR16 *Text = nullptr;
  if (!EFI_ERROR(GetControlOptions(Control, &Handle, &Prompts, &Values, &Count, nullptr, nullptr)) && Count != 0) {
    // Index 0 stands unless a value matches; among options with equal values the first one wins.
    UINTN Match = 0;
    for (UINTN I = 0; I < Count; I++) {
      if (Values[I] == Value) {
        Match = I;
        break;
      }
    }
    CHAR16 *Raw = FetchHiiString(Handle, Prompts[Match], nullptr);
    // Raw is freed on the next line, so the text returned has to be an allocation of its own. The
    // caller frees it.
    Text = Raw != nullptr ? StripColorEscapes(Raw) : nullptr;
    FreeAndNull(reinterpret_cast<VOID **>(&Raw));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Prompts));
  FreeAndNull(reinterpret_cast<VOID **>(&Values));
  return Text;
}

// The old (entry copy) or new (current) bytes of the control's value.
static BOOLEAN ReadControlBytes(const SetupControl *Control, BOOLEAN Old, UINTN Offset, UINTN Width, VOID *Buffer) {
  // Clearing first lets a short read leave zeros in the rest of the buffer.
  SetBytes(Buffer, Width, 0);
  if (Old) {
    // The copy taken at setup entry (a plain array of EntryValueCount entries): the bytes it
    // holds of the range; none when the variable had no value then.
    if (EntryValues == nullptr || Control->VariableIndex >= EntryValueCount) {
      return FALSE;
    }
    const VarCacheEntry *Entry = &EntryValues[Control->VariableIndex];
    if (Entry->Data == nullptr || Entry->Size <= Offset) {
      return FALSE;
    }
    // A range may run past the end of the entry copy. With Size 5, Offset 4 and Width 2, Held is
    // 1: one byte is copied and the second stays 0. The check above keeps this subtraction from
    // wrapping.
    UINTN Held = static_cast<UINTN>(Entry->Size) - Offset;
    CopyBytes(Buffer, static_cast<const UINT8 *>(Entry->Data) + Offset, Held < Width ? Held : Width);
    return TRUE;
  }
  return !EFI_ERROR(GetVariableValue(Control->VariableIndex, Offset, Width, Buffer, FALSE));
}

// The value of the control as text (old: at setup entry), or null.
static CHAR16 *ValueText(const SetupControl *Control, BOOLEAN Old) {
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
  UINTN Offset = GetIfrVarOffset(Op, Control->VariableIndex);
  UINTN Width = GetIfrValueWidth(Op);
  switch (Control->Type) {
    case ControlTypeOneOf:
    case ControlTypeCheckbox:
    case ControlTypeNumeric: {
      UINT64 Value = 0;
      // The read goes straight into the 8 bytes of Value, so a larger width would write past it.
      // Narrower values fill the low bytes and the rest stays 0.
      if (Width > sizeof(Value)) {
        Width = sizeof(Value);
      }
      // A current value that cannot be read counts as the first option's; without a value at
      // setup entry there is nothing to compare with.
      if (!ReadControlBytes(Control, Old, Offset, Width == 0 ? 1 : Width, &Value)) {
        if (Old) {
          return nullptr;
        }
        Value = 0;
      }
      if (Control->Type == ControlTypeNumeric) {
        // Byte 13 is the flags byte of a numeric opcode: 2 bytes of opcode header and 11 of
        // question header come before it. It decides whether the number is shown in hex.
        BOOLEAN Hex = (GetIfrField8(Op, 13) & EFI_IFR_DISPLAY_UINT_HEX) != 0;
        return FormatNumberValue(Hex ? 16 : 10, Value);
      }
      return OptionText(Control, Value);
    }
    case ControlTypeString: {
      // Rounds the width down to whole characters and adds a terminator: a width of 41 gives 42
      // bytes, of which 40 are read. The last character therefore stays 0 even when the stored
      // string fills its field.
      UINTN Bytes = (Width / 2) * 2 + 2;
      CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed(Bytes));
      if (Text == nullptr) {
        return nullptr;
      }
      // Only a missing entry value ends here. When the current value cannot be read, the work goes
      // on with the buffer that was cleared before the read.
      if (!ReadControlBytes(Control, Old, Offset, Bytes - 2, Text) && Old) {
        FreeText(&Text);
        return nullptr;
      }
      CHAR16 *Plain = StripColorEscapes(Text);
      FreeText(&Text);
      return Plain;
    }
    default:
      return nullptr;
  }
}

// Decides which pages are searched for changes. Pages with the dynamic top flag are left out
// except form 0x7000, and the page's class must belong to one of two formsets. Out is set only
// when the result is TRUE.
static BOOLEAN PageIsLogged(UINT32 Number, SetupPage **Out) {
  SetupPage *Page = nullptr;
  if (EFI_ERROR(GetPageRecord(Number, &Page)) || Page == nullptr || Page->HiiHandle == 0 || Page->FormId == 0) {
    return FALSE;
  }
  if ((Page->Flags & PAGE_FLAG_DYNAMIC_TOP) != 0 && Page->FormId != 0x7000) {
    return FALSE;
  }
  const PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
  if (Class == nullptr || (BytesCompare(&Class->FormSetGuid, &ChangeFormSetA, sizeof(EFI_GUID)) != 0 &&
                           BytesCompare(&Class->FormSetGuid, &gChangeLogFormSetGuid, sizeof(EFI_GUID)) != 0)) {
    return FALSE;
  }
  for (UINT16 Form : UnloggedForms) {
    if (Page->FormId == Form) {
      return FALSE;
    }
  }
  *Out = Page;
  return TRUE;
}

// The change line of one control, when its value changed; FALSE only when the pool ran out.
static BOOLEAN CollectControl(const SetupControl *Control) {
  if (Control->Type != ControlTypeOneOf && Control->Type != ControlTypeCheckbox &&
      Control->Type != ControlTypeNumeric && Control->Type != ControlTypeString) {
    return TRUE;
  }
  // Controls with a condition count only when it evaluates to 0 or 3; those without a scope skip
  // the evaluation.
  if (Control->ConditionScope != 0) {
    ConditionResult Shown = EvaluateControlCondition(Control);
    if (Shown != 0 && Shown != 3) {
      return TRUE;
    }
  }
  if (GetConditionValue(Control, nullptr) != CONDITION_VALUE_NONE) {
    return TRUE;  // a special control
  }
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
  if (Op == nullptr) {
    return TRUE;
  }
  CHAR16 *Prompt = FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle)),
                                  GetIfrPromptId(Op), nullptr);
  CHAR16 *Old = ValueText(Control, TRUE);
  CHAR16 *New = ValueText(Control, FALSE);
  BOOLEAN Ok = TRUE;
  // Both texts are needed, and the comparison is made on what the user reads. If option 0 reads
  // "Off" and option 1 "On", going from 0 to 1 on a prompt "Fan" gives "Fan [Off]->[On]".
  if (Old != nullptr && New != nullptr && WideStrCmp(Old, New) != 0) {
    // The constant empty text is never written to: with length 0 neither trimming step changes
    // anything.
    CHAR16 *Name = Prompt != nullptr ? Prompt : const_cast<CHAR16 *>(u"");
    UINTN Length = WideStrLen(Name);
    // Trailing blanks go first, so that TrimLeadingSpaces gets the shortened length. Both work in
    // place on the fetched prompt.
    while (Length > 0 && Name[Length - 1] == u' ') {
      Name[--Length] = 0;
    }
    TrimLeadingSpaces(Name, Length);
    CHAR16 Line[CHANGE_LINE_CHARS];
    WideSPrintN(Line, CHANGE_LINE_CHARS, u"%s [%s]->[%s]", Name, Old, New);
    if (!IsChangeListed(Line)) {
      Ok = AppendChangeLine(Line);
    }
  }
  // Name only points into Prompt or at the constant, so freeing Prompt is enough.
  FreeText(&Prompt);
  FreeText(&Old);
  FreeText(&New);
  return Ok;
}

// The log text: the time stamp, then every line, each NUL-terminated.
static VOID BuildLogText(VOID) {
  if (GuiDialogsRecord().LogText != nullptr) {
    SetBytes(GuiDialogsRecord().LogText, GuiDialogsRecord().LogBytes, 0);
    FreeAndNull(reinterpret_cast<VOID **>(&GuiDialogsRecord().LogText));
  }
  GuiDialogsRecord().LogBytes = 0;
  GuiDialogsRecord().LogToWrite = 0;
  // With no changes LogToWrite stays 0, and a save then leaves the previously stored log
  // untouched.
  if (GuiDialogsRecord().ChangeCount == 0) {
    return;
  }
  EFI_TIME Now = {};
  if (gRT == nullptr || EFI_ERROR(gRT->GetTime(&Now, nullptr))) {
    // Without a readable clock the log is still built, stamped [0000/00/00 00:00:00].
    SetBytes(&Now, sizeof(Now), 0);
  }
  CHAR16 Stamp[32];
  WideSPrintN(Stamp, sizeof(Stamp) / sizeof(Stamp[0]), u"[%04d/%02d/%02d %02d:%02d:%02d]", Now.Year, Now.Month,
              Now.Day, Now.Hour, Now.Minute, Now.Second);
  // The sizing pass must count exactly what the copy pass below writes. A stamp of 21 characters
  // takes 44 bytes with its terminator, and a line of 10 characters adds 22, which makes 66.
  UINTN Bytes = (WideStrLen(Stamp) + 1) * sizeof(CHAR16);
  for (UINTN I = 0; I < GuiDialogsRecord().ChangeCount; I++) {
    UINTN Line = (WideStrLen(GuiDialogsRecord().ChangeLines[I]) + 1) * sizeof(CHAR16);
    // If the total overflows, no log is kept; the same holds when the allocation below fails. The
    // change lines themselves remain.
    if (!SafeAddUintn(Bytes, Line, &Bytes)) {
      return;
    }
  }
  CHAR16 *Log = static_cast<CHAR16 *>(PoolAllocZeroed(Bytes));
  if (Log == nullptr) {
    return;
  }
  UINTN At = 0;
  UINTN Chars = WideStrLen(Stamp) + 1;
  CopyBytes(Log, Stamp, Chars * sizeof(CHAR16));
  At += Chars;
  for (UINTN I = 0; I < GuiDialogsRecord().ChangeCount; I++) {
    Chars = WideStrLen(GuiDialogsRecord().ChangeLines[I]) + 1;
    CopyBytes(Log + At, GuiDialogsRecord().ChangeLines[I], Chars * sizeof(CHAR16));
    At += Chars;
  }
  GuiDialogsRecord().LogText = Log;
  GuiDialogsRecord().LogBytes = Bytes;
  GuiDialogsRecord().LogToWrite = 1;
}

// Starts from an empty list, so repeated calls don't add up. Lines come in page order and, within
// a page, in control order. The log text is rebuilt each time to match, and the count returned is
// that of distinct lines.
UINTN CollectSettingChanges(VOID) {
  FreeChangeLines();
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    SetupPage *Page = nullptr;
    if (!PageIsLogged(Number, &Page)) {
      continue;
    }
    for (UINT32 I = 0; I < Page->ControlCount; I++) {
      SetupControl *Control = GetPageControl(Number, I);
      if (Control != nullptr && !CollectControl(Control)) {
        break;
      }
    }
  }
  BuildLogText();
  return GuiDialogsRecord().ChangeCount;
}

// Gives the list source its entries: copies of Texts (or the no-change line).
static EFI_STATUS FillListSource(GuiItemData *Data, CHAR16 *const *Texts, UINTN Count) {
  GuiListSource *Source = Data != nullptr ? static_cast<GuiListSource *>(Data->Target) : nullptr;
  if (Source == nullptr) {
    return EFI_SUCCESS;
  }
  // The source owns its name array and each text in it, so the old ones are released before new
  // ones are put in.
  for (UINT16 I = 0; Source->Names != nullptr && I < Source->Count; I++) {
    FreeAndNull(reinterpret_cast<VOID **>(&Source->Names[I]));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Source->Names));
  Source->Count = 0;
  Source->Selected = 0;
  CHAR16 *NoChange = nullptr;
  if (Count == 0) {
    NoChange = FetchHiiString(ENGINE_STRINGS_HANDLE, StrNoChanges, nullptr);
    // Pointing Texts at the local lets the fallback line pass through the same copying as real
    // entries; the fetched original is freed at the end.
    Texts = &NoChange;
    Count = 1;
  }
  // The lists index their entries with 8 bits: they show the first 255 (the log keeps all).
  UINTN Shown = Count > 255 ? 255 : Count;
  Source->Names = static_cast<CHAR16 **>(PoolAllocZeroed(Shown * sizeof(CHAR16 *)));
  for (UINTN I = 0; Source->Names != nullptr && I < Shown; I++) {
    Source->Names[I] = Texts[I] != nullptr ? WideStrDup(Texts[I]) : nullptr;
  }
  // The count stays 0 when the array could not be allocated, so it never promises entries that
  // aren't there.
  Source->Count = Source->Names != nullptr ? static_cast<UINT16>(Shown) : 0;
  FreeAndNull(reinterpret_cast<VOID **>(&NoChange));
  return EFI_SUCCESS;
}

// Acts only when Selection points at -1, the request to fill; other calls return at once. This is
// also where the log text that a later save writes gets built.
EFI_STATUS FillChangeList(GuiItemData *Data, INT32 *Selection, UINT32 Role, UINT32 Event) {
  (VOID)Role, (VOID)Event;
  if (Selection == nullptr || *Selection != -1) {
    return EFI_SUCCESS;
  }
  CollectSettingChanges();
  (VOID)FillListSource(Data, GuiDialogsRecord().ChangeLines, GuiDialogsRecord().ChangeCount);
  FreeChangeLines();  // the log text built from them stays
  return EFI_SUCCESS;
}

// Answers the same -1 request as FillChangeList but takes its entries from the stored variable.
// The time stamp, being the first string in the log, becomes the first entry. When nothing can be
// read or allocated, the list shows the no-change line.
EFI_STATUS LoadChangeLogList(GuiItemData *Data, INT32 *Selection, UINT32 Role, UINT32 Event) {
  (VOID)Role, (VOID)Event;
  if (Selection == nullptr || *Selection != -1) {
    return EFI_SUCCESS;
  }
  UINTN Size = 0;
  CHAR16 *Log = static_cast<CHAR16 *>(ReadVariableAlloc(u"BiosEventLog", &gSetupPagesVariableGuid, nullptr, &Size));
  CHAR16 **Lines = nullptr;
  UINTN Count = 0;
  // Counts whole characters; an odd last byte is ignored.
  UINTN Chars = Size / sizeof(CHAR16);
  if (Log != nullptr && Chars != 0) {
    // One entry per NUL-terminated string; an unterminated last string ends at the end.
    for (UINTN At = 0; At < Chars; Count++) {
      while (At < Chars && Log[At] != 0) {
        At++;
      }
      At++;
    }
    Lines = static_cast<CHAR16 **>(PoolAllocZeroed(Count * sizeof(CHAR16 *)));
    UINTN Start = 0;
    for (UINTN N = 0; Lines != nullptr && N < Count; N++) {
      UINTN End = Start;
      while (End < Chars && Log[End] != 0) {
        End++;
      }
      Lines[N] = static_cast<CHAR16 *>(PoolAllocZeroed((End - Start + 1) * sizeof(CHAR16)));
      if (Lines[N] != nullptr) {
        CopyBytes(Lines[N], Log + Start, (End - Start) * sizeof(CHAR16));
      }
      Start = End + 1;
    }
  }
  (VOID)FillListSource(Data, Lines, Lines != nullptr ? Count : 0);
  // FillListSource made its own copies, so the lines and the raw log can be freed here.
  for (UINTN N = 0; Lines != nullptr && N < Count; N++) {
    FreeAndNull(reinterpret_cast<VOID **>(&Lines[N]));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Lines));
  FreeAndNull(reinterpret_cast<VOID **>(&Log));
  return EFI_SUCCESS;
}

// --- Saving

EFI_STATUS SaveChangesAndReset(GuiItemData *Data) {
  (VOID)Data;
  // The null check matters: without it, a missing simple mode page would equal a missing current
  // page.
  if (SimpleModeRoot() != nullptr && CurrentRootPage() == SimpleModeRoot()) {
    ApplySimpleModeBeforeSave();
  }
  // The settings first: when a store refuses a write, nothing of this save is logged, the
  // edits stay in the cache and setup is not left.
  if (!CommitSetupValues()) {
    GoBack(nullptr);
    (VOID)ShowMessageByIds(StrErrorTitle, StrSaveFailed, TEMPLATE_BOX_OK, nullptr);
    return EFI_SUCCESS;
  }
  BOOLEAN Written = TRUE;
  // SetVariable replaces the former contents, so only the log of the latest save with changes is
  // kept. A size of 0 would delete the variable, which the last test rules out.
  if (GuiDialogsRecord().LogToWrite && GuiDialogsRecord().LogText != nullptr && GuiDialogsRecord().LogBytes != 0) {
    Written = !EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(u"BiosEventLog"), &gSetupPagesVariableGuid, VAR_ATTRIBUTES,
                                          GuiDialogsRecord().LogBytes, GuiDialogsRecord().LogText));
  }
  UINTN FavoriteSize = 0;
  const VOID *Favorites = FavoriteListBytes(&FavoriteSize);
  // A failed log write skips the favourites and the layout as well. A null list means the page was
  // not built, and the stored favourites stay as they are.
  if (Favorites != nullptr && Written) {
    Written = !EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(u"MyFav"), &gSetupPagesVariableGuid, VAR_ATTRIBUTES, FavoriteSize,
                                          const_cast<VOID *>(Favorites)));
  }
  if (Written) {
    SaveStartPageLayout();
  }
  // The settings are already committed here, but the flags below stay unset and setup remains
  // open.
  if (!Written) {
    GoBack(nullptr);
    (VOID)ShowMessageByIds(StrErrorTitle, StrSaveFailed, TEMPLATE_BOX_OK, nullptr);
    return EFI_SUCCESS;
  }
  FreeChangeLog();
  // Set only after every checked write succeeded; Quit then ends the user interface.
  ResetPendingFlag = 1;
  SavedFlag = 1;
  CUiManager *Ui = GetUiManager();
  if (Ui != nullptr) {
    Ui->Quit = 1;
  }
  return EFI_SUCCESS;
}
