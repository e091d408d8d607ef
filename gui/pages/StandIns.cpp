// Stand-ins for the setup pages that the graphical launch and the dialogs call before those
// pages are built. Each does the least its caller needs and is removed when its page lands:
// the start, boot and BBS menu pages have no builder yet (their slots stay empty), the
// setup-entry builders do nothing, and the hot keys of pages not built yet open nothing.
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/pages/AdvancedPage.h"
#include "gui/pages/GuiDialogs_private.h"

// Page slots of the resident pages not built yet (the stand-ins' one state record).
static struct {
  GuiItem *StartPageRoot;
  GuiItem *BootPageRoot;
  GuiItem *BbsMenuPageRoot;
} StandInPages;

// The page slots of the resident pages, one accessor each.
static GuiItem **StartPageSlot(VOID) { return &StandInPages.StartPageRoot; }
static GuiItem **ConfirmPageSlot(VOID) { return &GuiDialogsRecord().ConfirmRoot; }
static GuiItem **BootPageSlot(VOID) { return &StandInPages.BootPageRoot; }
static GuiItem **PasswordDialogSlot(VOID) { return &GuiDialogsRecord().PasswordRoot; }
static GuiItem **BbsMenuPageSlot(VOID) { return &StandInPages.BbsMenuPageRoot; }
static GuiItem **FileSystemDialogSlot(VOID) { return &GuiDialogsRecord().FileSystemRoot; }
static GuiItem **ProgressDialogSlot(VOID) { return &GuiDialogsRecord().ProgressRoot; }

static const GuiResidentPageRow ResidentPages[] = {
    {"start page",         nullptr,               StartPageSlot},
    {"confirm page",       BuildConfirmPage,      ConfirmPageSlot},
    {"boot page",          nullptr,               BootPageSlot},
    {"password dialog",    BuildPasswordDialog,   PasswordDialogSlot},
    {"BBS menu page",      nullptr,               BbsMenuPageSlot},
    {"file-system dialog", BuildFileSystemDialog, FileSystemDialogSlot},
    {"progress dialog",    BuildProgressDialog,   ProgressDialogSlot},
};

const GuiResidentPageRow *GuiResidentPages(UINTN *Count) {
  if (Count != nullptr) {
    *Count = sizeof(ResidentPages) / sizeof(ResidentPages[0]);
  }
  return ResidentPages;
}

GuiItem *GuiResidentPageRoot(const GuiResidentPageRow *Row) {
  GuiItem **Slot = Row != nullptr && Row->Slot != nullptr ? Row->Slot() : nullptr;
  return Slot != nullptr ? *Slot : nullptr;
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

// Leaving the simple mode (not built: it is never shown, so there is nothing to leave).
VOID LeaveSimpleMode(VOID) {}

// Hot keys of pages not built yet: favourites (F3), the boot menu popup (F8), screen
// capture (F12) and fan control (F6).
VOID OpenFavoritesHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }
VOID OpenBootMenuHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }
VOID CaptureScreenHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }
VOID OpenFanPageHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }

// What the advanced page's top bar opens of pages not built yet: the language choice
// ("English"), the favourites page ("MyFavorite(F3)", also its tooltip under the pointer)
// and the fan control page ("Wispfan Control(F6)"). Each opens nothing and returns 0.
EFI_STATUS LanguageButtonCallback(GuiItemData *Data, VOID *Detail) { (VOID)Data; (VOID)Detail; return 0; }
EFI_STATUS FavoritesPageNavigate(GuiItemData *Data, VOID *Detail) { (VOID)Data; (VOID)Detail; return 0; }
EFI_STATUS OpenFanPage(GuiItemData *Data, VOID *Detail) { (VOID)Data; (VOID)Detail; return 0; }

// The favourites tab. Lacks the user's favourites list (the tab shows its form's own rows
// and is never rebuilt from a list): it enters the favourites mode, opens the page the tab
// remembers, and plays the tab transition when another form was shown.
EFI_STATUS OpenFavoritesTab(GuiItemData *TabData, VOID *Detail) {
  (VOID)Detail;
  const TabButtonRecord *Record = TabData != nullptr ? static_cast<const TabButtonRecord *>(TabData->Target) : nullptr;
  if (Record == nullptr) {
    return 0;
  }
  SetFavoritesMode(1);
  SetFavoritesBack(2);
  UINT64 FormBefore = AdvancedPageState()->CurrentFormId;
  GuiSetFocusData(TabData);
  if (GotoFormPage(Record->RememberedPage) != nullptr && Record->FormId != FormBefore && !AdvancedPageState()->SelectingTab &&
      QuerySetupFlag450()) {
    PlayTabTransition();
  }
  SetLastTabData(TabData);
  return 0;
}

VOID GuiPageStandinsResetGlobals(VOID) {
  StandInPages.StartPageRoot = nullptr;
  StandInPages.BootPageRoot = nullptr;
  StandInPages.BbsMenuPageRoot = nullptr;
  GuiDialogsResetGlobals();
}
