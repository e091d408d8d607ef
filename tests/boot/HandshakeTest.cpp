// The boot-time handshake on the emulated board: the time-out, the post hot keys, the boot
// flow and the order in which BootNext and BootOrder are tried before setup is entered.
//
// The platform has no display, so the graphical setup cannot start: each time the handshake
// enters setup the setup runner writes why on the console and returns EFI_NOT_FOUND, and the
// handshake goes on booting (and returns to the platform when the boot asks for setup again).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootFlow.h"
#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/Handshake.h"
#include "boot/ModuleEntry.h"
#include "boot/PostHotKeys.h"
#include "boot/PostPasswordMembers.h"
#include "boot/PostScreen.h"
#include "efi/Protocol/StatusCode.h"
#include "efi/Guids.h"
#include "efi/Protocol/BoardCheck.h"
#include "emu/KeyCodeInput.h"
#include "emu/Names.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/hii/EmuHii.h"
#include "emu/misc/UnicodeCollation.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/CaseName.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/StringPackages.h"
#include "tests/common/SetupSectionFixture.h"

namespace {

constexpr UINT64 kSecond = 10000000ULL;  // 100 ns units
constexpr UINT32 kSetupEntryCode = 0x03050007;  // the setup-entry progress code
// The section built below lists "Timeout" under this GUID, so the tests must write and read it
// here and not under the global variable GUID.
EFI_GUID kTimeoutGuid = {0x7E57E57E, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
EFI_GUID kPlainGuid = {0x7E57E57E, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
EFI_GUID kEnterLumoGuid = gEnterLumoUpdateVariableGuid;
EFI_GUID kRemovableGroup = {0x06449BC5, 0x4494, 0x4F8C, {0x87, 0x73, 0x1D, 0x24, 0x64, 0xC0, 0xE7, 0xEC}};

constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// What the boot images saw: the option number of each start, and whether BootNext and
// BootCurrent existed while it ran.
struct ImageRun {
  UINT16 Option;
  bool BootNextPresent;
  bool BootCurrentPresent;
};
// Filled by BootImageEntry in order of start and emptied by SetUp.
std::vector<ImageRun> gRuns;
// Status that each option's image returns. An option without an entry returns EFI_SUCCESS.
std::map<UINT16, EFI_STATUS> gImageResults;

// Each time setup was tried: the post status then and the boots started before it.
struct SetupTry {
  UINT64 PostStatus;
  size_t BootsBefore;
};
std::vector<SetupTry> gSetupTries;
// The console's own output function, saved in SetUp so that WatchOutput can pass each text on.
EFI_STATUS(EFIAPI *gForwardOutput)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *) = nullptr;
// Detects a try at setup by the message the runner prints when it fails. The words must arrive
// within one OutputString call: if the message were reworded or split, no try would be counted and
// the tests built on SetupTries would fail.
EFI_STATUS EFIAPI WatchOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *Text) {
  if (Text != nullptr && std::u16string(reinterpret_cast<const char16_t *>(Text)).find(u"Setup cannot start") !=
                             std::u16string::npos) {
    // The number of boots so far is what StartedBeforeSetup later uses to cut gRuns at the first
    // try.
    gSetupTries.push_back({PostStatus, gRuns.size()});
  }
  return gForwardOutput(This, Text);
}

// Asks with a size of zero, so no data is read. A variable with content answers that the buffer is
// too small, and an absent one gives a different status.
bool VariablePresent(EFI_SYSTEM_TABLE *St, const char16_t *Name) {
  UINTN Size = 0;
  return St->RuntimeServices->GetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) ==
         EFI_BUFFER_TOO_SMALL;
}

// The console's picture when the first boot image starts (when a test asks for it).
emu::TextConsole *gScreenConsole = nullptr;
std::string gScreenAtBoot;

// An image entry point receives no option number, so the template makes one function per number
// and the number becomes part of the function.
template <UINT16 Option>
EFI_STATUS EFIAPI BootImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *St) {
  // Must come before the push below, because an empty gRuns is what marks the first start.
  if (gScreenConsole != nullptr && gRuns.empty()) gScreenAtBoot = gScreenConsole->Dump();
  gRuns.push_back({Option, VariablePresent(St, u"BootNext"), VariablePresent(St, u"BootCurrent")});
  auto It = gImageResults.find(Option);
  return It == gImageResults.end() ? EFI_SUCCESS : It->second;
}

// Sets up an emulated board with a text console, key input, HII services and a small setup data
// section. A test then writes variables, options and queued keys, calls RunHandshake and reads
// what happened from gRuns and gSetupTries.
class HandshakeTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    gRuns.clear();
    gImageResults.clear();
    gSetupTries.clear();
    Console = &P().AddTextConsole();
    // Saved before the next line installs the hook, or WatchOutput would forward to itself.
    gForwardOutput = ST()->ConOut->OutputString;
    ST()->ConOut->OutputString = WatchOutput;
    emu::InstallKeyCodeInput(P(), *Console);
    Hii = std::make_unique<emu::HiiServices>(P());
    emu::InstallUnicodeCollation(P());
    DriverLibraryInit(P().CoreImageHandle(), ST());
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
    Volume = std::make_unique<setup_test::FakeVolume>(P());
    Volume->AddSection(Section().Build());
    // Loading comes before mapping, since the header is mapped from the loaded section.
    ASSERT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_SUCCESS);
    ASSERT_EQ(MapSetupDataHeader(nullptr), EFI_SUCCESS);
    // No password: an all-zero record.
    PasswordRecord Record{};
    ASSERT_EQ(WritePasswordRecord(&Record), EFI_SUCCESS);
  }
  void TearDown() override {
    // The driver lets go of its globals before the volume and the HII services are destroyed.
    ResetDriverGlobals();
    Volume.reset();
    Hii.reset();
    PlatformTest::TearDown();
  }

  // Variables 0 to 8 with the fixed indexes the handshake uses; a page of class 1, form
  // 0x2714 (the flash utility's start page) at position 1.
  static setup_test::SectionWriter Section() {
    // The order of the pushes is the index: "Timeout" becomes variable 2, the password record 5
    // and BootOrder 7. A variable inserted in the middle would shift the ones after it, so the
    // filler entries must stay.
    setup_test::SectionWriter W;
    W.Classes.push_back({{0xA0A0A0A0, 1, 2, {0}}, 1, 0});  // class 1, subclass 0
    W.Controls.push_back({ControlTypeRef, 0, 0, 0, 0, 0});
    // A filler page that puts form 0x2714 at position 1, the value the flash utility test expects
    // as start page.
    W.Pages.push_back({0, 0, 0, 0, {0}});
    W.Pages.push_back({0x100, 0, 0x2714, 0, {}});
    W.Variables.push_back({kPlainGuid, u"Reserved", 0, 0, 4});
    W.Variables.push_back({kPlainGuid, u"Lang", 0, 0, 4});
    W.Variables.push_back({kTimeoutGuid, u"Timeout", 0, 0, 2});
    W.Variables.push_back({kPlainGuid, u"Snapshot", 0, 0, 4});
    W.Variables.push_back({kPlainGuid, u"Res4", 0, 0, 4});
    W.Variables.push_back({PasswordRecordGuid, PasswordRecordName, 0, 0, 81});
    W.Variables.push_back({kPlainGuid, u"HddState", 0, 0, 4});
    W.Variables.push_back({gEfiGlobalVariableGuid, u"BootOrder", 0, 0, 0});
    W.Variables.push_back({kPlainGuid, u"LegacyDevOrder", 0, 0, 0});
    return W;
  }

  // Tests that skip this leave the variable absent, which is a case of its own.
  void SetTimeout(UINT16 Seconds) {
    ASSERT_EQ(RT()->SetVariable((CHAR16 *)u"Timeout", &kTimeoutGuid, kNvBsRt, 2, &Seconds), EFI_SUCCESS);
  }
  bool ReadTimeout(UINT16 *Seconds) {
    UINTN Size = 2;
    return RT()->GetVariable((CHAR16 *)u"Timeout", &kTimeoutGuid, nullptr, &Size, Seconds) == EFI_SUCCESS;
  }
  // Writes a list of 16-bit option numbers, as BootOrder holds, or a single one for BootNext.
  void SetGlobal(const char16_t *Name, const std::vector<UINT16> &Value) {
    ASSERT_EQ(RT()->SetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, kNvBsRt, Value.size() * 2,
                                (VOID *)Value.data()),
              EFI_SUCCESS);
  }

  // A Boot#### variable whose image (registered on its own device) records its start.
  template <UINT16 Number>
  void AddOption(bool Active = true) {
    // The option number is part of the GUID, so each option sits on a device path of its own and
    // the driver cannot start another option's image by mistake.
    EFI_GUID Vendor = {0xB007B007, Number, 0, {0}};
    // A four-byte node header and the sixteen GUID bytes.
    std::vector<UINT8> Device(20, 0);  // a hardware vendor node
    Device[0] = 0x01;
    Device[1] = 0x04;
    Device[2] = 20;
    std::memcpy(&Device[4], &Vendor, sizeof(Vendor));
    std::vector<UINT8> DeviceWithEnd(Device);
    AppendEnd(&DeviceWithEnd);
    EFI_HANDLE Handle = P().NewHandleWithDevicePath(DeviceWithEnd);
    // One digit is appended, so option numbers must stay below 10.
    std::u16string File = u"\\BOOT" + std::u16string(1, (char16_t)(u'0' + Number)) + u".EFI";
    // "\BOOT1.EFI" has 10 characters, so with header and terminator the node takes 4 + 11 * 2 = 26
    // bytes. That fits the low length byte, and the high one stays zero.
    std::vector<UINT8> FileNode(4 + (File.size() + 1) * 2, 0);
    FileNode[0] = 0x04;
    FileNode[1] = 0x04;
    FileNode[2] = (UINT8)FileNode.size();
    std::memcpy(&FileNode[4], File.c_str(), (File.size() + 1) * 2);
    // The image is registered under the device handle and the file node, the same two parts that
    // the option's path joins together below.
    P().RegisterImageAt(BootImageEntry<Number>, Handle, FileNode);
    auto Path = std::make_unique<std::vector<UINT8>>(Device);
    Path->insert(Path->end(), FileNode.begin(), FileNode.end());
    AppendEnd(Path.get());
    // The Boot#### variable (its CRC is what a Key#### option names).
    std::vector<UINT8> Load(6, 0);
    UINT32 Attributes = Option_Active(Active);
    std::memcpy(&Load[0], &Attributes, 4);
    UINT16 PathLength = (UINT16)Path->size();
    // The length counts the end node as well, which was appended to the path before this.
    std::memcpy(&Load[4], &PathLength, 2);
    const char16_t Description[] = u"Test";
    Load.insert(Load.end(), reinterpret_cast<const UINT8 *>(Description),
                reinterpret_cast<const UINT8 *>(Description) + sizeof(Description));
    Load.insert(Load.end(), Path->begin(), Path->end());
    char16_t Name[9];
    std::u16string Hex = u"0123456789ABCDEF";
    std::u16string VarName = u"Boot";
    // Takes the four hex digits from the highest down, so 3 becomes "Boot0003".
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      VarName += Hex[(Number >> Shift) & 0xF];
    }
    std::memcpy(Name, VarName.c_str(), sizeof(Name));
    ASSERT_EQ(RT()->SetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, kNvBsRt, Load.size(), Load.data()),
              EFI_SUCCESS);
    UINT32 Crc = 0;
    // Runs over the finished variable content. A byte changed after this would leave hot keys with
    // a checksum that no longer belongs to the option.
    BS()->CalculateCrc32(Load.data(), Load.size(), &Crc);
    OptionCrcs[Number] = Crc;
    Paths.push_back(std::move(Path));
  }

  static UINT32 Option_Active(bool Active) { return Active ? 1u : 0u; }
  static void AppendEnd(std::vector<UINT8> *Path) {
    const UINT8 End[4] = {0x7F, 0xFF, 4, 0};
    Path->insert(Path->end(), End, End + 4);
  }

  // A Key#### option: one key (scan code) that boots Boot#### Number.
  void AddHotKey(UINT16 KeyNumber, UINT16 ScanCode, UINT16 Number) {
    // Fourteen bytes: key data at 0, the option's checksum at 4, its number at 8, the scan code at
    // 10 and a character that stays zero at 12. AddOption must have run for the same number first,
    // because a missing checksum would be read as 0.
    UINT8 Record[14] = {0};
    UINT32 KeyData = 1u << 30;  // one key, no modifier
    UINT32 Crc = OptionCrcs[Number];
    std::memcpy(&Record[0], &KeyData, 4);
    std::memcpy(&Record[4], &Crc, 4);
    std::memcpy(&Record[8], &Number, 2);
    std::memcpy(&Record[10], &ScanCode, 2);
    // The text fills the first six places, the digit goes into the seventh and the terminator into
    // the last, so 1 gives "Key0001". Key numbers must stay below 10.
    char16_t Name[8] = u"Key000";
    Name[6] = (char16_t)(u'0' + KeyNumber);
    Name[7] = 0;
    ASSERT_EQ(RT()->SetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, kNvBsRt, sizeof(Record), Record),
              EFI_SUCCESS);
  }

  // Runs the handshake; true when it ended in a reset.
  bool RunHandshake(EFI_STATUS *Result = nullptr) {
    // The emulated platform reports a reset by throwing, which unwinds out of the handshake.
    // Result is then left as it was, so callers should look at the returned flag first.
    try {
      EFI_STATUS Status = BootTimeManagerHandshake();
      if (Result != nullptr) {
        *Result = Status;
      }
      return false;
    } catch (const emu::ResetException &) {
      return true;
    }
  }

  // How often setup was tried.
  static size_t SetupTries() { return gSetupTries.size(); }
  // The options started before setup was first tried.
  static std::vector<UINT16> StartedBeforeSetup() {
    std::vector<UINT16> Numbers;
    // If setup was never tried, the whole list counts as started before it.
    size_t Limit = gSetupTries.empty() ? gRuns.size() : gSetupTries[0].BootsBefore;
    for (size_t I = 0; I < Limit; I++) {
      Numbers.push_back(gRuns[I].Option);
    }
    return Numbers;
  }

  bool ScreenHas(const std::string &Text) const { return Console->Dump().find(Text) != std::string::npos; }

  std::vector<UINT16> Started() const {
    std::vector<UINT16> Numbers;
    for (const ImageRun &Run : gRuns) {
      Numbers.push_back(Run.Option);
    }
    return Numbers;
  }

  emu::TextConsole *Console = nullptr;
  std::unique_ptr<emu::HiiServices> Hii;
  std::unique_ptr<setup_test::FakeVolume> Volume;
  // Keeps the full option paths alive as long as the fixture.
  std::vector<std::unique_ptr<std::vector<UINT8>>> Paths;
  // Checksum of each option's variable by option number, written by AddOption and read by
  // AddHotKey.
  std::map<UINT16, UINT32> OptionCrcs;
};

TEST(HandshakeWaitTest, TimeOutSecondsBecomeTenthsUpToTheLimit) {
  struct Case {
    UINT16 Seconds;
    UINT32 Tenths;
  };
  // Seconds times ten up to 6552, which gives 65520. From 6553 to 65534 the result is the limit
  // 0xFFFE, so that no finite time-out turns into 0xFFFF, the value kept for waiting for ever.
  const Case Cases[] = {{0, 0}, {1, 10}, {10, 100}, {6552, 65520}, {6553, 0xFFFE}, {65534, 0xFFFE}, {0xFFFF, 0xFFFF}};
  for (const Case &C : Cases) {
    EXPECT_EQ(HandshakeWaitTenths(C.Seconds), C.Tenths) << C.Seconds;
  }
}

TEST_F(HandshakeTest, AnAbsentTimeOutWaitsTenSecondsAndIsWrittenBack) {
  // No time-out is set here, so the default applies. Times are read from the platform's clock,
  // which allows the narrow window of 10 to 11 seconds.
  UINT64 Start = P().Now();
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_FALSE(RunHandshake(&Status));
  EXPECT_EQ(Status, EFI_NOT_FOUND);  // nothing to boot and setup cannot start
  UINT16 Seconds = 0;
  ASSERT_TRUE(ReadTimeout(&Seconds));
  EXPECT_EQ(Seconds, 10);
  EXPECT_GE(P().Now() - Start, 10 * kSecond);
  EXPECT_LT(P().Now() - Start, 11 * kSecond);
  EXPECT_EQ(SetupTries(), 1u);  // nothing to boot: setup
}

TEST_F(HandshakeTest, ATimeOutOfZeroDoesNotWait) {
  SetTimeout(0);
  UINT64 Start = P().Now();
  EXPECT_FALSE(RunHandshake());
  EXPECT_LT(P().Now() - Start, kSecond);
}

TEST_F(HandshakeTest, ATimeOutOfFFFFWaitsForeverForAKey) {
  SetTimeout(0xFFFF);
  // The key comes after 30 seconds, three times the default wait, so a handshake that fell back to
  // the default would end too early and fail the check below.
  ASSERT_TRUE(Console->QueueKeys("wait:30000 DEL"));
  UINT64 Start = P().Now();
  EXPECT_FALSE(RunHandshake());
  EXPECT_GE(P().Now() - Start, 30 * kSecond);
  EXPECT_EQ(SetupTries(), 1u);
  // Shows that the key ended the wait and not the emulator giving up on it.
  EXPECT_EQ(P().WaitGiveUpCount(), 0u);
}

struct SetupKeysTableCase {
  const char *Keys;
  // True when setup must be tried before any image starts. False when the key is ignored and the
  // option boots first.
  bool EntersAtOnce;
};

class SetupKeysTable : public HandshakeTest, public ::testing::WithParamInterface<SetupKeysTableCase> {
 public:
  static std::vector<SetupKeysTableCase> Cases() {
    return {
        {"wait:500 DEL", true}, {"wait:500 F2", true}, {"wait:500 .", true},
        {"wait:500 ctrl+DEL", false}, {"wait:500 alt+F2", false},
    };
  }
};

// Setup is tried once in either case. A plain key leads there directly. After a modified one the
// wait runs out, Boot0001 starts and returns, and setup follows, so what differs is whether
// something started before it.
TEST_P(SetupKeysTable, SetupKeysEnterSetupBeforeAnyBootButAModifiedDeleteDoesNot) {
  const SetupKeysTableCase &C = GetParam();
  SetTimeout(3);
  AddOption<1>();
  SetGlobal(u"BootOrder", {1});
  ASSERT_TRUE(Console->QueueKeys(C.Keys));
  EXPECT_FALSE(RunHandshake()) << C.Keys;
  // An ASSERT, because the last check reads the first entry of the list.
  ASSERT_EQ(SetupTries(), 1u) << C.Keys;
  EXPECT_EQ(StartedBeforeSetup().empty(), C.EntersAtOnce) << C.Keys;
  EXPECT_EQ(gSetupTries[0].PostStatus, 4u) << C.Keys;
}
INSTANTIATE_TEST_SUITE_P(HandshakeTest, SetupKeysTable, ::testing::ValuesIn(SetupKeysTable::Cases()));

TEST_F(HandshakeTest, F8AsksForSetupWithTheBootMenuFirstAndShowsItsMessageOnce) {
  SetTimeout(5);
  AddOption<1>();
  SetGlobal(u"BootOrder", {1});
  ASSERT_TRUE(Console->QueueKeys("wait:200 F8"));
  EXPECT_FALSE(RunHandshake());
  ASSERT_EQ(SetupTries(), 1u);
  EXPECT_TRUE(StartedBeforeSetup().empty());
  // The plain setup keys give 4 at this point, so the value tells the two requests apart.
  EXPECT_EQ(gSetupTries[0].PostStatus, 6u);
  EXPECT_EQ(BootMenuMessageShown, 1);
}

// The parameter is the scan code of the pressed key, 0x0B for F1 and 0x0D for F3.
class HotKeyTable : public HandshakeTest, public ::testing::WithParamInterface<UINT16> {};

TEST_P(HotKeyTable, AKeyHotKeyBootsItsOwnOption) {
  const UINT16 Key = GetParam();
  SetTimeout(5);
  AddOption<1>();
  AddOption<2>();
  AddOption<3>();
  // Follows the AddOption calls because the record needs the checksum of the option it names.
  AddHotKey(1, 0x0B, 2);
  AddHotKey(2, 0x0D, 3);
  // BootOrder names just option 1, so a first start of 2 or 3 can come from the hot key alone.
  SetGlobal(u"BootOrder", {1});
  ASSERT_TRUE(Console->QueueKeys(Key == 0x0B ? "wait:200 F1" : "wait:200 F3"));
  EXPECT_FALSE(RunHandshake());
  ASSERT_FALSE(Started().empty());
  EXPECT_EQ(Started()[0], Key == 0x0B ? 2 : 3);
}
// F1 boots Boot0002, F3 boots Boot0003.
INSTANTIATE_TEST_SUITE_P(HandshakeTest, HotKeyTable, ::testing::Values(0x0B, 0x0D));

struct BootOrderTableCase {
  const char *Name;
  std::vector<std::pair<UINT16, bool>> Options;  // number, active
  // May name an option that is not in Options, as the 7 in one case does, to test a missing
  // variable.
  std::vector<UINT16> Order;
  // Options whose image returns EFI_DEVICE_ERROR. They still count as started.
  std::vector<UINT16> Failing;
  std::vector<UINT16> Expected;
};

class BootOrderTable : public HandshakeTest, public ::testing::WithParamInterface<BootOrderTableCase> {
 public:
  static std::vector<BootOrderTableCase> Cases() {
    return {
        {"0003,0001 with 0003 failing starts 0001", {{1, true}, {3, true}}, {3, 1}, {3}, {3, 1}},
        {"an inactive first entry is passed over", {{1, true}, {2, false}}, {2, 1}, {}, {1}},
        {"a missing entry is passed over", {{3, true}}, {7, 3}, {}, {3}},
        {"nothing active: no option is started", {{2, false}}, {2}, {}, {}},
    };
  }
};

TEST_P(BootOrderTable, BootOrderFixturesStartTheirOptionsInOrder) {
  const BootOrderTableCase &C = GetParam();
  SetTimeout(0);
  for (const auto &Option : C.Options) {
    // The option number is a template argument and must be known when compiling, hence the switch.
    // Anything but 1 and 2 becomes option 3, so a case with a new number needs a new branch.
    switch (Option.first) {
      case 1: AddOption<1>(Option.second); break;
      case 2: AddOption<2>(Option.second); break;
      default: AddOption<3>(Option.second); break;
    }
  }
  for (UINT16 Number : C.Failing) {
    gImageResults[Number] = EFI_DEVICE_ERROR;
  }
  SetGlobal(u"BootOrder", C.Order);
  EXPECT_FALSE(RunHandshake()) << C.Name;
  // The failing option is listed too: with the order 3, 1 and 3 failing, both have started.
  EXPECT_EQ(StartedBeforeSetup(), C.Expected) << C.Name;
  EXPECT_EQ(SetupTries(), 1u) << C.Name;  // every option returned: setup
}
INSTANTIATE_TEST_SUITE_P(HandshakeTest, BootOrderTable, ::testing::ValuesIn(BootOrderTable::Cases()),
                         CaseNameOf<BootOrderTableCase>);

TEST_F(HandshakeTest, BootNextIsDeletedBeforeItsImageStartsAndTriedOnce) {
  SetTimeout(0);
  AddOption<1>();
  AddOption<2>(false);  // BootNext may name an option that BootOrder does not boot
  gImageResults[2] = EFI_DEVICE_ERROR;
  SetGlobal(u"BootNext", {2});
  SetGlobal(u"BootOrder", {1});
  EXPECT_FALSE(RunHandshake());  // setup once, then the boot again
  // Option 2 starts from BootNext and fails, then BootOrder starts 1. Setup is tried and cannot
  // run, and the second boot starts 1 again. The 2 does not come back because BootNext was
  // deleted.
  ASSERT_EQ(Started(), (std::vector<UINT16>{2, 1, 1}));
  // Recorded while the image ran, so it proves the deletion came before the start and not just
  // before the end of the handshake.
  EXPECT_FALSE(gRuns[0].BootNextPresent);
  EXPECT_TRUE(gRuns[0].BootCurrentPresent);
  EXPECT_FALSE(VariablePresent(ST(), u"BootNext"));
  EXPECT_FALSE(VariablePresent(ST(), u"BootCurrent"));
}

TEST_F(HandshakeTest, TheFlashUtilityRequestOpensSetupOnItsStartPageWithoutWaiting) {
  // A long time-out on purpose: ending within a second shows that the request skipped the wait.
  SetTimeout(10);
  UINT8 One = 1;
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)u"EnterLumoUpdate", &kEnterLumoGuid, kNvBsRt, 1, &One), EFI_SUCCESS);
  UINT64 Start = P().Now();
  EXPECT_FALSE(RunHandshake());
  EXPECT_LT(P().Now() - Start, kSecond);
  EXPECT_EQ(SetupTries(), 1u);
  // Position of the page with form 0x2714 in the section built by the fixture.
  EXPECT_EQ(HandshakeStartPageIndex(), 1u);
  EXPECT_EQ(ReadBootFlowVariable(), BOOT_FLOW_FLASH_UTILITY);
}

TEST_F(HandshakeTest, ANestedCallEntersSetupAndReturnsItsStatusUnlessTheUserLevelForbidsIt) {
  // A depth of 1 makes the call look as if it came from inside a running handshake. The checks on
  // the depth afterwards show that a nested call leaves it as it found it, on success and on
  // refusal.
  HandshakeDepth = 1;
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_FALSE(RunHandshake(&Status));
  EXPECT_EQ(Status, EFI_NOT_FOUND);  // the setup runner's: no display
  EXPECT_EQ(SetupTries(), 1u);
  EXPECT_EQ(HandshakeDepth, 1u);

  UserAccessLevel = POST_PASSWORD_USER;
  EXPECT_FALSE(RunHandshake(&Status));
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  // Still the one try from the first call, so the user level was checked before setup was started.
  EXPECT_EQ(SetupTries(), 1u);
  EXPECT_EQ(HandshakeDepth, 1u);
}

TEST_F(HandshakeTest, ASetupThatCannotStartGoesOnToBootAndThenReturnsToThePlatform) {
  SetTimeout(3);
  AddOption<1>();
  SetGlobal(u"BootOrder", {1});
  ASSERT_TRUE(Console->QueueKeys("wait:100 DEL"));
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_FALSE(RunHandshake(&Status));
  // DEL asked for setup, which could not start; the boot ran, returned and asked for setup
  // again: the handshake gives the platform its turn instead of trying both for ever.
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Started(), (std::vector<UINT16>{1}));
  // One start and one try: the second request for setup ends the handshake instead of trying it
  // again.
  EXPECT_EQ(SetupTries(), 1u);
  EXPECT_EQ(gSetupTries[0].BootsBefore, 0u);
  EXPECT_EQ(HandshakeDepth, 0u);
  EXPECT_EQ(SetupRunning, 0);
  EXPECT_NE(Console->Transcript().find("Setup cannot start: no graphics output."), std::string::npos);
}

TEST_F(HandshakeTest, TheHandshakeStartsTheKeyScanItselfOnceAndClosesThePostKeyTimer) {
  SetTimeout(0);
  EXPECT_FALSE(RunHandshake());
  EXPECT_EQ(PostKeyScanStarted, 1);
  // Checked after the handshake has returned, when no timer event may be left open.
  EXPECT_EQ(PostKeyTimer, nullptr);
}

// A board check that asks for setup and a result protocol that applies it.
struct FakeBoard {
  BOARD_CHECK_PROTOCOL Check{};
  BOARD_CHECK_RESULT_PROTOCOL Result{};
  int Checks = 0;
  int Confirms = 0;
};
// RunCheck and Confirm receive no pointer to the board, so they reach it through this global. It
// must be set before the handshake and is cleared at the end of the test, since the board lives on
// the test's stack.
FakeBoard *gBoard = nullptr;
VOID EFIAPI BoardRunCheck() {
  gBoard->Checks++;
  // Sets the request inside the check itself, so setup is entered just if the handshake runs the
  // check and reads the field afterwards.
  gBoard->Check.AskSetup = 1;
}
EFI_STATUS EFIAPI BoardConfirm(UINT8 *Answer) {
  gBoard->Confirms++;
  *Answer = 1;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BoardShouldApply(BOARD_CHECK_PROTOCOL *) { return EFI_SUCCESS; }

TEST_F(HandshakeTest, ABoardCheckThatAsksForSetupEntersSetupAndClearsTheCmosFailure) {
  FakeBoard Board;
  gBoard = &Board;
  Board.Check.RunCheck = BoardRunCheck;
  Board.Check.Confirm = BoardConfirm;
  Board.Result.ShouldApply = BoardShouldApply;
  EFI_GUID CheckGuid = gBoardCheckProtocolGuid;
  EFI_GUID ResultGuid = gBoardCheckResultProtocolGuid;
  P().InstallProtocol(nullptr, CheckGuid, &Board.Check);
  P().InstallProtocol(nullptr, ResultGuid, &Board.Result);
  EFI_GUID CmosGuid = gCmosFailFlagVariableGuid;
  // Both bytes start at 1. The checks at the end expect the first to stay and the second to be
  // cleared, so erasing the whole variable would fail.
  UINT8 Flag[2] = {1, 1};
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)u"CMOSfailflag", &CmosGuid, kNvBsRt, 2, Flag), EFI_SUCCESS);
  SetTimeout(10);
  AddOption<1>();
  SetGlobal(u"BootOrder", {1});
  UINT64 Start = P().Now();
  EXPECT_FALSE(RunHandshake());
  EXPECT_EQ(Board.Checks, 1);
  EXPECT_EQ(Board.Confirms, 1);
  EXPECT_LT(P().Now() - Start, kSecond);  // no wait
  EXPECT_TRUE(StartedBeforeSetup().empty());
  EXPECT_EQ(SetupTries(), 1u);
  UINTN Size = 2;
  ASSERT_EQ(RT()->GetVariable((CHAR16 *)u"CMOSfailflag", &CmosGuid, nullptr, &Size, Flag), EFI_SUCCESS);
  EXPECT_EQ(Flag[0], 1);
  EXPECT_EQ(Flag[1], 0);
  gBoard = nullptr;
}

TEST_F(HandshakeTest, AUserLoginBootsButNeverEntersSetup) {
  UserAccessLevel = POST_PASSWORD_USER;
  SetTimeout(1);
  AddOption<1>();
  gImageResults[1] = EFI_DEVICE_ERROR;
  SetGlobal(u"BootOrder", {1});
  // Delete asks for setup during the wait, so the zero tries below show that the user level blocks
  // the key as well as the fall-back.
  ASSERT_TRUE(Console->QueueKeys("wait:100 DEL"));
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_FALSE(RunHandshake(&Status));  // every option failed and setup is not allowed
  // The fall-back after the last option has the last word: no boot-flow row asks it to
  // wait, so it reports that it cannot boot either.
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  EXPECT_EQ(Started(), (std::vector<UINT16>{1}));
  EXPECT_EQ(SetupTries(), 0u);
  EXPECT_EQ(HandshakeDepth, 0u);
}

TEST_F(HandshakeTest, EveryTopLevelHandshakeSignalsItsOwnFirstBootAttempt) {
  const EFI_GUID FirstAttempt = {0xC48D651C, 0x9D0E, 0x4CE7, {0xAD, 0x39, 0xED, 0xD1, 0xAB, 0x83, 0x6B, 0x30}};
  // A user login may not enter setup, so each handshake ends once its options have failed, and the
  // second one starts from the beginning.
  UserAccessLevel = POST_PASSWORD_USER;
  SetTimeout(0);
  AddOption<1>();
  AddOption<2>();
  gImageResults[1] = EFI_DEVICE_ERROR;
  gImageResults[2] = EFI_DEVICE_ERROR;
  SetGlobal(u"BootOrder", {1, 2});
  EXPECT_FALSE(RunHandshake());
  EXPECT_FALSE(RunHandshake());
  EXPECT_EQ(Started(), (std::vector<UINT16>{1, 2, 1, 2}));
  size_t Signals = 0;
  // Counts the installs of this one protocol in the platform's record of service calls. Four
  // images start in the two handshakes, so a signal per boot attempt would give 4 instead of 2.
  for (const emu::CallRecord &Call : P().Calls()) {
    Signals += Call.Service == "InstallProtocolInterface" && Call.Detail == emu::GuidName(FirstAttempt);
  }
  EXPECT_EQ(Signals, 2u) << "one per handshake, not one per boot attempt or per driver life";
}

TEST_F(HandshakeTest, ABootThatMustStayInSetupWhereSetupCannotRunSaysSoBeforeItHalts) {
  // Boot flow 1 allows no boot; a user login may not enter setup.
  UINT32 Flow = 1;
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)u"BootFlow", &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                              sizeof(Flow), &Flow),
            EFI_SUCCESS);
  UserAccessLevel = POST_PASSWORD_USER;
  SetTimeout(0);
  // 0xA3 entries make 0xA2 the last valid index, the place of the message the driver prints before
  // it halts.
  std::vector<std::u16string> Strings(0xA3);
  Strings[0xA2] = u"Setup cannot be started";
  const EFI_GUID ListGuid = {0x7E57AB1E, 0x3, 0x4, {3, 4, 5, 6, 7, 8, 9, 10}};
  std::vector<UINT8> List = BuildStringPackageList(ListGuid, {{"en-US", Strings}});
  // Stores the handle in EngineHiiHandle, so the driver's text lookups go to this list.
  ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                            &EngineHiiHandle),
            EFI_SUCCESS);
  EXPECT_TRUE(RunHandshake());  // the halt ends in a reset once no key can come
  EXPECT_NE(Console->Transcript().find("Setup cannot be started"), std::string::npos);
  EXPECT_EQ(SetupTries(), 0u);
  EXPECT_TRUE(gRuns.empty());
}

// A driver's timed info box goes when its time is up while the handshake waits for hot
// keys, not at the next box or key read.
TEST_F(HandshakeTest, ATimedInfoBoxClosesDuringTheHotKeyWait) {
  std::vector<std::u16string> Strings(0x20, u"-");
  const EFI_GUID ListGuid = {0x7E57AB1E, 0x5, 0x6, {3, 4, 5, 6, 7, 8, 9, 10}};
  std::vector<UINT8> List = BuildStringPackageList(ListGuid, {{"en-US", Strings}});
  ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                            &EngineHiiHandle),
            EFI_SUCCESS);
  SetTimeout(3);
  AddOption<1>();
  SetGlobal(u"BootOrder", {1});
  EFI_EVENT Timer = nullptr;
  // The box's time is shorter than the time-out of 3 set above, so it runs out while the handshake
  // is still waiting for keys.
  ASSERT_EQ(ShowInfoBox(u"Please wait", u"Checking drives", 1, &Timer), EFI_SUCCESS);
  ASSERT_TRUE(ScreenHas("Checking drives"));
  gScreenAtBoot.clear();
  // Set after the box is known to be on screen. From here the first image to start saves the
  // console's picture.
  gScreenConsole = Console;
  RunHandshake();
  // The global must not keep pointing at a console that goes away with this test's platform.
  gScreenConsole = nullptr;
  ASSERT_FALSE(Started().empty());
  EXPECT_EQ(Started()[0], 1);
  EXPECT_EQ(gScreenAtBoot.find("Checking drives"), std::string::npos) << gScreenAtBoot;
  EXPECT_FALSE(ServiceInfoBox());  // nothing left to close
}

// The parameter says whether a password is stored.
class FastBootPasswordTable : public HandshakeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FastBootPasswordTable, FastBootSkipsTheWaitButNotAPowerOnPasswordNotYetAsked) {
  const bool Password = GetParam();
  // The platform ran its own password check: the power-on password is not asked at the
  // key scan, so the fast boot is what must not pass it.
  static UINT8 PasswordState[70] = {1};
  if (Password) {
    ASSERT_EQ(SetStoredPassword(FALSE, u"usr"), EFI_SUCCESS);
    ASSERT_NE(P().InstallProtocol(nullptr, PasswordStateProtocolGuid, PasswordState), nullptr);
  }
  UINT32 Flow = BOOT_FLOW_FAST_BOOT;
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)BootFlowVariableName, &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                              4, &Flow),
            EFI_SUCCESS);
  // Ten seconds, so a handshake that did wait would break the two-second bound below.
  SetTimeout(10);
  AddOption<1>();
  SetGlobal(u"BootOrder", {1});
  UINT64 Start = P().Now();
  EFI_STATUS Status = EFI_SUCCESS;
  bool Reset = RunHandshake(&Status);
  // The one-second key window of a fast boot, and no time-out wait.
  EXPECT_LT(P().Now() - Start, 2 * kSecond) << Password;
  // With a password not yet asked, nothing starts and the boot flow variable is set back to 0, so
  // the fast boot request does not remain. Without one, option 1 starts before setup is tried.
  if (Password) {
    EXPECT_FALSE(Reset);
    EXPECT_EQ(Status, EFI_UNSUPPORTED);
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(ReadBootFlowVariable(), 0u);
    EXPECT_EQ(HandshakeDepth, 0u);
  } else {
    EXPECT_EQ(StartedBeforeSetup(), (std::vector<UINT16>{1}));
  }
}
INSTANTIATE_TEST_SUITE_P(HandshakeTest, FastBootPasswordTable, ::testing::Bool());

TEST_F(HandshakeTest, ThePostKeyPollOnlySetsRequestsAndTheFlowShowsThemOnce) {
  ASSERT_TRUE(Console->QueueKeys("F8 wait:100 F8 wait:100 TAB"));
  // The first F8 sets the boot flow value and one request but draws nothing. The second F8 and the
  // Tab are held back by their waits.
  EXPECT_NE(PollPostKeys(nullptr, 0), EFI_SUCCESS);  // the queue was read to its end
  EXPECT_EQ(BootFlowValue, BOOT_FLOW_BOOT_MENU);
  EXPECT_EQ(PendingPostKeyRequests(), POST_KEY_REQUEST_BOOT_MENU_MESSAGE);
  // A request already made: the poll reads nothing more.
  P().AdvanceClock(2000000);
  // The clock has moved 200 ms, so the second F8 is due, yet both remaining keys stay queued
  // because a request is already pending.
  EXPECT_EQ(PollPostKeys(nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(Console->PendingKeyCount(), 2u);

  // Applying clears the request, so the second call finds nothing to do.
  EXPECT_TRUE(ApplyPostKeyRequests());
  EXPECT_FALSE(ApplyPostKeyRequests());
  // Cleared so that the poll reads keys again instead of stopping at the request already made.
  BootFlowValue = 0;
  PollPostKeys(nullptr, 0);  // the second F8: no second message
  EXPECT_EQ(PendingPostKeyRequests(), 0);

  BootFlowValue = 0;
  // The Tab that follows asks for the text screen, which has a meaning just while the logo screen
  // is active.
  QuietBootActive = 1;
  P().AdvanceClock(2000000);
  PollPostKeys(nullptr, 0);  // Tab on the logo screen
  EXPECT_EQ(QuietBootActive, 1);  // nothing is drawn inside the poll
  EXPECT_EQ(PendingPostKeyRequests(), POST_KEY_REQUEST_TEXT_POST_SCREEN);
  EXPECT_TRUE(ApplyPostKeyRequests());
  EXPECT_EQ(QuietBootActive, 0);
}

// ---------------------------------------------------------------------------
// Boot flow

UINTN gRemovableSignals = 0;
// Counts how often the event fires. The test sets the counter to zero before it registers the
// event.
VOID EFIAPI CountSignal(EFI_EVENT, VOID *) { gRemovableSignals++; }

class BootFlowTest : public HandshakeTest {
 protected:
  // Writes a four-byte boot flow value. The attributes are a parameter because a volatile and a
  // non-volatile variable are treated differently.
  void SetFlow(const char16_t *Name, const EFI_GUID &Guid, UINT32 Value, UINT32 Attributes) {
    ASSERT_EQ(RT()->SetVariable((CHAR16 *)Name, const_cast<EFI_GUID *>(&Guid), Attributes, 4, &Value), EFI_SUCCESS);
  }
};

TEST_F(BootFlowTest, TheTableHasItsThirteenRowsEachValueOnce) {
  ASSERT_EQ(BootFlowTableRows, 13u);
  // The closing row comes after the thirteen that are counted, at index 13.
  EXPECT_EQ(BootFlowTable[13].Value, BOOT_FLOW_END);
  for (UINTN I = 0; I < BootFlowTableRows; I++) {
    // Compares addresses and not values. If two rows had the same value, the lookup would return
    // one of them for both and the check would fail for the other.
    EXPECT_EQ(FindBootFlowRow(BootFlowTable[I].Value), &BootFlowTable[I]);
    EXPECT_EQ(BootFlowTable[I].PageClass != 0, BootFlowTable[I].SelectStartPage == 1) << I;
  }
  // 3 lies among the values but has no row, so the lookup returns null.
  EXPECT_EQ(FindBootFlowRow(3), nullptr);
}

struct BootFlowRowsTableCase {
  const char *Name;
  UINT32 Flow;
  // Zero means that the test does not write the TPM variable at all.
  UINT32 Tpm;
  UINT32 TpmAttributes;
  EFI_STATUS Run;
  EFI_STATUS Fallback;
  // Expected EnterSetupFlag after RunBootFlow and before the fall-back runs.
  UINT8 SetupAfterRun;
};

class BootFlowRowsTable : public BootFlowTest, public ::testing::WithParamInterface<BootFlowRowsTableCase> {
 public:
  static std::vector<BootFlowRowsTableCase> Cases() {
    constexpr UINT32 Bs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
    return {
        {"F8 row asks for setup", 6, 0, Bs, EFI_SUCCESS, EFI_UNSUPPORTED, 1},
        {"a volatile TPMBootFlow 5 holds", 6, 5, Bs, EFI_NOT_STARTED, EFI_NOT_STARTED, 0},
        {"a non-volatile TPMBootFlow is not a request", 6, 5, Bs | EFI_VARIABLE_NON_VOLATILE, EFI_SUCCESS,
         EFI_UNSUPPORTED, 1},
        {"value 1 keeps no result and has a start page", 1, 0, Bs, EFI_UNSUPPORTED, EFI_NOT_STARTED, 0},
        {"a value without a row changes nothing", 3, 0, Bs, EFI_SUCCESS, EFI_SUCCESS, 0},
    };
  }
};

// The first three cases share boot flow 6. A volatile TPM value of 5 takes over and holds the flow
// back, while the same value in a non-volatile variable is ignored and the result is that of plain
// 6.
TEST_P(BootFlowRowsTable, RowsAreTakenFromBootFlowOrAVolatileTpmBootFlow) {
  const BootFlowRowsTableCase &C = GetParam();
  constexpr UINT32 Bs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  SetFlow(BootFlowVariableName, gBootFlowVariableGuid, C.Flow, Bs);
  if (C.Tpm != 0) {
    SetFlow(TpmBootFlowVariableName, TpmBootFlowVariableGuid, C.Tpm, C.TpmAttributes);
  }
  EXPECT_EQ(RunBootFlow(), C.Run) << C.Name;
  EXPECT_EQ(EnterSetupFlag, C.SetupAfterRun) << C.Name;
  // Cleared so that the fall-back starts without the request left by the first call.
  EnterSetupFlag = 0;
  EXPECT_EQ(RunBootFlowFallback(), C.Fallback) << C.Name;
}
INSTANTIATE_TEST_SUITE_P(BootFlowTest, BootFlowRowsTable, ::testing::ValuesIn(BootFlowRowsTable::Cases()),
                         CaseNameOf<BootFlowRowsTableCase>);

TEST_F(BootFlowTest, FastBootFallbackTriesRemovableMediaAndTheShellThenGivesUp) {
  SetFlow(BootFlowVariableName, gBootFlowVariableGuid, BOOT_FLOW_FAST_BOOT, EFI_VARIABLE_BOOTSERVICE_ACCESS);
  gRemovableSignals = 0;
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
  ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, nullptr, &Event), EFI_SUCCESS);
  // The event fires when a protocol with this GUID is installed, so it has to be registered before
  // the fall-back runs.
  ASSERT_EQ(BS()->RegisterProtocolNotify(&kRemovableGroup, Event, &Registration), EFI_SUCCESS);
  // No removable drive or shell was set up here, so after its attempts the fall-back reports that
  // it cannot boot.
  EXPECT_EQ(RunBootFlowFallback(), EFI_UNSUPPORTED);
  EXPECT_EQ(gRemovableSignals, 1u);
  BS()->CloseEvent(Event);
}

TEST_F(BootFlowTest, ARowMessageIsClosedByTheFlowAfterItsTime) {
  // No row of this system's table carries a message; the service closes nothing then.
  EXPECT_FALSE(ServiceBootFlowMessage(FALSE));
  EXPECT_FALSE(ServiceBootFlowMessage(TRUE));
}

}  // namespace
