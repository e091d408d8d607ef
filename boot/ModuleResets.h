// The reset of every unit that keeps state, in the order the driver state runs them
// (boot/DriverState.cpp). Each unit declares its reset in its own header too; this list
// repeats the declarations so that the driver state, which sits on the boot side, names
// the graphical units above it without including them. A new unit adds its reset here and
// one row to the table in boot/DriverState.cpp.
#ifndef BOOT_MODULE_RESETS_H
#define BOOT_MODULE_RESETS_H

#include "efi/Uefi.h"

VOID GuiPagesResetGlobals(VOID);
VOID GuiLaunchResetGlobals(VOID);
VOID GuiItemTreeResetGlobals(VOID);
VOID CompositorResetGlobals(VOID);
VOID GuiApplicationResetGlobals(VOID);
VOID ScreenBufferResetGlobals(VOID);
VOID InputResetGlobals(VOID);
VOID FocusListResetGlobals(VOID);
VOID ViewResetGlobals(VOID);
VOID ImageCacheResetGlobals(VOID);
VOID GuiFileResetGlobals(VOID);
VOID AnimationResetGlobals(VOID);
VOID UiManagerResetGlobals(VOID);
VOID TimeBaseResetGlobals(VOID);
VOID BoxBlur21ResetGlobals(VOID);
VOID GuiFontsResetGlobals(VOID);
VOID GfxResetGlobals(VOID);
VOID BootFlowResetGlobals(VOID);
VOID HandshakeResetGlobals(VOID);
VOID PostHotKeysResetGlobals(VOID);
VOID LaunchBootResetGlobals(VOID);
VOID LegacyOrderResetGlobals(VOID);
VOID TextBootMenuResetGlobals(VOID);
VOID SecureBootStateResetGlobals(VOID);
VOID BootHookMembersResetGlobals(VOID);
VOID BootHookSetupMembersResetGlobals(VOID);
VOID FormSetPolicyResetGlobals(VOID);
VOID BootOptionsResetGlobals(VOID);
VOID ModuleEntryResetGlobals(VOID);
VOID BootTimeManagerResetGlobals(VOID);
VOID PasswordCheckResetGlobals(VOID);
VOID PostPasswordMembersResetGlobals(VOID);
VOID PostScreenResetGlobals(VOID);
VOID BootLogoResetGlobals(VOID);
VOID BootLogoTableResetGlobals(VOID);
VOID TextApplicationResetGlobals(VOID);
VOID ValueControlsResetGlobals(VOID);
VOID GraphicalOverridesReset(VOID);
VOID SpecialOptionsResetGlobals(VOID);
VOID BootBoxesResetGlobals(VOID);
VOID TextScreenResetGlobals(VOID);
VOID EngineColorsResetGlobals(VOID);
VOID HddSecurityResetGlobals(VOID);
VOID PasswordResetGlobals(VOID);
VOID CommitResetGlobals(VOID);
VOID FormBrowserResetGlobals(VOID);
VOID DriverHealthResetGlobals(VOID);
VOID ValueAccessResetGlobals(VOID);
VOID CallbackResetGlobals(VOID);
VOID PageValueResetGlobals(VOID);
VOID ExprResetGlobals(VOID);
VOID DynamicPackageResetGlobals(VOID);
VOID SetupBuilderResetGlobals(VOID);
VOID VarstoreResetGlobals(VOID);
VOID FormParseResetGlobals(VOID);
VOID SetupPagesResetGlobals(VOID);
VOID DefaultsResetGlobals(VOID);
VOID VarCacheResetGlobals(VOID);
VOID SetupDataResetGlobals(VOID);
VOID HiiStringsResetGlobals(VOID);
VOID HelperLibResetGlobals(VOID);

#endif  // BOOT_MODULE_RESETS_H
