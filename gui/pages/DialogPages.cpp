// What the dialogs share: their state record, building and releasing their trees, the modal
// loop around a dialog, the page the dialogs return to, and the dialogs' own-item texts and
// lists given to the item tree.
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/pages/DateTimeDialog.h"
#include "gui/pages/GuiDialogs_private.h"
#include "engine_ui/TextApplication.h"
#include "setup_model/EngineServices.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

static GuiDialogStateRecord DialogState = {};

GuiDialogStateRecord &GuiDialogsRecord(VOID) { return DialogState; }

// --- Trees

// Forgets the page shown when it is the tree going away, so that a new tree at the same
// address is not taken for the page shown last.
static VOID ForgetShownTree(const GuiItem *Root) {
  ForgetShownGuiPage(Root);
  if (CurrentGuiPage == Root) {
    CurrentGuiPage = nullptr;
  }
  if (GuiNavigationState().CurrentRoot == Root) {
    GuiSetCurrentRoot(nullptr);
    GuiSetFocusData(nullptr);
  }
}

VOID ReleaseDialogTree(GuiItem **Slot) {
  if (Slot == nullptr || *Slot == nullptr) {
    return;
  }
  GuiItem *Root = *Slot;
  // The views go first: a released tree leaves no row on the screen and none registered
  // for focus (a widget whose callback runs survives until it returns).
  ReleaseGuiItemWidgets(Root);
  FreePageItems(Root);
  ForgetShownTree(Root);
  FreeAndNull(reinterpret_cast<VOID **>(Slot));
}

EFI_STATUS BuildDialogTree(const GuiPageDesc *Desc, GuiItem **Slot) {
  ReleaseDialogTree(Slot);
  GuiItem *Items = nullptr;
  EFI_STATUS Status = BuildPageItems(Desc, &Items);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Slot = &Items[0];
  return EFI_SUCCESS;
}

GuiItem *FindItemByLocalId(GuiItem *Root, UINT32 LocalId) {
  for (GuiItem *Child = Root != nullptr ? Root->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
    if (Child->LocalId == LocalId) {
      return Child;
    }
    GuiItem *Below = FindItemByLocalId(Child, LocalId);
    if (Below != nullptr) {
      return Below;
    }
  }
  return nullptr;
}

GuiOwnItem *OwnRecordOf(GuiItem *Item) {
  GuiItemData *Data = GuiItemDataOf(Item);
  return Data != nullptr && Data->Source == GuiSourceOwn ? static_cast<GuiOwnItem *>(Data->Target) : nullptr;
}

VOID SetOwnText(GuiItem *Item, UINT16 TextId) {
  GuiOwnItem *Own = OwnRecordOf(Item);
  if (Own != nullptr) {
    Own->TextId = TextId;
    RaiseGuiItemDirty(Item, GuiDirtyText);
  }
}

VOID SetDesignX(GuiItem *Item, INT32 X) {
  if (Item != nullptr) {
    INT32 Scaled = static_cast<INT32>(static_cast<float>(X) * GuiScaleX);
    (VOID)AddGuiProperty(&Item->Properties, 301, sizeof(Scaled), &Scaled);
  }
}

BOOLEAN IsDialogRoot(const GuiItem *Root) {
  return Root != nullptr &&
         (Root == DialogState.ConfirmRoot || Root == DialogState.FileSystemRoot || Root == DialogState.ProgressRoot ||
          Root == DialogState.EditBoxRoot || Root == DialogState.SaveResetRoot || Root == DialogState.ViewerRoot ||
          Root == DialogState.PasswordRoot || Root == DialogState.DateTimeRoot);
}

// --- The page the dialogs return to

GuiItem *AdvancedRootPage(VOID) { return GuiItemTreeView()->AdvancedPage; }

GuiItem *CurrentRootPage(VOID) {
  GuiItem *Current = GuiNavigationState().CurrentRoot;
  return Current != nullptr ? Current : AdvancedRootPage();
}

VOID SetCurrentRootPage(GuiItem *Root, GuiItemData *Focus) {
  GuiSetCurrentRoot(Root);
  GuiSetFocusData(Focus);
}

VOID RememberCurrentRoot(VOID) {
  // The navigation keeps the current root; a page shown without it becomes the current root.
  GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
  if (GuiNavigationState().CurrentRoot == nullptr && Shown != nullptr && !IsDialogRoot(Shown)) {
    SetCurrentRootPage(Shown, nullptr);
  }
}

// The first button, list or field of a dialog (depth first), or null.
static GuiItemData *FirstControlData(GuiItem *Item) {
  for (GuiItem *Child = Item != nullptr ? Item->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
    if ((Child->WidgetKind == GuiKindPushButton || Child->WidgetKind == GuiKindOptionListPopup ||
         Child->WidgetKind == GuiKindEditBox) &&
        GuiItemDataOf(Child) != nullptr) {
      return GuiItemDataOf(Child);
    }
    GuiItemData *Below = FirstControlData(Child);
    if (Below != nullptr) {
      return Below;
    }
  }
  return nullptr;
}

// Shows a dialog with the focus on Focus, or on its first control: the page below keeps
// no focus while the dialog covers it.
static VOID ShowDialogPage(GuiItem *Root, GuiItemData *Focus) {
  CView *View = GuiItemView(Root);
  if (View != nullptr) {
    View->SetVisible(1);
  }
  ShowGuiPage(Root, Focus != nullptr ? Focus : FirstControlData(Root));
}

// Releases the widgets of the dialog trees that are not the page shown.
static VOID HideLeftDialogs(VOID) {
  GuiItem *Trees[] = {DialogState.ConfirmRoot, DialogState.FileSystemRoot, DialogState.ProgressRoot,
                      DialogState.EditBoxRoot, DialogState.SaveResetRoot,  DialogState.ViewerRoot,
                      DialogState.PasswordRoot};
  for (GuiItem *Tree : Trees) {
    // The widgets go (a widget whose callback runs lives until it returns): nothing of a
    // dialog that was left stays on the screen or in the focus order. Showing the dialog
    // again makes them anew.
    if (Tree != nullptr && Tree != GuiItemTreeView()->LastShownRoot && GuiItemView(Tree) != nullptr) {
      ReleaseGuiItemWidgets(Tree);
      RaiseGuiItemDirty(Tree, GuiDirtyValues);
    }
  }
}

static VOID ForgetReturnFocus(VOID) {
  if (DialogState.ReturnFocus != nullptr) {
    DialogState.ReturnFocus->Release();
    DialogState.ReturnFocus = nullptr;
  }
}

// The focused view of the page shown now (a dialog is about to cover it).
static VOID RememberReturnFocus(VOID) {
  CUiManager *Ui = FindUiManager();
  if (Ui == nullptr || IsDialogRoot(GuiItemTreeView()->LastShownRoot)) {
    return;
  }
  ForgetReturnFocus();
  for (CKeyListener *Listener : Ui->KeyListeners) {
    CView *Focused = Listener != nullptr ? Listener->FocusedView() : nullptr;
    if (Focused != nullptr) {
      Focused->AddReference();
      DialogState.ReturnFocus = Focused;
      return;
    }
  }
}

EFI_STATUS GoBack(GuiItemData *Data) {
  (VOID)Data;
  GuiItem *Root = CurrentRootPage();
  if (Root != nullptr) {
    ShowGuiPage(Root, GuiNavigationState().FocusData);
    // The row that had the focus before the dialog has it again (when it is still shown).
    CUiManager *Ui = FindUiManager();
    if (GuiNavigationState().FocusData == nullptr && DialogState.ReturnFocus != nullptr && Ui != nullptr &&
        DialogState.ReturnFocus->GetParent() != nullptr) {
      Ui->SetFocus(DialogState.ReturnFocus);
    }
  }
  ForgetReturnFocus();
  HideLeftDialogs();
  return EFI_SUCCESS;
}

VOID ShowDialogOver(GuiItem *Root, GuiItemData *Focus) {
  RememberCurrentRoot();
  RememberReturnFocus();
  ShowDialogPage(Root, Focus);
}

VOID CaptureDialogFrame(DialogFrame *Frame) {
  // A dialog opened over another dialog returns to it; any other returns to the current root.
  Frame->Over = GuiItemTreeView()->LastShownRoot;
  Frame->Nested = Frame->Over != nullptr && IsDialogRoot(Frame->Over);
  Frame->OverConfirm = Frame->Nested && Frame->Over == DialogState.ConfirmRoot;
  Frame->OverFocus = GuiItemTreeView()->LastShownData;
  Frame->Captured = TRUE;
}

VOID EnterDialog(DialogFrame *Frame, GuiItem *Root, GuiItemData *Focus) {
  if (!Frame->Captured) {
    CaptureDialogFrame(Frame);
  }
  if (Frame->Over == Root) {
    Frame->Nested = FALSE;  // the dialog's own page (a rebuilt one) is not below it
  }
  Frame->WasActive = GuiSetModalDialogActive(1);
  ShowDialogOver(Root, Focus);
}

UINT32 RunEnteredDialog(VOID) {
  CUiManager *Ui = GetUiManager();
  if (Ui == nullptr) {
    return GuiModalEndQuit;
  }
  Ui->PrimaryHeld = 0;
  return Ui->RunModalLoop();
}

VOID LeaveDialog(DialogFrame *Frame) {
  (VOID)GuiSetModalDialogActive(Frame->WasActive);
  if (Frame->Nested) {
    // The confirm page may have been built anew meanwhile (a one-button message).
    GuiItem *Back = Frame->OverConfirm ? DialogState.ConfirmRoot : Frame->Over;
    if (Back != nullptr && IsDialogRoot(Back)) {
      ShowDialogPage(Back, Frame->OverConfirm ? nullptr : Frame->OverFocus);
      HideLeftDialogs();
      return;
    }
  }
  GoBack(nullptr);
}

UINT32 RunDialogLoop(GuiItem *Root, GuiItemData *Focus) {
  if (Root == nullptr) {
    return GuiModalEndQuit;
  }
  DialogFrame Frame = {};
  EnterDialog(&Frame, Root, Focus);
  UINT32 End = RunEnteredDialog();
  LeaveDialog(&Frame);
  return End;
}

// --- Own-item texts and lists

EFI_STATUS DialogOwnText(GuiItemData *Data, VOID **Text, UINT32 *Length) {
  if (Data == nullptr || Data->Source != GuiSourceOwn) {
    return EFI_UNSUPPORTED;
  }
  switch (Data->Role) {
    case GuiRoleProgressBar: {
      UINT64 *Value = static_cast<UINT64 *>(PoolAllocZeroed(sizeof(UINT64)));
      if (Value == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      *Value = DialogState.ProgressPercent;
      *Text = Value;
      *Length = sizeof(UINT64);
      return EFI_SUCCESS;
    }
    case GuiRoleEditText: {
      // The edit box's field shows the caller's text when the dialog opens.
      const CHAR16 *Shown = DialogState.EditBuffer != nullptr ? DialogState.EditBuffer : u"";
      UINTN Chars = WideStrLen(Shown);
      if (DialogState.EditBuffer != nullptr && Chars > DialogState.EditLength) {
        Chars = DialogState.EditLength;
      }
      CHAR16 *Copy = static_cast<CHAR16 *>(PoolAllocZeroed((Chars + 1) * sizeof(CHAR16)));
      if (Copy == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      CopyBytes(Copy, Shown, Chars * sizeof(CHAR16));
      *Text = Copy;
      *Length = static_cast<UINT32>((Chars + 1) * sizeof(CHAR16));
      return EFI_SUCCESS;
    }
    default:
      return DateTimeOwnText(Data, Text, Length);
  }
}

// An option table of Count texts (copied; at most 255, as the lists index with 8 bits).
static EFI_STATUS OptionTableOf(CHAR16 *const *Texts, UINTN Count, VOID **Out, UINT16 *Size) {
  if (Count > 255) {
    Count = 255;
  }
  GuiOptionTable *Table = static_cast<GuiOptionTable *>(PoolAllocZeroed(sizeof(GuiOptionTable)));
  GuiOptionEntry *Entries =
      Count != 0 ? static_cast<GuiOptionEntry *>(PoolAllocZeroed(Count * sizeof(GuiOptionEntry))) : nullptr;
  if (Table == nullptr || (Count != 0 && Entries == nullptr)) {
    FreeAndNull(reinterpret_cast<VOID **>(&Table));
    FreeAndNull(reinterpret_cast<VOID **>(&Entries));
    return EFI_OUT_OF_RESOURCES;
  }
  Table->Kind = GuiDataOptionTable;
  Table->Count = static_cast<UINT8>(Count);
  Table->Entries = Entries;
  for (UINTN I = 0; I < Count; I++) {
    Entries[I].Kind = GuiDataOptionEntry;
    Entries[I].ValueType = GuiValueText;
    Entries[I].Text = Texts[I] != nullptr ? WideStrDup(Texts[I]) : nullptr;
  }
  *Out = Table;
  *Size = sizeof(GuiOptionTable);
  return EFI_SUCCESS;
}

// The edit box's field takes at most the caller's length of characters (none without a
// buffer): the widget can only type into a field that has its limits.
static EFI_STATUS EditFieldLimits(VOID **Out, UINT16 *Size) {
  GuiTextLimits *Limits = static_cast<GuiTextLimits *>(PoolAllocZeroed(sizeof(GuiTextLimits)));
  if (Limits == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Length = DialogState.EditBuffer != nullptr ? DialogState.EditLength : 0;
  Limits->Kind = GuiDataText;
  Limits->Minimum = 0;
  Limits->Maximum = static_cast<UINT16>(Length < 0xFFFF ? Length : 0xFFFF);
  *Out = Limits;
  *Size = sizeof(GuiTextLimits);
  return EFI_SUCCESS;
}

EFI_STATUS DialogOwnOptions(GuiItem *Item, VOID **Out, UINT16 *Size) {
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data != nullptr && Data->Role == GuiRoleEditText) {
    return EditFieldLimits(Out, Size);
  }
  if (Data != nullptr && Data->Role >= GuiRoleYear && Data->Role <= GuiRoleSecond) {
    return DateTimeOwnOptions(Item, Out, Size);
  }
  if (Data == nullptr || (Data->Role != GuiRoleList && Data->Role != GuiRoleListLeavable)) {
    return EFI_UNSUPPORTED;
  }
  if (DialogState.FileSystemRoot != nullptr && Item == FindItemByLocalId(DialogState.FileSystemRoot, 21)) {
    // The list dialog's entries, their texts from the caller's package.
    CHAR16 *Texts[255] = {};
    UINTN Count = DialogState.ListCount > 255 ? 255 : DialogState.ListCount;
    for (UINTN I = 0; I < Count; I++) {
      Texts[I] = FetchHiiString(DialogState.ListHandle, DialogState.ListIds[I], nullptr);
    }
    EFI_STATUS Status = OptionTableOf(Texts, Count, Out, Size);
    for (UINTN I = 0; I < Count; I++) {
      FreeAndNull(reinterpret_cast<VOID **>(&Texts[I]));
    }
    return Status;
  }
  GuiListSource *Source = static_cast<GuiListSource *>(Data->Target);
  if (Source == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Source->ListCallback != nullptr) {
    INT32 Fill = -1;
    (VOID)Source->ListCallback(Data, &Fill, Data->Role, 0);
  }
  return OptionTableOf(Source->Names, Source->Count, Out, Size);
}

MessageTemplate *DynamicTemplate(UINTN Which, UINT16 TitleId, const CHAR16 *Message) {
  MessageTemplate *Template = &DialogState.Dynamic[Which];
  Template->HiiHandle = TEMPLATE_ENGINE_HANDLE;
  Template->TitleId = TitleId;
  const CHAR16 *Text = Message != nullptr ? Message : u"";
  if (Template->MessageId == 0 || static_cast<UINT16>(Template->MessageId) == HII_STRING_ID_INVALID) {
    Template->MessageId = AddStringAllLanguages(ENGINE_STRINGS_HANDLE, Text);
  } else {
    (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, static_cast<EFI_STRING_ID>(Template->MessageId), Text);
  }
  return Template;
}

// --- Registration and lifetime

VOID RegisterDialogPages(VOID) {
  GuiSetHotKeyTable(HotKeyTable, HOT_KEY_TABLE_ROWS);
  RegisterTextHotKeyTable(HotKeyTable, HOT_KEY_TABLE_ROWS);
  GuiSetOwnItemOptionsFunction(DialogOwnOptions);
  SetSpecialFunctionTable(SpecialFunctionTable);
}

VOID ReleaseDialogPages(VOID) {
  // The exit actions open these pages: without them the engine has no table.
  SetSpecialFunctionTable(nullptr);
  ForgetReturnFocus();
  GuiItem **Slots[] = {&DialogState.ConfirmRoot,  &DialogState.FileSystemRoot, &DialogState.ProgressRoot,
                       &DialogState.EditBoxRoot,  &DialogState.SaveResetRoot,  &DialogState.ViewerRoot,
                       &DialogState.PasswordRoot, &DialogState.DateTimeRoot};
  for (GuiItem **Slot : Slots) {
    if (Slot == &DialogState.PasswordRoot && *Slot != nullptr) {
      ForgetPasswordFields(*Slot);
    }
    ReleaseDialogTree(Slot);
  }
}

VOID GuiDialogsResetGlobals(VOID) {
  ReleaseDialogPages();
  FreeChangeLog();
  FreeAndNull(reinterpret_cast<VOID **>(&DialogState.ListIds));
  FreeAndNull(reinterpret_cast<VOID **>(&DialogState.PasswordControl));
  DialogState = GuiDialogStateRecord{};
}
