// The dialogs' shared state and the helpers their files share (gui/pages/GuiDialogs.h is the
// public side).
#ifndef GUI_PAGES_GUI_DIALOGS_PRIVATE_H
#define GUI_PAGES_GUI_DIALOGS_PRIVATE_H

#include "efi/Uefi.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiLaunch.h"
#include "gui/pages/GuiDialogs.h"
#include "gui/pages/GuiPageRecords.h"
#include "setup_model/MessageBoxes.h"

class CView;

// Strings of the system's own package that the dialogs add (resources/strings/engine.txt).
enum : UINT16 {
  StrOk = 0x0038,
  StrCancel = 0x0039,
  StrYes = 0x003A,
  StrNo = 0x003B,
  StrEnterPassword = 0x0013,
  StrEnterCurrentPassword = 0x0043,
  StrCreateNewPassword = 0x0044,
  StrConfirmNewPassword = 0x0045,
  StrErrorTitle = 0x0047,
  StrSaveResetTitle = 0x002B,
  StrSaveResetMessage = 0x002D,
  StrProgressTitle = 0x0076,
  StrProgressMessage = 0x0077,
  StrEditBoxTitle = 503,
  StrEditBoxPrompt = 504,
  StrSelectFileSystem = 0x0600,
  StrNoValidFile = 0x0601,
  StrLastModified = 0x0603,
  StrLastModifiedMessage = 0x0604,
  StrNoChanges = 0x0605,
  StrGuiHelp = 0x0606,
  StrSaveFailed = 0x0607,
  StrInvalidCurrentPassword = 0x0608,
  StrEmpty = 0x0609,
};

// One text dialog tree: the item array (element 0 is the root) and its row count.
struct DialogTree {
  GuiItem *Items;
  UINTN Count;
};

// The dialogs' state (one record; GuiDialogsResetGlobals frees what it holds and clears it).
struct GuiDialogStateRecord {
  // Page slots: the root of each tree (the item array's first element).
  GuiItem *ConfirmRoot;
  GuiItem *FileSystemRoot;
  GuiItem *ProgressRoot;
  GuiItem *EditBoxRoot;
  GuiItem *SaveResetRoot;
  GuiItem *ViewerRoot;
  GuiItem *PasswordRoot;
  GuiItem *DateTimeRoot;
  // The view that had the focus on the page a dialog was opened over (one reference held
  // until the page is shown again).
  CView *ReturnFocus;
  // What the confirm page shows now.
  const MessageTemplate *ConfirmTemplate;
  UINT32 ConfirmCode;
  // Message dialogs: the answer (1 before the dialog, 0 for Ok/Yes) and the three dynamic
  // templates (by text, by ids, of the boot-time manager's box).
  UINT32 MessageAnswer;
  MessageTemplate Dynamic[3];
  UINT16 ManagerTitleId;  // the title string of the boot-time manager's box
  UINT8 ManagerBoxDepth;  // boxes of the manager open (one over another)
  // List dialog.
  UINT16 ListIndex;
  UINT16 ListCount;
  UINT16 *ListIds;
  EFI_HII_HANDLE ListHandle;
  UINT8 ListChosen;
  UINT16 ListTitleId;
  UINT16 ListHelpId;
  // The engine item data of the control whose action lists file systems (its own texts and
  // options left out), kept for the list dialogs that follow it.
  GuiItemData FileSystemItem;
  UINT8 HasFileSystemItem;
  // Edit box: the caller's buffer and its length in characters.
  CHAR16 *EditBuffer;
  UINTN EditLength;
  UINT8 EditTaken;
  // Progress dialog.
  UINT32 ProgressPercent;
  UINT8 ProgressDots;
  UINT8 OnePass;
  UINT16 ProgressTextId;
  // Change log: the lines of the last collection and the log text to write.
  CHAR16 **ChangeLines;
  UINTN ChangeCount;
  CHAR16 *LogText;
  UINTN LogBytes;
  UINT8 LogToWrite;
  // Password dialog: a copy of the control's item data it was opened for, and whether the
  // current password must be typed.
  GuiItemData *PasswordControl;
  UINT8 CurrentRequired;
  // The texts typed into the three fields key by key (current, new, confirmation), each
  // of the control's width plus a NUL; wiped before they are freed.
  CHAR16 *PasswordTyped[3];
  UINTN PasswordTypedBytes[3];
  // Date and time dialog: its fields follow the clock (until the user types into one).
  UINT8 DateTimeLive;
  // The language snapshot's saved copy (the language of the last save).
  CHAR8 SavedLanguage[GUI_LANGUAGE_SNAPSHOT_SIZE];
};
// The dialogs' record (kept in DialogPages.cpp).
GuiDialogStateRecord &GuiDialogsRecord(VOID);

// Releases the widgets of the tree in *Slot, frees it and clears the slot.
VOID ReleaseDialogTree(GuiItem **Slot);
// Builds a page into *Slot (an earlier tree released first); EFI_SUCCESS or the builder's
// error (the slot stays empty then).
EFI_STATUS BuildDialogTree(const GuiPageDesc *Desc, GuiItem **Slot);
// The child of Root with the local id (depth first), or null.
GuiItem *FindItemByLocalId(GuiItem *Root, UINT32 LocalId);
// The own record of an item of a page-record page, or null.
GuiOwnItem *OwnRecordOf(GuiItem *Item);
// Sets the text id of an own item and raises its dirty level to texts.
VOID SetOwnText(GuiItem *Item, UINT16 TextId);
// Adds a scaled x (design pixels) to an item's properties.
VOID SetDesignX(GuiItem *Item, INT32 X);
// TRUE when Root is one of the dialogs' trees.
BOOLEAN IsDialogRoot(const GuiItem *Root);
// A dialog's way in and out of its modal loop: EnterDialog sets the modal flag (keeping the
// value it had) and shows the dialog over the page shown now; RunEnteredDialog clears the
// primary-button-held flag and runs the loop (its end reason); LeaveDialog puts the flag
// back and shows the page the dialog was opened over: the dialog below a nested one, else
// the current root.
struct DialogFrame {
  GuiItem *Over;
  GuiItemData *OverFocus;
  BOOLEAN Nested;
  BOOLEAN OverConfirm;
  UINT8 WasActive;
  BOOLEAN Captured;
};
// Notes the page below before a dialog rebuilds its own page (EnterDialog does it otherwise).
VOID CaptureDialogFrame(DialogFrame *Frame);
VOID EnterDialog(DialogFrame *Frame, GuiItem *Root, GuiItemData *Focus);
UINT32 RunEnteredDialog(VOID);
VOID LeaveDialog(DialogFrame *Frame);
// Runs the modal loop of a dialog whose page is Root: the modal flag set (and put back as it
// was), the primary-button-held flag cleared; afterwards the page the dialog was opened over
// is shown again. Returns the loop's end reason.
UINT32 RunDialogLoop(GuiItem *Root, GuiItemData *Focus);
// Shows a dialog page over the page shown now (remembered as the current root when it is
// not a dialog).
VOID ShowDialogOver(GuiItem *Root, GuiItemData *Focus);
// A page that is neither a dialog nor the confirm page: remembered as the current root.
VOID RememberCurrentRoot(VOID);
// The advanced page's root (the page of the engine's forms), or null.
GuiItem *AdvancedRootPage(VOID);
// The own-item texts of the dialogs' roles (EFI_UNSUPPORTED for other roles).
EFI_STATUS DialogOwnText(GuiItemData *Data, VOID **Text, UINT32 *Length);
// The option tables of the dialogs' lists.
EFI_STATUS DialogOwnOptions(GuiItem *Item, VOID **Out, UINT16 *Size);
// Code 18: writes zeros over the stored password of the control behind the dialog.
VOID ClearStoredPassword(GuiItemData *ControlData);
// Wipes the password fields' texts and gives their engine copies back (before a free).
VOID ForgetPasswordFields(GuiItem *Root);
// Frees the change lines (each wiped) and the log text.
VOID FreeChangeLog(VOID);
// A dynamic template with the title id and a message text in the system's package.
MessageTemplate *DynamicTemplate(UINTN Which, UINT16 TitleId, const CHAR16 *Message);
// The style of the confirm page's buttons, for the other dialogs' buttons: the cyan fill when
// focused or hovered, and the cyan plate (the border look) only on the focused button.
#define DIALOG_BUTTON_STYLE(Id, X, Y, W, H)                                                                      \
  {Id, 301, {X}}, {Id, 302, {Y}}, {Id, 303, {W}}, {Id, 304, {H}}, {Id, 305, {0xFFFFFFFFU}},                    \
      {Id, 316, {0xFF1CECFEU}}, {Id, 315, {0xFF727271U}}, {Id, 312, {1}}, {Id, 328, {1}}, {Id, 393, {1}},     \
      {Id, 394, {1}}, {Id, 395, {1}}, {Id, 306, {0xFF45474AU}}, {Id, 336, {0xCC1CECFEU}},                      \
      {Id, 337, {0xCC1CECFEU}}, {Id, 338, {0xCC1CECFEU}}, {Id, 339, {0xFF727271U}},                             \
      {Id, 1006, {0xCC1CECFEU}}, {Id, 1009, {0xCC1CECFEU}}, {Id, 310, {14}}, {Id, 0, {0}}
// Full-screen dim picture and the dialog band.
#define DIALOG_DIM_STYLE(Id)                                                                                     \
  {Id, 301, {0}}, {Id, 302, {0}}, {Id, 303, {1024}}, {Id, 304, {768}}, {Id, 306, {0xFF000000U}},               \
      {Id, 394, {1}}, {Id, 329, {70}}, {Id, 0, {0}}
#define DIALOG_BAND_STYLE(Id, Y, H)                                                                              \
  {Id, 301, {0}}, {Id, 302, {Y}}, {Id, 303, {1024}}, {Id, 304, {H}}, {Id, 306, {0xFF2B2C2DU}}, {Id, 394, {1}}, \
      {Id, 0, {0}}
#define DIALOG_LABEL_STYLE(Id, X, Y, W, Font)                                                                    \
  {Id, 301, {X}}, {Id, 302, {Y}}, {Id, 303, {W}}, {Id, 330, {1}}, {Id, 310, {Font}}, {Id, 305, {0xFFFFFFFFU}}, \
      {Id, 0, {0}}
#define DIALOG_ROOT_STYLE(Id)                                                                                    \
  {Id, 301, {0}}, {Id, 302, {0}}, {Id, 303, {1024}}, {Id, 304, {768}}, {Id, 0, {0}}

#endif  // GUI_PAGES_GUI_DIALOGS_PRIVATE_H
