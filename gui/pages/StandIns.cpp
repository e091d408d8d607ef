// Stand-ins for the setup pages and dialogs that the graphical launch calls before those
// pages are built. Each does the least its caller needs and is removed when its page lands:
// the resident pages have no builder yet (their slots stay empty), the setup-entry builders
// do nothing, and the GUI dialogs fall back to the boot-time manager's own text boxes.
#include "boot/BootTimeManager.h"
#include "gui/core/GuiPageCalls.h"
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

// The confirm page (the navigation's exit questions: "Exit Without Saving" on Esc at the top
// level, "Save & Exit Setup" ...). Lacks the page itself and so asks nothing and leaves
// nothing: the text-mode box cannot run under the graphical main loop. The confirm page's
// own opener (template and exit code, shown over the current page) takes this place.
VOID ShowConfirmStandIn(const MessageTemplate *Template, UINT32 ExitCode);
VOID ShowConfirmStandIn(const MessageTemplate *Template, UINT32 ExitCode) {
  (VOID)Template;
  (VOID)ExitCode;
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
