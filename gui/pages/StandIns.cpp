// Stand-ins for the setup pages and dialogs that the graphical launch calls before those
// pages are built. Each does the least its caller needs and is removed when its page lands:
// the resident pages have no builder yet (their slots stay empty), the setup-entry builders
// do nothing, and the GUI dialogs fall back to the boot-time manager's own text boxes.
#include "boot/BootTimeManager.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/UiManager.h"
#include "setup_model/Commit.h"
#include "setup_model/MessageBoxes.h"

// Page slots of the resident pages (empty until their builders land).
static GuiItem *StartPageRoot = nullptr;
static GuiItem *ConfirmPageRoot = nullptr;
static GuiItem *BootPageRoot = nullptr;
static GuiItem *PasswordDialogRoot = nullptr;
static GuiItem *BbsMenuPageRoot = nullptr;
static GuiItem *FileSystemDialogRoot = nullptr;
static GuiItem *ProgressDialogRoot = nullptr;

static const GuiResidentPageRow ResidentPages[] = {
    {"start page",         nullptr, &StartPageRoot},
    {"confirm page",       nullptr, &ConfirmPageRoot},
    {"boot page",          nullptr, &BootPageRoot},
    {"password dialog",    nullptr, &PasswordDialogRoot},
    {"BBS menu page",      nullptr, &BbsMenuPageRoot},
    {"file-system dialog", nullptr, &FileSystemDialogRoot},
    {"progress dialog",    nullptr, &ProgressDialogRoot},
};

const GuiResidentPageRow *GuiResidentPages(UINTN *Count) {
  if (Count != nullptr) {
    *Count = sizeof(ResidentPages) / sizeof(ResidentPages[0]);
  }
  return ResidentPages;
}

// The confirm page. Lacks the page itself: the exit codes that leave setup ask through the
// boot-time manager's message box (the GUI's dialog once it is built) and leave the main loop.
VOID ShowConfirmStandIn(const MessageTemplate *Template, UINT32 ExitCode);
VOID ShowConfirmStandIn(const MessageTemplate *Template, UINT32 ExitCode) {
  (VOID)Template;
  CUiManager *Ui = FindUiManager();
  BOOLEAN Leave = FALSE;
  switch (ExitCode) {
    case GuiExitCodeExitWithoutSaving:
    case GuiExitCodeLeaveForm:
      Leave = RevertAndLeave();
      break;
    case GuiExitCodeSaveAndExit:
    case GuiExitCodeSaveAndReset:
      Leave = CommitWithConfirm();
      break;
    default:
      break;
  }
  if (Leave && Ui != nullptr) {
    SetupGuiExitCleanup();
    Ui->Quit = 1;
  }
}

VOID InitBoardInfo(VOID) {}
VOID InitSimpleModePage(VOID) {}
VOID SeedDefaultFavorites(VOID) {}
VOID InitFavoritesPage(VOID) {}
VOID EnterSimpleMode(UINTN Argument) { (VOID)Argument; }
VOID FlashUtilityMain(VOID) {}

EFI_STATUS EFIAPI GuiMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer) {
  return BootTimeManagerMessageBox(Title, Message, BoxType, Answer);
}

EFI_STATUS EFIAPI GuiSelectFromList(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 HelpId, PopupMenuItem *Entries,
                                    UINT32 Count, UINT16 *Chosen) {
  return BootTimeManagerSelectFromList(HiiHandle, TitleId, HelpId, Entries, Count, Chosen);
}

EFI_STATUS EFIAPI GuiProgressBox(UINT32 Operation, CHAR16 *Title, CHAR16 *Message, CHAR16 *Text, UINT64 Percent,
                                 VOID **BoxHandle, KeyBinding *Key) {
  return BootTimeManagerProgressBox(Operation, Title, Message, Text, Percent, BoxHandle, Key);
}

VOID GuiPageStandinsResetGlobals(VOID) {
  StartPageRoot = nullptr;
  ConfirmPageRoot = nullptr;
  BootPageRoot = nullptr;
  PasswordDialogRoot = nullptr;
  BbsMenuPageRoot = nullptr;
  FileSystemDialogRoot = nullptr;
  ProgressDialogRoot = nullptr;
}
