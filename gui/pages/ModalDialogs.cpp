// The GUI's general-purpose modal dialogs: the message dialog on the confirm page, the list
// dialog on the file-system dialog, the progress dialog and the one-line edit box; and the
// three boot-time manager members they serve while the GUI runs.
#include "efi/Protocol/SimpleTextOut.h"
#include "boot/BootTimeManager.h"
#include "engine_ui/Popup.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/pages/GuiDialogs_private.h"
#include "setup_model/EngineServices.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// The dynamic templates (GuiDialogsRecord().Dynamic).
enum : UINTN { DynamicByText = 0, DynamicByIds = 1, DynamicManagerBox = 2 };

// Asks the running modal loop to end. The depth test keeps the quit flag from being raised while
// no modal loop is running.
static VOID EndModalLoop(VOID) {
  CUiManager *Ui = GetUiManager();
  if (Ui != nullptr && Ui->ModalDepth != 0) {
    Ui->ModalQuit = 1;
  }
}

// --- Message dialog

UINT32 ShowMessageDialog(const MessageTemplate *Template, UINT32 Type) {
  // A message dialog over another one gives the confirm page back as it found it.
  const MessageTemplate *OuterTemplate = GuiDialogsRecord().ConfirmTemplate;
  // The code and the answer live in the same shared record as the template, so a nested dialog
  // would overwrite them too.
  UINT32 OuterCode = GuiDialogsRecord().ConfirmCode;
  UINT32 OuterAnswer = GuiDialogsRecord().MessageAnswer;
  DialogFrame Frame = {};
  // Taken before the confirm page is rebuilt or given another template; the same frame goes to
  // EnterDialog and LeaveDialog below.
  CaptureDialogFrame(&Frame);
  // The answer the caller gets if the loop ends without a button having stored one. It equals the
  // value returned when there is no page at all.
  GuiDialogsRecord().MessageAnswer = 1;
  if (Type == TEMPLATE_BOX_OK) {
    // One button: Ok moves to 480 and Cancel leaves the page.
    BuildConfirmPage();
    GuiItem *Root = GuiDialogsRecord().ConfirmRoot;
    SetDesignX(FindItemByLocalId(Root, ConfirmOkLocal), 480);
    GuiItem *Cancel = FindItemByLocalId(Root, ConfirmCancelLocal);
    if (Cancel != nullptr) {
      // Unlinked first, so that walks from the root no longer meet it. FreePageItems then frees
      // the data and own record but not the item, which stays part of the page's item array; that
      // is why its data and links are reset afterwards.
      RemoveGuiItem(Root, Cancel);
      FreePageItems(Cancel);
      Cancel->Data = GUI_ITEM_NO_DATA;
      Cancel->Parent = Cancel->NextSibling = Cancel->PrevSibling = nullptr;
    }
    SetConfirmPage(Template, ConfirmMessageCode);
  } else {
    SetConfirmPage(Template, ConfirmMessageCode);
    // Yes and No are the Ok and Cancel items with other labels, so a press goes through the same
    // row handlers. Other types keep the labels the page has.
    if (Type == TEMPLATE_BOX_YES_NO) {
      SetOwnText(FindItemByLocalId(GuiDialogsRecord().ConfirmRoot, ConfirmOkLocal), StrYes);
      SetOwnText(FindItemByLocalId(GuiDialogsRecord().ConfirmRoot, ConfirmCancelLocal), StrNo);
    }
  }
  // Nothing has been entered at this point, so there is no LeaveDialog to make up for; only the
  // outer answer has to be put back.
  if (GuiDialogsRecord().ConfirmRoot == nullptr) {
    GuiDialogsRecord().MessageAnswer = OuterAnswer;
    return 1;
  }
  EnterDialog(&Frame, GuiDialogsRecord().ConfirmRoot, nullptr);
  RunEnteredDialog();
  // Read before the outer dialog's answer goes back into the same field.
  UINT32 Answer = GuiDialogsRecord().MessageAnswer;
  if (Type == TEMPLATE_BOX_OK) {
    BuildConfirmPage();  // both buttons again, Ok back at 520
  }
  // Follows the rebuild above, because the outer template has to land in the tree that stays. A
  // null outer template means that the confirm page had none before this call.
  if (OuterTemplate != nullptr) {
    SetConfirmPage(OuterTemplate, OuterCode);
  }
  LeaveDialog(&Frame);
  GuiDialogsRecord().MessageAnswer = OuterAnswer;
  return Answer;
}

// The status is EFI_SUCCESS whatever the user does; the choice comes back only through Answer,
// which may be null. Blocks until the dialog is closed.
EFI_STATUS ShowMessageByText(UINT16 TitleId, const CHAR16 *Message, UINT32 Type, UINT8 *Answer) {
  UINT32 Chosen = ShowMessageDialog(DynamicTemplate(DynamicByText, TitleId, Message), Type);
  if (Answer != nullptr) {
    *Answer = static_cast<UINT8>(Chosen);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ShowMessageByIds(UINT16 TitleId, UINT16 MessageId, UINT32 Type, UINT8 *Answer) {
  // Only ids are filled in, so no string is made or rewritten. RunListDialog uses the same slot
  // for its message about an empty list, so its contents hold only until the next such message.
  MessageTemplate *Template = &GuiDialogsRecord().Dynamic[DynamicByIds];
  Template->HiiHandle = TEMPLATE_ENGINE_HANDLE;
  Template->TitleId = TitleId;
  Template->MessageId = MessageId;
  UINT32 Chosen = ShowMessageDialog(Template, Type);
  if (Answer != nullptr) {
    *Answer = static_cast<UINT8>(Chosen);
  }
  return EFI_SUCCESS;
}

// Shows a box with texts given as strings. The title and the message each have one engine string
// that is rewritten for every box, so a stacked box must fetch the old texts first, run its
// dialog, write them back and refresh the page below. Returns EFI_SUCCESS once the box is closed;
// the choice is in Answer if that is not null.
EFI_STATUS EFIAPI GuiMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer) {
  if (GuiDialogsRecord().ConfirmRoot == nullptr) {
    // No GUI pages (the GUI is not up): the boot-time manager's own box.
    return BootTimeManagerMessageBox(Title, Message, BoxType, Answer);
  }
  // A box over another one (a driver's question while a box is open) keeps the texts of the
  // one below and gives them back afterwards.
  MessageTemplate *Template = &GuiDialogsRecord().Dynamic[DynamicManagerBox];
  // The depth is raised only around ShowMessageDialog below, so it is nonzero here just when this
  // call was made from inside an open box.
  const BOOLEAN Stacked = GuiDialogsRecord().ManagerBoxDepth != 0;
  const EFI_STRING_ID BelowMessageId = static_cast<EFI_STRING_ID>(Template->MessageId);
  const EFI_STRING_ID BelowTitleId = GuiDialogsRecord().ManagerTitleId;
  // These copies must be fetched before DynamicTemplate and the title update overwrite the
  // strings. They stay null for a box that is not stacked, which skips the restoring steps further
  // down; both are freed at the end.
  CHAR16 *BelowTitle = Stacked ? FetchHiiString(ENGINE_STRINGS_HANDLE, BelowTitleId, nullptr) : nullptr;
  CHAR16 *BelowMessage = Stacked ? FetchHiiString(ENGINE_STRINGS_HANDLE, BelowMessageId, nullptr) : nullptr;
  Template = DynamicTemplate(DynamicManagerBox, 0, Message);
  // The title takes a string of its own, made on first use like the message's.
  static_assert(sizeof(GuiDialogStateRecord::Dynamic) / sizeof(MessageTemplate) == 3, "three dynamic templates");
  // Once made, the id is kept and its text replaced, so repeated boxes do not add a string each
  // time. A null Title becomes an empty text, which also removes the title of the box before.
  if (GuiDialogsRecord().ManagerTitleId == 0 || GuiDialogsRecord().ManagerTitleId == HII_STRING_ID_INVALID) {
    GuiDialogsRecord().ManagerTitleId = AddStringAllLanguages(ENGINE_STRINGS_HANDLE, Title != nullptr ? Title : u"");
  } else {
    (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, GuiDialogsRecord().ManagerTitleId,
                                     Title != nullptr ? Title : u"");
  }
  Template->TitleId = GuiDialogsRecord().ManagerTitleId;
  // Only the low four bits select the buttons, and 0 falls back to the Ok box: BoxType 0x10 gives
  // Type 0 and so TEMPLATE_BOX_OK, while 0x12 gives 2.
  UINT32 Type = BoxType & 0x0F;
  GuiDialogsRecord().ManagerBoxDepth++;
  UINT32 Chosen = ShowMessageDialog(Template, Type == 0 ? TEMPLATE_BOX_OK : Type);
  // Lowered before the texts are restored, so that the depth again counts only the boxes below
  // this one.
  GuiDialogsRecord().ManagerBoxDepth--;
  if (BelowTitle != nullptr) {
    (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, GuiDialogsRecord().ManagerTitleId, BelowTitle);
  }
  if (BelowMessage != nullptr) {
    (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, static_cast<EFI_STRING_ID>(Template->MessageId), BelowMessage);
  }
  // ShowMessageDialog has already put the outer template back, but at that moment the strings
  // still held this box's texts. The ids have not changed, only what they stand for, so the page
  // is set once more and its widgets updated.
  if (BelowTitle != nullptr || BelowMessage != nullptr) {
    // The box below shows its texts again.
    SetConfirmPage(GuiDialogsRecord().ConfirmTemplate, GuiDialogsRecord().ConfirmCode);
    if (GuiDialogsRecord().ConfirmRoot != nullptr) {
      UpdateGuiItemWidgets(GuiDialogsRecord().ConfirmRoot);
    }
  }
  FreeAndNull(reinterpret_cast<VOID **>(&BelowTitle));
  FreeAndNull(reinterpret_cast<VOID **>(&BelowMessage));
  if (Answer != nullptr) {
    *Answer = static_cast<UINT8>(Chosen);
  }
  return EFI_SUCCESS;
}

// --- List dialog on the file-system dialog

enum : UINT32 {
  FsRootLocal = 17, FsDimLocal = 18, FsTitleLocal = 20, FsListLocal = 21, FsOkLocal = 22, FsCancelLocal = 23,
  FsPanelLocal = 24, FsListPageLocal = 25, FsRuleLocal = 26, FsHelpLocal = 27, FsButtonPageLocal = 28,
};

// Rows are linked by LocalId and styled by ItemId: a changed LocalId must also change in
// FileSystemRoles, a changed ItemId in FileSystemStyle. The list row has no handler, because its
// activation reaches ListDialogChoose through the page's list callback.
static const GuiPageRecord FileSystemRows[] = {
    // Handler                                  TextId               ValueType      WidgetKind              Parent             LocalId            ItemId
    {0,                                         0,                   0,             GuiKindSlidingPage,     0,                 FsRootLocal,       0x4001},
    {0,                                         0,                   0,             GuiKindPicture,         FsRootLocal,       FsDimLocal,        0x4002},
    {0,                                         0,                   0,             GuiKindPlacementPanel,  FsRootLocal,       FsPanelLocal,      0x18},
    {0,                                         StrSelectFileSystem, GuiValueText,  GuiKindTextLabel,       FsPanelLocal,      FsTitleLocal,      0x4004},
    {0,                                         StrEmpty,            GuiValueText,  GuiKindTextLabel,       FsPanelLocal,      FsHelpLocal,       0x400A},
    {0,                                         0,                   0,             GuiKindSeparator,       FsPanelLocal,      FsRuleLocal,       0x4009},
    {0,                                         0,                   0,             GuiKindPageContainer,   FsPanelLocal,      FsListPageLocal,   0x4008},
    {0,                                         0,                   GuiValueText2, GuiKindOptionListPopup, FsListPageLocal,   FsListLocal,       0x4000},
    {0,                                         0,                   0,             GuiKindPageContainer,   FsListPageLocal,   FsButtonPageLocal, 0x400B},
    {GUI_PAGE_HANDLER(FileSystemDialogOk),      StrOk,               GuiValueText,  GuiKindPushButton,      FsButtonPageLocal, FsOkLocal,         0x4005},
    {GUI_PAGE_HANDLER(FileSystemDialogCancel),  StrCancel,           GuiValueText,  GuiKindPushButton,      FsButtonPageLocal, FsCancelLocal,     0x4006},
};

// The dimming picture, the panel, the rule and the two containers are not listed and so get role
// 0. SetListDialogTexts relies on the root's role to recognise this dialog.
static const GuiRoleMapRow FileSystemRoles[] = {
    {FsRootLocal, GuiRoleFileSystemRoot}, {FsTitleLocal, GuiRoleActivate}, {FsHelpLocal, GuiRoleActivate},
    {FsListLocal, GuiRoleList},           {FsOkLocal, GuiRoleActivate},    {FsCancelLocal, GuiRoleActivate},
};

// The rows of one item stand together and close with a row of property 0; the row of item 0 closes
// the table.
static const GuiStyleRow FileSystemStyle[] = {
    DIALOG_ROOT_STYLE(0x4001),
    DIALOG_DIM_STYLE(0x4002),
    {0x18, 301, {0}}, {0x18, 302, {229}}, {0x18, 303, {1024}}, {0x18, 304, {420}}, {0x18, 306, {0xFF2B2C2DU}},
    {0x18, 394, {1}}, {0x18, 0, {0}},
    DIALOG_LABEL_STYLE(0x4004, 256, 5, 512, 18),
    DIALOG_LABEL_STYLE(0x400A, 256, 35, 512, 14),
    {0x4009, 301, {256}}, {0x4009, 302, {60}}, {0x4009, 303, {512}}, {0x4009, 304, {10}}, {0x4009, 306, {0xFF777777U}},
    {0x4009, 0, {0}},
    {0x4008, 301, {256}}, {0x4008, 302, {75}}, {0x4008, 303, {512}}, {0x4008, 304, {360}}, {0x4008, 0, {0}},
    {0x4000, 301, {0}}, {0x4000, 302, {0}}, {0x4000, 303, {512}}, {0x4000, 304, {300}}, {0x4000, 305, {0xFFFFFFFFU}},
    {0x4000, 314, {0xFF1CECFEU}}, {0x4000, 316, {0xFF1CECFEU}}, {0x4000, 310, {14}}, {0x4000, 0, {0}},
    {0x400B, 301, {0}}, {0x400B, 302, {300}}, {0x400B, 303, {512}}, {0x400B, 304, {60}}, {0x400B, 0, {0}},
    DIALOG_BUTTON_STYLE(0x4005, 240, 15, 130, 35),
    DIALOG_BUTTON_STYLE(0x4006, 380, 15, 130, 35),
    {0, 0, {0}},
};

// The short form stores the Ok and Cancel handlers as ActivateCallback, which fits their single
// parameter. The row counts come from the arrays, so a new row needs no change here.
static const GuiPageDesc FileSystemDesc = {
    FileSystemRows, sizeof(FileSystemRows) / sizeof(FileSystemRows[0]), FileSystemRoles,
    sizeof(FileSystemRoles) / sizeof(FileSystemRoles[0]), FileSystemStyle, GuiOwnShort, ListDialogChoose};

// Every row of the file-system dialog is interactive and carries option-list data.
static VOID MarkInteractive(GuiItem *Item, UINT32 DataKind) {
  // Walks the siblings in a loop and the children by recursion. Passing the root itself would also
  // take in the root's siblings, so the caller marks the root on its own and starts with its first
  // child. A DataKind of 0 leaves the items' kinds as they are.
  for (; Item != nullptr; Item = Item->NextSibling) {
    Item->Interactive = 1;
    if (DataKind != 0) {
      Item->DataKind = DataKind;
    }
    MarkInteractive(Item->FirstChild, DataKind);
  }
}

// Reports no status: callers check FileSystemRoot for null before they use the tree.
VOID BuildFileSystemDialog(VOID) {
  if (EFI_ERROR(BuildDialogTree(&FileSystemDesc, &GuiDialogsRecord().FileSystemRoot))) {
    return;
  }
  GuiItem *Root = GuiDialogsRecord().FileSystemRoot;
  Root->Interactive = 1;
  Root->DataKind = GuiDataOptionTable;
  MarkInteractive(Root->FirstChild, GuiDataOptionTable);
}

// The list keeps its own record: its entries and the choice come from the dialog, so the
// engine copy only lends the list the page and form it serves (copying the engine record over
// it would route the list's entries and activation into the control that opened it).
VOID SetFileSystemDialogItem(GuiItem *Root, const GuiItemData *EngineData) {
  // A null EngineData, or the stored record itself, keeps the copy of an earlier call.
  // RunListDialog passes null and so gets the page and form last lent by an engine control.
  if (EngineData != nullptr && EngineData != &GuiDialogsRecord().FileSystemItem) {
    GuiItemData Copy = *EngineData;
    // The copy is kept after the call, so it must not go on pointing to the options, text or row
    // callback of the control that lent it.
    Copy.Options = nullptr;
    Copy.Text = nullptr;
    Copy.TextLength = 0;
    Copy.RowCallback = nullptr;
    Copy.Role = GuiRoleValue;
    GuiDialogsRecord().FileSystemItem = Copy;
    GuiDialogsRecord().HasFileSystemItem = 1;
  }
  // Nothing has been lent yet, so the list keeps the page and form it was built with.
  if (!GuiDialogsRecord().HasFileSystemItem) {
    return;
  }
  GuiItem *List = FindItemByLocalId(Root, FsListLocal);
  GuiItemData *ListData = GuiItemDataOf(List);
  if (ListData != nullptr) {
    ListData->PageNumber = GuiDialogsRecord().FileSystemItem.PageNumber;
    ListData->FormId = GuiDialogsRecord().FileSystemItem.FormId;
  }
}

// Null until a record has been lent. The pointer leads to the shared record, so its contents
// change when the next one is lent.
const GuiItemData *FileSystemDialogItem(VOID) {
  return GuiDialogsRecord().HasFileSystemItem ? &GuiDialogsRecord().FileSystemItem : nullptr;
}

// The tree has to be built first, since the page and form are written into its list item. If the
// build leaves no tree, EngineData is not stored either.
VOID PrepareFileSystemDialog(GuiItemData *EngineData) {
  BuildFileSystemDialog();
  if (GuiDialogsRecord().FileSystemRoot != nullptr) {
    SetFileSystemDialogItem(GuiDialogsRecord().FileSystemRoot, EngineData);
  }
}

static VOID SetListDialogTexts(UINT16 TitleId, UINT16 HelpId) {
  GuiItem *Root = GuiDialogsRecord().FileSystemRoot;
  GuiItemData *Data = GuiItemDataOf(Root);
  // The texts go only into a root that has data and carries this dialog's role; otherwise nothing
  // is changed.
  if (Data == nullptr || Data->Role != GuiRoleFileSystemRoot) {
    return;
  }
  SetOwnText(FindItemByLocalId(Root, FsTitleLocal), TitleId);
  SetOwnText(FindItemByLocalId(Root, FsHelpLocal), HelpId);
}

// Copies string Id of the caller's package into the system's string *Slot (made on first use).
static UINT16 CopyCallerString(EFI_HII_HANDLE Handle, UINT16 Id, UINT16 *Slot) {
  // The dialog's labels take ids of the system's own package, so a text from the caller's package
  // has to be copied over. Id 0 or a string that cannot be fetched gives an empty text, which
  // keeps the previous caller's text from showing again.
  CHAR16 *Text = Id != 0 ? FetchHiiString(Handle, Id, nullptr) : nullptr;
  const CHAR16 *Shown = Text != nullptr ? Text : u"";
  if (*Slot == 0 || *Slot == HII_STRING_ID_INVALID) {
    *Slot = AddStringAllLanguages(ENGINE_STRINGS_HANDLE, Shown);
  } else {
    (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, *Slot, Shown);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  return *Slot;
}

// The count goes to 0 together with the ids, and with it ListDialogChoose ignores any further
// selection.
static VOID ForgetListEntries(VOID) {
  FreeAndNull(reinterpret_cast<VOID **>(&GuiDialogsRecord().ListIds));
  GuiDialogsRecord().ListCount = 0;
}

// Runs the list and returns the index of the chosen entry, counted from 0 among the visible ones.
// 0 is also the result for no choice and for a failure, so only Chosen tells them apart. The
// visible entries must come first in Menu->Items, with the KeyOnlyCount hidden ones after them;
// GuiSelectFromList arranges them this way.
UINT16 RunListDialog(EFI_HII_HANDLE Handle, const PopupMenu *Menu, BOOLEAN *Chosen) {
  if (Chosen != nullptr) {
    *Chosen = FALSE;
  }
  ForgetListEntries();
  GuiDialogsRecord().ListIndex = 0;
  GuiDialogsRecord().ListChosen = 0;
  // With 5 items of which 2 are key-only, 3 are visible. The comparison comes first so that a
  // KeyOnlyCount equal to or above ItemCount gives 0 instead of wrapping to a large count.
  UINT16 Visible = Menu != nullptr && Menu->ItemCount > Menu->KeyOnlyCount
                       ? static_cast<UINT16>(Menu->ItemCount - Menu->KeyOnlyCount)
                       : 0;
  // A null Menu has already given Visible 0, so Items is read only from a real menu. The user gets
  // a message instead of an empty list, and the caller gets 0 with Chosen still FALSE.
  if (Visible == 0 || Menu->Items == nullptr) {
    MessageTemplate *Template = &GuiDialogsRecord().Dynamic[DynamicByIds];
    Template->HiiHandle = TEMPLATE_ENGINE_HANDLE;
    Template->TitleId = StrErrorTitle;
    Template->MessageId = StrNoValidFile;
    ShowConfirmPage(Template, ConfirmNoFileCode);
    return 0;
  }
  GuiDialogsRecord().ListIds = static_cast<UINT16 *>(PoolAllocZeroed(Visible * sizeof(UINT16)));
  if (GuiDialogsRecord().ListIds == nullptr) {
    return 0;
  }
  for (UINT16 I = 0; I < Visible; I++) {
    // Only the string ids are taken over, and only for the visible entries, so the hidden ones at
    // the end of the menu cannot be picked.
    GuiDialogsRecord().ListIds[I] = Menu->Items[I].StringId;
  }
  GuiDialogsRecord().ListCount = Visible;
  // The ids belong to the caller's package, so its handle is kept with them; without one they are
  // taken as ids of the engine's own strings.
  GuiDialogsRecord().ListHandle = Handle != nullptr ? Handle : ENGINE_STRINGS_HANDLE;
  BuildFileSystemDialog();
  // The entries are dropped again, so that a failed build leaves no ids behind for a dialog that
  // was not shown.
  if (GuiDialogsRecord().FileSystemRoot == nullptr) {
    ForgetListEntries();
    return 0;
  }
  SetFileSystemDialogItem(GuiDialogsRecord().FileSystemRoot, nullptr);
  SetListDialogTexts(CopyCallerString(GuiDialogsRecord().ListHandle, Menu->TitleId, &GuiDialogsRecord().ListTitleId),
                     CopyCallerString(GuiDialogsRecord().ListHandle, Menu->LegendId, &GuiDialogsRecord().ListHelpId));
  // Cleared before the loop so that a value left from earlier cannot end it, and again afterwards
  // so that this dialog's choice does not end the next one.
  ModalDone = 0;
  GuiItem *List = FindItemByLocalId(GuiDialogsRecord().FileSystemRoot, FsListLocal);
  // A chosen row reaches ListDialogChoose, which records it and ends the loop (ModalDone).
  (VOID)RunDialogLoop(GuiDialogsRecord().FileSystemRoot, GuiItemDataOf(List));
  ModalDone = 0;
  UINT16 Index = GuiDialogsRecord().ListChosen ? GuiDialogsRecord().ListIndex : 0;
  if (Chosen != nullptr) {
    *Chosen = GuiDialogsRecord().ListChosen != 0;
  }
  ForgetListEntries();
  return Index;
}

EFI_STATUS ListDialogChoose(GuiItemData *Data, INT32 *Selection, UINT32 Role, UINT32 Event) {
  (VOID)Data, (VOID)Role, (VOID)Event;
  // Valid choices run from 0 to ListCount - 1: with 3 entries, 2 is recorded and 3 is ignored.
  if (Selection == nullptr || *Selection < 0 || *Selection >= GuiDialogsRecord().ListCount) {
    return EFI_SUCCESS;  // the fill (options come from the entries) and the leave need nothing
  }
  GuiDialogsRecord().ListIndex = static_cast<UINT16>(*Selection);
  GuiDialogsRecord().ListChosen = 1;
  ModalDone = 1;
  return EFI_SUCCESS;
}

// Ok and Cancel end the dialog without a choice.
static VOID EndListWithoutChoice(VOID) {
  // Clearing both fields makes RunListDialog return 0 with Chosen FALSE, even if a choice had been
  // recorded before.
  GuiDialogsRecord().ListIndex = 0;
  GuiDialogsRecord().ListChosen = 0;
  EndModalLoop();
}

EFI_STATUS FileSystemDialogOk(GuiItemData *Data) {
  (VOID)Data;
  EndListWithoutChoice();
  return EFI_SUCCESS;
}

EFI_STATUS FileSystemDialogCancel(GuiItemData *Data) {
  (VOID)Data;
  EndListWithoutChoice();
  return EFI_SUCCESS;
}

// Lets the user pick one of Entries and gives back its index in the caller's own order. Hidden
// entries are moved behind the shown ones in a copy, RunListDialog works on that copy, and the
// result is mapped back by string id. EFI_UNSUPPORTED means that no entry was picked; *Chosen is
// then not written.
EFI_STATUS EFIAPI GuiSelectFromList(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 HelpId, PopupMenuItem *Entries,
                                    UINT32 Count, UINT16 *Chosen) {
  // The menu's counts and the result are 16 bits wide, so a larger Count could not be represented.
  if (Entries == nullptr || Count == 0 || Chosen == nullptr || Count > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  // Sorting happens in this copy, so the caller's entries keep their places; only their Kind may
  // change, in the loop below.
  PopupMenuItem *Copy = static_cast<PopupMenuItem *>(PoolAllocZeroed(Count * sizeof(PopupMenuItem)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Shown entries first, in their order; key-only and aborting entries (and those whose text
  // is the key-only id) after them, hidden.
  UINT32 Shown = 0;
  for (UINT32 I = 0; I < Count; I++) {
    // Turns the special id into the matching Kind, in the caller's array, so that both passes can
    // decide by Kind alone and agree on which entries are hidden.
    if (Entries[I].StringId == POPUP_ITEM_KEY_ONLY_ID) {
      Entries[I].Kind = POPUP_ITEM_KEY_ONLY;
    }
    if (Entries[I].Kind != POPUP_ITEM_KEY_ONLY && Entries[I].Kind != POPUP_ITEM_ABORT_KEY) {
      Copy[Shown++] = Entries[I];
    }
  }
  // Hidden entries continue where the shown ones stopped. With shown A, key-only B and shown C,
  // the copy becomes A, C, B, Shown is 2 and KeyOnlyCount is 1.
  UINT32 Hidden = Shown;
  for (UINT32 I = 0; I < Count; I++) {
    if (Entries[I].Kind == POPUP_ITEM_KEY_ONLY || Entries[I].Kind == POPUP_ITEM_ABORT_KEY) {
      Copy[Hidden++] = Entries[I];
    }
  }
  PopupMenu Menu = {};
  Menu.TitleId = TitleId;
  Menu.ItemCount = static_cast<UINT16>(Count);
  Menu.Items = Copy;
  Menu.LegendId = HelpId;
  Menu.KeyOnlyCount = static_cast<UINT16>(Count - Shown);
  BOOLEAN Made = FALSE;
  UINT16 Index = RunListDialog(HiiHandle, &Menu, &Made);
  EFI_STATUS Status = EFI_UNSUPPORTED;
  // Made has to be tested because index 0 is returned without a choice too.
  if (Made && Index < Shown) {
    // Index counts in the sorted copy, not in Entries. In the example above, picking C gives Index
    // 1, and the search for its string id returns 2. The first entry with that id decides.
    for (UINT32 I = 0; I < Count; I++) {
      if (Entries[I].StringId == Copy[Index].StringId) {
        *Chosen = static_cast<UINT16>(I);
        Status = EFI_SUCCESS;
        break;
      }
    }
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Copy));
  return Status;
}

// --- Progress dialog

enum : UINT32 {
  ProgressRootLocal = 69, ProgressDimLocal = 70, ProgressBandLocal = 71, ProgressTitleLocal = 72,
  ProgressMessageLocal = 73, ProgressPercentLocal = 74, ProgressBarLocal = 75,
};

// The title and message rows are tied to two fixed string ids whose texts SetProgressCaller
// replaces; the percent label starts out empty. No row has a handler, so nothing on this page can
// be activated through its table.
static const GuiPageRecord ProgressRows[] = {
    // Handler  TextId              ValueType      WidgetKind            Parent             LocalId               ItemId
    {0,         0,                  0,             GuiKindPageContainer, 0,                 ProgressRootLocal,    0x1000},
    {0,         0,                  0,             GuiKindPicture,       ProgressRootLocal, ProgressDimLocal,     0x1001},
    {0,         0,                  0,             GuiKindPicture,       ProgressRootLocal, ProgressBandLocal,    0x1002},
    {0,         StrProgressTitle,   GuiValueText,  GuiKindTextLabel,     ProgressRootLocal, ProgressTitleLocal,   0x1003},
    {0,         StrProgressMessage, GuiValueText,  GuiKindTextLabel,     ProgressRootLocal, ProgressMessageLocal, 0x1004},
    {0,         StrEmpty,           GuiValueText,  GuiKindTextLabel,     ProgressRootLocal, ProgressPercentLocal, 0x1005},
    {0,         0,                  GuiValueS64,   GuiKindProgressBar,   ProgressRootLocal, ProgressBarLocal,     0x1006},
};

// The root's role is what SetProgressTexts checks before it touches the labels. The dimming
// picture and the band are not listed and get role 0.
static const GuiRoleMapRow ProgressRoles[] = {
    {ProgressRootLocal, GuiRoleProgressRoot},     {ProgressTitleLocal, GuiRoleActivate},
    {ProgressMessageLocal, GuiRoleActivate},      {ProgressPercentLocal, GuiRoleActivate},
    {ProgressBarLocal, GuiRoleProgressBar},
};

static const GuiStyleRow ProgressStyle[] = {
    DIALOG_ROOT_STYLE(0x1000),
    DIALOG_DIM_STYLE(0x1001),
    DIALOG_BAND_STYLE(0x1002, 229, 350),
    DIALOG_LABEL_STYLE(0x1003, 225, 254, 600, 18),
    DIALOG_LABEL_STYLE(0x1004, 225, 304, 600, 14),
    DIALOG_LABEL_STYLE(0x1005, 300, 404, 400, 14),
    {0, 0, {0}},
};

static const GuiPageDesc ProgressDesc = {
    ProgressRows, sizeof(ProgressRows) / sizeof(ProgressRows[0]), ProgressRoles,
    sizeof(ProgressRoles) / sizeof(ProgressRoles[0]), ProgressStyle, GuiOwnShort, nullptr};

VOID BuildProgressDialog(VOID) {
  if (EFI_ERROR(BuildDialogTree(&ProgressDesc, &GuiDialogsRecord().ProgressRoot))) {
    return;
  }
  // Only the root is made interactive here, unlike in the file-system dialog, where the whole tree
  // is.
  GuiDialogsRecord().ProgressRoot->Interactive = 1;
  GuiItem *Bar = FindItemByLocalId(GuiDialogsRecord().ProgressRoot, ProgressBarLocal);
  if (Bar != nullptr) {
    Bar->DataKind = 212;
  }
}

// Does nothing unless the root carries this dialog's role, so it can be called when the page was
// not built. A PercentId of 0 clears the percent label, which is how opening the dialog removes
// the last run's text.
static VOID SetProgressTexts(UINT16 TitleId, UINT16 MessageId, UINT16 PercentId) {
  GuiItem *Root = GuiDialogsRecord().ProgressRoot;
  GuiItemData *Data = GuiItemDataOf(Root);
  if (Data == nullptr || Data->Role != GuiRoleProgressRoot) {
    return;
  }
  SetOwnText(FindItemByLocalId(Root, ProgressTitleLocal), TitleId);
  SetOwnText(FindItemByLocalId(Root, ProgressMessageLocal), MessageId);
  SetOwnText(FindItemByLocalId(Root, ProgressPercentLocal), PercentId != 0 ? PercentId : static_cast<UINT16>(StrEmpty));
}

// Replaces the texts behind the two fixed ids, so the rows need no new ids. A null argument
// empties its string rather than leaving the previous operation's text.
static VOID SetProgressCaller(const CHAR16 *Title, const CHAR16 *Message) {
  (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, StrProgressTitle, Title != nullptr ? Title : u"");
  (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, StrProgressMessage, Message != nullptr ? Message : u"");
}

// The pointer: its cursor view and the pointer device's indicator (0 opened, 2 closed).
static VOID ShowPointer(BOOLEAN Shown) {
  // The cursor view and the device indicator are handled separately, so a missing one does not
  // keep the other from being switched.
  CGuiApplication *App = FindGuiApplication();
  CView *Cursor = App != nullptr && App->PointerCursor != nullptr ? App->PointerCursor->GetView() : nullptr;
  if (Cursor != nullptr) {
    Cursor->SetVisible(Shown ? 1 : 0);
  }
  POINTER_DEVICE_PROTOCOL *Pointer = GuiPointerDevice();
  if (Pointer != nullptr && Pointer->SetIndicator != nullptr) {
    Pointer->SetIndicator(Pointer, Shown ? 2 : 0);
  }
}

// Shows the progress page and lets the loop make one pass.
static VOID ProgressPass(VOID) {
  GuiItem *Root = GuiDialogsRecord().ProgressRoot;
  CUiManager *Ui = GetUiManager();
  // Without a page or a manager the step is skipped silently; the caller's operation goes on
  // without a display.
  if (Root == nullptr || Ui == nullptr) {
    return;
  }
  ShowDialogOver(Root, nullptr);
  // Set before the loop starts, so that it returns after one pass. The caller does its own work
  // between two updates, and a loop that waited for the user would hold that up.
  ModalLoopExitFlag = 1;
  (VOID)Ui->RunModalLoop();
}

// Operation 1 opens the dialog, 2 updates it and 3 closes it; other values change nothing and
// succeed. Each call returns after at most one pass of the loop, so percent, dots and text id are
// kept in the shared record between calls.
EFI_STATUS RunProgressDialog(UINT32 Operation, const CHAR16 *Title, const CHAR16 *Message, UINT64 Percent,
                             VOID **Context) {
  // The former state is put back after the switch. The cases therefore leave by break, also on
  // failure; a return inside one would keep the modal state set.
  UINT8 WasActive = GuiSetModalDialogActive(1);
  EFI_STATUS Status = EFI_SUCCESS;
  GuiItem *Bar = FindItemByLocalId(GuiDialogsRecord().ProgressRoot, ProgressBarLocal);
  switch (Operation) {
    case 1:
      SetProgressCaller(Title, Message);
      RaiseGuiItemDirty(Bar, GuiDirtyValues);
      SetProgressTexts(StrProgressTitle, StrProgressMessage, 0);
      // Limits the bar's value to 100, so a Percent of 250 is stored as 100.
      GuiDialogsRecord().ProgressPercent = static_cast<UINT32>(Percent > 100 ? 100 : Percent);
      ShowPointer(FALSE);
      ProgressPass();
      break;
    case 2: {
      SetProgressCaller(Title, Message);
      // The title and message strings have been replaced by now, but the page is not drawn again.
      // Context is only tested for null; nothing is read from it or stored through it.
      if (Context == nullptr) {
        Status = EFI_UNSUPPORTED;
        break;
      }
      GuiDialogsRecord().ProgressPercent = static_cast<UINT32>(Percent > 100 ? 100 : Percent);
      CHAR16 Text[32];
      // The text stops at 99 while the bar may reach 100: 42 reads "Progress: 42%", and 100 reads
      // "Progress: 99%" followed by the dots.
      UINTN Shown = Percent < 99 ? static_cast<UINTN>(Percent) : 99;
      WideSPrintN(Text, sizeof(Text) / sizeof(Text[0]), u"Progress: %d%%", static_cast<INT32>(Shown));
      if (Percent >= 100) {
        // The dots show that work still goes on once the percentage no longer moves. Starting from
        // a count of 0, repeated calls at 100 show none, one, two and three dots, then none again.
        // The longest text has 16 characters and fits the buffer of 32.
        for (UINT8 Dot = 0; Dot < GuiDialogsRecord().ProgressDots; Dot++) {
          (VOID)WideStrAppend(Text, sizeof(Text) / sizeof(Text[0]), u".");
        }
        GuiDialogsRecord().ProgressDots = static_cast<UINT8>((GuiDialogsRecord().ProgressDots + 1) % 4);
      }
      // One string serves every update (a new one each time would grow the package).
      if (GuiDialogsRecord().ProgressTextId == 0 || GuiDialogsRecord().ProgressTextId == HII_STRING_ID_INVALID) {
        GuiDialogsRecord().ProgressTextId = AddStringAllLanguages(ENGINE_STRINGS_HANDLE, Text);
      } else {
        (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, GuiDialogsRecord().ProgressTextId, Text);
      }
      RaiseGuiItemDirty(Bar, GuiDirtyValues);
      SetProgressTexts(StrProgressTitle, StrProgressMessage, GuiDialogsRecord().ProgressTextId);
      ProgressPass();
      break;
    }
    case 3:
      // Brings back the pointer that operation 1 hid; a caller that opens the dialog must
      // therefore also close it with 3.
      ShowPointer(TRUE);
      GoBack(nullptr);
      break;
    default:
      break;
  }
  (VOID)GuiSetModalDialogActive(WasActive);
  return Status;
}

// Adapts the manager's progress call to RunProgressDialog. Text and Key are ignored, and BoxHandle
// matters only for an update, where null gives EFI_UNSUPPORTED.
EFI_STATUS EFIAPI GuiProgressBox(UINT32 Operation, CHAR16 *Title, CHAR16 *Message, CHAR16 *Text, UINT64 Percent,
                                 VOID **BoxHandle, KeyBinding *Key) {
  (VOID)Text, (VOID)Key;
  if (gST == nullptr || gST->ConOut == nullptr) {
    return EFI_NOT_READY;
  }
  // Raised only for the length of this call and cleared whatever status comes back.
  GuiDialogsRecord().OnePass = 1;
  EFI_STATUS Status = RunProgressDialog(Operation, Title, Message, Percent, BoxHandle);
  GuiDialogsRecord().OnePass = 0;
  return Status;
}

// --- Edit box

enum : UINT32 {
  EditRootLocal = 0x9000, EditDimLocal = 0x9001, EditBandLocal = 0x9002, EditTitleLocal = 0x9004,
  EditPromptLocal = 0x9005, EditFieldLocal = 0x9006, EditOkLocal = 0x9007, EditCancelLocal = 0x9008,
};

// The field has no text of its own, and its handler receives the typed text. LocalIds tie the rows
// to EditBoxRoles, ItemIds to EditBoxStyle.
static const GuiPageRecord EditBoxRows[] = {
    // Handler                             TextId            ValueType     WidgetKind          Parent         LocalId          ItemId
    {0,                                    0,                0,            GuiKindSlidingPage, 0,             EditRootLocal,   0xA000},
    {0,                                    0,                0,            GuiKindPicture,     EditRootLocal, EditDimLocal,    0xA001},
    {0,                                    0,                0,            GuiKindPicture,     EditRootLocal, EditBandLocal,   0xA002},
    {0,                                    StrEditBoxTitle,  GuiValueText, GuiKindTextLabel,   EditRootLocal, EditTitleLocal,  0xA004},
    {0,                                    StrEditBoxPrompt, GuiValueText, GuiKindTextLabel,   EditRootLocal, EditPromptLocal, 0xA005},
    {GUI_PAGE_HANDLER(EditBoxFieldDone),   0,                GuiValueText, GuiKindEditBox,     EditRootLocal, EditFieldLocal,  0xA006},
    {GUI_PAGE_HANDLER(EditBoxOk),          StrOk,            GuiValueText, GuiKindPushButton,  EditRootLocal, EditOkLocal,     0xA007},
    {GUI_PAGE_HANDLER(EditBoxClose),       StrCancel,        GuiValueText, GuiKindPushButton,  EditRootLocal, EditCancelLocal, 0xA008},
};

static const GuiRoleMapRow EditBoxRoles[] = {
    {EditRootLocal, GuiRoleDialogRoot}, {EditTitleLocal, GuiRoleLabel}, {EditPromptLocal, GuiRoleLabel},
    {EditFieldLocal, GuiRoleEditText},  {EditOkLocal, GuiRoleButton},   {EditCancelLocal, GuiRoleButton},
};

static const GuiStyleRow EditBoxStyle[] = {
    DIALOG_ROOT_STYLE(0xA000),
    DIALOG_DIM_STYLE(0xA001),
    DIALOG_BAND_STYLE(0xA002, 229, 400),
    DIALOG_LABEL_STYLE(0xA004, 222, 239, 512, 18),
    DIALOG_LABEL_STYLE(0xA005, 222, 275, 512, 14),
    {0xA006, 301, {222}}, {0xA006, 302, {475}}, {0xA006, 303, {522}}, {0xA006, 304, {30}}, {0xA006, 322, {5}},
    {0xA006, 323, {5}}, {0xA006, 310, {16}}, {0xA006, 305, {0xFFFFFFFFU}}, {0xA006, 314, {0xFF1CECFEU}},
    {0xA006, 0, {0}},
    DIALOG_BUTTON_STYLE(0xA007, 470, 526, 130, 35),
    DIALOG_BUTTON_STYLE(0xA008, 610, 526, 130, 35),
    {0, 0, {0}},
};

// The long form stores the handlers as EventCallback, which passes a second argument.
// EditBoxFieldDone needs it, because the field's text arrives there.
static const GuiPageDesc EditBoxDesc = {
    EditBoxRows, sizeof(EditBoxRows) / sizeof(EditBoxRows[0]), EditBoxRoles,
    sizeof(EditBoxRoles) / sizeof(EditBoxRoles[0]), EditBoxStyle, GuiOwnLong, nullptr};

static VOID BuildEditBoxDialog(VOID) {
  // On failure the root is not touched; ShowEditBox checks it for null before running the loop.
  if (EFI_ERROR(BuildDialogTree(&EditBoxDesc, &GuiDialogsRecord().EditBoxRoot))) {
    return;
  }
  GuiDialogsRecord().EditBoxRoot->Interactive = 1;
  GuiItem *Field = FindItemByLocalId(GuiDialogsRecord().EditBoxRoot, EditFieldLocal);
  if (Field != nullptr) {
    Field->DataKind = GuiDataText;
  }
}

// Runs the one-line edit box and returns null in every case. The result is in Buffer, which is
// written only when the field commits its text; EditTaken then becomes 1. Buffer needs room for
// Length characters and a terminating zero after them.
VOID *ShowEditBox(EFI_HII_HANDLE Handle, UINT16 TitleId, UINT16 PromptId, CHAR16 *Buffer, UINTN Length) {
  if (Buffer == nullptr) {
    return nullptr;
  }
  // An edit box opened from inside another one borrows the shared fields, so the outer buffer and
  // length are kept here and put back at the end.
  CHAR16 *OuterBuffer = GuiDialogsRecord().EditBuffer;
  UINTN OuterLength = GuiDialogsRecord().EditLength;
  GuiDialogsRecord().EditBuffer = Buffer;
  GuiDialogsRecord().EditLength = Length;
  GuiDialogsRecord().EditTaken = 0;
  // Without a handle the title and prompt strings are left with the texts they already hold. With
  // one, a string that cannot be fetched is shown empty.
  if (Handle != nullptr) {
    CHAR16 *Title = FetchHiiString(Handle, TitleId, nullptr);
    CHAR16 *Prompt = FetchHiiString(Handle, PromptId, nullptr);
    (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, StrEditBoxTitle, Title != nullptr ? Title : u"");
    (VOID)SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, StrEditBoxPrompt, Prompt != nullptr ? Prompt : u"");
    FreeAndNull(reinterpret_cast<VOID **>(&Title));
    FreeAndNull(reinterpret_cast<VOID **>(&Prompt));
  }
  BuildEditBoxDialog();
  if (GuiDialogsRecord().EditBoxRoot != nullptr) {
    GuiItem *Field = FindItemByLocalId(GuiDialogsRecord().EditBoxRoot, EditFieldLocal);
    (VOID)RunDialogLoop(GuiDialogsRecord().EditBoxRoot, GuiItemDataOf(Field));
  }
  // Also reached when no tree could be built, so the record does not keep pointing to this
  // caller's buffer after the return.
  GuiDialogsRecord().EditBuffer = OuterBuffer;
  GuiDialogsRecord().EditLength = OuterLength;
  return nullptr;
}

EFI_STATUS EditBoxFieldDone(GuiItemData *Data, VOID *Detail) {
  // The field's text (at most the buffer's length) into the caller's buffer.
  const CHAR16 *Text = static_cast<const CHAR16 *>(Detail);
  // Without a text the buffer and EditTaken stay as they are, but the dialog still closes.
  if (Text != nullptr && GuiDialogsRecord().EditBuffer != nullptr) {
    UINTN Chars = 0;
    // Stops at the end of the text or at EditLength, whichever comes first. With EditLength 4,
    // "abcdef" is stored as "abcd" and the zero goes to index 4, one place past the counted
    // characters.
    while (Chars < GuiDialogsRecord().EditLength && Text[Chars] != 0) {
      GuiDialogsRecord().EditBuffer[Chars] = Text[Chars];
      Chars++;
    }
    GuiDialogsRecord().EditBuffer[Chars] = 0;
    GuiDialogsRecord().EditTaken = 1;
  }
  return EditBoxClose(Data, nullptr);
}

EFI_STATUS EditBoxOk(GuiItemData *Data, VOID *Detail) {
  (VOID)Data, (VOID)Detail;
  // The field commits its text on Enter; the loop then ends through EditBoxFieldDone.
  GuiItem *Field = FindItemByLocalId(GuiDialogsRecord().EditBoxRoot, EditFieldLocal);
  // The field has no widget while it is not on screen; the dialog then ends without taking a text.
  CGuiWidget *Widget = GuiItemWidget(Field);
  if (Widget != nullptr) {
    // Holds the widget during the action, because the commit runs EditBoxFieldDone, which already
    // asks the loop to end.
    GuiHold<CGuiObject> Protect(Widget);
    (VOID)Widget->OnAction(ActionSelect);
  }
  // After a commit this only raises the same flag again; it matters when the action did not
  // commit, so that Ok closes the box in that case too.
  EndModalLoop();
  return EFI_SUCCESS;
}

// Serves the Cancel button and the end of EditBoxFieldDone. It leaves the buffer and EditTaken
// alone, so after Cancel the caller's text is unchanged and EditTaken is still 0.
EFI_STATUS EditBoxClose(GuiItemData *Data, VOID *Detail) {
  (VOID)Data, (VOID)Detail;
  EndModalLoop();
  return EFI_SUCCESS;
}
