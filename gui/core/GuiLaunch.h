// The graphical setup's way in and out. RunSetupGui (declared for the boot side in
// boot/Seams.h) finds the display and the pointer device, fixes the screen size and the
// style scale, builds the resident GUI (application root, desktop, tooltip, cursor,
// compositor, the resident pages, the fonts), puts the GUI's dialogs in place of five
// boot-time manager members, enters setup, runs the main loop until the user leaves, tears
// the GUI down again and resets the system when a reset is pending.
#ifndef GUI_CORE_GUI_LAUNCH_H
#define GUI_CORE_GUI_LAUNCH_H

#include "efi/Uefi.h"
#include "efi/Protocol/PointerDevice.h"
#include "gui/core/GuiItem.h"
#include "setup_model/VarCache.h"

#define GUI_LANGUAGE_SNAPSHOT_SIZE 20

// The pointer device found at start (null: none, or after teardown).
POINTER_DEVICE_PROTOCOL *GuiPointerDevice(VOID);
// GuiLoadingPage has its data and style.
BOOLEAN GuiLoadingPageReady(VOID);
// The boot popup's choice (device index).
VOID SetGuiChosenBootDevice(UINT16 DeviceIndex);

// The resolution of the Graphics Output mode in use, fixed at start.
extern UINT32 ScreenWidth;
extern UINT32 ScreenHeight;
// Set after the first complete setup entry of this boot: later entries skip form parsing
// and page building, and leaving the GUI tears the engine down.
extern UINT8 SetupEnteredOnce;
// Byte 9 of "SIBoardItemControl" (kept when the variable cannot be read).
extern UINT8 HideBoardItemsFlag;
// One private copy {data, size} of every CurrentValues entry, taken once per boot at the
// first setup entry: the baseline of the change list. EntryValueCount entries.
extern VarCacheEntry *EntryValues;
extern UINTN EntryValueCount;
// The first 20 bytes of the cached platform language, taken at the first setup entry.
extern CHAR8 LanguageSnapshot[GUI_LANGUAGE_SNAPSHOT_SIZE];
// The page shown while setup data is prepared (page container, item id 0x1100).
extern GuiItem GuiLoadingPage;

// EFI_SUCCESS, or EFI_NOT_FOUND when Graphics Output or the pointer device is missing (the
// reason is written to the console and no GUI runs).
EFI_STATUS StartGraphicalSetup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Sets the first mode (below MaxMode) whose horizontal resolution is 1024; none: the
// current mode stays. EFI_SUCCESS when a mode was set, EFI_NOT_FOUND when none fits, the
// status of SetMode when it fails, EFI_UNSUPPORTED without Graphics Output.
EFI_STATUS SelectGopMode1024(VOID);
// Once per boot: the setup-entry group, HookSetupEntry, the 1024 mode, the group again and
// the setup-entry progress code.
VOID SignalSetupEntry(VOID);
// Builds the GUI, runs the main loop, puts the boot-time manager members back.
VOID BuildGuiScreens(VOID);
// Prepares and shows setup (forms, callbacks, caches and snapshot only at the first entry).
VOID EnterSetupGui(VOID);
// Releases the pointer device, the on-screen panel, the screen's views and the fonts (the
// typefaces and the glyph cache go before the font data).
VOID TeardownGui(VOID);
// The reset at the end of setup: HookBeforeReset, then port 0xCF9 value 0x0E when the
// register's bit 3 reads set, else a cold ResetSystem. Returns only when neither worked.
VOID ResetAfterSetup(VOID);
// The confirm page's Ok when setup is left: hides the on-screen panel and re-reads the
// resident pages when the language changed.
VOID SetupGuiExitCleanup(VOID);
// The boot menu at boot time (the boot-menu hot key): the device list in the GUI's list
// dialog, with "Enter Setup" last.
VOID ShowBootDevicePopup(VOID);
EFI_STATUS BuildBootDeviceList(VOID);
// Frees EntryValues.
VOID FreeEntryValues(VOID);
// While SendForm runs the setup (SendFormMode): TRUE with *PageNumber the page setup opens
// on, from SendForm's handles: the first page of the formset SendForm named (its top page,
// also where another formset's REF leads to it), or with none named the first top page the
// parser offers at the top level. FALSE outside SendForm or when no such page was parsed;
// the pages then open on the start form as usual.
BOOLEAN FindSendFormStartPage(UINT32 *PageNumber);
struct SetupPage;
// TRUE in SendForm mode for the pages SendForm's setup offers as its tabs: the start page
// of the named formset, or with none named every top page of SendForm's handles offered at
// the top level.
BOOLEAN IsSendFormTopPage(const SetupPage *Page);

VOID GuiLaunchResetGlobals(VOID);

#endif  // GUI_CORE_GUI_LAUNCH_H
