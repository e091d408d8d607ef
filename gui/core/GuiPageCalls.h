// What the graphical launch calls of the layers above it, declared here and defined there
// (gui/pages/*.cpp, gui/widgets/GuiWidgets.cpp). The setup pages as the launch uses them:
// the resident pages built at every GUI start, the setup-entry builders run once per boot, the first setup screen, and the GUI
// dialogs that stand in for five boot-time manager members while the GUI runs.
#ifndef GUI_CORE_GUI_PAGE_CALLS_H
#define GUI_CORE_GUI_PAGE_CALLS_H

#include "efi/Uefi.h"
#include "setup_model/InputTypes.h"
#include "gui/core/GuiItem.h"

struct PopupMenuItem;

// One resident page: its builder (null while the page is not built by this system) and the
// accessor of the page slot that holds its root afterwards (GuiResidentPageRoot reads it).
struct GuiResidentPageRow {
  const CHAR8 *Name;
  VOID (*Build)(VOID);
  GuiItem **(*Slot)(VOID);
};

// Sets the pages' registration points of the GUI core (hot keys, page show); run at GUI
// start before any page is built.
VOID RegisterGuiPages(VOID);
// The resident pages in build order (start, confirm, boot, password, BBS menu, file system,
// progress); *Count receives the row count.
const GuiResidentPageRow *GuiResidentPages(UINTN *Count);
// The root held in a row's page slot (null for a row without a slot or an empty slot).
GuiItem *GuiResidentPageRoot(const GuiResidentPageRow *Row);
enum GuiResidentPageIndex : UINTN {
  GuiResidentStartPage,
  GuiResidentConfirmPage,
  GuiResidentBootPage,
  GuiResidentPasswordDialog,
  GuiResidentBbsMenuPage,
  GuiResidentFileSystemDialog,
  GuiResidentProgressDialog,
};
// Releases the widgets of every page tree the pages hold and frees the trees (GUI end).
VOID ReleaseGuiPages(VOID);

// Setup-entry builders, run once per boot in this order.
VOID InitBoardInfo(VOID);
VOID InitSimpleModePage(VOID);
VOID BuildAdvancedPage(VOID);
VOID SeedDefaultFavorites(VOID);
VOID InitFavoritesPage(VOID);
// Shows the first setup screen (every entry).
VOID ShowSetupStartPage(VOID);
// Shows the simple-mode page.
VOID EnterSimpleMode(UINTN Argument);
// Runs the firmware flash utility until the user leaves it.
VOID FlashUtilityMain(VOID);
// The setup screen's root while setup runs (null before the first entry).
GuiItem *SetupScreenRoot(VOID);

// The GUI dialogs in place of boot-time manager members 4, 13 and 15 (same arguments and
// results as those members).
EFI_STATUS EFIAPI GuiMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer);
EFI_STATUS EFIAPI GuiSelectFromList(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 HelpId, PopupMenuItem *Entries,
                                    UINT32 Count, UINT16 *Chosen);
EFI_STATUS EFIAPI GuiProgressBox(UINT32 Operation, CHAR16 *Title, CHAR16 *Message, CHAR16 *Text, UINT64 Percent,
                                 VOID **BoxHandle, KeyBinding *Key);

// What the item events open of the pages: the password dialog of a PASSWORD control and
// its key input, the edit box, the exit confirmation, and the exit actions of special
// controls (FALSE when no action has the id).
VOID OpenPasswordDialog(GuiItemData *ControlData);
GuiItem *PasswordDialogRoot(VOID);
VOID PasswordKeyInput(GuiItem *Root, GuiItemData *FieldData, CHAR16 Character, UINT32 Action);
VOID *ShowEditBox(EFI_HII_HANDLE Handle, UINT16 TitleId, UINT16 PromptId, CHAR16 *Buffer, UINTN Length);
VOID ConfirmExitWithoutSaving(VOID);
VOID ConfirmSaveAndExit(VOID);
VOID ConfirmResetWithoutSaving(VOID);
BOOLEAN RunSpecialFunction(UINT8 Id);
// Rebuilds the file-system (list) dialog and hands it the engine item data of the control
// whose action lists file systems (later list dialogs keep it).
VOID PrepareFileSystemDialog(GuiItemData *EngineData);

VOID GuiPagesResetGlobals(VOID);

// The widget library: fills the widget factory table (gui/widgets/GuiWidgets.cpp).
VOID RegisterGuiWidgets(VOID);

#endif  // GUI_CORE_GUI_PAGE_CALLS_H
