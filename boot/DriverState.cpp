#include "boot/DriverState.h"

#include "boot/BootFlow.h"
#include "boot/BootOptions.h"
#include "boot/BootTimeManager.h"
#include "boot/Handshake.h"
#include "boot/LaunchBoot.h"
#include "boot/LegacyOrder.h"
#include "boot/ModuleEntry.h"
#include "boot/PasswordCheck.h"
#include "boot/PostHotKeys.h"
#include "boot/BootLogo.h"
#include "boot/PostScreen.h"
#include "boot/Seams.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/Password.h"
#include "engine_ui/Seams.h"
#include "engine_ui/TextScreen.h"
#include "gui/core/FocusList.h"
#include "gui/core/View.h"
#include "gui/core/Animation.h"
#include "gui/core/Compositor.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiFile.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/ImageCache.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/Input.h"
#include "gui/core/OffscreenCanvas.h"
#include "gui/core/gfx/Gfx.h"
#include "gui/core/GuiFonts.h"
#include "engine_ui/SpecialOptions.h"
#include "gui/core/GuiLaunch.h"
#include "gui/pages/GuiPages.h"
#include "gui/core/TimeBase.h"
#include "gui/core/UiManager.h"
#include "setup_model/Commit.h"
#include "setup_model/Defaults.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/Expr.h"
#include "setup_model/Callback.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/PageValue.h"
#include "setup_model/Seams.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "setup_model/Varstore.h"

VOID DriverLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  HelperLibInit(ImageHandle, SystemTable);
}

VOID DriverLibraryDestructor(VOID) { ResetDriverGlobals(); }

VOID ResetDriverGlobals(VOID) {
  // Units that may still call the platform go first; the helper library (which holds the
  // service tables) goes last.
  GuiPagesResetGlobals();        // the pages' item trees, their widgets first
  GuiLaunchResetGlobals();       // the loading page, the entry snapshot, the launch state
  GuiItemTreeResetGlobals();     // the page shown, its refresh timer, the style scale
  CompositorResetGlobals();      // forgets the screen's views, leaves the loop listeners
  GuiApplicationResetGlobals();  // destroys the screen root and every view under it
  ScreenBufferResetGlobals();    // the saved screen
  InputResetGlobals();      // the pointer dispatcher and its focus list
  FocusListResetGlobals();  // the registry of live focus lists
  ViewResetGlobals();       // LastFocusedView
  ImageCacheResetGlobals();  // after the views that hold its bitmaps
  GuiFileResetGlobals();     // the file layer's handle tables
  AnimationResetGlobals();
  UiManagerResetGlobals();  // after every GUI unit that registers with the UI manager
  TimeBaseResetGlobals();
  BoxBlur21ResetGlobals();  // the blur's kept work arrays
  GuiFontsResetGlobals();   // the font table and its typefaces
  GfxResetGlobals();        // the graphics layer's kept work buffers
  BootFlowResetGlobals();  // the boot-flow message box and its timer
  HandshakeResetGlobals();
  PostHotKeysResetGlobals();
  LaunchBootResetGlobals();  // the hot-key table and the shell notifications
  LegacyOrderResetGlobals();
  BootOptionsResetGlobals();  // the option lists, the boot-now list, the language table
  ModuleEntryResetGlobals();
  BootTimeManagerResetGlobals();
  PasswordCheckResetGlobals();
  PostScreenResetGlobals();
  BootLogoResetGlobals();
  BootLogoTableResetGlobals();
  BootSeamsReset();
  EngineUiSeamsReset();
  SpecialOptionsResetGlobals();  // the IFR copies and name caches of the special lists
  BootBoxesResetGlobals();  // the info box and the box action source
  TextScreenResetGlobals();
  HddSecurityResetGlobals();
  PasswordResetGlobals();
  CommitResetGlobals();
  CallbackResetGlobals();  // saved values, scratch strings, the context stack
  PageValueResetGlobals();
  ExprResetGlobals();  // the evaluator stacks and scratch strings
  DynamicPackageResetGlobals();  // the notification queue, before the lists it refers to
  SetupBuilderResetGlobals();  // before the parser, the caches and the section it restores
  VarstoreResetGlobals();
  FormParseResetGlobals();
  SetupModelSeamsReset();
  DefaultsResetGlobals();  // before the variable cache, which frees the defaults caches
  VarCacheResetGlobals();
  SetupDataResetGlobals();
  HiiStringsResetGlobals();
  HelperLibResetGlobals();
}
