// Special option lists: the boot, driver and language lists written as options into a private
// copy of the control's IFR, the current entry flagged as default, the name cache renaming in
// place; and the exit-action dispatch of a special control.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootOptions.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "engine_ui/SpecialOptions.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/StringPackages.h"

namespace {

// Exercises the filling of an ordered-list control with boot options or languages, reading the
// result back as raw IFR bytes. The fixture builds a small question in memory, registers its
// strings with an emulated HII database and points the control at those bytes. A test then sets
// the global boot list or language table, calls a fill function, and walks the options behind
// whatever opcode the control now points to. Those globals point at arrays local to a test, so
// they must be put back before the next test.
const EFI_GUID kListGuid = {0x5BEC1A15, 0x0A0B, 0x4C0D, {0x8E, 0x9F, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

// An ORDERED_LIST question (prompt 2, help 3) with one 16-bit option as the template.
std::vector<UINT8> OrderedListIfr() {
  // The top bit of the length byte opens a scope and the low seven bits give the length: 0x80 | 15
  // is a 15-byte operation whose options follow until the END. Ids are little-endian, so 2, 0 is
  // string 2, "Order".
  std::vector<UINT8> Ifr = {EFI_IFR_ORDERED_LIST_OP, 0x80 | 15, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0};
  const UINT8 Option[8] = {EFI_IFR_ONE_OF_OPTION_OP, 8, 4, 0, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0, 0};
  Ifr.insert(Ifr.end(), Option, Option + 8);
  Ifr.push_back(EFI_IFR_END_OP);
  Ifr.push_back(2);
  return Ifr;
}

struct Option {
  UINT16 StringId;
  UINT8 Flags;
  UINT16 Value;
};

class SpecialOptionsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    std::vector<UINT8> List = BuildStringPackageList(
        kListGuid, {{"en-US", {u"English", u"Order", u"Pick the order", u"Old", u"x", u"Disabled"}}});
    ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                              &EngineHiiHandle),
              EFI_SUCCESS);
    static const CHAR16 *const Codes[] = {u"en-US"};
    SetLanguageTableCodes(Codes, 1);
    Ifr = OrderedListIfr();
    Control = SetupControl{};
    Control.HiiHandle = reinterpret_cast<UINTN>(EngineHiiHandle);
    Control.Type = ControlTypeOrderedList;
    // The control holds a bare address into Ifr, so the vector must not be resized while the
    // control still points there.
    Control.Opcode = reinterpret_cast<UINTN>(Ifr.data());
  }
  void TearDown() override {
    SpecialOptionsResetGlobals();
    // The array was local to a test body that has already ended, so the pointer is dropped before
    // BootOptionsResetGlobals runs.
    BootOptionList = nullptr;  // the test's own array
    BootOptionCount = 0;
    BootOptionsResetGlobals();  // the language table
    HiiStringsResetGlobals();
    EngineHiiHandle = nullptr;
    // Built on P(), so it goes before the platform is torn down.
    Hii.reset();
    PlatformTest::TearDown();
  }
  // The options written behind the control's operation, up to the END.
  std::vector<Option> Written() const {
    const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control.Opcode));
    std::vector<Option> Out;
    // Masking strips the scope bit: 0x8F & 0x7F = 15 steps over the question to its first option.
    // The walk has no bound of its own and relies on some other opcode, normally the END,
    // following the options.
    for (const UINT8 *At = Op + (Op[1] & 0x7F); At[0] == EFI_IFR_ONE_OF_OPTION_OP; At += At[1] & 0x7F) {
      Option O{};
      // Copied bytewise because the operations are packed: after a 15-byte question the first id
      // sits at odd offset 17.
      std::memcpy(&O.StringId, At + 2, 2);
      O.Flags = At[4];
      std::memcpy(&O.Value, At + 6, 2);
      Out.push_back(O);
    }
    return Out;
  }
  const UINT8 *End() const {
    const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control.Opcode));
    const UINT8 *At = Op + (Op[1] & 0x7F);
    while (At[0] == EFI_IFR_ONE_OF_OPTION_OP) {
      At += At[1] & 0x7F;
    }
    return At;
  }
  // The fetched buffer is freed here once its text is copied. A missing string reads as empty, so
  // the two cannot be told apart.
  std::u16string Text(EFI_STRING_ID Id) {
    CHAR16 *T = FetchHiiString(EngineHiiHandle, Id, nullptr);
    std::u16string S = T != nullptr ? std::u16string(reinterpret_cast<char16_t *>(T)) : u"";
    FreeAndNull(reinterpret_cast<VOID **>(&T));
    return S;
  }

  std::unique_ptr<emu::HiiServices> Hii;
  std::vector<UINT8> Ifr;
  SetupControl Control{};
};

TEST_F(SpecialOptionsTest, ABootOrderWithHiddenOptionsListsTheVisibleOnesThenDisabledWithTheCurrentOneFlagged) {
  CHAR16 First[] = u"Demo OS";
  CHAR16 Hidden[] = u"Hidden";
  CHAR16 Net[] = u"Network";
  BootOption Options[3] = {};
  Options[0] = {1, 1, First, nullptr, 0, nullptr, 0, 0, 0, nullptr};
  // 1 | 8 is active plus hidden in the UEFI load option attributes, so this entry must be left
  // out.
  Options[1] = {2, 1 | 8, Hidden, nullptr, 0, nullptr, 0, 0, 0, nullptr};
  Options[2] = {5, 1, Net, nullptr, 0, nullptr, 0, 0, 0, nullptr};
  BootOptionList = Options;
  BootOptionCount = 3;
  BootOrderDisabledMarker = 0xFF00;
  const std::vector<UINT8> Package = Ifr;

  // The flag is expected on "Network", which is index 2 in the array but the second option
  // written, as the hidden entry takes no place.
  FillBootOrderOptions(&Control, 1);
  std::vector<Option> Got = Written();
  ASSERT_EQ(Got.size(), 3u);
  EXPECT_EQ(Text(Got[0].StringId), u"Demo OS");
  EXPECT_EQ(Got[0].Value, 1);
  EXPECT_EQ(Got[0].Flags, SPECIAL_OPTION_FLAGS);
  EXPECT_EQ(Text(Got[1].StringId), u"Network");
  EXPECT_EQ(Got[1].Value, 5);
  EXPECT_EQ(Got[1].Flags, SPECIAL_OPTION_FLAGS_CURRENT);
  EXPECT_EQ(Text(Got[2].StringId), u"Disabled");
  EXPECT_EQ(Got[2].Value, 0xFF00);
  EXPECT_EQ(End()[0], EFI_IFR_END_OP);
  EXPECT_EQ(Control.HelpId, 3);
  EXPECT_EQ(Ifr, Package) << "the form package itself is never changed";
  EXPECT_NE(reinterpret_cast<UINT8 *>(static_cast<UINTN>(Control.Opcode)), Ifr.data());
}

TEST_F(SpecialOptionsTest, RenamingABootOptionBetweenTwoExpansionsUpdatesItsStringInPlace) {
  CHAR16 Name[] = u"Disk A";
  BootOption Options[1] = {};
  Options[0] = {3, 1, Name, nullptr, 0, nullptr, 0, 0, 0, nullptr};
  BootOptionList = Options;
  BootOptionCount = 1;
  FillBootOrderOptions(&Control, 0);
  EFI_STRING_ID Id = GetBootOptionNameId(EngineHiiHandle, 0);
  EXPECT_EQ(Text(Id), u"Disk A");
  ValuesChangedFlag = 0;
  CHAR16 Renamed[] = u"Disk B";
  Options[0].Description = Renamed;
  // The id must survive the rename, since options already written refer to the name by id and so
  // show the new text without being rewritten.
  EXPECT_EQ(GetBootOptionNameId(EngineHiiHandle, 0), Id);
  EXPECT_EQ(Text(Id), u"Disk B");
  FillBootOrderOptions(&Control, 0);  // a second expansion replaces the first copy
  EXPECT_EQ(Written()[0].StringId, Id);
}

TEST_F(SpecialOptionsTest, ALanguageTableOfOneEntryYieldsOneOptionAndTheEnd) {
  CHAR16 Name[] = u"English";
  LanguageEntry Languages[1] = {};
  CHAR16 Code[] = u"en-US";
  CHAR8 Ascii[] = "en-US";
  Languages[0].AsciiCode = Ascii;
  Languages[0].Code = Code;
  Languages[0].Name = Name;
  // A starting value that the fill has to replace with the id of the name's string.
  Languages[0].NameId = 0xFFFF;
  LanguageEntry *Kept = LanguageTable;
  UINTN KeptCount = LanguageTableEntryCount;
  LanguageTable = Languages;
  LanguageTableEntryCount = 1;
  FillLanguageOptions(&Control);
  // Restored before the checks, because a failing ASSERT leaves the test at once and would keep
  // the global pointing at the local array.
  LanguageTable = Kept;
  LanguageTableEntryCount = KeptCount;
  std::vector<Option> Got = Written();
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].Value, 0);
  EXPECT_EQ(Text(Got[0].StringId), u"English");
  EXPECT_EQ(Languages[0].NameId, Got[0].StringId) << "the table keeps the id";
  EXPECT_EQ(End()[0], EFI_IFR_END_OP);
  EXPECT_EQ(Text(Control.PromptId), u"Order") << "the prompt was copied into the engine's strings";
}

}  // namespace
