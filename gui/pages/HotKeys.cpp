// The function keys of the setup pages (one table for the graphical dispatch and the text
// engine's hot-key objects) and the exit actions of the engine's special controls.
#include "efi/Protocol/SimpleTextIn.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/pages/GuiDialogs_private.h"

// Hot keys whose pages are not built yet (gui/pages/StandIns.cpp).
VOID OpenFavoritesHotkey(VOID *Context, VOID *Object, VOID *Data);
VOID ToggleModeHotkey(VOID *Context, VOID *Object, VOID *Data);
VOID OpenBootMenuHotkey(VOID *Context, VOID *Object, VOID *Data);
VOID CaptureScreenHotkey(VOID *Context, VOID *Object, VOID *Data);
VOID OpenFanPageHotkey(VOID *Context, VOID *Object, VOID *Data);
VOID WriteBackBootOrder(VOID);
GuiItem *SimpleModeRoot(VOID);

// TRUE while the advanced page is the page shown (the simple mode too when asked).
static BOOLEAN ModePageShown(BOOLEAN OrSimple) {
  // With no page shown yet there is nothing to compare, so callers treat the key as pressed
  // outside the setup pages.
  GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
  if (Shown == nullptr) {
    return FALSE;
  }
  return Shown == AdvancedRootPage() || (OrSimple && SimpleModeRoot() != nullptr && Shown == SimpleModeRoot());
}

static VOID SaveHotkey(VOID *Context, VOID *Object, VOID *Data) {
  (VOID)Context; (VOID)Object; (VOID)Data;
  // The write-back stands before the page test, so F10 does it on any page; only the dialog
  // depends on the page shown.
  WriteBackBootOrder();
  if (ModePageShown(TRUE)) {
    OpenSaveAndResetDialog();
  }
}

static VOID LoadPreviousHotkey(VOID *Context, VOID *Object, VOID *Data) {
  (VOID)Context; (VOID)Object; (VOID)Data;
  // FALSE leaves the simple mode out: there F2 does nothing, while F5 and F10 also work on that
  // page.
  if (ModePageShown(FALSE)) {
    ConfirmLoadPrevious();
  }
}

static VOID LoadDefaultsHotkey(VOID *Context, VOID *Object, VOID *Data) {
  (VOID)Context; (VOID)Object; (VOID)Data;
  if (ModePageShown(TRUE)) {
    ConfirmLoadDefaults();
  }
}

static MessageTemplate GuiHelpTemplate = {0, 0x001A, 0, TEMPLATE_ENGINE_HANDLE, StrGuiHelp};

VOID HelpHotkey(VOID *Context, VOID *Object, VOID *Data) {
  (VOID)Context; (VOID)Object; (VOID)Data;
  if (ModePageShown(FALSE)) {
    ShowConfirmPage(&GuiHelpTemplate, ConfirmHelpCode);
  }
}

static VOID EscHotkey(VOID *Context, VOID *Object, VOID *Data) {
  (VOID)Context; (VOID)Object; (VOID)Data;
  // Only the advanced page asks about leaving. The simple mode's root counts as any other page
  // here, so Esc on it goes through GoBack.
  if (ModePageShown(FALSE)) {
    ShowConfirmPage(&MsgExitWithoutSaving, ConfirmLeaveToStartCode);
  } else {
    GoBack(nullptr);
  }
}

// Gives the F11 row a handler that can be called like the others but does nothing.
static VOID NoHotkey(VOID *Context, VOID *Object, VOID *Data) { (VOID)Context; (VOID)Object; (VOID)Data; }

// The bound comes from HOT_KEY_TABLE_ROWS, so it has to change together with the rows: one row too
// many does not compile, and one too few leaves a zeroed row with a null handler at the end.
const HotKeyEntry HotKeyTable[HOT_KEY_TABLE_ROWS] = {
    // Key {scan code,  character, shift}   Handler               Flag
    {{SCAN_F3,  0, 0},                      OpenFavoritesHotkey,  0},
    {{SCAN_F7,  0, 0},                      ToggleModeHotkey,     0},
    {{SCAN_F8,  0, 0},                      OpenBootMenuHotkey,   0},
    {{SCAN_F12, 0, 0},                      CaptureScreenHotkey,  0},
    {{SCAN_F6,  0, 0},                      OpenFanPageHotkey,    0},
    {{SCAN_F10, 0, 0},                      SaveHotkey,           0},
    {{SCAN_F2,  0, 0},                      LoadPreviousHotkey,   1},
    {{SCAN_F5,  0, 0},                      LoadDefaultsHotkey,   1},
    {{SCAN_F1,  0, 0},                      HelpHotkey,           1},
    {{SCAN_ESC, 0, 0},                      EscHotkey,            0},
    {{SCAN_F11, 0, 0},                      NoHotkey,             0},
};

// --- Exit actions

static VOID RunFlashUtility(const SpecialFunctionRow *Table) { (VOID)Table; FlashUtilityMain(); }
static VOID RunSaveAndExit(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmSaveAndExit(); }
static VOID RunExitWithoutSaving(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmExitWithoutSaving(); }
static VOID RunSaveAndReset(const SpecialFunctionRow *Table) { (VOID)Table; OpenSaveAndResetDialog(); }
static VOID RunResetWithoutSaving(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmResetWithoutSaving(); }
static VOID RunSaveValues(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmSaveValues(); }
static VOID RunLoadPrevious(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmLoadPrevious(); }
static VOID RunLoadDefaults(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmLoadDefaults(); }
static VOID RunSaveUserDefaults(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmSaveUserDefaults(); }
static VOID RunRestoreUserDefaults(const SpecialFunctionRow *Table) { (VOID)Table; ConfirmRestoreUserDefaults(); }

// The 0xFF row ends the walk in RunSpecialFunction and must stay last, as rows after it are not
// reached. The ids are distinct, so the order of the other rows does not affect the result.
const SpecialFunctionRow SpecialFunctionTable[] = {
    // Action id  Handler
    {0x27,        RunFlashUtility},
    {1,           RunSaveAndExit},
    {2,           RunExitWithoutSaving},
    {9,           RunSaveAndReset},
    {10,          RunResetWithoutSaving},
    {3,           RunSaveValues},
    {4,           RunLoadPrevious},
    {5,           RunLoadDefaults},
    {6,           RunSaveUserDefaults},
    {7,           RunRestoreUserDefaults},
    {0xFF,        nullptr},
};

// Looks Id up by the low byte of ActionId. Id 9 passes the rows 0x27, 1 and 2 and runs
// RunSaveAndReset; Id 8 has no row and gives FALSE, as does 0xFF, where the loop stops before
// comparing. TRUE means that a handler ran, not that the user confirmed anything.
BOOLEAN RunSpecialFunction(UINT8 Id) {
  for (const SpecialFunctionRow *Row = SpecialFunctionTable; (Row->ActionId & 0xFF) != 0xFF; Row++) {
    if ((Row->ActionId & 0xFF) == Id && Row->Handler != nullptr) {
      // The handler receives the start of the table, not its own row; the handlers in this table
      // ignore it.
      Row->Handler(SpecialFunctionTable);
      return TRUE;
    }
  }
  return FALSE;
}
