// Stand-ins for the setup pages that the graphical launch and the dialogs call before those
// pages are built. Each does the least its caller needs and is removed when its page lands:
// the start, boot and BBS menu pages have no builder yet (their slots stay empty), the
// setup-entry builders do nothing, and the hot keys of pages not built yet open nothing.
#include "gui/core/GuiPageCalls.h"
#include "gui/pages/GuiDialogs_private.h"

// Page slots of the resident pages not built yet.
static GuiItem *StartPageRoot = nullptr;
static GuiItem *BootPageRoot = nullptr;
static GuiItem *BbsMenuPageRoot = nullptr;

static const GuiResidentPageRow ResidentPages[] = {
    {"start page",         nullptr,               &StartPageRoot},
    {"confirm page",       BuildConfirmPage,      &GuiDialogs.ConfirmRoot},
    {"boot page",          nullptr,               &BootPageRoot},
    {"password dialog",    BuildPasswordDialog,   &GuiDialogs.PasswordRoot},
    {"BBS menu page",      nullptr,               &BbsMenuPageRoot},
    {"file-system dialog", BuildFileSystemDialog, &GuiDialogs.FileSystemRoot},
    {"progress dialog",    BuildProgressDialog,   &GuiDialogs.ProgressRoot},
};

const GuiResidentPageRow *GuiResidentPages(UINTN *Count) {
  if (Count != nullptr) {
    *Count = sizeof(ResidentPages) / sizeof(ResidentPages[0]);
  }
  return ResidentPages;
}

VOID InitBoardInfo(VOID) {}
VOID InitSimpleModePage(VOID) {}
VOID SeedDefaultFavorites(VOID) {}
VOID InitFavoritesPage(VOID) {}
VOID EnterSimpleMode(UINTN Argument) { (VOID)Argument; }
VOID FlashUtilityMain(VOID) {}

// The simple mode page (not built): no root, nothing to apply before a save.
GuiItem *SimpleModeRoot(VOID) { return nullptr; }
VOID ApplySimpleModeBeforeSave(VOID) {}
VOID ReloadSimpleModePage(VOID) {}
// The tuning modes (not built): nothing is cached from the defaults.
VOID CacheTuningMode(VOID) {}
// The boot page's order (not built): nothing to write back.
VOID WriteBackBootOrder(VOID) {}
// The start page's button order (not built): no order, nothing written.
VOID SaveStartPageLayout(VOID) {}
// The favourites list (not built): none, so "MyFav" is not written.
const VOID *FavoriteListBytes(UINTN *Size) {
  if (Size != nullptr) {
    *Size = 0;
  }
  return nullptr;
}

// Hot keys of pages not built yet: favourites (F3), the simple mode (F7), the boot menu
// popup (F8), screen capture (F12) and fan control (F6).
VOID OpenFavoritesHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }
VOID ToggleModeHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }
VOID OpenBootMenuHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }
VOID CaptureScreenHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }
VOID OpenFanPageHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }

VOID GuiPageStandinsResetGlobals(VOID) {
  StartPageRoot = nullptr;
  BootPageRoot = nullptr;
  BbsMenuPageRoot = nullptr;
  GuiDialogsResetGlobals();
}
