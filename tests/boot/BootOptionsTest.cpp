// The boot options: the variable scan, the rebuilt orders, the markers, the device
// numbering, drive sizes, the language table and option deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "boot/BootOptions.h"
#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/LaunchBoot.h"
#include "engine_ui/TextScreen.h"
#include "efi/Guids.h"
#include "emu/hii/EmuHii.h"
#include "emu/misc/UnicodeCollation.h"
#include "emu/storage/Storage.h"
#include "emu/VariableStore.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "setup_model/HiiStrings.h"
#include "engine_ui/Password.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/Words.h"
#include "tests/common/StringPackages.h"
#include "tests/setup_model/VarCacheTestSupport.h"

namespace {

using Bytes = std::vector<UINT8>;

// Low byte first: the bytes {3, 0, 1, 0} become the words {3, 1}, so an order variable can be
// compared as option numbers. An odd last byte is dropped by the I + 1 test, and empty input gives
// an empty list.
std::vector<UINT16> AsWords(const Bytes &B) {
  std::vector<UINT16> Out;
  for (size_t I = 0; I + 1 < B.size(); I += 2) Out.push_back((UINT16)(B[I] | (B[I + 1] << 8)));
  return Out;
}

// An EFI_LOAD_OPTION.
Bytes LoadOption(UINT32 Attributes, const std::u16string &Description, const Bytes &PathWithEnd,
                 const Bytes &Optional = {}) {
  // The fixed header is six bytes: the attributes at offset 0 and the byte length of the path list
  // at offset 4. The description starts at offset 6.
  Bytes B(6);
  std::memcpy(B.data(), &Attributes, 4);
  // The length covers the path with its end node but not the optional data, whose size a reader
  // can derive only from what is left of the variable.
  UINT16 Length = (UINT16)PathWithEnd.size();
  std::memcpy(B.data() + 4, &Length, 2);
  for (char16_t C : Description) {
    B.push_back((UINT8)C);
    B.push_back((UINT8)(C >> 8));
  }
  B.push_back(0);
  B.push_back(0);
  B.insert(B.end(), PathWithEnd.begin(), PathWithEnd.end());
  B.insert(B.end(), Optional.begin(), Optional.end());
  return B;
}

// The end node is four bytes long and carries its own length, 4, low byte first. A test that wants
// a path without an end hands bare nodes to LoadOption instead.
Bytes WithEnd(Bytes Nodes) {
  Nodes.insert(Nodes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Nodes;
}

Bytes FilePath(const std::u16string &Name) { return WithEnd(emu::FilePathNode(Name)); }

// Each test stores load options in the emulated variable store, runs the scan and then looks at
// the driver's globals and at the orders the scan wrote back. The driver library and the Unicode
// collation are set up first, because the scan fails without collation.
class BootOptionsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    // The handle is kept so that a test can take the collation protocol away again.
    Collation = emu::InstallUnicodeCollation(P());
  }
  void TearDown() override {
    // The globals are reset while the emulated platform still exists, since they were filled
    // through it; the base class ends the platform afterwards.
    ResetDriverGlobals();
    PlatformTest::TearDown();
  }
  void PutOption(const std::u16string &Name, const Bytes &Data) {
    // Attributes 7 are non-volatile, boot service and runtime access together, the usual set for a
    // boot variable.
    P().Variables().Set(Name, gEfiGlobalVariableGuid, 7, Data);
  }
  void PutBoot(UINT16 Number, UINT32 Attributes, const std::u16string &Description = u"Option") {
    char16_t Name[9];
    // The four hex digits are taken from the top: for 0x000A the shifts 12, 8, 4 and 0 give
    // "000A". Only places 4 to 7 of Name are filled, and the string is built from them with an
    // explicit length, so no terminator is needed.
    for (int I = 0; I < 4; I++) Name[4 + I] = u"0123456789ABCDEF"[(Number >> (12 - 4 * I)) & 0xF];
    std::u16string N = u"Boot" + std::u16string(Name + 4, 4);
    PutOption(N, LoadOption(Attributes, Description, FilePath(u"\\EFI\\X.EFI")));
  }
  Bytes Global(const std::u16string &Name) { return P().Variables().GetOr(Name, gEfiGlobalVariableGuid); }
  // Counts the logged SetVariable calls whose detail contains the name. The log also holds the
  // test's own setup, so clear it just before the scan that is to be measured.
  size_t WritesOf(const std::string &Name) {
    size_t N = 0;
    for (const auto &C : P().Calls()) {
      if (C.Service == "SetVariable" && C.Detail.find(Name) != std::string::npos) N++;
    }
    return N;
  }
  // A variable table in which indexes 7, 8, 11, 12, 22 and 23 are the boot side's variables.
  void UseVariableTable() {
    // All 31 entries get default definitions first, then 7 and 23 are renamed to the two global
    // order variables. Defs and Image are members, not locals, so they outlive this call while
    // VariableTable is in use.
    for (size_t I = 0; I < 31; I++) Defs.push_back(varcache_test::DefaultVariable(I));
    Defs[7].Guid = gEfiGlobalVariableGuid;
    Defs[7].Name = u"BootOrder";
    Defs[23].Guid = gEfiGlobalVariableGuid;
    Defs[23].Name = u"DriverOrder";
    Image.Build(Defs);
    VariableTable = Image.Table();
  }
  std::vector<varcache_test::VariableDef> Defs;
  varcache_test::TableImage Image;
  EFI_HANDLE Collation = nullptr;
};

// Options are stored in the order given here, and that matters: the case without any order expects
// {7, 6}, the order of the variables and not of the numbers.
struct OrderCase {
  const char *What;
  std::vector<UINT16> Stored;                          // empty: no BootOrder
  std::vector<std::pair<UINT16, UINT32>> Options;      // number, attributes (in variable order)
  std::vector<UINT16> Expected;
};

TEST_F(BootOptionsTest, BootOrderIsRebuiltListedActiveThenMissingActiveThenInactiveWithHiddenLast) {
  // In the first case 3 and 1 are listed and active and keep their places, 4 is active but
  // unlisted and follows, and inactive 2 ends the order: {3, 1, 4, 2}. Attributes 9 are active (1)
  // plus hidden (8). With two hidden options in front, {1, 2, 3} becomes {3, 2, 1}, so the hidden
  // ones come out in reverse.
  const OrderCase Cases[] = {
      {"listed, missing active, inactive", {3, 1}, {{1, 1}, {2, 0}, {3, 1}, {4, 1}}, {3, 1, 4, 2}},
      {"a listed number without an option is skipped", {5, 2}, {{2, 1}}, {2}},
      {"an inactive listed option moves behind", {2, 1}, {{1, 1}, {2, 0}}, {1, 2}},
      {"a hidden option placed first goes last", {1, 2}, {{1, 9}, {2, 1}}, {2, 1}},
      {"two hidden before a visible", {1, 2, 3}, {{1, 9}, {2, 9}, {3, 1}}, {3, 2, 1}},
      {"no order at all", {}, {{7, 1}, {6, 1}}, {7, 6}},
  };
  for (const OrderCase &C : Cases) {
    SCOPED_TRACE(C.What);
    P().Variables().Clear();
    // An empty list leaves the variable absent instead of storing an order of zero bytes.
    if (!C.Stored.empty()) {
      Bytes Stored;
      for (UINT16 N : C.Stored) Stored.insert(Stored.end(), {(UINT8)N, (UINT8)(N >> 8)});
      P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 7, Stored);
    }
    for (const auto &O : C.Options) PutBoot(O.first, O.second);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(AsWords(Global(u"BootOrder")), C.Expected);
    // Inactive and hidden options count as well, while a listed number without an option, such as
    // 5 in the second case, does not.
    EXPECT_EQ(BootOptionCount, C.Options.size());
  }
}

TEST_F(BootOptionsTest, TheOrderIsWrittenOnlyWhenItChangesAndNoOptionDeletesIt) {
  PutBoot(1, 1);
  PutBoot(2, 1);
  P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 7, Words({1, 2}));
  // The log is cleared after the setup writes, so a count of 0 speaks for the scan alone.
  P().ClearCalls();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(WritesOf("BootOrder"), 0u) << "an unchanged order is not written again";
  EXPECT_EQ(AsWords(P().Variables().GetOr(u"BootManager", gDisabledDevsGuid)),
            std::vector<UINT16>{2});

  // The content is the same as before, but attributes 3 lack runtime access. A comparison of the
  // data alone would miss this difference.
  P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 3, Words({1, 2}));
  P().ClearCalls();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(WritesOf("BootOrder"), 1u) << "wrong attributes are rewritten";

  // The order still names option 1 while no Boot0001 exists. Nothing is left to list, so the
  // variable is removed rather than kept with a stale number.
  P().Variables().Clear();
  P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 7, Words({1}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_FALSE(P().Variables().Exists(u"BootOrder", gEfiGlobalVariableGuid));
  EXPECT_EQ(BootOptionCount, 0u);
  EXPECT_EQ(CountBootDevices(), 0);
  // With an empty list even index 0 is out of range and gives null.
  EXPECT_EQ(GetBootDeviceName(0), nullptr);
}

TEST_F(BootOptionsTest, NamesThatDifferOnlyInCaseAreOneOption) {
  // The same number is stored twice in different case. The description "first" shows that the
  // earlier variable wins, and the digits are read as hex, so 000a is number 10.
  PutOption(u"Boot000a", LoadOption(1, u"first", FilePath(u"a")));
  PutOption(u"BOOT000A", LoadOption(1, u"second", FilePath(u"b")));
  // The prefix is matched without regard to case too, so a lower-case name still lands in the
  // driver list.
  PutOption(u"driver0003", LoadOption(1, u"drv", FilePath(u"d")));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BootOptionCount, 1u);
  EXPECT_EQ(BootOptionList[0].Number, 0x000A);
  EXPECT_EQ(std::u16string(BootOptionList[0].Description), u"first");
  EXPECT_EQ(AsWords(Global(u"BootOrder")), std::vector<UINT16>{0x000A});
  ASSERT_EQ(DriverOptionCount, 1u);
  EXPECT_EQ(AsWords(Global(u"DriverOrder")), std::vector<UINT16>{3});
}

TEST_F(BootOptionsTest, OptionsKeepTheirPathAndOptionalDataAndShortOnesAreSkipped) {
  // A name longer than the first name buffer makes the scan grow it and go on.
  P().Variables().Set(std::u16string(60, u'L'), gEfiGlobalVariableGuid, 7, {1});
  PutOption(u"Boot0001", LoadOption(1, u"Shell", FilePath(u"\\S.EFI"), {0xAA, 0xBB}));
  Bytes Truncated = LoadOption(1, u"Cut", FilePath(u"\\C.EFI"));
  // The length field keeps its old value, so it now promises three bytes more than the variable
  // holds.
  Truncated.resize(Truncated.size() - 3);  // the path list runs past the variable
  PutOption(u"Boot0002", Truncated);
  // The header announces a path of 4 bytes, but only the single character x follows, so a search
  // for the terminator must stop at the end of the data.
  PutOption(u"Boot0003", Bytes{1, 0, 0, 0, 4, 0, 'x', 0});  // description without its end
  Bytes NoEnd = LoadOption(1, u"Open", emu::FilePathNode(u"x"));  // path without end node
  PutOption(u"Boot0004", NoEnd);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // Four options were stored and three are malformed, each in its own way. A count of 1 means that
  // all three were dropped without ending the scan.
  ASSERT_EQ(BootOptionCount, 1u);
  BootOption *O = FindBootOption(1);
  ASSERT_NE(O, nullptr);
  // The stored path size includes the end node, and the two bytes after the path are the optional
  // data.
  EXPECT_EQ(O->DevicePathSize, FilePath(u"\\S.EFI").size());
  ASSERT_EQ(O->OptionalDataSize, 2u);
  EXPECT_EQ(O->OptionalData[1], 0xBB);
  EXPECT_EQ(FindBootOption(2), nullptr);
}

TEST_F(BootOptionsTest, MangledLoadOptionsAreSkippedOrKeptWhole) {
  // The fixed seed gives the same 300 rounds in each run, so a failing round can be repeated.
  std::mt19937 Random(1246);
  const Bytes Good = LoadOption(1, u"Good", emu::Join({emu::PciNode(1, 0), FilePath(u"\\A.EFI")}), {9, 9});
  for (int Round = 0; Round < 300; Round++) {
    Bytes Data = Good;
    // Sizes run from 0 to seven bytes more than the good option. Bytes added at the end are zero
    // before the flips.
    Data.resize(Random() % (Good.size() + 8));
    // Up to three bytes are overwritten. The test for empty data keeps the modulo from dividing by
    // zero.
    for (int Flip = Random() % 4; Flip > 0 && !Data.empty(); Flip--) Data[Random() % Data.size()] = (UINT8)Random();
    P().Variables().Clear();
    PutOption(u"Boot0001", Data);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // A mangled option may be dropped or may still parse, so the loop checks just what holds for a
    // survivor and does not ask for one.
    for (UINTN I = 0; I < BootOptionCount; I++) {
      const BootOption &O = BootOptionList[I];
      ASSERT_NE(O.DevicePath, nullptr);
      // A size of 0 would mean that no end node lies inside the stored path size, and a later walk
      // over the path could run on.
      EXPECT_NE(DevicePathByteSizeWithin(O.DevicePath, O.DevicePathSize), 0u);
      // Header, description with its terminator, path and optional data together must fit in the
      // variable. A larger sum would mean that a part was taken from beyond its end.
      EXPECT_LE(6 + 2 * (std::u16string(O.Description).size() + 1) + O.DevicePathSize + O.OptionalDataSize, Data.size());
    }
  }
}

TEST_F(BootOptionsTest, TheDisabledMarkerIsTheHighestUnusedNumber) {
  // The two highest boot numbers are in use, so the boot marker falls to 0xFFFD. Driver numbers
  // are looked at separately: with only Driver0001 present, 0xFFFF is still free there.
  PutBoot(0xFFFF, 1);
  PutBoot(0xFFFE, 1);
  PutOption(u"Driver0001", LoadOption(1, u"drv", FilePath(u"d")));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(BootOrderDisabledMarker, 0xFFFD);
  EXPECT_EQ(DriverOrderDisabledMarker, 0xFFFF);
}

TEST_F(BootOptionsTest, AFastBootFlowLoadsOnlyTheFirstOptionOfTheOrderAndWritesNoOrder) {
  UseVariableTable();
  PutBoot(5, 1);
  PutBoot(6, 1);
  P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 7, Words({5, 6}));
  // The value is a 32-bit 7, low byte first. Attributes 2 give boot service access only, so the
  // variable is volatile.
  P().Variables().Set(u"BootFlow", gBootFlowVariableGuid, 2, {7, 0, 0, 0});
  P().ClearCalls();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // Boot0006 exists and is in the order, yet only 5 is loaded. An order rebuilt from this partial
  // list would lose 6, which is why neither order may be written.
  ASSERT_EQ(BootOptionCount, 1u);
  EXPECT_EQ(BootOptionList[0].Number, 5);
  EXPECT_EQ(WritesOf("BootOrder"), 0u);
  EXPECT_EQ(WritesOf("DriverOrder"), 0u);
}

TEST_F(BootOptionsTest, WithoutUnicodeCollationTheScanFails) {
  PutBoot(1, 1);
  ASSERT_EQ(BS()->UninstallProtocolInterface(Collation, &gEfiUnicodeCollation2ProtocolGuid,
                                             emu::UnicodeCollation2Interface()),
            EFI_SUCCESS);
  // Boot0001 is present, so the empty list comes from the missing protocol and not from missing
  // options.
  EXPECT_EQ(EnumerateLoadOptions(), EFI_NOT_FOUND);
  EXPECT_EQ(BootOptionCount, 0u);
}

TEST_F(BootOptionsTest, LegacyGroupsCountAsTheirDevicesInTheDeviceNumbering) {
  // A legacy node of 8 bytes: four of header, then device type 2 and a zero status flag.
  Bytes Bbs = WithEnd({BBS_DEVICE_PATH, BBS_BBS_DP, 8, 0, 2, 0, 0, 0});
  Bytes Efi = FilePath(u"x");
  std::vector<LegacyDeviceEntry> Devices(3);
  const char16_t *Names[] = {u"SATA 1", u"SATA 2", u"SATA 3"};
  // The count takes in the terminator: "SATA 1" has six characters, so 14 bytes are copied.
  for (int I = 0; I < 3; I++) std::memcpy(Devices[I].Name, Names[I], 2 * (std::u16string(Names[I]).size() + 1));
  std::u16string Desc = u"Windows";
  // The list is made by hand, without the scan. Its entries point into the local vectors and
  // strings here, which must stay alive and unresized until the reset below.
  std::vector<BootOption> List(3);
  List[0].Number = 1;
  List[0].Attributes = 1;
  List[0].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bbs.data());
  List[0].DevicePathSize = Bbs.size();
  List[0].LegacyDeviceCount = 3;
  List[0].LegacyDevices = Devices.data();
  List[1].Number = 2;
  List[1].Attributes = 1;
  List[1].Description = Desc.data();
  List[1].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Efi.data());
  List[1].DevicePathSize = Efi.size();
  // The copy shares the description and path pointers of the second entry. The missing name at
  // index 4 therefore comes from the hidden attribute and not from a missing description.
  List[2] = List[1];
  List[2].Number = 3;
  List[2].Attributes = 9;  // hidden
  BootOptionList = List.data();
  BootOptionCount = List.size();

  // Three legacy devices plus two single options make 5, the hidden one included. Indexes 0 to 2
  // belong to the first entry, 3 to the second and 4 to the third.
  EXPECT_EQ(CountBootDevices(), 5);
  EXPECT_EQ(std::u16string(GetBootDeviceName(0)), u"SATA 1");
  EXPECT_EQ(std::u16string(GetBootDeviceName(2)), u"SATA 3");
  EXPECT_EQ(std::u16string(GetBootDeviceName(3)), u"Windows");
  EXPECT_EQ(GetBootDeviceName(4), nullptr) << "hidden";
  EXPECT_EQ(GetBootDeviceName(5), nullptr) << "past the end";
  EXPECT_TRUE(IsLegacyOption(&List[0]));
  EXPECT_FALSE(IsLegacyOption(&List[1]));
  EXPECT_FALSE(IsBootDeviceDisabled(3, FALSE));
  // An index past the end is reported as not disabled, so this answer alone does not show that a
  // device exists.
  EXPECT_FALSE(IsBootDeviceDisabled(9, FALSE));
  // With the active bit cleared, the same index 3 becomes disabled; nothing else has changed.
  List[1].Attributes = 0;
  EXPECT_TRUE(IsBootDeviceDisabled(3, FALSE));
  // A list put in place by someone else is forgotten, not freed, by the reset.
  ResetDriverGlobals();
  EXPECT_EQ(BootOptionList, nullptr);
  // TearDown resets the globals once more, so the library is initialised again first.
  InitDriverLibrary();
}

TEST_F(BootOptionsTest, ADriveOptionGetsItsDiskSizeAfterItsDescription) {
  emu::DiskDesc Desc;
  Desc.DevicePath = emu::SataControllerPath(0);
  Desc.BlockCount = 0x200000;  // 1024 MiB
  // One default partition gives the load option a path below the whole disk.
  Desc.Partitions.push_back({});
  emu::DiskHandles H = emu::AddDisk(P(), Desc);
  ASSERT_EQ(H.Partitions.size(), 1u);
  PutOption(u"Boot0001", LoadOption(1, u"Windows  ", emu::StorageDevicePath(P(), H.Partitions[0])));
  PutOption(u"Boot0002", LoadOption(1, u"Shell", FilePath(u"\\S.EFI")));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // The two blanks at the end of the stored description are cut before " (1024MB) " is appended,
  // which leaves one blank in front of the size. The size is 0x200000 blocks of 512 bytes, or 2^30
  // bytes.
  EXPECT_EQ(std::u16string(FindBootOption(1)->Description), u"Windows (1024MB) ");
  // This path leads to no disk, so the description stays as it was stored.
  EXPECT_EQ(std::u16string(FindBootOption(2)->Description), u"Shell");

  // The whole disk is measured even when the path names a partition; no media, no size.
  CHAR16 *Text = FormatDriveSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(
      emu::StorageDevicePath(P(), H.Partitions[0]).data()));
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(std::u16string(Text), u" (1024MB) ");
  // The caller owns the text and has to free it.
  FreeAndNull((VOID **)&Text);
}

TEST_F(BootOptionsTest, TheLanguageTableFollowsPlatformLangCodes) {
  struct Case {
    const char *Codes;  // null: absent
    const char *Lang;   // null: absent
    std::vector<std::u16string> Expected;
  };
  // The codes are split at semicolons and empty parts are dropped, so ";en-US;;ja-JP;" gives two
  // entries. If the list is absent or empty, PlatformLang supplies the single entry, and without
  // both the table holds en-US.
  const Case Cases[] = {
      {"en-US;fr-FR;de-DE", nullptr, {u"en-US", u"fr-FR", u"de-DE"}},
      {"fr-FR", nullptr, {u"fr-FR"}},
      {";en-US;;ja-JP;", nullptr, {u"en-US", u"ja-JP"}},
      {nullptr, "de-DE", {u"de-DE"}},
      {"", "zh-CN", {u"zh-CN"}},
      {nullptr, nullptr, {u"en-US"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Codes ? C.Codes : "(absent)");
    // Without this, a variable from the case before would hide the fallback under test.
    P().Variables().Clear();
    if (C.Codes) P().Variables().Set(u"PlatformLangCodes", gEfiGlobalVariableGuid, 6,
                                     Bytes(C.Codes, C.Codes + std::strlen(C.Codes) + 1));
    if (C.Lang) P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 6,
                                    Bytes(C.Lang, C.Lang + std::strlen(C.Lang) + 1));
    InitLanguageList();
    std::vector<std::u16string> Got;
    for (UINTN I = 0; I < LanguageTableCount(); I++) Got.push_back(LanguageTableCode(I));
    EXPECT_EQ(Got, C.Expected);
    ASSERT_NE(LanguageTable, nullptr);
    // Each entry holds its code as ASCII too, and that must be the same text as the wide code.
    EXPECT_EQ(std::string(LanguageTable[0].AsciiCode), std::string(Got[0].begin(), Got[0].end()));
  }
  // An index past the table gives null, so a loop without the count can notice the end.
  EXPECT_EQ(LanguageTableCode(99), nullptr);
}

TEST_F(BootOptionsTest, KeyOptionsOfTheScanReachTheHotKeyTable) {
  PutBoot(1, 1);
  Bytes Boot = Global(u"Boot0001");
  UINT32 Crc = 0;
  // The checksum covers the whole stored boot option. A key option carries it next to the option
  // number, so the two variables have to agree.
  ASSERT_EQ(BS()->CalculateCrc32(Boot.data(), Boot.size(), &Crc), EFI_SUCCESS);
  // Read as a 32-bit value this is 0x40000001: revision 1 in the low byte and the key count 1 in
  // the top two bits.
  Bytes Key = {0x01, 0, 0, 0x40};  // one key, no modifier
  Key.insert(Key.end(), {(UINT8)Crc, (UINT8)(Crc >> 8), (UINT8)(Crc >> 16), (UINT8)(Crc >> 24), 1, 0});
  // One key is a scan code followed by a character. A function key has no character, so the second
  // word is zero.
  Key.insert(Key.end(), {0x0C, 0, 0, 0});  // F2
  PutOption(u"Key0001", Key);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BootHotKeyCount, 1u);
  EXPECT_EQ(BootHotKeyTable[0].BootOption, 1);
}

TEST_F(BootOptionsTest, TheBootNowListHasARowPerDeviceAndTheCachedOrderDecidesWhatIsOut) {
  UserAccessLevel = POST_PASSWORD_ADMIN;  // setup's login was made: the setup-entry hook asks nothing
  // This call comes before the table is put in place on purpose; later in the test the same call
  // succeeds.
  EXPECT_EQ(BuildBootNowList(), EFI_NOT_FOUND) << "no variable table";
  UseVariableTable();
  PutBoot(1, 1, u"First");
  PutBoot(2, 9, u"Hidden");
  PutBoot(3, 0, u"Off");
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BuildBootNowList(), EFI_SUCCESS);
  size_t SetupEntries = 0;  // signalled once per boot, however often the list is built
  for (const emu::StatusCodeRecord &R : P().StatusCodes()) {
    SetupEntries += R.Value == 0x03050007U ? 1 : 0;
  }
  EXPECT_EQ(SetupEntries, 1u);
  EXPECT_EQ(ScreenColumns, 100u);
  EXPECT_EQ(ScreenRows, 31u);
  ASSERT_EQ(BootNowCount, 3u);
  EXPECT_EQ(std::u16string(BootNowList[0].Name), u"First");
  // The hidden option keeps its row but has no name. Dropping the row would shift the ones behind
  // it, and row 2 could no longer stand for device 2.
  EXPECT_EQ(BootNowList[1].Name, nullptr);
  EXPECT_EQ(BootNowList[2].DeviceIndex, 2u);
  // The cache shows the inactive option as a disabled place, so it is out either way.
  EXPECT_TRUE(IsBootOptionOutOfOrder(FindBootOption(3), TRUE));
  EXPECT_TRUE(IsBootOptionOutOfOrder(FindBootOption(3), FALSE));
  // Hidden is not the same as disabled: option 2 still has its place in the cached order.
  EXPECT_FALSE(IsBootOptionOutOfOrder(FindBootOption(2), TRUE));
  UINT16 Short[] = {1};
  // The cached order is replaced by the single number 1. The old block is freed first, the new one
  // comes from the pool like other cache data, and Size has to change with it.
  FreeAndNull(&CurrentValues[VAR_INDEX_BOOT_ORDER].Data);
  CurrentValues[VAR_INDEX_BOOT_ORDER].Data = PoolAllocZeroed(2);
  std::memcpy(CurrentValues[VAR_INDEX_BOOT_ORDER].Data, Short, 2);
  CurrentValues[VAR_INDEX_BOOT_ORDER].Size = 2;
  // Device 2 is option 3, which the shortened order no longer names. Device 0 is option 1, which
  // it still does.
  EXPECT_TRUE(IsBootDeviceDisabled(2, TRUE));
  EXPECT_FALSE(IsBootDeviceDisabled(0, TRUE));
}

TEST_F(BootOptionsTest, EachLanguageIsNamedInItsOwnLanguageInEveryLanguage) {
  emu::HiiServices Hii(P());
  const EFI_GUID ListGuid = {0x7E57AB1E, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  std::vector<UINT8> List =
      BuildStringPackageList(ListGuid, {{"en-US", {u"English"}}, {"fr-FR", {u"Fran\u00E7ais"}}});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Hii.Database()->NewPackageList(Hii.Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
            EFI_SUCCESS);
  // The handle is set before the table is built, because the language names are read from this
  // package list.
  EngineHiiHandle = Handle;
  P().Variables().Set(u"PlatformLangCodes", gEfiGlobalVariableGuid, 6, Bytes{'e', 'n', '-', 'U', 'S', ';', 'f', 'r',
                                                                          '-', 'F', 'R', 0});
  InitLanguageList();
  ASSERT_EQ(LanguageTableCount(), 2u);
  ASSERT_NE(LanguageTable[1].Name, nullptr);
  EXPECT_EQ(std::u16string(LanguageTable[1].Name), u"Fran\u00E7ais");
  ASSERT_NE(LanguageTable[1].NameId, 0xFFFF);
  // The French name reads the same whatever the language asked for.
  CHAR16 *InEnglish = FetchHiiString(Handle, LanguageTable[1].NameId, u"en-US");
  ASSERT_NE(InEnglish, nullptr);
  EXPECT_EQ(std::u16string(InEnglish), u"Fran\u00E7ais");
  FreeAndNull((VOID **)&InEnglish);

  // The same inputs again keep the table: the names are not added a second time.
  const EFI_STRING_ID FrenchId = LanguageTable[1].NameId;
  // The count is taken after the first build, so an equal count later proves that the second call
  // added no strings.
  const size_t NewStrings = Hii.CallCount("NewString");
  InitLanguageList();
  ASSERT_EQ(LanguageTableCount(), 2u);
  EXPECT_EQ(LanguageTable[1].NameId, FrenchId);
  EXPECT_EQ(Hii.CallCount("NewString"), NewStrings);
  // A changed list makes it again.
  P().Variables().Set(u"PlatformLangCodes", gEfiGlobalVariableGuid, 6, Bytes{'f', 'r', '-', 'F', 'R', 0});
  InitLanguageList();
  ASSERT_EQ(LanguageTableCount(), 1u);
  EXPECT_EQ(std::u16string(LanguageTableCode(0)), u"fr-FR");
  EXPECT_GT(Hii.CallCount("NewString"), NewStrings);
  ResetDriverGlobals();  // before the HII services go
  // The HII services are local to this test, so their handle must not stay behind in a global.
  EngineHiiHandle = nullptr;
  InitDriverLibrary();
}

// --- Deletion

struct ManagerStub {
  // Keeps title, text and box type in one string, such as "SUCCESS|...|1". The type is added to
  // the character 0, so it reads as a digit only for 0 to 9. The answer pointer is optional.
  static EFI_STATUS EFIAPI MessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer) {
    Boxes.push_back(std::u16string(Title) + u"|" + Message + u"|" + char16_t(u'0' + BoxType));
    if (Answer) *Answer = 0;
    return EFI_SUCCESS;
  }
  // The protocol member is a plain function pointer without an object, so the record has to be
  // static.
  static std::vector<std::u16string> Boxes;
};
std::vector<std::u16string> ManagerStub::Boxes;

// Adds a variable table and a recording message box to the boot option fixture, so a deletion can
// be followed through the option list, the cached order, the stored variables and the text shown
// to the user.
class DeleteOptionTest : public BootOptionsTest {
 protected:
  void SetUp() override {
    BootOptionsTest::SetUp();
    // The record is static and would otherwise still hold the boxes of the test before.
    ManagerStub::Boxes.clear();
    UseVariableTable();
    Manager.MessageBox = ManagerStub::MessageBox;
    P().InstallProtocol(nullptr, gBootTimeManagerProtocolGuid, &Manager);
  }
  // Returns a copy, so the result stays valid after a deletion replaces the cached data. A missing
  // cache and a missing value both read as empty.
  Bytes CachedEntry(size_t Index) {
    if (CurrentValues == nullptr || CurrentValues[Index].Data == nullptr) return {};
    const UINT8 *D = static_cast<const UINT8 *>(CurrentValues[Index].Data);
    return Bytes(D, D + CurrentValues[Index].Size);
  }
  BootTimeManagerProtocol Manager{};
};

TEST_F(DeleteOptionTest, ADeletedOptionLeavesTheListAndCachedOrderAndDoesNotComeBack) {
  PutBoot(1, 1);
  PutBoot(2, 9);  // hidden
  PutBoot(3, 1);
  P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 7, Words({1, 2, 3}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // The cache is built after the scan and so starts from the rebuilt order: hidden 2 has moved
  // from the middle to the end, {1, 3, 2}.
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  EXPECT_EQ(AsWords(CachedEntry(7)), (std::vector<UINT16>{1, 3, 2}));

  DeleteBootOption(1);
  EXPECT_EQ(BootOptionCount, 2u);
  EXPECT_EQ(FindBootOption(1), nullptr);
  EXPECT_EQ(AsWords(CachedEntry(7)), (std::vector<UINT16>{3, 2}));
  UINT16 Count = 0;
  // The counts are cached values too and have to follow the deletion. Both are 2: the hidden
  // option counts, and neither option left is a legacy group.
  ASSERT_EQ(GetVariableValue(VAR_INDEX_BOOT_OPTION_COUNT, 0, 2, &Count, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Count, 2);
  ASSERT_EQ(GetVariableValue(VAR_INDEX_BOOT_DEVICE_COUNT, 0, 2, &Count, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Count, 2);
  ASSERT_EQ(ManagerStub::Boxes.size(), 1u);
  EXPECT_EQ(ManagerStub::Boxes[0], u"SUCCESS|Boot Option Deleted Successfully|1");

  // The next boot's rebuild does not append the deleted option again.
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(FindBootOption(1), nullptr);
  EXPECT_EQ(AsWords(Global(u"BootOrder")), (std::vector<UINT16>{3, 2}));
}

TEST_F(DeleteOptionTest, UnknownAndLegacyOptionsAreNotDeletedAndTheOnlyOptionLeavesAnEmptyOrder) {
  PutOption(u"Boot0001", LoadOption(1, u"Legacy", WithEnd({BBS_DEVICE_PATH, BBS_BBS_DP, 8, 0, 2, 0, 0, 0})));
  PutBoot(2, 1);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  // Option 1 is refused for its legacy path and number 7 does not exist. Both calls return without
  // a message box.
  DeleteBootOption(1);
  DeleteBootOption(7);
  EXPECT_TRUE(ManagerStub::Boxes.empty());
  EXPECT_NE(FindBootOption(1), nullptr);
  DeleteDriverOption(1);  // no driver options
  EXPECT_TRUE(ManagerStub::Boxes.empty());

  PutOption(u"Driver0004", LoadOption(1, u"drv", FilePath(u"d")));
  // The legacy option is taken out of the store directly, since deletion refuses it. Option 2 is
  // then the only one left after the new scan.
  P().Variables().Delete(u"Boot0001", gEfiGlobalVariableGuid);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  DeleteBootOption(2);
  EXPECT_EQ(BootOptionCount, 0u);
  // The cached order shrinks to nothing instead of keeping the number of the deleted option.
  EXPECT_TRUE(CachedEntry(7).empty());
  DeleteDriverOption(4);
  EXPECT_EQ(DriverOptionCount, 0u);
  EXPECT_FALSE(P().Variables().Exists(u"Driver0004", gEfiGlobalVariableGuid));
  // One box for each deletion that took place, in order; the refused calls above left none.
  EXPECT_EQ(ManagerStub::Boxes,
            (std::vector<std::u16string>{u"SUCCESS|Boot Option Deleted Successfully|1",
                                         u"SUCCESS|Driver Deleted Successfully|1"}));
}

}  // namespace
