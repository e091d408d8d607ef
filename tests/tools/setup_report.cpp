// The emulator program's forms and vars views: the demo board's page tree, and package
// lists from a folder registered as more platform drivers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "boot/PostPasswordMembers.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/Protocol/HiiDatabase.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tools/board/DemoBoard.h"
#include "tools/board/FormBuilder.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"

namespace {

const EFI_GUID kExtraFormSet = {0x3A7E0001, 0x1234, 0x4321, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}};
const EFI_GUID kExtraStore = {0x3A7E0002, 0x1234, 0x4321, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}};
const EFI_GUID kPasswordRecord = PasswordRecordGuid;
const EFI_GUID kForeignClass = {0x3A7E0003, 0x1234, 0x4321, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7}};

class SetupReportTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    std::string Error;
    ASSERT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error)) << Error;
    char Template[] = "/tmp/am4-report-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Folder = Template;
  }
  void TearDown() override {
    ResetDriverGlobals();
    Extra.clear();
    Session.Board.reset();
    for (const std::string &Name : Written) {
      unlink((Folder + "/" + Name).c_str());
    }
    rmdir(Folder.c_str());
    PlatformTest::TearDown();
  }

  void Write(const std::string &Name, const std::vector<UINT8> &Bytes) {
    std::ofstream(Folder + "/" + Name, std::ios::binary)
        .write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    Written.push_back(Name);
  }

  // Registers the folder, starts the driver and builds the setup data.
  void Build() {
    std::string Error;
    ASSERT_TRUE(emu::RegisterPackageDirectory(Session.Board->Hii(), Folder, &Extra, &Error)) << Error;
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
    emu::CheckExtraPackageLists(&Extra);
  }

  std::string Report() {
    std::ostringstream Out;
    emu::PrintFormSetReport(Out);
    return Out.str();
  }

  std::string Forms() {
    std::ostringstream Out;
    emu::PrintExtraPackageLists(Out, Extra);
    emu::PrintPageTree(Out);
    return Out.str();
  }

  emu::DemoSession Session;
  std::vector<emu::ExtraPackageList> Extra;
  std::string Folder;
  std::vector<std::string> Written;
};

TEST_F(SetupReportTest, TheDemoBoardsPageTreeShowsEveryPageOnceUnderItsParent) {
  Build();
  std::string Text = Forms();
  ASSERT_NE(PageTable, nullptr);
  // Each page appears once, indented one level deeper than its parent.
  std::vector<size_t> Indent(PageTable->Count, 0);
  std::vector<int> Seen(PageTable->Count, 0);
  std::istringstream Lines(Text);
  std::string Line;
  while (std::getline(Lines, Line)) {
    size_t At = Line.find("page ");
    unsigned Number = 0;
    unsigned Parent = 0;
    if (At == std::string::npos || Line.find_first_not_of(' ') != At ||
        std::sscanf(Line.c_str() + At, "page %u parent %u ", &Number, &Parent) != 2) {
      continue;
    }
    ASSERT_LT(Number, PageTable->Count);
    SetupPage *Page = nullptr;
    ASSERT_EQ(GetPageRecord(Number, &Page), EFI_SUCCESS);
    EXPECT_EQ(Parent, Page->ParentPage) << Line;
    Indent[Number] = At;
    if (Number != 0 && Seen[Parent] != 0) {
      EXPECT_EQ(At, Indent[Parent] + 2) << Line;
    }
    Seen[Number]++;
  }
  for (UINT32 P = 0; P < PageTable->Count; P++) {
    EXPECT_EQ(Seen[P], 1) << "page " << P;
  }
  EXPECT_NE(Text.find("page 0 parent 0 form 0x0000 (root)"), std::string::npos);
  EXPECT_NE(Text.find("form 0x2714 \"Main\""), std::string::npos);
  EXPECT_NE(Text.find("date \"System Date\""), std::string::npos);
  EXPECT_NE(Text.find("(real-time clock)"), std::string::npos);
  // Passwords never show their bytes.
  size_t Password = Text.find("] password \"");
  ASSERT_NE(Password, std::string::npos);
  size_t Value = Text.find("value ", Password);
  ASSERT_NE(Value, std::string::npos);
  std::string Shown = Text.substr(Value + 6, Text.find('\n', Value) - Value - 6);
  EXPECT_TRUE(Shown == "(set)" || Shown == "(empty)" || Shown.rfind("(EFI_", 0) == 0) << Shown;
}

// The main "Setup" store is variable 0, a buffer varstore of the board's main setup driver
// reached through configuration strings: setup entry gives it the driver's handle, and the
// cache holds the driver's bytes (changed here from the board's, so that they cannot come
// from the defaults).
TEST_F(SetupReportTest, TheMainSetupVariableTakesItsDriversHandleAndCachesTheDriversBytes) {
  emu::EmuConfigDriver *Main = nullptr;
  const board::BoardVarStore *Store = nullptr;
  for (size_t I = 0; I < Session.Board->DriverCount(); I++) {
    for (const board::BoardVarStore &S : Session.Board->DriverData(I).VarStores) {
      if (S.Name == "Setup" && S.StoreKind == board::BoardVarStore::Kind::Buffer) {
        Main = &Session.Board->Driver(I);
        Store = &S;
      }
    }
  }
  ASSERT_NE(Main, nullptr);
  std::vector<UINT8> Bytes = Main->StoreBytes(Store->Guid, u"Setup");
  ASSERT_GT(Bytes.size(), 0x10u);
  Bytes[0x03] = 42;    // "CPU Core Ratio"
  Bytes[0x10] ^= 0x02;  // "Boost Limit Override"
  Main->SetStoreBytes(Store->Guid, u"Setup", Bytes);
  // A short password record: a reload widens it in NVRAM, setup entry leaves it alone.
  EFI_GUID PasswordGuid = kPasswordRecord;
  std::vector<UINT8> ShortRecord(40, 0x5A);
  UINT32 Attributes = 0;
  UINT8 Board[100];
  UINTN BoardSize = sizeof(Board);
  ASSERT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"XOVDUXSetup"), &PasswordGuid, &Attributes, &BoardSize, Board),
            EFI_SUCCESS);
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"XOVDUXSetup"), &PasswordGuid, Attributes, ShortRecord.size(),
                              ShortRecord.data()),
            EFI_SUCCESS);
  // A malformed record counts as a password set: the platform has run its own power-on
  // check, so the driver's load does not stop at the prompt.
  static UINT8 PasswordState[70] = {1};
  ASSERT_NE(P().InstallProtocol(nullptr, PasswordStateProtocolGuid, PasswordState), nullptr);

  Build();
  SetupVariable *Setup = GetSetupVariable(0);
  ASSERT_NE(Setup, nullptr);
  EXPECT_EQ(std::u16string(Setup->Name), u"Setup");
  EXPECT_EQ(memcmp(&Setup->Guid, &Store->Guid, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(UINT64(Setup->HiiHandle), reinterpret_cast<UINT64>(Main->HiiHandle()));
  EXPECT_NE(Main->HiiHandle(), nullptr);
  UINTN Size = 0;
  UINT8 *Cached = static_cast<UINT8 *>(GetCachedVariable(0, &Size));
  ASSERT_NE(Cached, nullptr);
  EXPECT_EQ(std::vector<UINT8>(Cached, Cached + Size), Bytes);
  FreeAndNull(reinterpret_cast<VOID **>(&Cached));

  std::string Text = Forms();
  EXPECT_EQ(Text.find("(EFI_"), std::string::npos) << Text.substr(Text.find("(EFI_") - 200, 300);
  size_t Ratio = Text.find("numeric \"CPU Core Ratio\"");
  ASSERT_NE(Ratio, std::string::npos);
  EXPECT_EQ(Text.compare(Text.find("value ", Ratio), 16, "value 42 (2A)\n  "), 0)
      << Text.substr(Ratio, 160);

  std::vector<UINT8> Stored(100, 0);
  UINTN StoredSize = Stored.size();
  ASSERT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"XOVDUXSetup"), &PasswordGuid, nullptr, &StoredSize,
                              Stored.data()),
            EFI_SUCCESS);
  EXPECT_EQ(StoredSize, ShortRecord.size());
  EXPECT_EQ(memcmp(Stored.data(), ShortRecord.data(), ShortRecord.size()), 0);
}

TEST_F(SetupReportTest, ExtraPackageListsAreShownAndARefusedOneIsNamedWithItsStatus) {
  // A well-formed formset of our own.
  board::FormSetBuilder B(kExtraFormSet, "Extra Settings", "Extra help");
  EFI_VARSTORE_ID Store = B.BufferStore(1, kExtraStore, "Extra", 4, false, 7);
  B.BeginForm(0x300, "Extra Page");
  B.CheckBox({"Extra Switch", "Switch help", Store, 0}, true, false);
  B.EndForm();
  std::vector<UINT8> Good = B.Finish("Extra", kExtraStore).PackageList;
  Write("good.hpk", Good);
  // A formset of a foreign class: the parser takes nothing of it.
  hiibuild::IfrWriter W;
  W.FormSet(kForeignClass, 1, 2, {kForeignClass});
  W.Form(1, 1);
  W.End();
  W.End();
  Write("foreign.hpk", hiibuild::PackageList(kForeignClass, {hiibuild::FormPackage(W.Finish())}));
  // Not a package list at all: skipped.
  Write("readme.txt", std::vector<UINT8>{'h', 'i'});
  // A list cut short, and a file that cannot be read: both named with their status.
  std::vector<UINT8> Cut = Good;
  Cut.resize(Cut.size() / 2);
  Write("cut.hpk", Cut);
  bool CanLock = geteuid() != 0;  // the superuser reads any file
  if (CanLock) {
    Write("locked.hpk", Cut);
    chmod((Folder + "/locked.hpk").c_str(), 0);
  }

  Build();
  std::string Text = Forms();
  EXPECT_NE(Text.find(CanLock ? "extra package lists: 4\n" : "extra package lists: 3\n"), std::string::npos)
      << Text.substr(0, 400);
  EXPECT_NE(Text.find("  cut.hpk: EFI_BAD_BUFFER_SIZE (truncated: the list is "), std::string::npos) << Text.substr(0, 600);
  if (CanLock) {
    EXPECT_NE(Text.find("  locked.hpk: EFI_DEVICE_ERROR (cannot be read: "), std::string::npos) << Text.substr(0, 600);
  }
  EXPECT_NE(Text.find("  foreign.hpk: EFI_ABORTED ("), std::string::npos);
  EXPECT_NE(Text.find("  good.hpk: EFI_SUCCESS\n"), std::string::npos);
  EXPECT_NE(Text.find(" form 0x0300 \"Extra "), std::string::npos);
  EXPECT_NE(Text.find("checkbox \"Extra Switch\""), std::string::npos);
  EXPECT_EQ(Text.find("readme.txt"), std::string::npos);
}

// The short report the firmware smoke loader prints too: formsets the parser accepts with
// their forms' controls by kind, and a refused form package named with its status.
TEST_F(SetupReportTest, TheFormSetReportCountsEachFormsControlsAndNamesARefusedPackage) {
  board::FormSetBuilder B(kExtraFormSet, "Extra Settings", "Extra help");
  EFI_VARSTORE_ID Store = B.BufferStore(1, kExtraStore, "Extra", 4, false, 7);
  B.BeginForm(0x300, "Extra Page");
  B.CheckBox({"Extra Switch", "Switch help", Store, 0}, true, false);
  B.CheckBox({"Other Switch", "Switch help", Store, 1}, false, false);
  B.EndForm();
  Write("good.hpk", B.Finish("Extra", kExtraStore).PackageList);
  // A FORM too short for its title: the parser refuses the whole package.
  hiibuild::IfrWriter W;
  W.FormSet(kForeignClass, 1, 2, {});
  W.Form(1, 1);
  W.End();
  W.End();
  std::vector<UINT8> Ifr = W.Finish();
  size_t Form = Ifr[1] & 0x7F;
  ASSERT_EQ(Ifr[Form], EFI_IFR_FORM_OP);
  Ifr.erase(Ifr.begin() + static_cast<std::ptrdiff_t>(Form) + 4, Ifr.begin() + static_cast<std::ptrdiff_t>(Form) + 6);
  Ifr[Form + 1] = static_cast<UINT8>(0x80 | 4);
  std::vector<UINT8> Broken = hiibuild::PackageList(kForeignClass, {hiibuild::FormPackage(Ifr)});

  Build();
  // Registered as a platform driver would: the database keeps it, the parser refuses it.
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database)),
            EFI_SUCCESS);
  EFI_HII_HANDLE BrokenHandle = nullptr;
  ASSERT_EQ(Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Broken.data()),
                                     nullptr, &BrokenHandle),
            EFI_SUCCESS);
  std::string Text = Report();
  EXPECT_NE(Text.find("formset \"Setup\" 7b59104a-c00d-4158-87ff-f04d6396a915: 24 forms\n"), std::string::npos)
      << Text.substr(0, 400);
  EXPECT_NE(Text.find("  form 0x2740 \"Security\": 4 controls (2 text, 2 password)\n"), std::string::npos);
  EXPECT_NE(Text.find("formset \"Extra Settings\" 3a7e0001-1234-4321-a0a1-a2a3a4a5a6a7: 1 forms\n"
                      "  form 0x0300 \"Extra Page\": 2 controls (2 checkbox)\n"),
            std::string::npos);
  EXPECT_NE(Text.find("formset refused (EFI_VOLUME_CORRUPTED): "), std::string::npos) << Text;
  EXPECT_EQ(Text.find("3a7e0003"), std::string::npos);
}

}  // namespace
