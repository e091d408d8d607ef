// The module entry, its failure handling and the console arrival, with the driver image
// loaded and started by the emulated platform.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootFlow.h"
#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/Handshake.h"
#include "boot/ImageEntry.h"
#include "boot/ModuleEntry.h"
#include "boot/PostHotKeys.h"
#include "efi/Guids.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "emu/GraphicsOutput.h"
#include "emu/KeyCodeInput.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/board/BootRun.h"
#include "emu/hii/EmuHii.h"
#include "engine_ui/Password.h"
#include "gui/core/UiManager.h"
#include "setup_model/FormBrowser.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/SetupSectionFixture.h"
#include "tools/strings/StringSource.h"
#include "setup_model/FormParse.h"

namespace {

// A form browser of another driver.
EFI_STATUS EFIAPI ForeignSendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *, EFI_FORM_ID,
                                  const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ForeignBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *, EFI_STRING, BOOLEAN,
                                         const EFI_GUID *, const CHAR16 *) {
  return EFI_SUCCESS;
}
EFI_FORM_BROWSER2_PROTOCOL ForeignBrowser = {ForeignSendForm, ForeignBrowserCallback};

// The system's own string packages, compiled from resources/strings as the build packs them.
std::vector<UINT8> SystemStringPackages() {
  std::string File = __FILE__;
  const std::string Dir = File.substr(0, File.rfind("/tests/")) + "/resources/strings/";
  auto Read = [](const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    return Buffer.str();
  };
  hiibuild::StringTable Table(stringsrc::ParseLanguages(Read(Dir + "languages.txt"), "languages.txt"));
  std::vector<stringsrc::NamedId> Names;
  stringsrc::ParseStrings(Read(Dir + "engine.txt"), "engine.txt", &Table, &Names);
  hiibuild::Bytes List = stringsrc::BuildPackageList(Table);
  return std::vector<UINT8>(List.begin(), List.end());
}

// The smallest package list: its header and the END package.
std::vector<UINT8> EmptyPackageList() {
  std::vector<UINT8> List(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4, 0);
  List[0] = 0x5A;  // a GUID of its own
  List[16] = static_cast<UINT8>(List.size());
  List[sizeof(EFI_HII_PACKAGE_LIST_HEADER)] = 4;
  List[sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 3] = EFI_HII_PACKAGE_END;
  return List;
}

// Boot services whose n-th RegisterProtocolNotify for Graphics Output fails.
EFI_STATUS(EFIAPI *RealRegisterProtocolNotify)(EFI_GUID *, EFI_EVENT, VOID **);
int GraphicsRegistrationsLeft;

EFI_STATUS EFIAPI FailingRegisterProtocolNotify(EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration) {
  if (GuidEqual(Guid, &gEfiGraphicsOutputProtocolGuid) && --GraphicsRegistrationsLeft == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return RealRegisterProtocolNotify(Guid, Event, Registration);
}

EFI_SIMPLE_TEXT_INPUT_PROTOCOL LoneTextInput = {};

VOID EFIAPI IgnoreEvent(EFI_EVENT, VOID *) {}

// The highest TPL at which the post screen cleared the text screen and at which the key
// scan built the boot hot-key table (its "BootOptionSupport" write); 0: not seen.
EFI_TPL ClearScreenTpl = 0;
EFI_TPL HotKeyTableTpl = 0;
EFI_STATUS(EFIAPI *RealClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *);
decltype(EFI_RUNTIME_SERVICES::SetVariable) RealSetVariable;

EFI_STATUS EFIAPI SpyClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ClearScreenTpl = std::max(ClearScreenTpl, emu::Platform::Current()->CurrentTpl());
  return RealClearScreen(This);
}
EFI_STATUS EFIAPI SpySetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  if (std::u16string(Name) == u"BootOptionSupport") {
    HotKeyTableTpl = std::max(HotKeyTableTpl, emu::Platform::Current()->CurrentTpl());
  }
  return RealSetVariable(Name, Guid, Attributes, Size, Data);
}

// Watches the TPL of the post screen's and the key scan's work while it lives.
class TplSpy {
 public:
  explicit TplSpy(EFI_SYSTEM_TABLE *St) : St_(St), ConOut_(St->ConOut) {
    ClearScreenTpl = 0;
    HotKeyTableTpl = 0;
    RealSetVariable = St->RuntimeServices->SetVariable;
    St->RuntimeServices->SetVariable = SpySetVariable;
    if (ConOut_ != nullptr) {
      RealClearScreen = ConOut_->ClearScreen;
      ConOut_->ClearScreen = SpyClearScreen;
    }
  }
  ~TplSpy() {
    St_->RuntimeServices->SetVariable = RealSetVariable;
    if (ConOut_ != nullptr) ConOut_->ClearScreen = RealClearScreen;
  }

 private:
  EFI_SYSTEM_TABLE *St_;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut_;
};

// The driver image as the platform loads it: from its file in a firmware volume that holds
// its setup data section, with the platform's HII services present.
class ModuleEntryTest : public PlatformTest {
 public:
  void SetUp() override {
    PlatformTest::SetUp();
    Volume = std::make_unique<setup_test::FakeVolume>(P());
    Restore();
    Registration = P().RegisterImageAt(DriverEntryPoint, Volume->DeviceHandle(), Volume->FilePathNodes());
  }
  void TearDown() override {
    if (ST()->ConIn == &LoneTextInput) {
      ST()->ConIn = nullptr;
    }
    ResetDriverGlobals();  // while the HII services and the volume still serve the driver
    Volume.reset();
    Hii.reset();
    PlatformTest::TearDown();
  }
  // Everything the entry needs: HII services and one well-formed setup data section.
  void Restore() {
    if (Hii == nullptr) {
      Hii = std::make_unique<emu::HiiServices>(P());
    }
    Volume->Clear();
    Volume->AddSection(setup_test::SectionWriter::Sample().Build());
  }
  EFI_STATUS LoadDriver() { return P().LoadAndStartImage(Registration, &ImageHandle); }
  // The package lists in the HII database.
  UINTN PackageListCount() {
    UINTN Size = 0;
    EFI_STATUS Status = Hii->Database()->ListPackageLists(Hii->Database(), EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size,
                                                          nullptr);
    return Status == EFI_BUFFER_TOO_SMALL ? Size / sizeof(EFI_HII_HANDLE) : 0;
  }

  std::vector<EFI_HANDLE> With(const EFI_GUID &Guid) { return P().HandlesWith(Guid); }
  VOID *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Guid) {
    VOID *Interface = nullptr;
    BS()->HandleProtocol(Handle, const_cast<EFI_GUID *>(&Guid), &Interface);
    return Interface;
  }
  void AddAllConsoles() {
    P().AddTextConsole();
    P().AddGraphicsOutput(1024, 768, true);
    P().AddConsoleControl();
    P().AddPointerDevice();
  }
  // Nothing of the driver is left on the platform.
  void ExpectNothingInstalled() {
    EXPECT_TRUE(With(gBootTimeManagerProtocolGuid).empty());
    EXPECT_TRUE(With(gBootLogoInvalidateProtocolGuid).empty());
    for (EFI_HANDLE Handle : With(gEfiFormBrowser2ProtocolGuid)) {
      EXPECT_EQ(InterfaceOn(Handle, gEfiFormBrowser2ProtocolGuid), &ForeignBrowser);
    }
  }

  std::unique_ptr<emu::HiiServices> Hii;
  std::unique_ptr<setup_test::FakeVolume> Volume;
  EFI_HANDLE Registration = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
};

TEST_F(ModuleEntryTest, InstallsTheThreeProtocolsOnOneHandle) {
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Handles = With(gBootTimeManagerProtocolGuid);
  ASSERT_EQ(Handles.size(), 1u);
  EXPECT_EQ(Handles[0], BootTimeManagerHandle);
  EXPECT_EQ(With(gEfiFormBrowser2ProtocolGuid), Handles);
  EXPECT_EQ(With(gBootLogoInvalidateProtocolGuid), Handles);
  EXPECT_EQ(InterfaceOn(Handles[0], gBootTimeManagerProtocolGuid), &BootTimeManager);
  auto *Browser = static_cast<EFI_FORM_BROWSER2_PROTOCOL *>(InterfaceOn(Handles[0], gEfiFormBrowser2ProtocolGuid));
  ASSERT_NE(Browser, nullptr);
  EXPECT_EQ(Browser->SendForm, SendForm);
  EXPECT_EQ(Browser->BrowserCallback, BrowserCallback);
  auto *Logo = static_cast<BootLogoInvalidateProtocol *>(InterfaceOn(Handles[0], gBootLogoInvalidateProtocolGuid));
  ASSERT_NE(Logo, nullptr);
  EXPECT_EQ(Logo->InvalidateBootLogo(), EFI_SUCCESS);  // no table is installed yet
  EXPECT_EQ(PostStatus, 0u);
  EXPECT_EQ(BootTimeManager.QueryPostStatus(0, 0, 0, 0), 0u);
  // The text-mode title lines are the system's own strings.
  ASSERT_NE(ScreenTitle(), nullptr);
  EXPECT_EQ(ScreenTitle()->TitleId, 3);
  EXPECT_EQ(ScreenTitle()->SubTitleId, 4);
}

TEST_F(ModuleEntryTest, ReplacesAnotherFormBrowserWithItsOwn) {
  EFI_HANDLE Foreign = P().NewHandleWithDevicePath({0x01, 0x01, 6, 0, 0, 0x1F});
  P().InstallProtocol(Foreign, gEfiFormBrowser2ProtocolGuid, &ForeignBrowser);
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  EXPECT_EQ(With(gEfiFormBrowser2ProtocolGuid), std::vector<EFI_HANDLE>{BootTimeManagerHandle});
}

TEST_F(ModuleEntryTest, RegistersThePackageListTheImageCarries) {
  P().SetImagePackageList(Registration, EmptyPackageList());
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  EXPECT_NE(EngineHiiHandle, nullptr);
  EXPECT_EQ(PackageListCount(), 1u);
}

// How often the boot hot-key table was built: each build advertises Key#### support.
static size_t HotKeyTableBuilds() {
  size_t Count = 0;
  for (const emu::CallRecord &Call : emu::Platform::Current()->Calls()) {
    Count += Call.Service == "SetVariable" && Call.Detail.find("BootOptionSupport") != std::string::npos ? 1 : 0;
  }
  return Count;
}

TEST_F(ModuleEntryTest, ConsolesPresentBeforeTheEntryAreSeenOnceAndStartThePostScreenAndKeyScanOnce) {
  AddAllConsoles();
  // Console input through another handle than console output.
  ST()->ConsoleInHandle = P().NewHandleWithDevicePath({0x01, 0x01, 6, 0, 0, 0x14});
  {
    TplSpy Spy(ST());
    ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  }
  // The arrival notifies only asked; the entry itself started both, in the flow.
  EXPECT_EQ(ClearScreenTpl, TPL_APPLICATION);
  EXPECT_EQ(HotKeyTableTpl, TPL_APPLICATION);
  EXPECT_EQ(PendingConsoleStartRequests(), 0);

  EXPECT_EQ(ConsoleReadyBits, 0x1Fu);
  EXPECT_EQ(PostStatus, 1u);  // the text post screen is up
  ConsoleControlProtocol *Started = PostScreenStarted;
  EXPECT_EQ(HotKeyTableBuilds(), 1u);
  EXPECT_EQ(PostKeyScanStarted, 1);
  EXPECT_NE(PostKeyTimer, nullptr);
  EXPECT_NE(PostScreenStarted, nullptr);
  EXPECT_EQ(PostScreenGraphicsOutput(), P().Graphics(0)->Protocol());
  EXPECT_EQ(ConsoleWatch(ConsoleWatchTextOutput)->Interface, ST()->ConOut);
  // The board's console-input handle is the console-output handle, and the table's
  // checksum follows the change.
  EXPECT_EQ(ST()->ConsoleInHandle, ST()->ConsoleOutHandle);
  EFI_SYSTEM_TABLE Copy = *ST();
  Copy.Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  BS()->CalculateCrc32(&Copy, sizeof(Copy), &Crc);
  EXPECT_EQ(ST()->Hdr.CRC32, Crc);

  // Further consoles arrive: nothing starts again.
  P().AddGraphicsOutput(800, 600, true);
  P().AddTextConsole(false);
  EXPECT_EQ(PostScreenStarted, Started);
  EXPECT_EQ(HotKeyTableBuilds(), 1u);
}

TEST_F(ModuleEntryTest, KeysStillComeFromAnInputHandleThatIsNotTheOutputHandle) {
  // Firmware that keeps console input and output on separate handles: the key protocols
  // live on the input handle only.
  emu::TextConsole &Console = P().AddTextConsole();
  ASSERT_NE(emu::InstallKeyCodeInput(P(), Console), nullptr);
  EFI_HANDLE Output = P().NewHandleWithDevicePath({0x01, 0x01, 6, 0, 0, 0x15});
  ASSERT_NE(P().InstallProtocol(Output, gEfiSimpleTextOutProtocolGuid, Console.TextOut()), nullptr);
  ST()->ConsoleOutHandle = Output;
  P().AddGraphicsOutput(1024, 768, true);
  P().AddConsoleControl();
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  EXPECT_EQ(ST()->ConsoleInHandle, Output);

  ASSERT_TRUE(Console.QueueKeys("F8"));
  PollPostKeys(nullptr, 0);
  EXPECT_EQ(BootFlowValue, BOOT_FLOW_BOOT_MENU);
  CUiManager *Manager = GetUiManager();
  ASSERT_NE(Manager, nullptr);
  ASSERT_TRUE(Console.QueueKeys("x"));
  EXPECT_EQ(Manager->PollKeyboard(), 0);
  EXPECT_NE(Manager->KeyCodeInput, nullptr);
  EXPECT_EQ(Manager->LastKey.UnicodeChar, u'x');
}

TEST_F(ModuleEntryTest, AClearedStoreGetsAnEmptyPasswordRecordAtLoad) {
  ASSERT_TRUE(P().Variables().GetOr(PasswordRecordName, PasswordRecordGuid).empty());
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  EXPECT_EQ(P().Variables().GetOr(PasswordRecordName, PasswordRecordGuid), std::vector<UINT8>(81, 0));
  EXPECT_EQ(GetPasswordPresence(), 0);
}

TEST_F(ModuleEntryTest, TextInputBeforeTextOutputStartsNothingUntilTextOutputArrives) {
  P().AddGraphicsOutput(1024, 768, true);
  P().AddConsoleControl();
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  ST()->ConIn = &LoneTextInput;
  P().InstallProtocol(nullptr, gEfiSimpleTextInProtocolGuid, &LoneTextInput);
  EXPECT_EQ(ConsoleReadyBits, 0x07u);
  EXPECT_EQ(PostScreenStarted, nullptr);
  EXPECT_EQ(PostKeyScanStarted, 0);
  EXPECT_EQ(PostKeyTimer, nullptr);

  EXPECT_EQ(PendingConsoleStartRequests(), 0);

  P().AddTextConsole(false);  // text output (and a second text input) of a console of its own
  EXPECT_EQ(ConsoleReadyBits, 0x0Fu);
  // The arrival notify asks for the post screen and the key scan; it starts neither.
  EXPECT_EQ(PendingConsoleStartRequests(), CONSOLE_REQUEST_POST_SCREEN | CONSOLE_REQUEST_POST_KEY_SCAN);
  EXPECT_EQ(PostScreenStarted, nullptr);
  EXPECT_EQ(PostKeyScanStarted, 0);
  EXPECT_EQ(HotKeyTableBuilds(), 0u);

  // The flow starts them once.
  EXPECT_TRUE(ServiceConsoleStartRequests());
  EXPECT_NE(PostScreenStarted, nullptr);
  EXPECT_EQ(PostKeyScanStarted, 1);
  EXPECT_NE(PostKeyTimer, nullptr);
  EXPECT_EQ(HotKeyTableBuilds(), 1u);
  EXPECT_EQ(PendingConsoleStartRequests(), 0);
  P().AddGraphicsOutput(800, 600, true);
  EXPECT_EQ(PendingConsoleStartRequests(), 0) << "nothing is left to ask for";
  EXPECT_FALSE(ServiceConsoleStartRequests());
  EXPECT_EQ(HotKeyTableBuilds(), 1u);
}

TEST_F(ModuleEntryTest, ConsolesArrivingAfterTheEntryAreStartedByTheHandshakeInTheFlow) {
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  AddAllConsoles();
  ASSERT_EQ(PendingConsoleStartRequests(), CONSOLE_REQUEST_POST_SCREEN | CONSOLE_REQUEST_POST_KEY_SCAN);
  ASSERT_EQ(PostScreenStarted, nullptr);

  TplSpy Spy(ST());
  // Nothing to boot: setup, which stops the run once it waits for keys.
  P().Console()->EndRunWhenScriptEnds([this]() { return emu::SetupEntered(P()); }, 0);
  try {
    BootTimeManagerHandshake();
  } catch (const emu::ResetException &) {
  } catch (const emu::KeyScriptEnded &) {
  }
  EXPECT_NE(PostScreenStarted, nullptr);
  EXPECT_EQ(PostKeyScanStarted, 1);
  EXPECT_EQ(HotKeyTableBuilds(), 1u);
  EXPECT_EQ(ClearScreenTpl, TPL_APPLICATION);
  EXPECT_EQ(HotKeyTableTpl, TPL_APPLICATION);
  EXPECT_EQ(PostKeyTimer, nullptr) << "the handshake polls the keys itself";
}

// With nothing to boot and a boot flow that holds, the handshake says so in the driver's own
// words and waits for a key; Delete then enters setup.
TEST_F(ModuleEntryTest, AHandshakeWithNothingToBootSaysSoAndWaitsForAKey) {
  emu::TextConsole &Console = P().AddTextConsole();
  emu::InstallKeyCodeInput(P(), Console);
  P().SetImagePackageList(Registration, SystemStringPackages());
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  UINT32 Flow = BOOT_FLOW_HOLD;
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)BootFlowVariableName, &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                              sizeof(Flow), &Flow),
            EFI_SUCCESS);
  ASSERT_TRUE(Console.QueueKeys("wait:2000 DEL"));
  bool Reset = false;
  try {
    BootTimeManagerHandshake();
  } catch (const emu::ResetException &) {
    Reset = true;
  }
  EXPECT_FALSE(Reset);  // setup was tried after the key; it cannot start without a display
  EXPECT_NE(Console.Transcript().find("Setup cannot start"), std::string::npos) << Console.Transcript();
  EXPECT_NE(Console.Transcript().find("No option to boot to.\r\n\r\n\r"), std::string::npos) << Console.Transcript();
  EXPECT_EQ(Console.PendingKeyCount(), 0u);
}

TEST_F(ModuleEntryTest, ConsoleInputArrivingAfterThePostScreenStartedStillGetsItsKeyScan) {
  P().AddGraphicsOutput(1024, 768, true);
  P().AddConsoleControl();
  emu::TextConsole &Console = P().AddTextConsole();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = ST()->ConIn;
  ST()->ConIn = nullptr;  // the console's input is not in the system table yet
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  EXPECT_NE(PostScreenStarted, nullptr);
  EXPECT_EQ(PostKeyScanStarted, 0);
  EXPECT_EQ(PendingConsoleStartRequests(), 0);

  ST()->ConIn = ConIn;
  P().InstallProtocol(nullptr, gEfiSimpleTextInProtocolGuid, ConIn);
  EXPECT_EQ(PendingConsoleStartRequests(), CONSOLE_REQUEST_POST_KEY_SCAN);
  EXPECT_EQ(PostKeyScanStarted, 0);

  TplSpy Spy(ST());
  try {
    BootTimeManagerHandshake();  // no pointer device: setup cannot start, nothing boots
  } catch (const emu::ResetException &) {
  }
  EXPECT_EQ(PostKeyScanStarted, 1);
  EXPECT_EQ(HotKeyTableBuilds(), 1u);
  EXPECT_EQ(HotKeyTableTpl, TPL_APPLICATION);
  EXPECT_EQ(ClearScreenTpl, 0u) << "the post screen was not started again";
  (void)Console;
}

TEST_F(ModuleEntryTest, TextInputWithoutConsoleInputInTheSystemTableIsNotReady) {
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  ASSERT_EQ(ST()->ConIn, nullptr);
  P().InstallProtocol(nullptr, gEfiSimpleTextInProtocolGuid, &LoneTextInput);
  EXPECT_EQ(ConsoleReadyBits & CONSOLE_READY_TEXT_INPUT, 0u);
}

TEST_F(ModuleEntryTest, AGraphicsOutputWithoutADevicePathIsIgnored) {
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  P().AddGraphicsOutput(640, 480, false);
  EXPECT_EQ(ConsoleReadyBits & CONSOLE_READY_GRAPHICS_OUTPUT, 0u);
  EXPECT_EQ(PostScreenGraphicsOutput(), nullptr);

  EFI_HANDLE WithPath = P().AddGraphicsOutput(800, 600, true);
  EXPECT_NE(ConsoleReadyBits & CONSOLE_READY_GRAPHICS_OUTPUT, 0u);
  EXPECT_EQ(ConsoleWatch(ConsoleWatchGraphicsOutput)->Handle, WithPath);
  EXPECT_EQ(PostScreenGraphicsOutput(), P().Graphics(1)->Protocol());
  // A refresh takes the Graphics Output of the handle with the device path, not the first one.
  LocateGraphicsOutput();
  EXPECT_EQ(PostScreenGraphicsOutput(), P().Graphics(1)->Protocol());
}

TEST_F(ModuleEntryTest, ConsolesArrivingAfterSetupWasEnteredChangeNothing) {
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  PostStatus = 4;
  AddAllConsoles();
  EXPECT_EQ(ConsoleReadyBits, 0u);
  EXPECT_EQ(PendingConsoleStartRequests(), 0);
  EXPECT_EQ(PostScreenStarted, nullptr);
  EXPECT_EQ(PostKeyTimer, nullptr);
}

TEST_F(ModuleEntryTest, ARequestMadeBeforeSetupWasEnteredIsDroppedNotServed) {
  ASSERT_EQ(LoadDriver(), EFI_SUCCESS);
  AddAllConsoles();
  ASSERT_EQ(PendingConsoleStartRequests(), CONSOLE_REQUEST_POST_SCREEN | CONSOLE_REQUEST_POST_KEY_SCAN);
  PostStatus = 4;
  EXPECT_FALSE(ServiceConsoleStartRequests());
  EXPECT_EQ(PostScreenStarted, nullptr);
  EXPECT_EQ(PendingConsoleStartRequests(), 0);
}

struct EntryFailure {
  const char *Name;
  std::function<void(ModuleEntryTest *)> Arrange;
  EFI_STATUS Status;
  bool TornDown;  // the failure runs EngineTeardown (the console output is reset and cleared)
};

TEST_F(ModuleEntryTest, EachFailingStepIsReturnedAndLeavesNothingBehind) {
  const EntryFailure Cases[] = {
      {"HII protocols missing", [](ModuleEntryTest *T) { T->Hii.reset(); }, EFI_NOT_FOUND, false},
      {"setup data section missing", [](ModuleEntryTest *T) { T->Volume->Clear(); }, EFI_NOT_FOUND, true},
      {"setup data section malformed",
       [](ModuleEntryTest *T) {
         std::vector<UINT8> Section = setup_test::SectionWriter::Sample().Build();
         setup_test::Write32(Section, 0x2C, 0xFFFFFF00);  // the page table lies far outside
         T->Volume->Clear();
         T->Volume->AddSection(Section);
       },
       EFI_VOLUME_CORRUPTED, true},
      {"variable cache not built (no variable in the setup data)",
       [](ModuleEntryTest *T) {
         setup_test::SectionWriter Writer = setup_test::SectionWriter::Sample();
         Writer.Variables.clear();
         T->Volume->Clear();
         T->Volume->AddSection(Writer.Build());
       },
       EFI_NOT_FOUND, false},
  };
  emu::TextConsole &Console = P().AddTextConsole();
  P().SetImagePackageList(Registration, EmptyPackageList());
  size_t EventsBefore = P().LiveEventCount();
  for (const EntryFailure &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Restore();
    ST()->ConOut->OutputString(ST()->ConOut, const_cast<CHAR16 *>(u"marker"));
    ST()->ConOut->EnableCursor(ST()->ConOut, TRUE);
    Case.Arrange(this);
    size_t LiveBlocks = P().LiveAllocationCount();
    EXPECT_EQ(LoadDriver(), Case.Status);
    ExpectNothingInstalled();
    EXPECT_EQ(P().LiveEventCount(), EventsBefore);
    EXPECT_LE(P().LiveAllocationCount(), LiveBlocks);  // the image's destructors freed what it kept
    if (Hii != nullptr) {
      EXPECT_EQ(PackageListCount(), 0u);
    }
    EXPECT_EQ(Console.Dump().find("marker") == std::string::npos, Case.TornDown);
    EXPECT_EQ(Console.CursorVisible(), !Case.TornDown);
  }
}

TEST_F(ModuleEntryTest, AFailedConsoleRegistrationLeavesNothingOfTheImageBehind) {
  // Everything the entry can make before its last step: consoles (so that the post screen
  // and the key timer start while it registers), another form browser to replace, and a
  // package list to register.
  AddAllConsoles();
  EFI_HANDLE Foreign = P().NewHandleWithDevicePath({0x01, 0x01, 6, 0, 0, 0x1F});
  P().InstallProtocol(Foreign, gEfiFormBrowser2ProtocolGuid, &ForeignBrowser);
  std::vector<UINT8> List = EmptyPackageList();
  P().InstallProtocol(Volume->ImageHandle(), gEfiHiiPackageListProtocolGuid, List.data());

  size_t EventsBefore = P().LiveEventCount();
  size_t HandlesBefore = P().AllHandles().size();

  // The second Graphics Output registration (the entry's last one) fails.
  EFI_BOOT_SERVICES Services = *BS();
  RealRegisterProtocolNotify = BS()->RegisterProtocolNotify;
  Services.RegisterProtocolNotify = FailingRegisterProtocolNotify;
  GraphicsRegistrationsLeft = 2;
  EFI_SYSTEM_TABLE Table = *ST();
  Table.BootServices = &Services;

  EXPECT_EQ(DriverEntryPoint(Volume->ImageHandle(), &Table), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(GraphicsRegistrationsLeft, 0);
  ExpectNothingInstalled();
  EXPECT_EQ(With(gEfiFormBrowser2ProtocolGuid), std::vector<EFI_HANDLE>{Foreign});
  EXPECT_EQ(P().LiveEventCount(), EventsBefore);
  EXPECT_EQ(P().AllHandles().size(), HandlesBefore);
  EXPECT_EQ(PackageListCount(), 0u);
}

TEST_F(ModuleEntryTest, TeardownReturnsExactlyTheStatusItWasGivenAndReleasesTheRefreshEvents) {
  InitDriverLibrary();
  for (EFI_STATUS Status : {EFI_SUCCESS, EFI_NOT_FOUND, EFI_WARN_UNKNOWN_GLYPH, EFI_ABORTED}) {
    EXPECT_EQ(EngineTeardown(Status), Status);
  }
  size_t EventsBefore = P().LiveEventCount();
  FormParseWork()->RefreshEventCount = 2;
  BS()->AllocatePool(EfiBootServicesData, FormParseWork()->RefreshEventCount * sizeof(RefreshEventEntry),
                     reinterpret_cast<VOID **>(&FormParseWork()->RefreshEventTable));
  for (UINTN Index = 0; Index < FormParseWork()->RefreshEventCount; Index++) {
    BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreEvent, nullptr,
                      &FormParseWork()->RefreshEventTable[Index].Event);
    BS()->AllocatePool(EfiBootServicesData, 64, &FormParseWork()->RefreshEventTable[Index].ControlCopy);
  }
  EXPECT_EQ(EngineTeardown(EFI_SUCCESS), EFI_SUCCESS);
  EXPECT_EQ(FormParseWork()->RefreshEventTable, nullptr);
  EXPECT_EQ(FormParseWork()->RefreshEventCount, 0u);
  EXPECT_EQ(P().LiveEventCount(), EventsBefore);  // the pool blocks are checked by the fixture
}

}  // namespace
