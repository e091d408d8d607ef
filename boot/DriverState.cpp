#include "boot/DriverState.h"

#include "boot/ModuleResets.h"
#include "setup_model/HelperLib.h"

VOID DriverLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  HelperLibInit(ImageHandle, SystemTable);
}

VOID DriverLibraryDestructor(VOID) { ResetDriverGlobals(); }

// One row per unit that keeps state; its reset frees what the unit keeps and returns its
// record to the load-time values. Units that may still call the platform go first; the
// helper library (which holds the service tables) goes last.
typedef VOID (*ModuleResetFunction)(VOID);
static const ModuleResetFunction ModuleResets[] = {
    GuiPagesResetGlobals,               // the pages' item trees, their widgets first
    GuiLaunchResetGlobals,              // the loading page, the entry snapshot, the launch state
    GuiItemTreeResetGlobals,        // the page shown, its refresh timer, the style scale
    CompositorResetGlobals,         // forgets the screen's views, leaves the loop listeners
    GuiApplicationResetGlobals,     // destroys the screen root and every view under it
    ScreenBufferResetGlobals,       // the saved screen
    InputResetGlobals,              // the pointer dispatcher and its focus list
    FocusListResetGlobals,          // the registry of live focus lists
    ViewResetGlobals,               // LastFocusedView
    ImageCacheResetGlobals,         // after the views that hold its bitmaps
    GuiFileResetGlobals,            // the file layer's handle tables
    AnimationResetGlobals,
    UiManagerResetGlobals,          // after every GUI unit that registers with the UI manager
    TimeBaseResetGlobals,
    BoxBlur21ResetGlobals,          // the blur's kept work arrays
    GuiFontsResetGlobals,           // the font table and its typefaces
    GfxResetGlobals,                // the graphics layer's kept work buffers
    BootFlowResetGlobals,           // the boot-flow message box and its timer
    HandshakeResetGlobals,
    PostHotKeysResetGlobals,
    LaunchBootResetGlobals,         // the hot-key table and the shell notifications
    LegacyOrderResetGlobals,
    TextBootMenuResetGlobals,           // its name copies
    SecureBootStateResetGlobals,        // the located digest service
    BootHookMembersResetGlobals,        // the post-key service, the console-input watch
    BootHookSetupMembersResetGlobals,   // the CSM policy event
    FormSetPolicyResetGlobals,          // the formset order list
    BootOptionsResetGlobals,        // the option lists, the boot-now list, the language table
    ModuleEntryResetGlobals,
    BootTimeManagerResetGlobals,
    PasswordCheckResetGlobals,
    PostPasswordMembersResetGlobals,  // the drive-security arrival watch
    PostScreenResetGlobals,
    BootLogoResetGlobals,
    BootLogoTableResetGlobals,
    TextApplicationResetGlobals,    // the text-mode application and its pages
    ValueControlsResetGlobals,
    GraphicalOverridesReset,        // the text-mode method tables back in place
    SpecialOptionsResetGlobals,         // the IFR copies and name caches of the special lists
    BootBoxesResetGlobals,          // the info box and the box action source
    TextScreenResetGlobals,
    EngineColorsResetGlobals,       // the colour table as at load
    HddSecurityResetGlobals,
    PasswordResetGlobals,
    CommitResetGlobals,
    FormBrowserResetGlobals,
    DriverHealthResetGlobals,
    ValueAccessResetGlobals,            // its cache snapshot, before the caches
    CallbackResetGlobals,           // saved values, scratch strings, the context stack
    PageValueResetGlobals,
    ExprResetGlobals,               // the evaluator stacks and scratch strings
    DynamicPackageResetGlobals,     // the notification queue, before the lists it refers to
    SetupBuilderResetGlobals,       // before the parser, the caches and the section it restores
    VarstoreResetGlobals,
    FormParseResetGlobals,
    SetupPagesResetGlobals,
    DefaultsResetGlobals,           // before the variable cache, which frees the defaults caches
    VarCacheResetGlobals,
    SetupDataResetGlobals,
    HiiStringsResetGlobals,
    HelperLibResetGlobals,
};

VOID ResetDriverGlobals(VOID) {
  for (UINTN Index = 0; Index < sizeof(ModuleResets) / sizeof(ModuleResets[0]); Index++) {
    ModuleResets[Index]();
  }
}
