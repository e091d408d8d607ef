// The confirm page: a dimmed overlay with a title, a message and Ok/Cancel, filled by its
// openers from a message template and an exit code that both buttons carry; ConfirmOk and
// ConfirmCancel carry the code out (save, discard, defaults, leave setup...).
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/UiManager.h"
#include "gui/pages/GuiDialogs_private.h"
#include "setup_model/Commit.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/HookPoints.h"
#include "setup_model/VarCache.h"

// Asks one yes/no question at a time through a single dialog tree that is built once and refilled
// for each question. An opener hands over a message template and a code; the code is written into
// the Ok and Cancel items, and the pressed button's callback reads it back from its own item to
// choose the action. The dialogs record holds the root, the last template and code, the password
// control and the message answer. The page has to be built before it can be shown.
VOID SaveStartPageLayout(VOID);
// The simple mode page and the tuning modes (gui/pages/StandIns.cpp until they are built).
GuiItem *SimpleModeRoot(VOID);
VOID ApplySimpleModeBeforeSave(VOID);
VOID CacheTuningMode(VOID);
VOID ReloadSimpleModePage(VOID);

// These ids tie the page rows to their style rows, while the code below finds the items by their
// local ids.
enum : UINT32 {
  ConfirmRootItem = 0x1000,
  ConfirmDimItem = 0x1001,
  ConfirmBandItem = 0x1002,
  ConfirmTitleItem = 0x1003,
  ConfirmMessageItem = 0x1004,
  ConfirmOkItem = 0x1005,
  ConfirmCancelItem = 0x1006,
};

// Title and message carry text id 0 because SetConfirmPage fills them for each question. All items
// hang directly under the root, which SetConfirmPage relies on: it walks one level of children, so
// a nested item would keep its old text and code.
static const GuiPageRecord ConfirmRows[] = {
    // Handler                          TextId    ValueType     WidgetKind            Parent            LocalId              ItemId
    {0,                                 0,        0,            GuiKindSlidingPage,   0,                ConfirmRootLocal,    ConfirmRootItem},
    {0,                                 0,        0,            GuiKindPicture,       ConfirmRootLocal, ConfirmDimLocal,     ConfirmDimItem},
    {0,                                 0,        0,            GuiKindPicture,       ConfirmRootLocal, ConfirmBandLocal,    ConfirmBandItem},
    {0,                                 0,        GuiValueText, GuiKindTextLabel,     ConfirmRootLocal, ConfirmTitleLocal,   ConfirmTitleItem},
    {0,                                 0,        GuiValueText, GuiKindTextLabel,     ConfirmRootLocal, ConfirmMessageLocal, ConfirmMessageItem},
    {GUI_PAGE_HANDLER(ConfirmOk),       StrOk,    GuiValueText, GuiKindPushButton,    ConfirmRootLocal, ConfirmOkLocal,      ConfirmOkItem},
    {GUI_PAGE_HANDLER(ConfirmCancel),   StrCancel,GuiValueText, GuiKindPushButton,    ConfirmRootLocal, ConfirmCancelLocal,  ConfirmCancelItem},
};

static const GuiRoleMapRow ConfirmRoles[] = {
    {ConfirmRootLocal,    GuiRoleDialogRoot},
    {ConfirmTitleLocal,   GuiRoleActivate},
    {ConfirmMessageLocal, GuiRoleActivate},
    {ConfirmOkLocal,      GuiRoleActivate},
    {ConfirmCancelLocal,  GuiRoleActivate},
};

// With a width of 130, Ok at 520 ends at 650 and leaves a gap of 10 before Cancel at 660.
#define CONFIRM_OK_X 520
#define CONFIRM_OK_X_ALONE 480

// The all-zero row ends the table and must stay last: the page description passes the styles
// without a count, unlike the rows and roles.
static const GuiStyleRow ConfirmStyle[] = {
    DIALOG_ROOT_STYLE(ConfirmRootItem),
    DIALOG_DIM_STYLE(ConfirmDimItem),
    DIALOG_BAND_STYLE(ConfirmBandItem, 229, 350),
    DIALOG_LABEL_STYLE(ConfirmTitleItem, 225, 239, 600, 18),
    DIALOG_LABEL_STYLE(ConfirmMessageItem, 225, 279, 600, 14),
    DIALOG_BUTTON_STYLE(ConfirmOkItem, CONFIRM_OK_X, 534, 130, 35),
    DIALOG_BUTTON_STYLE(ConfirmCancelItem, 660, 534, 130, 35),
    {0, 0, {0}},
};

static const GuiPageDesc ConfirmDesc = {
    ConfirmRows, sizeof(ConfirmRows) / sizeof(ConfirmRows[0]), ConfirmRoles, sizeof(ConfirmRoles) / sizeof(ConfirmRoles[0]),
    ConfirmStyle, GuiOwnShort, nullptr};

// Builds the tree into the dialogs record; when that fails, nothing further is touched.
VOID BuildConfirmPage(VOID) {
  if (EFI_ERROR(BuildDialogTree(&ConfirmDesc, &GuiDialogsRecord().ConfirmRoot))) {
    return;
  }
  GuiDialogsRecord().ConfirmRoot->Interactive = 1;  // Esc on the page ends it
  // A template is remembered only once the page has been filled, so this puts the last question
  // back into a rebuilt tree.
  if (GuiDialogsRecord().ConfirmTemplate != nullptr) {
    SetConfirmPage(GuiDialogsRecord().ConfirmTemplate, GuiDialogsRecord().ConfirmCode);
  }
}

GuiItem *ConfirmPageRoot(VOID) { return GuiDialogsRecord().ConfirmRoot; }

// Fills the page without showing it. A null template or a root that is not a dialog root leaves
// both the items and the remembered question unchanged.
VOID SetConfirmPage(const MessageTemplate *Template, UINT32 Code) {
  GuiItem *Root = GuiDialogsRecord().ConfirmRoot;
  GuiItemData *RootData = GuiItemDataOf(Root);
  if (Template == nullptr || RootData == nullptr || RootData->Role != GuiRoleDialogRoot) {
    return;
  }
  GuiDialogsRecord().ConfirmTemplate = Template;
  GuiDialogsRecord().ConfirmCode = Code;
  for (GuiItem *Child = Root->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    GuiOwnItem *Own = OwnRecordOf(Child);
    switch (Child->LocalId) {
      case ConfirmTitleLocal:
        // A template with title id 0 has no title; the no-text value clears the one left by the
        // previous question.
        SetOwnText(Child, Template->TitleId != 0 ? Template->TitleId : GUI_OWN_NO_TEXT);
        break;
      case ConfirmMessageLocal:
        SetOwnText(Child, static_cast<UINT16>(Template->MessageId));
        break;
      case ConfirmOkLocal:
      case ConfirmCancelLocal:
        // The button texts are set again on each fill, along with the code, so nothing from an
        // earlier question remains on them.
        SetOwnText(Child, Child->LocalId == ConfirmOkLocal ? StrOk : StrCancel);
        if (Own != nullptr) {
          Own->Argument = Code;
        }
        break;
      default:
        break;
    }
  }
}

VOID ShowConfirmPage(const MessageTemplate *Template, UINT32 Code) {
  if (GuiDialogsRecord().ConfirmRoot == nullptr) {
    // Without the page nothing but the current root is shown.
    GoBack(nullptr);
    return;
  }
  SetConfirmPage(Template, Code);
  ShowDialogOver(GuiDialogsRecord().ConfirmRoot, nullptr);
}

// Each opener pairs a text with a code. The template only decides what is read; the code alone
// decides what Ok does, so the two must be changed together.
VOID ConfirmSaveAndExit(VOID) { ShowConfirmPage(&MsgSaveAndExit, ConfirmSaveExitCode); }
VOID ConfirmExitWithoutSaving(VOID) { ShowConfirmPage(&MsgExitWithoutSaving, ConfirmExitNoSaveCode); }
VOID ConfirmResetWithoutSaving(VOID) { ShowConfirmPage(&MsgResetWithoutSaving, ConfirmResetNoSaveCode); }
VOID ConfirmSaveValues(VOID) { ShowConfirmPage(&MsgSaveValues, ConfirmSaveValuesCode); }
VOID ConfirmLoadPrevious(VOID) { ShowConfirmPage(&MsgLoadPreviousValues, ConfirmLoadPreviousCode); }
VOID ConfirmLoadDefaults(VOID) { ShowConfirmPage(&MsgLoadOptimizedDefaults, ConfirmLoadDefaultsCode); }
VOID ConfirmSaveUserDefaults(VOID) { ShowConfirmPage(&MsgSaveUserDefaults, ConfirmSaveUserDefaultsCode); }
VOID ConfirmRestoreUserDefaults(VOID) { ShowConfirmPage(&MsgRestoreUserDefaults, ConfirmRestoreUserDefaultsCode); }

// --- Carrying out the codes

// The start page's root (null while it is not built).
static GuiItem *StartPage(VOID) {
  UINTN Count = 0;
  const GuiResidentPageRow *Rows = GuiResidentPages(&Count);
  return Count != 0 ? GuiResidentPageRoot(&Rows[GuiResidentStartPage]) : nullptr;
}

// Reads the code that SetConfirmPage stored in the pressed button. Null data or an item without an
// own record gives 0.
static UINT32 CodeOf(GuiItemData *Data) {
  const GuiOwnItem *Own = Data != nullptr && Data->Source == GuiSourceOwn ? static_cast<const GuiOwnItem *>(Data->Target)
                                                                         : nullptr;
  return Own != nullptr ? Own->Argument : 0;
}

// TRUE while the simple mode page is the page the dialogs return to.
static BOOLEAN SimpleModeCurrent(VOID) {
  // The null test matters: without it, a missing simple mode page and a missing current root would
  // compare equal.
  return SimpleModeRoot() != nullptr && CurrentRootPage() == SimpleModeRoot();
}

// Only raises the quit flag and returns, so the caller's remaining statements still run.
static VOID EndGui(VOID) {
  CUiManager *Ui = GetUiManager();
  if (Ui != nullptr) {
    Ui->Quit = 1;
  }
}

static VOID RefreshModePages(VOID) {
  if (GuiItemTreeView()->RefreshModePageTexts != nullptr) {
    GuiItemTreeView()->RefreshModePageTexts();
  }
  GuiItem *Root = CurrentRootPage();
  if (Root != nullptr) {
    RefreshGuiItemTexts(Root);
  }
}

// The save of code 3 failed: the values stay edited and nothing is reported saved.
static VOID ShowSaveFailed(VOID) {
  (VOID)ShowMessageByIds(StrErrorTitle, StrSaveFailed, TEMPLATE_BOX_OK, nullptr);
}

// Cases that break go on to the shared GoBack at the end; cases that return have already ended the
// GUI, opened another page or answered a modal message.
EFI_STATUS ConfirmOk(GuiItemData *Data) {
  UINT32 Code = CodeOf(Data);
  switch (Code) {
    case ConfirmSaveExitCode:
      SaveStartPageLayout();
      if (SimpleModeCurrent()) {
        // The simple page's tuning choice and boot order go into the values saved now.
        ApplySimpleModeBeforeSave();
      }
      (VOID)CommitSetupValues();
      EndGui();
      return EFI_SUCCESS;
    case ConfirmExitNoSaveCode:
      // A reset left pending by an earlier save must survive leaving without saving, so it is
      // dropped only if nothing was saved. The test has to come before SavedFlag is cleared below.
      if (!SavedFlag) {
        ResetPendingFlag = 0;
      }
      RevertToStoredValues(FALSE);
      RefreshModePages();
      SavedFlag = 0;
      EndGui();
      return EFI_SUCCESS;
    case ConfirmResetNoSaveCode:
      // Requests the reset without committing or reverting the edited values.
      ResetPendingFlag = 1;
      SavedFlag = 0;
      EndGui();
      return EFI_SUCCESS;
    case ConfirmSaveValuesCode:
      if (!CommitSetupValues()) {
        // The confirm page is left first, so the failure message opens over the page beneath it.
        GoBack(Data);
        ShowSaveFailed();
        return EFI_SUCCESS;
      }
      CopyBytes(GuiDialogsRecord().SavedLanguage, LanguageSnapshot, sizeof(GuiDialogsRecord().SavedLanguage));
      SavedFlag = 1;
      break;
    case ConfirmLoadPreviousCode:
      RevertToStoredValues(FALSE);
      CopyBytes(LanguageSnapshot, CachedPlatformLang, GUI_LANGUAGE_SNAPSHOT_SIZE);
      RefreshMainPages();
      RefreshModePages();
      break;
    case ConfirmLoadDefaultsCode:
      // The defaults are loaded before the tuning mode is cached and the pages are refreshed, so
      // that those steps work on the new values.
      RunHookLoadDefaults(StdDefaultValues, nullptr);
      CacheTuningMode();
      if (SimpleModeCurrent()) {
        // The simple page shows the defaults' profile, tuning and boot order again.
        ReloadSimpleModePage();
      }
      RefreshModePages();
      break;
    case ConfirmSaveUserDefaultsCode:
      (VOID)SaveValuesSnapshot();
      CopyBytes(GuiDialogsRecord().SavedLanguage, LanguageSnapshot, sizeof(GuiDialogsRecord().SavedLanguage));
      break;
    case ConfirmRestoreUserDefaultsCode:
      (VOID)RestoreValuesSnapshot();
      RefreshModePages();
      break;
    case ConfirmLeaveToStartCode:
      // The same flag rule as for leaving without saving, but the GUI goes on running and lands on
      // the start page.
      if (!SavedFlag) {
        ResetPendingFlag = 0;
      }
      RevertToStoredValues(FALSE);
      RefreshModePages();
      SetupGuiExitCleanup();
      SavedFlag = 0;
      if (StartPage() == nullptr) {
        // No start page to land on: setup is left as without saving.
        EndGui();
        return EFI_SUCCESS;
      }
      // Returns instead of breaking, since GoBack would navigate away from the start page just
      // shown.
      ShowGuiPage(StartPage(), nullptr);
      return EFI_SUCCESS;
    case ConfirmClearPasswordCode:
    case ConfirmPasswordErrorCode: {
      // Code 18 clears the stored password; 19 asks again.
      GuiItemData *Control = GuiDialogsRecord().PasswordControl;
      if (Code == ConfirmClearPasswordCode) {
        ClearStoredPassword(Control);
        break;
      }
      OpenPasswordDialog(Control);
      return EFI_SUCCESS;
    }
    case ConfirmMessageCode: {
      // Ok answers 0 and Cancel answers 1. The answer is stored before ModalQuit is raised, and
      // neither button calls GoBack for this code.
      GuiDialogsRecord().MessageAnswer = 0;
      CUiManager *Ui = GetUiManager();
      if (Ui != nullptr) {
        Ui->ModalQuit = 1;
      }
      GuiItem *Root = CurrentRootPage();
      if (Root != nullptr) {
        RefreshFormItemValues(Root);
      }
      return EFI_SUCCESS;
    }
    default:
      break;
  }
  GoBack(Data);
  return EFI_SUCCESS;
}

// Most codes just go back with nothing changed; only a modal message and the clear-password
// question need more.
EFI_STATUS ConfirmCancel(GuiItemData *Data) {
  switch (CodeOf(Data)) {
    case ConfirmMessageCode: {
      GuiDialogsRecord().MessageAnswer = 1;
      CUiManager *Ui = GetUiManager();
      if (Ui != nullptr) {
        Ui->ModalQuit = 1;
      }
      return EFI_SUCCESS;
    }
    case ConfirmClearPasswordCode:
      // Declining to clear the password returns to the password dialog for the same control.
      OpenPasswordDialog(GuiDialogsRecord().PasswordControl);
      return EFI_SUCCESS;
    default:
      GoBack(Data);
      return EFI_SUCCESS;
  }
}
