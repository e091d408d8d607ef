// The setup pages' dialogs and exit pages: the confirm page with its exit codes, the hot keys
// and exit actions, the modal message, list, progress and edit-box dialogs, the save-and-reset
// dialog with its change log, and the password dialog. All of them are page-record pages
// (gui/pages/GuiPageRecords.h) shown over the page the user came from.
//
// Every dialog here is modal: it sets the navigation's ModalDialogActive (gui/core/
// GuiItemEvents.h), shows its
// page, runs the UI manager's modal loop until something ends it, puts the flag back as it
// found it and shows again the page it was opened over.
#ifndef GUI_PAGES_GUI_DIALOGS_H
#define GUI_PAGES_GUI_DIALOGS_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"
#include "engine_ui/SpecialOptions.h"
#include "gui/core/GuiItem.h"
#include "gui/pages/GuiPageRecords.h"
#include "setup_model/MessageBoxes.h"

struct PopupMenu;

// --- Confirm page

// ConfirmExitCode: what the confirm page's Ok and Cancel do (the Argument of both buttons).
enum ConfirmExitCode : UINT32 {
  ConfirmSaveExitCode = 1,
  ConfirmExitNoSaveCode = 2,
  ConfirmSaveValuesCode = 3,
  ConfirmLoadPreviousCode = 4,
  ConfirmLoadDefaultsCode = 5,
  ConfirmSaveUserDefaultsCode = 6,
  ConfirmRestoreUserDefaultsCode = 7,
  ConfirmResetNoSaveCode = 10,
  ConfirmBootPageCode = 15,
  ConfirmLeaveToStartCode = 16,
  ConfirmClearPasswordCode = 18,
  ConfirmPasswordErrorCode = 19,
  ConfirmHelpCode = 20,
  ConfirmNoFileCode = 21,
  ConfirmMessageCode = 22,
  ConfirmBbsCode = 24,
};

// Local ids of the confirm page's rows.
enum : UINT32 {
  ConfirmRootLocal = 62,
  ConfirmDimLocal = 63,
  ConfirmBandLocal = 64,
  ConfirmTitleLocal = 65,
  ConfirmMessageLocal = 66,
  ConfirmOkLocal = 67,
  ConfirmCancelLocal = 68,
};

// Builds the confirm page into its slot (releasing and freeing an earlier tree first).
VOID BuildConfirmPage(VOID);
// The confirm page's root, or null before it is built.
GuiItem *ConfirmPageRoot(VOID);
// Writes the template's title and message and the code into the confirm page (when its
// root has the dialog role); the page is not shown.
VOID SetConfirmPage(const MessageTemplate *Template, UINT32 Code);
// The Ok and Cancel handlers of the confirm page.
EFI_STATUS ConfirmOk(GuiItemData *Data);
EFI_STATUS ConfirmCancel(GuiItemData *Data);

// Openers: fill the confirm page and show it over the page shown now.
VOID ShowConfirmPage(const MessageTemplate *Template, UINT32 Code);
VOID ConfirmSaveAndExit(VOID);
VOID ConfirmExitWithoutSaving(VOID);
VOID ConfirmResetWithoutSaving(VOID);
VOID ConfirmSaveValues(VOID);
VOID ConfirmLoadPrevious(VOID);
VOID ConfirmLoadDefaults(VOID);
VOID ConfirmSaveUserDefaults(VOID);
VOID ConfirmRestoreUserDefaults(VOID);

// Shows again the page the user came from (the current root with its focus).
EFI_STATUS GoBack(GuiItemData *Data);
// The current root: the page the dialogs return to (the advanced page until another page
// becomes current).
GuiItem *CurrentRootPage(VOID);
// Makes Root (with the item data to focus) the page the dialogs return to.
VOID SetCurrentRootPage(GuiItem *Root, GuiItemData *Focus);

// --- Exit actions and hot keys

// The exit actions (rows of engine_ui/SpecialOptions.h), set as the engine's table at GUI
// start.
extern const SpecialFunctionRow SpecialFunctionTable[];
// Runs the row whose id byte equals Id; FALSE when no row has it.
BOOLEAN RunSpecialFunction(UINT8 Id);

#define HOT_KEY_TABLE_ROWS 11
extern const HotKeyEntry HotKeyTable[HOT_KEY_TABLE_ROWS];
// F1: the general help over the advanced page (also the "Hot Keys" button).
VOID HelpHotkey(VOID *Context, VOID *Object, VOID *Data);

// --- Modal dialogs

// The message dialog on the confirm page: type 1 one "Ok" button, 3 "Yes" and "No", other
// values "Ok" and "Cancel". Returns 0 when the first button was chosen, 1 otherwise (Esc).
UINT32 ShowMessageDialog(const MessageTemplate *Template, UINT32 Type);
// The message dialog with a title id and a text (or two ids) of the system's own strings;
// the answer goes to the low byte of *Answer when given.
EFI_STATUS ShowMessageByText(UINT16 TitleId, const CHAR16 *Message, UINT32 Type, UINT8 *Answer);
EFI_STATUS ShowMessageByIds(UINT16 TitleId, UINT16 MessageId, UINT32 Type, UINT8 *Answer);
// The list dialog on the file-system dialog: the chosen index among the visible entries
// (0 when none was chosen; *Chosen tells).
UINT16 RunListDialog(EFI_HII_HANDLE Handle, const PopupMenu *Menu, BOOLEAN *Chosen);
// The progress dialog: operation 1 open, 2 update, 3 close.
EFI_STATUS RunProgressDialog(UINT32 Operation, const CHAR16 *Title, const CHAR16 *Message, UINT64 Percent,
                             VOID **Context);
// The one-line edit box: Buffer (room for Length characters and a NUL) shows first and
// receives the text when the box is left with Ok or Enter; it is unchanged after Cancel or
// Esc. Handle null: the system's own strings ("Edit Box", "Please input...").
VOID *ShowEditBox(EFI_HII_HANDLE Handle, UINT16 TitleId, UINT16 PromptId, CHAR16 *Buffer, UINTN Length);
// The edit box's handlers.
EFI_STATUS EditBoxOk(GuiItemData *Data, VOID *Detail);
EFI_STATUS EditBoxClose(GuiItemData *Data, VOID *Detail);
EFI_STATUS EditBoxFieldDone(GuiItemData *Data, VOID *Detail);
// The list dialog's handlers.
EFI_STATUS ListDialogChoose(GuiItemData *Data, INT32 *Selection, UINT32 Role, UINT32 Event);
EFI_STATUS FileSystemDialogOk(GuiItemData *Data);
EFI_STATUS FileSystemDialogCancel(GuiItemData *Data);
// Keeps a copy of the engine item data for the file-system dialog (later list dialogs get it
// too) and stamps its page and form on the dialog's list below Root.
VOID SetFileSystemDialogItem(GuiItem *Root, const GuiItemData *EngineData);
// The engine item data the file-system dialog serves, or null when none was given.
const GuiItemData *FileSystemDialogItem(VOID);
// Page builders of the resident dialogs.
VOID BuildFileSystemDialog(VOID);
VOID BuildProgressDialog(VOID);

// --- Save and reset

// F10 and exit action 9: the change list against the values at setup entry, Ok saves all
// and resets.
VOID OpenSaveAndResetDialog(VOID);
// The stored log of the last save.
VOID OpenChangeLogViewer(VOID);
// The save sequence of the dialog's Ok.
EFI_STATUS SaveChangesAndReset(GuiItemData *Data);
// Collects the change lines ("%s [%s]->[%s]") and the log text; the number of lines.
UINTN CollectSettingChanges(VOID);
// The change line Index (valid until the next collection), or null.
const CHAR16 *SettingChangeLine(UINTN Index);
// The list callbacks of the two lists.
EFI_STATUS FillChangeList(GuiItemData *Data, INT32 *Selection, UINT32 Role, UINT32 Event);
EFI_STATUS LoadChangeLogList(GuiItemData *Data, INT32 *Selection, UINT32 Role, UINT32 Event);
// Moves the text left over its leading blanks.
VOID TrimLeadingSpaces(CHAR16 *Text, UINTN Length);

// --- Password dialog

// Validation results.
enum : UINT32 {
  PasswordAccepted = 1,
  PasswordClearAsked = 2,
  PasswordInvalid = 3,
  PasswordWrongCurrent = 4,
};
// Builds the dialog for the password control behind ControlData, prepares it and shows it.
VOID OpenPasswordDialog(GuiItemData *ControlData);
VOID BuildPasswordDialog(VOID);
GuiItem *PasswordDialogRoot(VOID);
VOID PreparePasswordDialog(GuiItem *Root, GuiItemData *ControlData);
// A key typed into a field of the dialog: Backspace (ActionBackspace) removes, 0x20-0x7E is
// appended while there is room.
VOID PasswordKeyInput(GuiItem *Root, GuiItemData *FieldData, CHAR16 Character, UINT32 Action);
// The dialog's validation (results above), or EFI_OUT_OF_RESOURCES.
UINTN ValidatePasswordEntry(GuiItem *Root);
VOID ClearPasswordFields(GuiItem *Root);
EFI_STATUS PasswordDialogOk(GuiItemData *Data);
EFI_STATUS PasswordDialogCancel(GuiItemData *Data);

// --- Registration and lifetime

// Sets the pages' hot keys (graphical dispatch and text engine) and the dialogs' own-item
// texts and lists; run at GUI start.
VOID RegisterDialogPages(VOID);
// Releases the widgets of every dialog tree and frees the trees (GUI end).
VOID ReleaseDialogPages(VOID);
VOID GuiDialogsResetGlobals(VOID);

#endif  // GUI_PAGES_GUI_DIALOGS_H
