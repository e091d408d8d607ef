// The item event callback: engine edits, own items' callbacks, cancel and key routing, and
// the navigation between engine forms.
#include "gui/core/GuiItemEvents.h"

#include "efi/Protocol/SimpleTextIn.h"
#include "engine_ui/SpecialOptions.h"
#include "gui/core/GuiItemLists.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/Input.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "setup_model/Callback.h"
#include "setup_model/ConfigString.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/MessageBoxes.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

// The item events' one record: the navigation state the pages read, and the pages' hooks.
struct GuiItemEventsRecord : GuiNavigationStateRecord {
  // Held by value, so the caller's table need not outlive GuiSetNavigationHooks. A function entry
  // may be null, so the code here tests it before calling.
  GuiNavigationHooks Hooks;
};
// Zeroed at load, which leaves RefreshEnabled at 0. GuiItemEventsResetGlobals or notify code 3002
// has to set it before Notify ticks the shown tab page.
static GuiItemEventsRecord GuiNavigation = {};

// Returns a reference to the live record, not a snapshot, so a reader sees later changes. The
// return type hides the hooks from the pages.
const GuiNavigationStateRecord &GuiNavigationState(VOID) { return GuiNavigation; }
VOID GuiSetCurrentRoot(GuiItem *Root) { GuiNavigation.CurrentRoot = Root; }
VOID GuiSetCurrentPageNumber(UINT32 PageNumber) { GuiNavigation.CurrentPageNumber = PageNumber; }
VOID GuiSetFocusData(GuiItemData *Focus) { GuiNavigation.FocusData = Focus; }
// Hands back the previous value, so a caller that opens a dialog over another one can restore the
// outer state afterwards.
UINT8 GuiSetModalDialogActive(UINT8 Active) {
  const UINT8 Was = GuiNavigation.ModalDialogActive;
  GuiNavigation.ModalDialogActive = Active;
  return Was;
}
// Keeps only the head of the list; the searches below reach the other trees through NextSibling,
// so the chain must stay valid while it is set here.
VOID GuiSetOpenFormTrees(GuiItem *First) { GuiNavigation.OpenFormTrees = First; }
// Records a tree that the form searches must skip from now on. The tree is neither freed nor
// unlinked here, and a tree added twice simply takes two slots.
EFI_STATUS GuiAddDroppedTree(GuiItem *Tree) {
  if (Tree == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The array grows by one pointer per call: with 3 entries and 8-byte pointers it goes from 24 to
  // 32 bytes.
  const UINTN OldBytes = GuiNavigation.DroppedCount * sizeof(GuiItem *);
  VOID *Grown = ResizePool(GuiNavigation.DroppedTrees, OldBytes, OldBytes + sizeof(GuiItem *));
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The pointer and the count change only after the resize succeeded, so a failed call leaves the
  // count matching the recorded entries.
  GuiNavigation.DroppedTrees = static_cast<GuiItem **>(Grown);
  GuiNavigation.DroppedTrees[GuiNavigation.DroppedCount] = Tree;
  GuiNavigation.DroppedCount++;
  return EFI_SUCCESS;
}
VOID GuiSetEditedTime(const EFI_TIME *Time) {
  if (Time != nullptr) {
    GuiNavigation.EditedTime = *Time;
  }
}
VOID GuiSetPathLimit(UINT8 Mode, UINT8 Limit) {
  GuiNavigation.PathLimitMode = Mode;
  GuiNavigation.PathLimit = Limit;
}
VOID GuiSetTitleLevel(UINT8 Level) { GuiNavigation.TitleLevel = Level; }
VOID GuiSetListRowsRebuilt(UINT8 Rebuilt) { GuiNavigation.ListRowsRebuiltFlag = Rebuilt; }
VOID GuiSetVar9Or25Flag(UINT8 Flag) { GuiNavigation.Var9Or25Flag = Flag; }

VOID GuiSetNavigationHooks(const GuiNavigationHooks *Hooks) {
  // A null table clears the hooks, after which navigation calls do nothing and control rows come
  // from the default builder.
  GuiNavigation.Hooks = Hooks != nullptr ? *Hooks : GuiNavigationHooks{};
}

VOID GuiItemEventsResetGlobals(VOID) {
  // The array must be freed before the record is overwritten, because the record holds the pointer
  // to it. Only the array goes; the trees it lists are left alone.
  FreeAndNull(reinterpret_cast<VOID **>(&GuiNavigation.DroppedTrees));
  GuiNavigation = GuiItemEventsRecord{};
  // The assignment above zeroes this flag too, and with 0 Notify would skip the periodic refresh.
  GuiNavigation.RefreshEnabled = 1;
}

// The own record as the event callback reads it: a 64-bit head, then the handler, the
// second and the third callback.
struct GuiOwnRecordView {
  // Not read here, but it keeps the three callbacks at their places. Target is cast straight to
  // this view, so the order and sizes must match the records that own items point to.
  UINT64 Head;
  // Run by OwnActivate for roles without a case of their own, and for role 0x41004 when the
  // pointer enters or leaves.
  EFI_STATUS (*Handler)(GuiItemData *Data);
  EFI_STATUS (*Second)(GuiItemData *Data, VOID *Detail, UINT32 Role, UINT32 Event);
  // Detail is null for plain activations and for committed date and time fields, so an
  // implementation has to accept null.
  EFI_STATUS (*Third)(GuiItemData *Data, VOID *Detail);
};

static const GuiOwnRecordView *OwnRecord(const GuiItemData *Data) {
  // Target is one of these records only for own items; for engine items it is a SetupControl.
  // Returning null for the others makes the Call helpers below do nothing on them.
  return Data != nullptr && Data->Source == GuiSourceOwn ? static_cast<const GuiOwnRecordView *>(Data->Target) : nullptr;
}

static VOID CallHandler(GuiItemData *Data) {
  const GuiOwnRecordView *R = OwnRecord(Data);
  if (R != nullptr && R->Handler != nullptr) {
    (VOID)R->Handler(Data);
  }
}
static VOID CallSecond(GuiItemData *Data, VOID *Detail, UINT32 Event) {
  const GuiOwnRecordView *R = OwnRecord(Data);
  if (R != nullptr && R->Second != nullptr) {
    (VOID)R->Second(Data, Detail, Data->Role, Event);
  }
}
static VOID CallThird(GuiItemData *Data, VOID *Detail) {
  const GuiOwnRecordView *R = OwnRecord(Data);
  if (R != nullptr && R->Third != nullptr) {
    (VOID)R->Third(Data, Detail);
  }
}

// --- Navigation

static SetupPage *PageOf(UINT32 Number) {
  SetupPage *Page = nullptr;
  // A failed lookup becomes null, so callers test one pointer and need no status.
  return GetPageRecord(Number, &Page) == EFI_SUCCESS ? Page : nullptr;
}

GuiItem *GuiFindTabPage(UINT32 PageNumber) {
  return GuiNavigation.Hooks.FindTabPageByPage != nullptr ? GuiNavigation.Hooks.FindTabPageByPage(PageNumber) : nullptr;
}

VOID GuiDropTabPage(GuiItem *TabPage) {
  if (GuiNavigation.Hooks.DropTabPage != nullptr && TabPage != nullptr) {
    GuiNavigation.Hooks.DropTabPage(TabPage);
  }
}

GuiItem *GuiGotoFormPage(UINT32 PageNumber) {
  return GuiNavigation.Hooks.GotoFormPage != nullptr ? GuiNavigation.Hooks.GotoFormPage(PageNumber) : nullptr;
}

VOID GuiShowStartForm(VOID) {
  if (GuiNavigation.Hooks.ShowStartForm != nullptr) {
    GuiNavigation.Hooks.ShowStartForm();
  }
}

VOID GuiBuildControlRow(GuiItem *Content, SetupControl *Control, const SetupPage *Page) {
  if (Content == nullptr || Control == nullptr) {
    return;
  }
  if (GuiNavigation.Hooks.BuildControlRow != nullptr) {
    GuiNavigation.Hooks.BuildControlRow(Content, Control, Page);
    return;
  }
  // Without a hook the default builder makes the row and returns its help item. That item is freed
  // only if it has no parent, since an attached one belongs to its tree and goes with it.
  GuiItem *Help = BuildControlRowItems(Content, Control);
  if (Help != nullptr && Help->Parent == nullptr) {
    FreeDetachedGuiItem(Help);
  }
}

const GuiStyleRow *GuiFormContentStyle(VOID) { return GuiNavigation.Hooks.FormContentStyle; }

static VOID GotoForm(UINT32 PageNumber) {
  if (GuiNavigation.Hooks.GotoFormPage != nullptr) {
    (VOID)GuiNavigation.Hooks.GotoFormPage(PageNumber);
  }
}

static VOID ShowConfirm(const MessageTemplate *Template, UINT32 ExitCode) {
  if (GuiNavigation.Hooks.ShowConfirm != nullptr) {
    GuiNavigation.Hooks.ShowConfirm(Template, ExitCode);
  }
}

static VOID EndModalLoop(VOID) {
  CUiManager *Ui = FindUiManager();
  if (Ui != nullptr) {
    // This only raises a flag for the modal loop to see. Control comes back to the caller, which
    // may still draw the page, as CancelAdvancedContent does.
    Ui->ModalQuit = 1;
  }
}

// Compares addresses only. The lists are searched linearly for each tree, and an empty record
// gives FALSE without touching the array.
static BOOLEAN IsDropped(const GuiItem *Tree) {
  for (UINTN I = 0; I < GuiNavigation.DroppedCount; I++) {
    if (GuiNavigation.DroppedTrees[I] == Tree) {
      return TRUE;
    }
  }
  return FALSE;
}

// The page an open form tree shows (its root's data targets it).
static SetupPage *TreePage(const GuiItem *Tree) {
  GuiItemData *Data = GuiItemDataOf(Tree);
  return Data != nullptr ? static_cast<SetupPage *>(Data->Target) : nullptr;
}

// Makes FormRoot the current form, refreshes its values, rebuilds its dynamic items and shows it
// with a chosen focus. The shared state is set first, so code run during the refresh already sees
// the new root and page number.
VOID OpenFormPage(GuiItem *FormRoot, SetupPage *Page) {
  if (FormRoot == nullptr || Page == nullptr) {
    return;
  }
  GuiNavigation.CurrentRoot = FormRoot;
  GuiNavigation.CurrentPageNumber = Page->PageNumber;
  // The root's own data is the fallback focus, used when the link list is absent or has no entry
  // for this page.
  GuiNavigation.FocusData = GuiItemDataOf(FormRoot);
  RefreshFormItemValues(FormRoot->FirstChild);
  RebuildDynamicPageItems(FormRoot, Page);
  GuiItem *Links = FindGuiItemById(FormRoot->FirstChild, 0x1003);
  for (GuiItem *Child = Links != nullptr ? Links->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Child);
    // The first two bytes of a link's target are compared with the page's form id; the first match
    // takes the focus. Targets in this list must therefore start with a 16-bit form id.
    if (Data != nullptr && Data->Target != nullptr && *static_cast<const UINT16 *>(Data->Target) == Page->FormId) {
      GuiNavigation.FocusData = Data;
      break;
    }
  }
  ShowGuiPage(FormRoot, GuiNavigation.FocusData);
}

// Opens the first tree that is not dropped, has the wanted page number and has a handle other than
// 0xFFFF. Without a match nothing changes and the caller is not told.
VOID OpenFormByPageNumber(UINT32 PageNumber) {
  for (GuiItem *Tree = GuiNavigation.OpenFormTrees; Tree != nullptr; Tree = Tree->NextSibling) {
    SetupPage *Page = TreePage(Tree);
    if (!IsDropped(Tree) && Page != nullptr && Page->PageNumber == PageNumber && Page->HiiHandle != 0xFFFF) {
      OpenFormPage(Tree, Page);
      return;
    }
  }
}

// EFI_SUCCESS means the form has no parent to return to and the exit question was requested.
// EFI_UNSUPPORTED covers both a move to the parent and a current page that was not found among the
// open trees.
EFI_STATUS LeaveCurrentGuiForm(VOID) {
  for (GuiItem *Tree = GuiNavigation.OpenFormTrees; Tree != nullptr; Tree = Tree->NextSibling) {
    SetupPage *Page = TreePage(Tree);
    if (IsDropped(Tree) || Page == nullptr || Page->HiiHandle == 0xFFFF ||
        Page->PageNumber != GuiNavigation.CurrentPageNumber) {
      continue;
    }
    // Parents 0 and 1 both count as none: a page with parent 7 goes to page 7, while one with
    // parent 1 asks about leaving without saving.
    if (Page->ParentPage > 1) {
      OpenFormByPageNumber(Page->ParentPage);
      return EFI_UNSUPPORTED;
    }
    ShowConfirm(&MsgExitWithoutSaving, GuiExitCodeLeaveForm);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

// --- Dates and times

UINT8 GuiDaysInMonth(UINT16 Year, UINT8 Month) {
  static const UINT8 Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table index below is Month - 1, so this test keeps it within 0 to 11. A caller that uses
  // the length as a limit needs a month from 1 to 12.
  if (Month < 1 || Month > 12) {
    return 0;
  }
  // The Gregorian rule: 2024 and 2000 are leap years, while 2100 is not, because it divides by 100
  // but not by 400.
  BOOLEAN Leap = (Year % 4 == 0) && (Year % 400 == 0 || Year % 100 != 0);
  return Month == 2 && Leap ? 29 : Days[Month - 1];
}

VOID ApplyGuiTimeField(EFI_TIME *Time, UINT32 Role, UINT16 Value) {
  if (Time == nullptr) {
    return;
  }
  switch (Role) {
    case 0x10020:
      // Out-of-range years move to the nearest limit: 1990 becomes 1998 and 2150 becomes 2097.
      Time->Year = Value < 1998 ? 1998 : (Value > 2097 ? 2097 : Value);
      break;
    case 0x10021: {
      Time->Month = static_cast<UINT8>(Value == 0 ? 1 : (Value > 12 ? 12 : Value));
      // A shorter month pulls the day back with it. With 31 January 2023 in Time, a Value of 2
      // gives 28 February. The month is stored first because the length depends on it.
      UINT8 Length = GuiDaysInMonth(Time->Year, Time->Month);
      if (Time->Day > Length) {
        Time->Day = Length;
      }
      break;
    }
    case 0x10022: {
      UINT8 Length = GuiDaysInMonth(Time->Year, Time->Month);
      // The limit follows the year and month already in Time, so 31 typed for April becomes 30 and
      // 0 becomes 1.
      Time->Day = static_cast<UINT8>(Value == 0 ? 1 : (Value > Length ? Length : Value));
      break;
    }
    // Hours, minutes and seconds go to 0 when too large, unlike the date fields, which stop at
    // their limit: hour 24 becomes 0, not 23.
    case 0x10023: Time->Hour = static_cast<UINT8>(Value > 23 ? 0 : Value); break;
    case 0x10024: Time->Minute = static_cast<UINT8>(Value >= 60 ? 0 : Value); break;
    case 0x10025: Time->Second = static_cast<UINT8>(Value >= 60 ? 0 : Value); break;
    default: break;
  }
}

// --- Engine edits

static const UINT8 *OpcodeOf(const SetupControl *Control) {
  // The control keeps the opcode's address as an integer. The result may be null, which is why
  // EditDateTime tests it before reading bytes.
  return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
}

static BOOLEAN Interactive(const SetupControl *Control) { return (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0; }

// The question's callback after a new value was written; a value the driver rejects is put
// back (old bytes), so that nothing it refused is saved later. TRUE when accepted.
static BOOLEAN CallBackOrRestore(SetupControl *Control, UINTN Offset, UINT32 Width, const UINT8 *Old) {
  // A question without the interactive flag has no callback to ask, so the written value stands.
  if (!Interactive(Control)) {
    return TRUE;
  }
  EFI_STATUS Status = InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
  // EFI_UNSUPPORTED counts as acceptance: the driver does not handle this change, which is not a
  // refusal.
  if (!EFI_ERROR(Status) || Status == EFI_UNSUPPORTED) {
    return TRUE;
  }
  if (Old != nullptr) {
    (VOID)SetVariableValue(Control->VariableIndex, Offset, Width, Old);
  }
  return FALSE;
}

// Writes Width bytes of New into the question's storage with the callback; *Accepted tells
// whether the driver took it.
static EFI_STATUS WriteQuestion(SetupControl *Control, const VOID *New, UINT32 Width, BOOLEAN *Accepted) {
  *Accepted = FALSE;
  // Accepted is cleared before this test, so each early return leaves it FALSE.
  if (Width == 0 || New == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Offset = GetIfrVarOffset(OpcodeOf(Control), Control->VariableIndex);
  UINT8 *Old = static_cast<UINT8 *>(PoolAllocZeroed(Width));
  if (Old == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  (VOID)GetVariableValue(Control->VariableIndex, Offset, Width, Old, FALSE);
  // Has to come before the write, because afterwards the storage holds the new value.
  SaveCallbackOldValue(Control);
  EFI_STATUS Status = SetVariableValue(Control->VariableIndex, Offset, Width, New);
  // The returned status covers the write alone. A value the driver refuses gives a success status
  // with Accepted FALSE, so callers must look at both.
  if (!EFI_ERROR(Status)) {
    *Accepted = CallBackOrRestore(Control, Offset, Width, Old);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Old));
  return Status;
}

static VOID MarkItemRedraw(GuiItemData *Data) {
  // Data that belongs to no item on the current page gives null, and then there is nothing to
  // redraw.
  GuiItem *Item = FindGuiItemByData(Data, CurrentGuiPage);
  if (Item != nullptr) {
    RaiseGuiItemDirty(Item, GuiDirtyText);
  }
}

static VOID RefreshTabPage(VOID) {
  GuiItem *Tab = GuiItemTreeView()->CurrentTabPage;
  // With a tab page open only its subtree is refreshed; otherwise the whole current page is.
  if (Tab != nullptr) {
    RefreshGuiItemTexts(Tab);
    UpdateGuiItemWidgets(Tab);
  } else {
    RefreshCurrentPage();
  }
}

static VOID EditDateTime(SetupControl *Control, GuiItemData *Data, const VOID *Detail) {
  // An event without a new value only refreshes the page and stores nothing.
  if (Detail == nullptr) {
    RefreshCurrentPage();
    return;
  }
  // The question's own storage: the real-time clock, the wakeup alarm or its varstore (an
  // alarm date kept in a variable never reaches the clock). The fields the picker does not
  // edit keep what the storage holds.
  EFI_TIME Time = {};
  if (EFI_ERROR(GetDateTimeValue(Control, &Time))) {
    return;
  }
  const EFI_TIME *New = static_cast<const EFI_TIME *>(Detail);
  // Only the half that this control edits is replaced. Setting a date while the storage holds
  // 10:30:00 keeps 10:30:00, and setting a time keeps the date.
  if (Control->Type == ControlTypeDate) {
    Time.Year = New->Year;
    Time.Month = New->Month;
    Time.Day = New->Day;
  } else {
    Time.Hour = New->Hour;
    Time.Minute = New->Minute;
    Time.Second = New->Second;
  }
  SaveCallbackOldValue(Control);
  EFI_STATUS Status = SetDateTimeValue(Control, &Time);
  const UINT8 *Op = OpcodeOf(Control);
  // The length byte is tested before byte 13 is read. In the UEFI date and time opcodes byte 13
  // holds the flags, whose bits 4 and 5 select the storage. Zero there means the question's own
  // varstore, so the callback is not run for clock or alarm questions.
  if (!EFI_ERROR(Status) && Interactive(Control) && Op != nullptr && Op[1] > 13 && (Op[13] & 0x30) == 0) {
    EFI_STATUS Cb = InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
    if (EFI_ERROR(Cb) && Cb != EFI_UNSUPPORTED) {
      MarkItemRedraw(Data);
    }
  }
  RefreshCurrentPage();
}

static BOOLEAN ResetRuleApplies(const SetupControl *Control) {
  switch (Control->Type) {
    case ControlTypeOneOf: case ControlTypeCheckbox: case ControlTypeNumeric: case ControlTypeOrderedList:
    case ControlTypeString:
      return (Control->Flags & CONTROL_FLAG_RESET_REQUIRED) != 0;
    default:
      return FALSE;
  }
}

// A ONE_OF's new option: the index the widget chose, checked against the option count.
static EFI_STATUS EditOneOf(SetupControl *Control, GuiItemData *Data, const VOID *Detail, BOOLEAN *Accepted) {
  if (Detail == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The option list is built on first use. The build's status is ignored because the null test
  // below catches a failure.
  if (Data->Options == nullptr) {
    (VOID)BuildOptionVector(Data);
  }
  UINT32 Index = 0;
  CopyBytes(&Index, Detail, sizeof(Index));
  // Bounds the widget's index before it is used on Entries: with three options 0 to 2 pass and 3
  // is refused, with nothing written.
  if (Data->Options == nullptr || Index >= Data->Options->Count) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Width = GetControlStorageWidth(Control);
  // The option value travels in a 64-bit local, and WriteQuestion reads Width bytes from it, so a
  // larger width would read past the local.
  if (Width == 0 || Width > sizeof(UINT64)) {
    return EFI_INVALID_PARAMETER;
  }
  // What is stored is the option's value, not its position. The low bytes come first in memory, so
  // a value of 0x0102 with a width of 1 stores 0x02.
  UINT64 Value = Data->Options->Entries[Index].Value;
  EFI_STATUS Status = WriteQuestion(Control, &Value, Width, Accepted);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // For variable 1 the option's position is also written, as 16 bits at offset 0.
  if (Control->VariableIndex == 1) {
    UINT16 Chosen = static_cast<UINT16>(Index);
    (VOID)SetVariableValueQuiet(1, 0, sizeof(Chosen), &Chosen);
  }
  // Opening the form again can free the row that Data belongs to. It happens only for an accepted
  // value, so the MarkItemRedraw below, which needs a refused one, does not run after it.
  if ((Control->VariableIndex == 9 || Control->VariableIndex == 25) && Index > 0 && *Accepted) {
    GotoForm(GuiNavigation.CurrentPageNumber);
  }
  if (!*Accepted) {
    MarkItemRedraw(Data);
  }
  if (MainPagesRefreshFlag) {
    RefreshMainPages();
    if (GuiNavigation.CurrentRoot != nullptr) {
      UpdateGuiItemWidgets(GuiNavigation.CurrentRoot);
    }
  } else {
    RefreshTabPage();
  }
  return EFI_SUCCESS;
}

// A STRING's text: at most the storage width, up to the detail's terminator.
static EFI_STATUS EditString(SetupControl *Control, const VOID *Detail, BOOLEAN *Accepted) {
  UINT32 Width = GetControlStorageWidth(Control);
  if (Detail == nullptr || Width == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The buffer is zeroed at full width, so a shorter text also overwrites the tail of the old one.
  // The extra character keeps the buffer terminated when the text fills the width.
  CHAR16 *Bounded = static_cast<CHAR16 *>(PoolAllocZeroed(Width + sizeof(CHAR16)));
  if (Bounded == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *Text = static_cast<const CHAR16 *>(Detail);
  // Width is in bytes: 20 bytes take at most 10 characters. A text of exactly 10 fills the storage
  // and leaves no terminator in it.
  for (UINT32 I = 0; I < Width / sizeof(CHAR16) && Text[I] != 0; I++) {
    Bounded[I] = Text[I];
  }
  EFI_STATUS Status = WriteQuestion(Control, Bounded, Width, Accepted);
  FreeAndNull(reinterpret_cast<VOID **>(&Bounded));
  return Status;
}

static VOID EditRef(SetupControl *Control, GuiItemData *Data) {
  // The special action runs first, even for a control that has no destination. Its result matters
  // only for a control without a callback, where it decides whether the form still changes.
  BOOLEAN Handled = RunGuiSpecialControlAction(Control, Data);
  if (Control->DestinationPage == CONTROL_NO_DESTINATION) {
    return;
  }
  SaveCallbackOldValue(nullptr);
  if (Interactive(Control)) {
    EFI_STATUS Status = InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
    // A driver that refuses the move sends the user back to the control's own page; success or
    // EFI_UNSUPPORTED goes on to the destination.
    GotoForm(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED ? Control->DestinationPage : Control->Page);
  } else if (!Handled) {
    GotoForm(Control->DestinationPage);
  }
}

static VOID EngineActivate(GuiItemData *Data, VOID *Detail) {
  SetupControl *Control = static_cast<SetupControl *>(Data->Target);
  if (Control == nullptr || Data->Role == 0) {
    return;
  }
  // Starts TRUE, so a type whose edit fails before it sets this is held back by Status alone in
  // the test at the end.
  BOOLEAN Accepted = TRUE;
  EFI_STATUS Status = EFI_SUCCESS;
  // Read before the edit: an edit that opens the form again rebuilds its list rows, and the
  // entry copy a list row shows goes with them.
  BOOLEAN ResetRule = ResetRuleApplies(Control);
  switch (Control->Type) {
    case ControlTypeRef:
      EditRef(Control, Data);
      return;
    case ControlTypeDate:
    case ControlTypeTime:
      EditDateTime(Control, Data, Detail);
      return;
    case ControlTypeOneOf:
      Status = EditOneOf(Control, Data, Detail, &Accepted);
      break;
    case ControlTypePassword:
      // A field of the password dialog (its data a copy of the control's) takes Enter as
      // nothing; the control itself opens the dialog.
      if (PasswordDialogRoot() == nullptr || FindGuiItemByData(Data, PasswordDialogRoot()) == nullptr) {
        OpenPasswordDialog(Data);
      }
      return;
    case ControlTypeAction:
      (VOID)RouteActionConfig(Control);
      if (Interactive(Control)) {
        SaveCallbackOldValue(nullptr);
        (VOID)InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
      }
      return;
    case ControlTypeString:
      Status = EditString(Control, Detail, &Accepted);
      if (!EFI_ERROR(Status)) {
        // The flag is up only while the page refreshes and must be cleared right after, or later
        // refreshes would also count as part of an edit.
        EditInProgressFlag = 1;
        RefreshCurrentPage();
        EditInProgressFlag = 0;
      }
      break;
    default: {
      UINT32 Width = GetControlStorageWidth(Control);
      // Detail is taken as raw bytes in storage form, so it must hold at least Width bytes. A null
      // Detail or a zero width is refused before anything is written.
      Status = WriteQuestion(Control, Detail, Width, &Accepted);
      if (!Accepted) {
        MarkItemRedraw(Data);
      }
      if (Control->Type == ControlTypeCheckbox) {
        RefreshTabPage();
      } else {
        EditInProgressFlag = 1;
        RefreshCurrentPage();
        EditInProgressFlag = 0;
      }
      break;
    }
  }
  // A reset becomes pending only if the value was written, the driver kept it and the question
  // asks for a reset. Nothing here lowers the flag again.
  if (!EFI_ERROR(Status) && Accepted && ResetRule) {
    ResetPendingFlag = 1;
  }
}

// TRUE means the action was dealt with, which keeps EditRef from also opening the destination of a
// control without a callback.
BOOLEAN RunGuiSpecialControlAction(SetupControl *Control, GuiItemData *Data) {
  if (Control == nullptr) {
    return FALSE;
  }
  UINT32 Index = 0;
  SpecialControlInfo *Info = FindSpecialControl(Control, &Index);
  if (Info == nullptr) {
    return FALSE;
  }
  // With a reset pending, booting now would pass over the changed settings, so the user is asked
  // to save and reset instead. Without one, this case falls through to RunSpecialControlAction.
  if ((Info->Flags & SPECIAL_FLAG_ACTION_BY_KIND) != 0 && Info->Kind == SpecialKindBootNow && ResetPendingFlag) {
    ShowConfirm(&MsgSaveAndReset, GuiExitCodeSaveAndReset);
    return TRUE;
  }
  if ((Info->Flags & SPECIAL_FLAG_ACTION_BY_KIND) != 0 && Info->Kind == SpecialKindExitAction) {
    // An exit action runs the pages' row of its id; the file-system actions get the list
    // dialog ready for this item first. An id without a row does nothing more.
    UINT16 Value = GetConditionValue(Control, nullptr);
    if (Value == CONDITION_VALUE_NONE) {
      return FALSE;
    }
    // Only the low byte selects the action: a value of 0x010C gives id 12. CONDITION_VALUE_NONE
    // was ruled out before the cut, since its low byte would look like a real id.
    UINT8 Id = static_cast<UINT8>(Value & 0xFF);
    if (Id == 12 || Id == 13) {
      ShowGuiPage(GuiNavigation.CurrentRoot, GuiNavigation.FocusData);
      PrepareFileSystemDialog(Data);
    }
    (VOID)RunSpecialFunction(Id);
    return TRUE;
  }
  return RunSpecialControlAction(Control);
}

// --- Own items

static VOID OwnActivate(GuiItemData *Data, VOID *Detail, INT32 Event) {
  // The role alone decides which callback of the record runs and whether it sees Detail. A new
  // role that is not listed below ends at the plain handler.
  UINT32 Role = Data->Role;
  switch (Role) {
    case 0x10003: case 0x10004: case 0x1000A: case 0x1000B: case 0x1000C: case 0x1000D: case 0x10015: case 0x10018:
    case 0x10026: case 0x10038: case 0x10054:
      CallThird(Data, nullptr);
      return;
    case 0x1001E: case 0x10029: case 0x1002A:
      CallSecond(Data, Detail, static_cast<UINT32>(Event));
      return;
    case 0x10027: case 0x10028:
      CallThird(Data, Detail);
      return;
    case 0x1001F:
      // The edit field's text goes to the page with its third callback.
      CallThird(Data, Detail);
      return;
    case GuiRoleOwnControlText: {
      const GuiOwnRecordView *R = OwnRecord(Data);
      if (R != nullptr && R->Second != nullptr) {
        (VOID)R->Second(Data, Detail, Role, static_cast<UINT32>(Event));
      }
      return;
    }
    default:
      break;
  }
  if (Role >= 0x10020 && Role <= 0x10025) {
    UINT16 Value = 0;
    if (Detail != nullptr) {
      CopyBytes(&Value, Detail, sizeof(Value));
      // The value is limited and stored in EditedTime before the third callback runs, so the page
      // reads the new time from the navigation state and needs no detail.
      ApplyGuiTimeField(&GuiNavigation.EditedTime, Role, Value);
    }
    CallThird(Data, nullptr);
    return;
  }
  CallHandler(Data);
}

// --- Cancel (Esc) and keys

static VOID CancelAdvancedContent(VOID) {
  SetupPage *Page = PageOf(GuiNavigation.CurrentPageNumber);
  if (Page == nullptr) {
    return;
  }
  // This branch does not return. A page without a parent is redrawn and then goes on to the
  // choices below, which normally end in the exit question.
  if (Page->ParentPage == 0) {
    if (GuiNavigation.Hooks.ResetEditBuffers != nullptr) {
      GuiNavigation.Hooks.ResetEditBuffers();
    }
    if (GuiNavigation.ModalDialogActive) {
      EndModalLoop();
    }
    ShowGuiPage(GuiNavigation.CurrentRoot, GuiNavigation.FocusData);
  }
  if (GuiNavigation.Hooks.BeginBackMove != nullptr) {
    GuiNavigation.Hooks.BeginBackMove();
  }
  // A path limit of 1 takes precedence over the parent page. If form 10003 is not found, nothing
  // is opened and no question is asked.
  if (GuiNavigation.PathLimitMode && GuiNavigation.PathLimit == 1) {
    SetupPage *Favorites = FindPageByFormId(10003);
    if (Favorites != nullptr) {
      GotoForm(Favorites->PageNumber);
    }
  } else if (Page->ParentPage > 1) {
    GotoForm(Page->ParentPage);
  } else {
    ShowConfirm(&MsgExitWithoutSaving, GuiExitCodeExitWithoutSaving);
  }
}

static VOID Cancel(GuiItemData *Data) {
  SetupControl *Control = Data->Source == GuiSourceEngine ? static_cast<SetupControl *>(Data->Target) : nullptr;
  // Leaving a date or time refreshes the page before the role is looked at, whatever the role does
  // next.
  if (Control != nullptr && (Data->Role == GuiRoleValue || Data->Role == GuiRolePrompt) &&
      (Control->Type == ControlTypeDate || Control->Type == ControlTypeTime)) {
    RefreshCurrentPage();
  }
  switch (Data->Role) {
    case GuiRoleAdvancedContent:
      CancelAdvancedContent();
      return;
    case 0x10050: ShowConfirm(&MsgSaveAndExit, 15); return;
    case 0x10071: ShowConfirm(&MsgSaveAndExit, 24); return;
    case 0x1001B: case 0x1001C: case 0x1001E: case 0x1002A: case 0x10100: case 0x10140:
      // Inside a modal loop Esc only ends the loop. Outside one there is no loop to leave, so the
      // current form is shown again.
      if (GuiNavigation.ModalDialogActive) {
        EndModalLoop();
      } else {
        ShowGuiPage(GuiNavigation.CurrentRoot, GuiNavigation.FocusData);
      }
      return;
    case 0x10160:  // the file-system (list) dialog
      EndModalLoop();
      ShowGuiPage(GuiNavigation.CurrentRoot, GuiNavigation.FocusData);
      return;
    case 0x10029: {
      INT32 Leave = -2;
      // The callback gets the address of a local, so it must read the value during the call and
      // not keep the pointer.
      CallSecond(Data, &Leave, GuiEventPopupClosed);
      return;
    }
    case 0x1004C: case 0x1004D: case 0x41006: case 0x41007: case 0x41008:
      CallThird(Data, nullptr);
      return;
    default: {
      // Esc on a row of a dialog (a button, a field) is Esc on the dialog's page.
      GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
      GuiItemData *RootData = GuiItemDataOf(Shown);
      if (RootData != nullptr && RootData != Data && RootData->Source == GuiSourceOwn &&
          (RootData->Role == 0x10100 || RootData->Role == 0x10140 || RootData->Role == 0x10160) &&
          FindGuiItemByData(Data, Shown) != nullptr) {
        // This recursion goes one level deep: the three roles allowed above have their own cases
        // in this switch and do not reach the default again.
        Cancel(RootData);
      }
      return;
    }
  }
}

// Roles whose items end their page on Esc.
static BOOLEAN IsCancelRole(UINT32 Role) {
  // Each of these has a case in Cancel, and the two lists must stay in step. Cancel also serves
  // 0x1004C, 0x1004D and 0x41006 to 0x41008, which Esc does not reach by this test; they are
  // cancelled by the popup-closed event.
  return Role == GuiRoleAdvancedContent || Role == 0x10050 || Role == 0x10071 || Role == 0x1001B || Role == 0x1001C ||
         Role == 0x1001E || Role == 0x1002A || Role == 0x10100 || Role == 0x10140 || Role == 0x10029 ||
         Role == 0x10160;
}

// A key no widget consumed (event record: the action code second; detail: the result byte
// that says whether the key was consumed here).
static VOID UnhandledKey(GuiItemData *Data, const INT32 *Event, VOID *Detail) {
  // Event must point to at least two values here, the event code and then the action.
  UINT32 Action = static_cast<UINT32>(Event[1]);
  UINT8 *Consumed = static_cast<UINT8 *>(Detail);
  if (Action == ActionAbort) {
    if (IsCancelRole(Data->Role)) {
      if (Consumed != nullptr) {
        *Consumed = 1;
      }
      Cancel(Data);
      return;
    }
    // Esc on a row of a dialog (a button, a field) is Esc on the dialog's page.
    GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
    GuiItemData *RootData = GuiItemDataOf(Shown);
    if (RootData != nullptr && RootData != Data && RootData->Source == GuiSourceOwn &&
        (RootData->Role == 0x10100 || RootData->Role == 0x10140 || RootData->Role == 0x10160) &&
        FindGuiItemByData(Data, Shown) != nullptr) {
      if (Consumed != nullptr) {
        *Consumed = 1;
      }
      Cancel(RootData);
    }
    // The result byte stays untouched when nobody took the Esc, so a container further up can
    // still act on it.
    return;
  }
  if (Action == ActionSelect) {
    return;
  }
  CUiManager *Ui = FindUiManager();
  // Without a manager the key stays zero, which matches no printable character and no F12.
  KeyStroke Key = {};
  if (Ui != nullptr) {
    CopyBytes(&Key, &Ui->LastKey, sizeof(Key));
  }
  // Printable characters and Backspace typed into a password field go to the dialog.
  SetupControl *Control = Data->Source == GuiSourceEngine ? static_cast<SetupControl *>(Data->Target) : nullptr;
  // Being a password control is not enough, since the control on the form has the same type. The
  // item must also lie inside the open dialog, whose fields carry copies of the control's data.
  if (Control != nullptr && Control->Type == ControlTypePassword && PasswordDialogRoot() != nullptr &&
      FindGuiItemByData(Data, PasswordDialogRoot()) != nullptr &&
      ((Key.UnicodeChar >= 0x20 && Key.UnicodeChar <= 0x7E) || Action == ActionBackspace)) {
    PasswordKeyInput(PasswordDialogRoot(), Data, Key.UnicodeChar, Action);
    if (Consumed != nullptr) {
      *Consumed = 1;
    }
    return;
  }
  // The key is consumed here: the containers further up do not offer it a second time.
  if (Consumed != nullptr) {
    *Consumed = 1;
  }
  // These own roles get the key through their third callback, and other keys go to the hotkeys
  // only when no modal dialog is up.
  if (Data->Role == 0x1001C || Data->Role == 0x41006 || Data->Role == 0x41007) {
    CallThird(Data, nullptr);
  } else if (!GuiNavigation.ModalDialogActive && Key.ScanCode != SCAN_F12 && Ui != nullptr) {
    (VOID)DispatchGuiHotkey(&Key);
  }
  // F12 has its own step so that it works in modal dialogs and for the roles above as well. The
  // branch above leaves it out, or it would be dispatched twice.
  if (Key.ScanCode == SCAN_F12 && Ui != nullptr) {
    (VOID)DispatchGuiHotkey(&Key);
  }
}

static VOID Notify(GuiItemData *Data, VOID *Detail) {
  // Stays 0 when the event has no detail, which matches neither code below.
  UINT32 Code = 0;
  if (Detail != nullptr) {
    CopyBytes(&Code, Detail, sizeof(Code));
  }
  if (Code == 3002) {
    // The switch is global: codes 3002 and 3001 turn the periodic refresh on and off whichever
    // item they arrive through.
    GuiNavigation.RefreshEnabled = 1;
  } else if (Code == 3001) {
    GuiNavigation.RefreshEnabled = 0;
  }
  // The timer of a dialog's root while the dialog is shown (the date and time dialog
  // follows the clock from it).
  if (Data->Source == GuiSourceOwn && Data->Role == 0x10100 && GuiItemDataOf(GuiItemTreeView()->LastShownRoot) == Data) {
    CallThird(Data, Detail);
    return;
  }
  // The refresh runs only while the advanced page is the one on screen, so a dialog shown over it
  // stops the values from being ticked.
  if (GuiItemTreeView()->AdvancedPage == nullptr || GuiItemTreeView()->LastShownRoot != GuiItemTreeView()->AdvancedPage) {
    return;
  }
  if (Data->Role == GuiRoleAdvancedContent && GuiNavigation.RefreshEnabled && GuiItemTreeView()->CurrentTabPage != nullptr) {
    BOOLEAN Changed = FALSE;
    TickGuiItemRefresh(GuiItemTreeView()->CurrentTabPage, &Changed);
    if (Changed) {
      // The tick covers the tab page, but the widgets of the whole advanced page are updated, and
      // only if some value changed.
      UpdateGuiItemWidgets(GuiItemTreeView()->AdvancedPage);
    }
  }
}

static VOID FocusNextAfter(GuiItemData *Data) {
  GuiItem *Item = FindGuiItemByData(Data, CurrentGuiPage);
  GuiItemData *ParentData = Item != nullptr ? GuiItemDataOf(Item->Parent) : nullptr;
  CView *View = GuiItemView(Item);
  CUiManager *Ui = FindUiManager();
  // Only a label directly inside a control row passes the focus on; clicks on other labels are
  // ignored.
  if (ParentData == nullptr || ParentData->Role != GuiRoleControlRow || View == nullptr || Ui == nullptr) {
    return;
  }
  // The search starts from the label's own view, so the control that follows it gets the focus.
  CView *Next = CView::FindNextFocusable(View);
  if (Next != nullptr) {
    Ui->SetFocus(Next);
  }
}

// The one entry point for item events. Context carries the item data's address, the first value of
// Event is the code, and the meaning of Detail depends on that code.
VOID HandleGuiItemEvent(UINT64 Context, INT32 *Event, VOID *Detail) {
  GuiItemData *Data = reinterpret_cast<GuiItemData *>(static_cast<UINTN>(Context));
  // GUI_ITEM_NO_DATA is a marker, not a real address, so it needs its own test before Data is
  // read.
  if (Event == nullptr || Data == nullptr || Data == GUI_ITEM_NO_DATA) {
    return;
  }
  switch (*Event) {
    case 1: case 2:
      return;
    case GuiEventChildFocus:
      // Engine rows answer through the callback stored in the item data, own control texts through
      // the second callback of their record.
      if (Data->Source == GuiSourceEngine && Data->Role == GuiRoleControlRow && Data->RowCallback != nullptr) {
        Data->RowCallback(Data, Detail);
      } else if (Data->Source == GuiSourceOwn && Data->Role == GuiRoleOwnControlText) {
        CallSecond(Data, Detail, GuiEventChildFocus);
      }
      return;
    case GuiEventActivate:
      if (Data->Source == GuiSourceEngine) {
        EngineActivate(Data, Detail);
      } else if (Data->Source == GuiSourceOwn) {
        OwnActivate(Data, Detail, *Event);
      }
      return;
    case GuiEventPopupClosed:
      Cancel(Data);
      return;
    case GuiEventNotify:
      Notify(Data, Detail);
      return;
    case GuiEventFocusIn: case GuiEventFocusOut:
      if (Data->Role == 0x10027) {
        CallThird(Data, Detail);
      }
      return;
    case GuiEventPointerEnter: case GuiEventPointerLeave: {
      UINT16 Side = *Event == GuiEventPointerEnter ? 0 : 1;
      if (Data->Role == 0x10028) {
        // Side is 0 on entering and 1 on leaving. It is a local, so the callback may use the
        // pointer only during the call.
        CallThird(Data, &Side);
      } else if (Data->Role == 0x41004) {
        const GuiOwnRecordView *R = OwnRecord(Data);
        // This handler gets no side, so it sees the same call for entering and leaving.
        if (R != nullptr && R->Handler != nullptr) {
          (VOID)R->Handler(Data);
        }
      }
      return;
    }
    case GuiEventPageFocus:
      // Detail is the focused item's data itself here, not a pointer to a value. A null Detail
      // clears the stored focus.
      GuiNavigation.FocusData = static_cast<GuiItemData *>(Detail);
      return;
    case GuiEventEditChanged:
      // A date or time field being typed into: its handler is told with a detail (the event
      // record when the field gives none), a committed value comes without one.
      if (Data->Role >= 0x10020 && Data->Role <= 0x10025) {
        CallThird(Data, Detail != nullptr ? Detail : static_cast<VOID *>(Event));
      }
      return;
    case GuiEventLabelClick:
      FocusNextAfter(Data);
      return;
    case GuiEventKey:
      UnhandledKey(Data, Event, Detail);
      return;
    default:
      return;
  }
}
