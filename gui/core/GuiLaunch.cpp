/*
 * Brings the graphical setup up, runs it to its end and takes it down again. RunSetupGui calls
 * StartGraphicalSetup, which settles the screen size and scale, takes the pointer device and calls
 * BuildGuiScreens. That call builds the view tree and the resident pages, lends the boot-time
 * manager the GUI's dialogs, enters setup or the flash utility, and stays in the main loop until
 * the GUI ends. Screen clearing, GUI teardown, engine teardown and a pending reset follow in that
 * order. SetupEnteredOnce separates the first entry, which prepares the setup data, from later
 * ones; GuiLaunchState holds what teardown must give back.
 */
#include "gui/core/GuiLaunch.h"

#include "boot/BootTimeManager.h"
#include "boot/SetupEntry.h"
#include "boot/Handshake.h"
#include "boot/HookTable.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Pi/Hob.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "efi/Protocol/GuiImage.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "efi/Protocol/StatusCode.h"
#include "engine_ui/TextScreen.h"
#include "gui/core/Compositor.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiFonts.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/Input.h"
#include "gui/core/PointerCursor.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/Tooltip.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/GuiRegistry.h"
#include "setup_model/Callback.h"
#include "setup_model/Defaults.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/ValueAccess.h"

// Both sizes are 0 until StartGraphicalSetup reads them from the active graphics mode; the views,
// the pointer range and the final clear all take their size from here.
UINT32 ScreenWidth = 0;
UINT32 ScreenHeight = 0;
// Set once PrepareSetupData has succeeded, so later calls of EnterSetupGui go straight to the
// start page; StartGraphicalSetup clears it again after EngineTeardown.
UINT8 SetupEnteredOnce = 0;
UINT8 HideBoardItemsFlag = 0;
// A deep copy of CurrentValues with the same indexes, owned here and released by FreeEntryValues.
// An entry that had no data keeps a null Data and a Size of 0.
VarCacheEntry *EntryValues = nullptr;
UINTN EntryValueCount = 0;
// The platform language the pages were last known to use; two leading zero bytes mean that no
// snapshot has been taken yet.
CHAR8 LanguageSnapshot[GUI_LANGUAGE_SNAPSHOT_SIZE] = {};
// Static storage, but its Data and Properties are allocated: release those two, never the item
// itself.
GuiItem GuiLoadingPage = {};

// The launch's state (one record; GuiLaunchResetGlobals returns it to the load-time values).
struct GuiLaunchStateRecord {
  POINTER_DEVICE_PROTOCOL *PointerDevice;  // found at start; released at teardown
  UINT8 SetupEntrySignalled;  // SignalSetupEntry ran in this boot
  UINT8 MembersReplaced;      // the boot-time manager members are the GUI's
  UINT8 LoadingPageReady;     // GuiLoadingPage has its data and style
  UINT16 ChosenBootDevice;    // the boot popup's choice (device index)
};

static GuiLaunchStateRecord GuiLaunchState = {};

#define STATUS_CODE_SETUP_ENTRY 0x03050007U
#define RESET_CONTROL_PORT 0xCF9
// Tested in the value read from the port: with this bit clear, ResetAfterSetup leaves the port
// alone and uses the runtime service.
#define RESET_CONTROL_USABLE 0x08
#define RESET_CONTROL_FULL_RESET 0x0E
#define LOADING_PAGE_ITEM_ID 0x1100
// A zero-based index, so the "Setup" variable must be at least 449 bytes long to carry it.
#define SETUP_SIMPLE_MODE_BYTE 448

static EFI_GUID SetupEntryGroupGuid = {0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}};

// The loading page's look: the whole design screen in black (786 rows, as designed). The
// property ids are the widget base's geometry and background ids.
enum : UINT32 {
  LoadingPropX = 301,
  LoadingPropY = 302,
  LoadingPropWidth = 303,
  LoadingPropHeight = 304,
  LoadingPropBackgroundColor = 306,
};
static const GuiStyleRow LoadingPageStyle[] = {
    {LOADING_PAGE_ITEM_ID, LoadingPropX, {0}},
    {LOADING_PAGE_ITEM_ID, LoadingPropY, {0}},
    {LOADING_PAGE_ITEM_ID, LoadingPropWidth, {1024}},
    {LOADING_PAGE_ITEM_ID, LoadingPropHeight, {786}},
    {LOADING_PAGE_ITEM_ID, LoadingPropBackgroundColor, {0xFF000000U}},
    {LOADING_PAGE_ITEM_ID, 0, {0}},
    {0, 0, {0}},
};

// ---------------------------------------------------------------------------
// Small helpers

// Writes an ASCII line to the console output (the GUI could not start).
static VOID ConsoleLine(const CHAR8 *Text) {
  if (gST == nullptr || gST->ConOut == nullptr) {
    return;
  }
  CHAR16 Line[96];
  UINTN N = 0;
  // The + 3 keeps room for CR, LF and the terminator: at most 93 characters are copied (indexes 0
  // to 92), and the three end marks then fill 93, 94 and 95. Longer text is cut.
  for (; Text[N] != 0 && N + 3 < sizeof(Line) / sizeof(Line[0]); N++) {
    Line[N] = static_cast<CHAR16>(Text[N]);
  }
  Line[N++] = u'\r';
  Line[N++] = u'\n';
  Line[N] = 0;
  gST->ConOut->OutputString(gST->ConOut, Line);
}

// Reads a variable of exactly Size bytes or fewer into Buffer; FALSE on any failure.
static BOOLEAN ReadSmallVariable(const CHAR16 *Name, EFI_GUID *Guid, VOID *Buffer, UINTN Size, UINTN *Read) {
  // GetVariable takes the capacity in Length and returns the real size in it. A variable larger
  // than Size fails with a buffer-too-small error, so the result is FALSE, and *Read is left
  // unset; callers therefore give their buffers a start value first.
  UINTN Length = Size;
  if (gRT == nullptr || EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Length, Buffer))) {
    return FALSE;
  }
  if (Read != nullptr) {
    *Read = Length;
  }
  return TRUE;
}

// The boot mode of the hand-off HOB (BOOT_WITH_FULL_CONFIGURATION without a HOB list).
static UINT32 HandOffBootMode(VOID) {
  if (gST == nullptr || gST->ConfigurationTable == nullptr) {
    return BOOT_WITH_FULL_CONFIGURATION;
  }
  for (UINTN I = 0; I < gST->NumberOfTableEntries; I++) {
    const EFI_CONFIGURATION_TABLE *Entry = &gST->ConfigurationTable[I];
    if (BytesCompare(&Entry->VendorGuid, &gEfiHobListGuid, sizeof(EFI_GUID)) == 0 && Entry->VendorTable != nullptr) {
      const EFI_HOB_HANDOFF_INFO_TABLE *Hob = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(Entry->VendorTable);
      // The hand-off block is the first entry of a HOB list, so only that entry is looked at; a
      // matching table that starts with another type is passed over and the search goes on.
      if (Hob->Header.HobType == EFI_HOB_TYPE_HANDOFF) {
        return Hob->BootMode;
      }
    }
  }
  return BOOT_WITH_FULL_CONFIGURATION;
}

// These two take the places of ProgressInit and ProgressUpdate while the GUI runs: callers still
// get EFI_SUCCESS, but nothing is drawn.
static EFI_STATUS EFIAPI GuiProgressNoOp(UINT64, UINT64, UINT64, UINT64, UINT64) { return EFI_SUCCESS; }
static EFI_STATUS EFIAPI GuiProgressStepNoOp(VOID) { return EFI_SUCCESS; }

// ---------------------------------------------------------------------------
// Entry

EFI_STATUS RunSetupGui(VOID) {
  // The handshake's key timer is cancelled and closed before the GUI starts. SetupRunning then
  // stays 1 until StartGraphicalSetup returns, whether it succeeded or failed.
  if (HandshakeKeyTimer != nullptr && gBS != nullptr) {
    gBS->SetTimer(HandshakeKeyTimer, TimerCancel, 0);
    CloseTimerEvent(&HandshakeKeyTimer);
  }
  SetupRunning = 1;
  PatchVersionString();
  EFI_STATUS Status = StartGraphicalSetup(gImageHandle, gST);
  SetupRunning = 0;
  return Status;
}

// Picks the first mode that is 1024 pixels wide, whatever its height, and switches only when it is
// not already active. Callers here ignore the result: without such a mode the current one stays in
// use.
EFI_STATUS SelectGopMode1024(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID **)&Gop)) ||
      Gop == nullptr || Gop->Mode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    UINTN InfoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    // A failed query ends the whole search, so modes after it are not tried and the result is
    // EFI_NOT_FOUND.
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &InfoSize, &Info))) {
      break;
    }
    // Worked out before Info is freed; QueryMode allocates the block and the caller has to free it
    // on each pass.
    BOOLEAN Fits = Info != nullptr && InfoSize >= sizeof(*Info) && Info->HorizontalResolution == 1024;
    if (Info != nullptr) {
      gBS->FreePool(Info);
    }
    if (Fits) {
      return Mode == Gop->Mode->Mode ? EFI_SUCCESS : Gop->SetMode(Gop, Mode);
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS StartGraphicalSetup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID)ImageHandle;
  (VOID)SystemTable;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID **)&Gop)) || Gop == nullptr ||
      Gop->Mode == nullptr || Gop->Mode->Info == nullptr) {
    ConsoleLine("Setup cannot start: no graphics output.");
    return EFI_NOT_FOUND;
  }
  (VOID)SelectGopMode1024();
  // Read only after the mode selection, because SetMode changes what Mode->Info describes.
  ScreenWidth = Gop->Mode->Info->HorizontalResolution;
  ScreenHeight = Gop->Mode->Info->VerticalResolution;
  // Only 1024 x 768 gets the plain factors of 1.0. A 1024-wide mode with another height, such as
  // 1024 x 600, still goes through GuiSetStyleScale.
  if (ScreenWidth != 1024 || ScreenHeight != 768) {
    GuiSetStyleScale(static_cast<INT32>(ScreenWidth), static_cast<INT32>(ScreenHeight));
  } else {
    GuiScaleX = 1.0f;
    GuiScaleY = 1.0f;
  }
  CScreenBuffer *Screen = GetScreenBuffer();
  if (Screen == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Screen->SetGraphicsOutput(Gop);

  POINTER_DEVICE_PROTOCOL *Pointer = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gPointerDeviceProtocolGuid, nullptr, (VOID **)&Pointer)) || Pointer == nullptr) {
    ConsoleLine("Setup cannot start: no pointer device.");
    // Takes the graphics output back from the screen buffer, since this return skips TeardownGui.
    Screen->SetGraphicsOutput(nullptr);
    return EFI_NOT_FOUND;
  }
  GuiLaunchState.PointerDevice = Pointer;
  Pointer->SetRange(Pointer, 0, 0, ScreenWidth, ScreenHeight);
  Pointer->SetMode(Pointer, 3);
  Pointer->SetIndicator(Pointer, 2);
  (VOID)CreateUiPointerDevice(Pointer, ScreenWidth, ScreenHeight);

  // Returns only when the GUI session is over, because the main loop runs inside it; everything
  // below is shutdown.
  BuildGuiScreens();

  // Clear the screen.
  UINTN Pixels = 0;
  // Pixels becomes a byte count in the second step: 1024 x 768 gives 786432 pixels, then 3145728
  // bytes. On overflow or a failed allocation the clear is skipped and shutdown goes on.
  if (SafeMulUintn(ScreenWidth, ScreenHeight, &Pixels) && SafeMulUintn(Pixels, sizeof(UINT32), &Pixels)) {
    VOID *Black = PoolAllocZeroed(Pixels);
    if (Black != nullptr) {
      Gop->Blt(Gop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Black), EfiBltBufferToVideo, 0, 0, 0, 0,
               ScreenWidth, ScreenHeight, 0);
      FreeAndNull(&Black);
    }
  }
  TeardownGui();
  // The flag is set only after the setup data were built, so a session that ran just the flash
  // utility does not tear down the engine.
  if (SetupEnteredOnce) {
    (VOID)EngineTeardown(EFI_SUCCESS);
    SetupEnteredOnce = 0;
  }
  // The reset comes last, once the GUI and the engine have let go of their resources.
  if (ResetPendingFlag) {
    ResetAfterSetup();
  }
  return EFI_SUCCESS;
}

// Runs the hook, then prefers the reset control port. The cold reset of the runtime services is
// used when the CPU I/O protocol is missing, the read fails or bit 3 is clear: a value of 0x06,
// for example, leads to ResetSystem.
VOID ResetAfterSetup(VOID) {
  RunHookBeforeReset();
  EFI_CPU_IO2_PROTOCOL *CpuIo = nullptr;
  UINT8 Value = 0;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, (VOID **)&CpuIo)) && CpuIo != nullptr &&
      !EFI_ERROR(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint8, RESET_CONTROL_PORT, 1, &Value)) &&
      (Value & RESET_CONTROL_USABLE) != 0) {
    UINT8 Full = RESET_CONTROL_FULL_RESET;
    CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint8, RESET_CONTROL_PORT, 1, &Full);
    return;
  }
  if (gRT != nullptr) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
}

VOID SignalSetupEntry(VOID) {
  if (GuiLaunchState.SetupEntrySignalled) {
    return;
  }
  // Set before anything is signalled, so a call that comes back in from a listener or the hook
  // returns at once.
  GuiLaunchState.SetupEntrySignalled = 1;
  (VOID)SignalProtocolGuid(&SetupEntryGroupGuid);
  RunHookSetupEntry();
  // BuildGuiScreens sets PostStatus to 5 before it enters setup, so the call made from
  // PrepareSetupData normally selects the 1024-wide mode here.
  if (PostStatus == 4 || PostStatus == 5) {
    (VOID)SelectGopMode1024();
  }
  (VOID)SignalProtocolGuid(&SetupEntryGroupGuid);
  (VOID)ReportStatus(EFI_PROGRESS_CODE, STATUS_CODE_SETUP_ENTRY);
}

// ---------------------------------------------------------------------------
// The GUI

// Screen root, desktop, tooltip, cursor and compositor; FALSE when the screen cannot be made.
static BOOLEAN BuildScreen(VOID) {
  // The desktop, the tooltip and the cursor are all created on one screen root. A missing tooltip
  // or cursor is tolerated and passed to the compositor as a null view; a missing application,
  // root, desktop or compositor, or a failed Attach, gives FALSE.
  CGuiApplication *App = GetGuiApplication();
  if (App == nullptr) {
    return FALSE;
  }
  CView *Root = CView::Create(nullptr);
  if (Root == nullptr) {
    return FALSE;
  }
  Root->SetWidth(static_cast<INT32>(ScreenWidth));
  Root->SetHeight(static_cast<INT32>(ScreenHeight));
  Root->SetContentDirty(0);
  App->ScreenRoot = Root;
  App->ScreenWidth = static_cast<INT32>(ScreenWidth);
  App->ScreenHeight = static_cast<INT32>(ScreenHeight);
  CView *Desktop = CView::Create(Root);
  if (Desktop == nullptr) {
    return FALSE;
  }
  Desktop->SetWidth(static_cast<INT32>(ScreenWidth));
  Desktop->SetHeight(static_cast<INT32>(ScreenHeight));
  App->Tooltip = GuiDropCreatorReference(CreateTooltip(Root, GuiScaleY));
  App->PointerCursor = GuiDropCreatorReference(CreatePointerCursor(Root));
  App->AddReference();
  Desktop->SetHandler(App);

  CCompositor *Compositor = GetCompositor();
  CView *CursorView = App->PointerCursor != nullptr ? App->PointerCursor->GetView() : nullptr;
  CView *TooltipView = App->Tooltip != nullptr ? App->Tooltip->GetView() : nullptr;
  if (Compositor == nullptr || EFI_ERROR(Compositor->Attach(Root, CursorView, TooltipView))) {
    return FALSE;
  }
  // The cursor starts in the middle of the screen, at 512, 384 for 1024 x 768.
  if (CursorView != nullptr) {
    CursorView->SetX(static_cast<INT32>(ScreenWidth / 2));
    CursorView->SetY(static_cast<INT32>(ScreenHeight / 2));
  }
  CPointerDispatcher *Dispatcher = GetPointerDispatcher();
  // The desktop is pushed rather than the screen root, which keeps the tooltip and the cursor out
  // of the tree given to the dispatcher.
  if (Dispatcher != nullptr) {
    (VOID)Dispatcher->PushRoot(Desktop);
  }
  return TRUE;
}

static VOID PrepareLoadingPage(VOID) {
  GuiItemData *Data = NewGuiItemData(GuiSourceOwn, 0, nullptr);
  // GUI_ITEM_NO_DATA is a marker, not an allocation, and must never reach the free call. It also
  // stands in below when the new data could not be allocated.
  if (GuiLoadingPage.Data != nullptr && GuiLoadingPage.Data != GUI_ITEM_NO_DATA) {
    FreeAndNull(reinterpret_cast<VOID **>(&GuiLoadingPage.Data));
  }
  FreeGuiPropertyList(&GuiLoadingPage.Properties);
  GuiLoadingPage.Data = Data != nullptr ? Data : GUI_ITEM_NO_DATA;
  GuiLoadingPage.WidgetKind = GuiKindPageContainer;
  // Must equal the item id in the rows of LoadingPageStyle, which ApplyStyleTable is given below.
  GuiLoadingPage.ItemId = LOADING_PAGE_ITEM_ID;
  GuiLoadingPage.Widget = nullptr;
  GuiLoadingPage.Parent = nullptr;
  GuiLoadingPage.FirstChild = nullptr;
  GuiLoadingPage.NextSibling = nullptr;
  GuiLoadingPage.PrevSibling = nullptr;
  ApplyStyleTable(&GuiLoadingPage, LoadingPageStyle);
  // Raised so that the widget update in ShowGuiPage applies the item's values when the page is
  // first shown.
  GuiLoadingPage.DirtyLevel = GuiDirtyValues;
  GuiLaunchState.LoadingPageReady = 1;
}

// Puts the GUI's dialogs in place of members 4, 8, 9, 13 and 15 (TRUE when done).
static BOOLEAN ReplaceBootTimeMembers(BootTimeManagerProtocol **Protocol) {
  // Changes the shared protocol instance in place. *Protocol is written only on success, so the
  // caller's null start value tells it that there is nothing to restore.
  BootTimeManagerProtocol *Manager = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, nullptr, (VOID **)&Manager)) || Manager == nullptr) {
    return FALSE;
  }
  Manager->SelectFromList = GuiSelectFromList;
  Manager->MessageBox = GuiMessageBox;
  Manager->ProgressInit = GuiProgressNoOp;
  Manager->ProgressUpdate = GuiProgressStepNoOp;
  Manager->ProgressBox = GuiProgressBox;
  *Protocol = Manager;
  return TRUE;
}

// Must cover exactly the members that ReplaceBootTimeMembers changes, and run before TeardownGui:
// the protocol stays installed, and its callers would otherwise reach dialogs whose screen is
// gone.
static VOID RestoreBootTimeMembers(BootTimeManagerProtocol *Manager) {
  Manager->SelectFromList = BootTimeManagerSelectFromList;
  Manager->MessageBox = BootTimeManagerMessageBox;
  Manager->ProgressInit = BootTimeManagerProgressInit;
  Manager->ProgressUpdate = BootTimeManagerProgressUpdate;
  Manager->ProgressBox = BootTimeManagerProgressBox;
}

VOID BuildGuiScreens(VOID) {
  // The widget kinds are registered before any page is built, because CreateGuiItemWidgets makes
  // its widgets through that registry.
  RegisterGuiWidgets();
  RegisterGuiPages();
  // When the screen cannot be built, the pages and the loading page are skipped, but the steps
  // below still run; LoadingPageReady then stays 0.
  if (BuildScreen()) {
    UINTN Count = 0;
    const GuiResidentPageRow *Pages = GuiResidentPages(&Count);
    for (UINTN I = 0; I < Count; I++) {
      if (Pages[I].Build != nullptr) {
        Pages[I].Build();
      }
      // Asked for after Build, which may be what creates the root; a page without a root gets no
      // widgets.
      GuiItem *Root = GuiResidentPageRoot(&Pages[I]);
      if (Root != nullptr) {
        CreateGuiItemWidgets(Root);
        // Pass 1 only: context, properties and callbacks. The values belong to pass 2, and the
        // setup data behind them are not prepared until EnterSetupGui.
        BindGuiItemTree(Root, 1);
      }
    }
    PrepareLoadingPage();
  }
  // Missing fonts do not stop the launch; the user is told on the text console instead.
  if (EFI_ERROR(LoadGuiFonts())) {
    ConsoleLine("Setup: no font could be loaded; texts are not shown.");
  }

  BootTimeManagerProtocol *Manager = nullptr;
  GuiLaunchState.MembersReplaced = ReplaceBootTimeMembers(&Manager) ? 1 : 0;

  // The boot popup runs before setup is entered, with EnterSetupFlag at 0 while it is up. Whatever
  // the status was, it is 5 from here on.
  if (PostStatus == 6) {
    EnterSetupFlag = 0;
    ShowBootDevicePopup();
    EnterSetupFlag = 1;
  }
  PostStatus = 5;
  UINT32 BootMode = HandOffBootMode();
  // In these two boot modes the flash utility takes the place of setup. Without a HOB list the
  // mode reads as full configuration, which leads to setup.
  if (BootMode == BOOT_ON_FLASH_UPDATE || BootMode == BOOT_IN_RECOVERY_MODE) {
    FlashUtilityMain();
  } else {
    EnterSetupGui();
  }
  // Stays 0 when the variable is missing or longer than one byte. A value of 1 runs the flash
  // utility in addition to the branch taken above, before the main loop starts.
  UINT8 Lumo = 0;
  if (ReadSmallVariable(u"EnterLumoUpdate", &gEnterLumoUpdateVariableGuid, &Lumo, sizeof(Lumo), nullptr) && Lumo == 1) {
    FlashUtilityMain();
  }
  CUiManager *Ui = GetUiManager();
  // A compositor without a screen root means that BuildScreen did not get far enough; the loop is
  // then skipped and only the restore below runs.
  if (Ui != nullptr && FindCompositor() != nullptr && FindCompositor()->ScreenRoot != nullptr) {
    Ui->RunMainLoop();
  }
  if (GuiLaunchState.MembersReplaced && Manager != nullptr) {
    RestoreBootTimeMembers(Manager);
  }
  GuiLaunchState.MembersReplaced = 0;
}

// ---------------------------------------------------------------------------
// Setup entry

static BOOLEAN CopyEntryValues(VOID) {
  UINTN Count = CurrentValueCount();
  if (CurrentValues == nullptr || Count == 0) {
    return FALSE;
  }
  UINTN Bytes = 0;
  if (!SafeMulUintn(Count, sizeof(VarCacheEntry), &Bytes)) {
    return FALSE;
  }
  // Zeroed, so that skipped entries read as empty and FreeEntryValues can walk an array that is
  // only partly filled.
  VarCacheEntry *Copy = static_cast<VarCacheEntry *>(PoolAllocZeroed(Bytes));
  if (Copy == nullptr) {
    return FALSE;
  }
  for (UINTN I = 0; I < Count; I++) {
    if (CurrentValues[I].Data == nullptr || CurrentValues[I].Size == 0) {
      continue;
    }
    Copy[I].Data = PoolAlloc(static_cast<UINTN>(CurrentValues[I].Size));
    if (Copy[I].Data == nullptr) {
      // Hands the partial copy to the globals so that FreeEntryValues releases the buffers made so
      // far; entries not reached yet are still null.
      EntryValues = Copy;
      EntryValueCount = Count;
      FreeEntryValues();
      return FALSE;
    }
    CopyBytes(Copy[I].Data, CurrentValues[I].Data, static_cast<UINTN>(CurrentValues[I].Size));
    Copy[I].Size = CurrentValues[I].Size;
  }
  EntryValues = Copy;
  EntryValueCount = Count;
  return TRUE;
}

// Also accepts the state without a copy: the loop condition tests the array pointer before it uses
// the count.
VOID FreeEntryValues(VOID) {
  for (UINTN I = 0; EntryValues != nullptr && I < EntryValueCount; I++) {
    FreeAndNull(&EntryValues[I].Data);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&EntryValues));
  EntryValueCount = 0;
}

// The first entry of this boot: forms, callbacks, caches, hooks, the snapshot and the
// setup pages. FALSE when setup data could not be built (setup stays empty).
static BOOLEAN PrepareSetupData(VOID) {
  // The order matters: parsing supplies the questions for the form-open callbacks, the caches are
  // built next, and the retrieve callbacks follow. On FALSE SetupEnteredOnce stays 0, so the next
  // entry starts over, though SignalSetupEntry does its work only once.
  EnterSetupFlag = 0;
  SignalSetupEntry();
  if (EFI_ERROR(ParseSetupData())) {
    return FALSE;
  }
  CallbackAllQuestions(BROWSER_ACTION_FORM_OPEN);
  if (EFI_ERROR(InitDefaultCaches()) || EFI_ERROR(BuildVariableCache(StdDefaultValues))) {
    // The initial values are needed only while the caches are built, so the failure path frees
    // them as the normal path does further down.
    FreeInitialValues();
    return FALSE;
  }
  CallbackAllQuestions(BROWSER_ACTION_RETRIEVE);
  // Only an empty snapshot is filled here; later language changes are taken over by
  // SetupGuiExitCleanup, which compares against it.
  if (LanguageSnapshot[0] == 0 && LanguageSnapshot[1] == 0) {
    CopyBytes(LanguageSnapshot, CachedPlatformLang, GUI_LANGUAGE_SNAPSHOT_SIZE);
  }
  FreeInitialValues();
  RunHookGuiStart();
  RunHookGuiStartLate();
  UINTN Special = 0;
  if (FindSpecialVarstore(&Special) != nullptr) {
    const UINT16 Zero = 0;
    (VOID)SetVariableValue(Special, 0, sizeof(Zero), &Zero);
  }
  // Taken after the callbacks, the hooks and the zero written above, so whatever those steps put
  // into the current values counts as an entry value. An existing copy is kept, and a failed one
  // does not stop the entry.
  if (EntryValues == nullptr) {
    (VOID)CopyEntryValues();
  }
  InitBoardInfo();
  InitSimpleModePage();
  BuildAdvancedPage();
  UINT8 FavoritesCleared = 0;
  (VOID)ReadSmallVariable(u"CheckFavDelAll", &gSetupPagesVariableGuid, &FavoritesCleared, sizeof(FavoritesCleared),
                          nullptr);
  // A missing or unreadable variable leaves the flag at 0, so the defaults are seeded; a nonzero
  // byte suppresses them. Seeding has to come before the favorites page is initialised.
  if (FavoritesCleared == 0) {
    SeedDefaultFavorites();
  }
  InitFavoritesPage();
  return TRUE;
}

// TRUE when the page belongs to one of the handles SendForm passed.
static BOOLEAN OnSendFormHandles(const SetupPage *Page) {
  // Handles are compared as integers because the page record stores its handle as a 64-bit number.
  // A null list ends the loop at once and gives FALSE.
  for (UINTN I = 0; BuilderLists()->SendFormHandleList != nullptr && I < BuilderLists()->SendFormHandleCount; I++) {
    if (Page->HiiHandle == static_cast<UINT64>(reinterpret_cast<UINTN>(BuilderLists()->SendFormHandleList[I]))) {
      return TRUE;
    }
  }
  return FALSE;
}

// A page SendForm's setup may open on: in SendForm mode, parsed from one of its handles and
// not left vacant by a removed formset.
static BOOLEAN IsSendFormPage(const SetupPage *Page) {
  // The null test has to stay ahead of the field reads, since IsSendFormTopPage passes its
  // argument on unchecked.
  return SendFormMode() && Page != nullptr && Page->HiiHandle != 0 && (Page->Flags & PAGE_FLAG_VACANT) == 0 &&
         OnSendFormHandles(Page);
}

static BOOLEAN InSendFormFormSet(const SetupPage *Page) {
  // Needs a formset GUID from SendForm: both callers test SendFormFormSetGuid for null first.
  const PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
  return Class != nullptr && BytesCompare(&Class->FormSetGuid, SendFormFormSetGuid(), sizeof(EFI_GUID)) == 0;
}

// Offered at the top level in SendForm mode: no parent, and not kept off the top level.
static BOOLEAN IsOfferedTopPage(const SetupPage *Page) {
  return Page->ParentPage == 0 && (Page->Flags & PAGE_FLAG_NOT_TOP_LEVEL) == 0;
}

BOOLEAN FindSendFormStartPage(UINT32 *PageNumber) {
  if (!SendFormMode() || PageNumber == nullptr || PageTable == nullptr) {
    return FALSE;
  }
  // Page numbers start at 1, which is why a ParentPage of 0 can mean "no parent". With a Count of
  // 5, pages 1 to 4 are examined.
  for (UINT32 N = 1; N < PageTable->Count; N++) {
    SetupPage *Page = nullptr;
    if (EFI_ERROR(GetPageRecord(N, &Page)) || !IsSendFormPage(Page)) {
      continue;
    }
    // The named formset's first form is its top page, even where another formset's REF
    // leads to it; without a name, the first top page the parser offers.
    if (SendFormFormSetGuid() != nullptr ? InSendFormFormSet(Page) : IsOfferedTopPage(Page)) {
      *PageNumber = N;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsSendFormTopPage(const SetupPage *Page) {
  if (!IsSendFormPage(Page)) {
    return FALSE;
  }
  // With a named formset exactly one page qualifies, the lowest-numbered match: if pages 3 and 5
  // both belong to it, only 3 is a top page. Without a name, each offered page qualifies. The
  // named case searches the page table again on every call.
  if (SendFormFormSetGuid() != nullptr) {
    UINT32 Start = 0;
    return FindSendFormStartPage(&Start) && Page->PageNumber == Start;
  }
  return IsOfferedTopPage(Page);
}

VOID EnterSetupGui(VOID) {
  UINT8 BoardItems[29] = {0};
  UINTN Read = 0;
  // Byte 9 exists only when at least 10 bytes were read. A shorter variable, or one above 29
  // bytes, which fails to read, leaves the flag as it was.
  if (ReadSmallVariable(u"SIBoardItemControl", &gBoardItemControlVariableGuid, BoardItems, sizeof(BoardItems), &Read) &&
      Read > 9) {
    HideBoardItemsFlag = BoardItems[9];
  }
  // Shown before the data are prepared, so the screen is black during that work instead of keeping
  // its old content.
  if (GuiLaunchState.LoadingPageReady) {
    ShowGuiPage(&GuiLoadingPage, nullptr);
  }
  // PrepareSetupData runs only while the flag is clear; when it fails, the function leaves without
  // showing a start page.
  if (!SetupEnteredOnce && !PrepareSetupData()) {
    return;
  }
  SetupEnteredOnce = 1;
  ShowSetupStartPage();

  // "Setup" byte 448 asks for the simple mode: the cached value (what this setup session
  // shows) is taken through the setup value-access protocol, and only a value long enough
  // carries the byte. SendForm's caller asked for its formset's page, which the simple mode
  // would hide.
  if (SendFormMode()) {
    return;
  }
  SetupValueAccessProtocol *Access = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupValueAccessProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Access))) ||
      Access == nullptr || Access->FindVariable == nullptr) {
    return;
  }
  VOID *Setup = nullptr;
  UINTN Size = 0;
  // The size test must come before the byte is read: 448 bytes are too few, 449 are enough. The
  // returned buffer belongs to this function and is freed below, whichever way the test goes.
  if (!EFI_ERROR(Access->FindVariable(u"Setup", &gSetupVariableGuid, &Setup, &Size)) && Setup != nullptr &&
      Size > SETUP_SIMPLE_MODE_BYTE && static_cast<const UINT8 *>(Setup)[SETUP_SIMPLE_MODE_BYTE] != 0) {
    EnterSimpleMode(0);
  }
  FreeAndNull(&Setup);
}

// ---------------------------------------------------------------------------
// Teardown

VOID TeardownGui(VOID) {
  if (GuiLaunchState.PointerDevice != nullptr) {
    GuiLaunchState.PointerDevice->Release(GuiLaunchState.PointerDevice);
    // Cleared after the release, so that a second teardown does not release the device again.
    GuiLaunchState.PointerDevice = nullptr;
  }
  UnhookMousePointerDriver();
  ReleaseGuiPages();
  if (GuiLaunchState.LoadingPageReady) {
    ReleaseGuiItemWidgets(&GuiLoadingPage);
    FreeGuiPropertyList(&GuiLoadingPage.Properties);
    // The marker is skipped here for the same reason as in PrepareLoadingPage: it was never
    // allocated.
    if (GuiLoadingPage.Data != GUI_ITEM_NO_DATA) {
      FreeAndNull(reinterpret_cast<VOID **>(&GuiLoadingPage.Data));
    }
    GuiLoadingPage = GuiItem{};
    GuiLaunchState.LoadingPageReady = 0;
  }
  // Runs after the pages and the loading page have released their widgets, and drops the record of
  // the page shown last, which would otherwise point at items that are gone.
  GuiItemTreeResetGlobals();
  // The screen's views go before the fonts: nothing may draw with a face being released.
  CompositorResetGlobals();
  GuiApplicationResetGlobals();
  FreeGuiFonts(TRUE);
  CScreenBuffer *Screen = GetScreenBuffer();
  if (Screen != nullptr) {
    Screen->SetGraphicsOutput(nullptr);
  }
}

VOID SetupGuiExitCleanup(VOID) {
  // Compares the current platform language with the snapshot. On a difference it updates the
  // snapshot and sets MainPagesRefreshFlag, which makes RefreshCurrentPage redo the main pages'
  // texts rather than just the values of the form shown.
  HideMousePointerLayer();
  if (BytesCompare(LanguageSnapshot, CachedPlatformLang, GUI_LANGUAGE_SNAPSHOT_SIZE) != 0) {
    CopyBytes(LanguageSnapshot, CachedPlatformLang, GUI_LANGUAGE_SNAPSHOT_SIZE);
    MainPagesRefreshFlag = 1;
  }
}

VOID GuiLaunchResetGlobals(VOID) {
  // Goes further than TeardownGui: the entry values, the screen size, the language snapshot and
  // the whole launch record return to their start values. The pointer device is only forgotten
  // here; releasing it is TeardownGui's part.
  FreeEntryValues();
  if (GuiLaunchState.LoadingPageReady) {
    ReleaseGuiItemWidgets(&GuiLoadingPage);
    FreeGuiPropertyList(&GuiLoadingPage.Properties);
    if (GuiLoadingPage.Data != GUI_ITEM_NO_DATA) {
      FreeAndNull(reinterpret_cast<VOID **>(&GuiLoadingPage.Data));
    }
  }
  GuiLoadingPage = GuiItem{};
  GuiLaunchState = GuiLaunchStateRecord{};
  ScreenWidth = 0;
  ScreenHeight = 0;
  SetupEnteredOnce = 0;
  HideBoardItemsFlag = 0;
  SetBytes(LanguageSnapshot, sizeof(LanguageSnapshot), 0);
}

// Null until StartGraphicalSetup has found the device, and again after TeardownGui.
POINTER_DEVICE_PROTOCOL *GuiPointerDevice(VOID) { return GuiLaunchState.PointerDevice; }

BOOLEAN GuiLoadingPageReady(VOID) { return GuiLaunchState.LoadingPageReady != 0; }

VOID SetGuiChosenBootDevice(UINT16 DeviceIndex) { GuiLaunchState.ChosenBootDevice = DeviceIndex; }
