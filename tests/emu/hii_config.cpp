// The emulated HII Config Routing and the scriptable emulated driver's Config Access.
#include "efi/Guids.h"
#include "efi/Protocol/FormBrowser2.h"
#include "emu/VariableStore.h"
#include "tests/emu/hii_fixtures.h"

namespace hiitest {
namespace {

using emu::EmuConfigDriver;
using Member = EmuConfigDriver::Member;

// Drives a scripted configuration driver through the HII Config Routing protocol and compares
// config strings, Progress positions and stored bytes. The fixture gives the driver a buffer
// store, a name/value store and an EFI variable store, then registers a package list that declares
// them, because routing matches a request by device path and declared varstore before it calls the
// driver. The wrappers turn C++ strings into protocol calls and Progress into an index. Tests run
// from pure string-to-block conversion, through routed reads and writes, to callbacks, injected
// failures and hooks that re-enter the routing.
const EFI_GUID kSetupGuid = G(10);
const EFI_GUID kModeGuid = G(11);
const EFI_GUID kTpmGuid = G(12);
// Both the declared varstore and the driver's own store use this mask, so the variable written in
// the RouteConfig test must come back with exactly these attributes.
const UINT32 kTpmAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// A driver's package list declaring the three varstores, the name/value one used as "Mode".
Bytes DriverList(UINT8 ListGuid) {
  // The varstores get ids 1, 2 and 3. The checkbox is question 100 on varstore 2, and its string
  // 20 is "Mode", the name under which ExportConfig later reports the value. "Label" is not named
  // here, so it exists only in the driver.
  return List(G(ListGuid),
              {FormPackage(G(9), {VarStore(kSetupGuid, 1, 8, "Setup"), VarStoreNameValue(kModeGuid, 2),
                                  VarStoreEfi(kTpmGuid, 3, kTpmAttributes, 4, "Tpm"), Checkbox(100, 2, 20)}),
               StringPackage("en-US", {{1, u"English"}, {20, u"Mode"}})});
}

class HiiConfigTest : public HiiTest {
 protected:
  // The base fixture comes first because the driver is built on its Hii object. The ASSERT at the
  // end stops a test from running its body when the package list was not accepted.
  void SetUp() override {
    HiiTest::SetUp();
    Driver = std::make_unique<EmuConfigDriver>(Hii, G(20));
    // The first two bytes read as the number 1234 and the next two as bbaa, so a wrong byte order
    // or offset shows up at once in the answers.
    Driver->AddBufferStore(kSetupGuid, u"Setup", {0x34, 0x12, 0xAA, 0xBB, 5, 6, 7, 8});
    Driver->AddNameValueStore(kModeGuid);
    Driver->SetNameValue(kModeGuid, u"Mode", {1, 0, 0, 0});
    // Ten bytes hold "Hi" in UTF-16 followed by zero padding. The value keeps this width, so a
    // shorter text written later must be padded with zeros again.
    Driver->SetNameValue(kModeGuid, u"Label", std::vector<UINT8>{'H', 0, 'i', 0, 0, 0, 0, 0, 0, 0});
    Driver->AddEfiStore(kTpmGuid, u"Tpm", kTpmAttributes, 4);
    ASSERT_EQ(Driver->RegisterPackageList(DriverList(1)), EFI_SUCCESS);
  }
  void TearDown() override {
    // The driver was constructed with Hii, so it is destroyed while the base fixture is still up.
    Driver.reset();
    HiiTest::TearDown();
  }

  // Many tests use this header both as the request prefix and, through its length, as the base for
  // expected Progress indexes.
  std::u16string SetupHeader() { return Driver->Header(kSetupGuid, u"Setup"); }

  // Config Routing ExtractConfig: status, answer and the Progress index.
  EFI_STATUS Extract(const std::u16string &Request, std::u16string *Answer, size_t *At = nullptr) {
    // The protocol takes a writable, null-terminated CHAR16 string, so the request is copied.
    // Progress points into this copy, which is why it is turned into an index before the copy goes
    // out of scope.
    std::vector<CHAR16> Text(Request.begin(), Request.end());
    Text.push_back(0);
    EFI_STRING Progress = nullptr, Results = nullptr;
    EFI_STATUS Status = Routing()->ExtractConfig(Routing(), Text.data(), &Progress, &Results);
    // The subtraction is only meaningful if the call has set Progress to a position inside Text,
    // on failure as well as on success.
    if (At != nullptr) *At = (size_t)(Progress - Text.data());
    // Results is a pool buffer that the caller has to free, so it is copied out first. Without
    // one, the answer is cleared so that a reused string cannot show the text of an earlier call.
    if (Results != nullptr) {
      *Answer = Results;
      BS()->FreePool(Results);
    } else {
      Answer->clear();
    }
    return Status;
  }
  // RouteConfig returns no string, so the status and the optional Progress index are the whole
  // result. Effects are checked afterwards in the driver's stores or the variable store.
  EFI_STATUS Route(const std::u16string &Config, size_t *At = nullptr) {
    std::vector<CHAR16> Text(Config.begin(), Config.end());
    Text.push_back(0);
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routing()->RouteConfig(Routing(), Text.data(), &Progress);
    if (At != nullptr) *At = (size_t)(Progress - Text.data());
    return Status;
  }
  // Converts without involving the driver: the bytes come from Block and not from a store. Unlike
  // in Extract, At must not be null here.
  EFI_STATUS ToConfig(const std::u16string &Request, const Bytes &Block, std::u16string *Config, size_t *At) {
    std::vector<CHAR16> Text(Request.begin(), Request.end());
    Text.push_back(0);
    EFI_STRING Out = nullptr, Progress = nullptr;
    EFI_STATUS Status = Routing()->BlockToConfig(Routing(), Text.data(), Block.data(), Block.size(), &Out, &Progress);
    *At = (size_t)(Progress - Text.data());
    Config->clear();
    if (Out != nullptr) {
      *Config = Out;
      BS()->FreePool(Out);
    }
    return Status;
  }
  // An empty Block is passed as a null pointer, which lets a test ask for the needed size alone.
  // Size is both input and output: the capacity going in, and the required size coming back when
  // the block is too small.
  EFI_STATUS ToBlock(const std::u16string &Resp, Bytes *Block, UINTN *Size, size_t *At) {
    std::vector<CHAR16> Text(Resp.begin(), Resp.end());
    Text.push_back(0);
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routing()->ConfigToBlock(Routing(), Text.data(), Block->empty() ? nullptr : Block->data(), Size,
                                                 &Progress);
    *At = (size_t)(Progress - Text.data());
    return Status;
  }

  // Rebuilt for each test, so call logs, hooks and injected failures do not carry over from one
  // test to the next.
  std::unique_ptr<EmuConfigDriver> Driver;
};

TEST_F(HiiConfigTest, BlockToConfigAppendsEachRangesValueLastByteFirstInLowerCase) {
  Bytes Block = {0x34, 0x12, 0xAB, 0xCD};
  std::u16string Config;
  size_t At = 0;
  // Two adjacent ranges check that each VALUE is inserted directly after its own WIDTH rather than
  // collected at the end.
  std::u16string Request = SetupHeader() + u"&OFFSET=0&WIDTH=2&OFFSET=2&WIDTH=2";
  ASSERT_EQ(ToConfig(Request, Block, &Config, &At), EFI_SUCCESS);
  EXPECT_EQ(Config, Request.substr(0, SetupHeader().size()) + u"&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=2&WIDTH=2&VALUE=cdab");
  // On success Progress stands on the terminating null, so its index equals the length of the
  // request.
  EXPECT_EQ(At, Request.size());

  // A request without a GUID/NAME/PATH header is accepted too. Offset 1 with width 1 picks the
  // single byte 0x12.
  ASSERT_EQ(ToConfig(u"OFFSET=1&WIDTH=1", Block, &Config, &At), EFI_SUCCESS);
  EXPECT_EQ(Config, u"OFFSET=1&WIDTH=1&VALUE=12");
  // With no ranges there is nothing to append, and the header comes back unchanged.
  ASSERT_EQ(ToConfig(SetupHeader(), Block, &Config, &At), EFI_SUCCESS);
  EXPECT_EQ(Config, SetupHeader());
}

TEST_F(HiiConfigTest, BlockToConfigRefusesBadRequestsWithProgressAtTheBadSpot) {
  std::u16string H = SetupHeader();
  Bytes Block(8, 0);
  // The indexes count from the end of the header: "&OFFSET=" has 8 characters, so the bad digit in
  // "zz" is at 8, while the empty width ends at 9 + 7 = 16. A zero width is reported at the '&'
  // that opens its range.
  struct Case {
    std::u16string Request;
    EFI_STATUS Status;
    // In the 8-byte block, offset 6 with width 4 needs 10 bytes and fails at the second range, 17
    // characters in. The sixteen-f offset plus 2 would wrap to 1 in 64 bits and must not pass as
    // in range. One digit more no longer fits a 64-bit number, so Progress is at that 17th digit,
    // 8 + 16 = 24.
    size_t At;
  } Cases[] = {
      {u"GUIX=00", EFI_INVALID_PARAMETER, 0},
      {H + u"&OFFSET=zz&WIDTH=2", EFI_INVALID_PARAMETER, H.size() + 8},
      {H + u"&OFFSET=0&WIDTH=", EFI_INVALID_PARAMETER, H.size() + 16},
      {H + u"&OFFSET=0", EFI_INVALID_PARAMETER, H.size() + 9},
      {H + u"&OFFSET=0&WIDTH=2&VALUE=1234", EFI_INVALID_PARAMETER, H.size() + 17},
      {H + u"&OFFSET=0&WIDTH=0", EFI_INVALID_PARAMETER, H.size()},
      {H + u"&OFFSET=0&WIDTH=1&OFFSET=6&WIDTH=4", EFI_DEVICE_ERROR, H.size() + 17},
      {H + u"&OFFSET=ffffffffffffffff&WIDTH=2", EFI_DEVICE_ERROR, H.size()},
      {H + u"&OFFSET=10000000000000000&WIDTH=2", EFI_INVALID_PARAMETER, H.size() + 24},
      {u"GUID=" + std::u16string(31, u'0'), EFI_INVALID_PARAMETER, 36},
  };
  for (auto &C : Cases) {
    std::u16string Config;
    size_t At = 0;
    EXPECT_EQ(ToConfig(C.Request, Block, &Config, &At), C.Status) << emu::ToUtf8(C.Request);
    EXPECT_EQ(At, C.At) << emu::ToUtf8(C.Request);
    // One case has a valid first range before the bad one, and still no partial result may come
    // back.
    EXPECT_TRUE(Config.empty());
  }
}

TEST_F(HiiConfigTest, ConfigToBlockReadsValuesAsLittleEndianNumbersAndWritesNothingUnlessAllFits) {
  std::u16string H = SetupHeader();
  // The 0xEE filler makes bytes that were never written stand out from zeros that were.
  Bytes Block(4, 0xEE);
  UINTN Size = Block.size();
  size_t At = 0;
  // The second value has two digits for a width of two bytes, so it is extended with zeros: 34
  // becomes the bytes 34 00.
  std::u16string Resp = H + u"&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=2&WIDTH=2&VALUE=34";
  ASSERT_EQ(ToBlock(Resp, &Block, &Size, &At), EFI_SUCCESS);
  EXPECT_EQ(Block, (Bytes{0x34, 0x12, 0x34, 0x00}));
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(At, Resp.size());

  // Too small: the size needed, nothing written.
  Bytes Small(2, 0xEE);
  Size = Small.size();
  // The first range alone would fit into two bytes, but the second ends at 2 + 2 = 4. The required
  // size covers all ranges, and the fitting one is not written either.
  ASSERT_EQ(ToBlock(H + u"&OFFSET=0&WIDTH=1&VALUE=01&OFFSET=2&WIDTH=2&VALUE=0102", &Small, &Size, &At),
            EFI_DEVICE_ERROR);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Small, (Bytes{0xEE, 0xEE}));
  Bytes None;
  Size = 0;
  // A null block of size 0 works as a size query: offset 4 plus width 4 gives 8.
  EXPECT_EQ(ToBlock(u"OFFSET=4&WIDTH=4&VALUE=1", &None, &Size, &At), EFI_DEVICE_ERROR);
  EXPECT_EQ(Size, 8u);

  // "&OFFSET=0&WIDTH=2&VALUE=" is 24 characters long. In 011234 the leading 0 is tolerated, and
  // the error is at the 1 behind it, index 25, the first non-zero digit too many for two bytes. An
  // offset that overflows is an invalid parameter here, whereas BlockToConfig answers with a
  // device error.
  struct Case {
    std::u16string Resp;
    EFI_STATUS Status;
    size_t At;
  } Cases[] = {
      {H + u"&OFFSET=0&WIDTH=2&VALUE=011234", EFI_INVALID_PARAMETER, H.size() + 25},
      {H + u"&OFFSET=0&WIDTH=2&VALUE=12x4", EFI_INVALID_PARAMETER, H.size() + 26},
      {H + u"&OFFSET=0&WIDTH=2", EFI_INVALID_PARAMETER, H.size() + 17},
      {H + u"&OFFSET=0&WIDTH=2&VALUE=", EFI_INVALID_PARAMETER, H.size() + 24},
      {H + u"&NAME=0041", EFI_INVALID_PARAMETER, H.size()},
      {H + u"&OFFSET=ffffffffffffffff&WIDTH=2&VALUE=00", EFI_INVALID_PARAMETER, H.size()},
  };
  for (auto &C : Cases) {
    Bytes B(4, 0xEE);
    Size = B.size();
    EXPECT_EQ(ToBlock(C.Resp, &B, &Size, &At), C.Status) << emu::ToUtf8(C.Resp);
    EXPECT_EQ(At, C.At) << emu::ToUtf8(C.Resp);
    EXPECT_EQ(B, Bytes(4, 0xEE));
  }
  // Leading zeros beyond the width are accepted.
  Size = Block.size();
  // Size is set again because the loop used the same variable. Of 00005678 only the low four
  // digits count, so 0x78 lands in the first byte.
  EXPECT_EQ(ToBlock(H + u"&OFFSET=0&WIDTH=2&VALUE=00005678", &Block, &Size, &At), EFI_SUCCESS);
  EXPECT_EQ(Block[0], 0x78);
}

TEST_F(HiiConfigTest, ExtractConfigIsRoutedByDevicePathToTheDriversConfigAccess) {
  // This driver has the same varstore GUID and name as the fixture's driver, so only the device
  // path in the header can tell the two apart. Its 0x99 filler would betray a request sent to the
  // wrong one.
  EmuConfigDriver Other(Hii, G(21));
  Other.AddBufferStore(kSetupGuid, u"Setup", Bytes(8, 0x99));
  ASSERT_EQ(Other.RegisterPackageList(DriverList(2)), EFI_SUCCESS);

  std::u16string Request = SetupHeader() + u"&OFFSET=2&WIDTH=2";
  std::u16string Answer;
  size_t At = 0;
  ASSERT_EQ(Extract(Request, &Answer, &At), EFI_SUCCESS);
  EXPECT_EQ(Answer, Request + u"&VALUE=bbaa");
  EXPECT_EQ(At, Request.size());
  ASSERT_EQ(Driver->CallCount(Member::ExtractConfig), 1u);
  // Only the start of the logged detail is compared, so the log may hold more text after the
  // request.
  EXPECT_EQ(Driver->Calls()[0].Detail.substr(0, emu::ToUtf8(Request).size()), emu::ToUtf8(Request));
  EXPECT_EQ(Other.CallCount(Member::ExtractConfig), 0u);

  // A request of the header alone answers the whole store.
  ASSERT_EQ(Extract(Other.Header(kSetupGuid, u"Setup"), &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer, Other.Header(kSetupGuid, u"Setup") + u"&OFFSET=0&WIDTH=8&VALUE=9999999999999999");
}

TEST_F(HiiConfigTest, RequestsThatMatchNoHandleOrNoDeclaredVarstoreAreNotFoundWithProgressAtTheirStart) {
  std::u16string Answer;
  size_t At = 0;
  // A vendor node of 20 bytes followed by the end node: a well-formed path that belongs to no
  // handle, so the failure comes from the lookup and not from parsing.
  std::u16string Unknown = emu::ConfigHeader(kSetupGuid, u"Setup", {1, 4, 20, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                                                 7, 7, 7, 0x7F, 0xFF, 4, 0});
  EXPECT_EQ(Extract(Unknown + u"&OFFSET=0&WIDTH=1", &Answer, &At), EFI_NOT_FOUND);
  EXPECT_EQ(At, 0u);
  // The path is now right, but first the name and then the GUID matches no varstore in the
  // registered forms. The call count below proves that routing refuses both before it reaches the
  // driver.
  EXPECT_EQ(Extract(Driver->Header(kSetupGuid, u"Other") + u"&OFFSET=0&WIDTH=1", &Answer), EFI_NOT_FOUND);
  EXPECT_EQ(Extract(Driver->Header(G(30), u"Setup"), &Answer), EFI_NOT_FOUND);
  EXPECT_EQ(Driver->CallCount(Member::ExtractConfig), 0u);

  // The second request of a multi-request fails: Progress at it, no results.
  std::u16string First = SetupHeader() + u"&OFFSET=0&WIDTH=1";
  // Progress skips the first request and the '&' that joins the two, hence the + 1. The answer
  // already possible for the first request is dropped.
  EXPECT_EQ(Extract(First + u"&" + Unknown, &Answer, &At), EFI_NOT_FOUND);
  EXPECT_EQ(At, First.size() + 1);
  EXPECT_TRUE(Answer.empty());

  // A PATH that is no device path is a syntax error.
  std::u16string BadPath = u"GUID=" + emu::ConfigGuidHex(kSetupGuid) + u"&NAME=" + emu::ConfigNameHex(u"Setup") +
                           u"&PATH=0104";
  EXPECT_EQ(Extract(BadPath, &Answer, &At), EFI_INVALID_PARAMETER);
}

TEST_F(HiiConfigTest, AMultiRequestCollectsTheAnswersOfEveryDriver) {
  // Both parts address the same driver, but one reads a byte range and the other a named value.
  // The answers are joined with '&' in request order.
  std::u16string A = SetupHeader() + u"&OFFSET=0&WIDTH=2";
  std::u16string B = Driver->Header(kModeGuid, u"Mode") + u"&Mode";
  std::u16string Answer;
  ASSERT_EQ(Extract(A + u"&" + B, &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer, A + u"&VALUE=1234&" + B + u"=00000001");
}

TEST_F(HiiConfigTest, RouteConfigWritesBufferNameValueAndEfiStores) {
  // Hex digits in upper case are accepted, although answers are written in lower case. BEEF is
  // stored as EF BE, and the six bytes outside the range keep their values.
  ASSERT_EQ(Route(SetupHeader() + u"&OFFSET=0&WIDTH=2&VALUE=BEEF"), EFI_SUCCESS);
  EXPECT_EQ(Driver->StoreBytes(kSetupGuid, u"Setup"), (Bytes{0xEF, 0xBE, 0xAA, 0xBB, 5, 6, 7, 8}));

  // The name/value write of the setup engine, trailing '&' included.
  ASSERT_EQ(Route(Driver->Header(kModeGuid, u"Mode") + u"&Mode=00000002&"), EFI_SUCCESS);
  EXPECT_EQ(Driver->NameValue(kModeGuid, u"Mode"), (Bytes{2, 0, 0, 0}));
  // The digits of a text value are taken in character order, so 004f 004b becomes "OK" and not a
  // reversed number. The six bytes left over are filled with zeros.
  ASSERT_EQ(Route(Driver->Header(kModeGuid, u"Label") + u"&Label=004f004b"), EFI_SUCCESS);
  EXPECT_EQ(Driver->NameValue(kModeGuid, u"Label"), (Bytes{'O', 0, 'K', 0, 0, 0, 0, 0, 0, 0}));
  size_t At = 0;
  std::u16string Missing = Driver->Header(kModeGuid, u"Mode") + u"&Nope=01";
  EXPECT_EQ(Route(Missing, &At), EFI_NOT_FOUND);
  // "&Nope=01" has 8 characters, so going back 7 puts Progress on the N of the unknown name, just
  // after its '&'.
  EXPECT_EQ(At, Missing.size() - 7);

  ASSERT_EQ(Route(Driver->Header(kTpmGuid, u"Tpm") + u"&OFFSET=0&WIDTH=4&VALUE=01020304"), EFI_SUCCESS);
  std::vector<UINT8> Data;
  UINT32 Attributes = 0;
  // The write to the EFI store creates the variable itself, with the declared attributes and the
  // low byte first.
  ASSERT_TRUE(P().Variables().Get(u"Tpm", kTpmGuid, &Data, &Attributes));
  EXPECT_EQ(Data, (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Attributes, kTpmAttributes);
  std::u16string Answer;
  // Bytes 1 and 2 of the variable are 3 and 2, which read as 0203. The 11 characters compared are
  // the length of "&VALUE=0203".
  ASSERT_EQ(Extract(Driver->Header(kTpmGuid, u"Tpm") + u"&OFFSET=1&WIDTH=2", &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer.substr(Answer.size() - 11), u"&VALUE=0203");
}

TEST_F(HiiConfigTest, NameValueReadsGoStraightToTheDriverAndUnknownNamesAreNotFound) {
  std::u16string Request = Driver->Header(kModeGuid, u"Mode") + u"&Mode&Label";
  std::vector<CHAR16> Text(Request.begin(), Request.end());
  Text.push_back(0);
  EFI_STRING Progress = nullptr, Results = nullptr;
  // Calls the driver's protocol directly, without the routing's checks, so the driver's own
  // parsing of names is what answers.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = Driver->ConfigAccess();
  ASSERT_EQ(Access->ExtractConfig(Access, Text.data(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Results), Driver->Header(kModeGuid, u"Mode") + u"&Mode=00000001&Label=00480069000000000000");
  BS()->FreePool(Results);
  // The freed pointer is cleared so that the null check after the failing call proves that no new
  // result was returned.
  Results = nullptr;
  std::u16string Bad = Driver->Header(kModeGuid, u"Mode") + u"&Mode&Speed";
  std::vector<CHAR16> BadText(Bad.begin(), Bad.end());
  BadText.push_back(0);
  EXPECT_EQ(Access->ExtractConfig(Access, BadText.data(), &Progress, &Results), EFI_NOT_FOUND);
  // Progress is on the S of "Speed", five characters before the end. "Mode" was found, yet no
  // partial result is handed out.
  EXPECT_EQ(Progress, BadText.data() + Bad.size() - 5);
  EXPECT_EQ(Results, nullptr);
}

TEST_F(HiiConfigTest, AnEfiVarstoreOfAHandleWithoutConfigAccessIsServedFromTheVariableStore) {
  // This handle gets a device path but no Config Access, so the routing has no driver to call for
  // it.
  EFI_HANDLE Plain = P().NewHandleWithDevicePath({1, 4, 20, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
  EFI_HII_HANDLE Handle;
  ASSERT_EQ(NewList(List(G(3), {FormPackage(G(9), {VarStoreEfi(kTpmGuid, 1, 3, 2, "Mem")})}), Plain, &Handle),
            EFI_SUCCESS);
  // The same node as on the handle plus the end node, since the header needs the complete path.
  Bytes Path = {1, 4, 20, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0x7F, 0xFF, 4, 0};
  std::u16string H = emu::ConfigHeader(kTpmGuid, u"Mem", Path);
  std::u16string Answer;
  EXPECT_EQ(Extract(H, &Answer), EFI_NOT_FOUND);  // no variable yet
  // The write creates the variable, so the same header that was not found before is now answered
  // with all of its two bytes.
  ASSERT_EQ(Route(H + u"&OFFSET=0&WIDTH=2&VALUE=0a0b"), EFI_SUCCESS);
  std::vector<UINT8> Data;
  ASSERT_TRUE(P().Variables().Get(u"Mem", kTpmGuid, &Data));
  EXPECT_EQ(Data, (Bytes{0x0B, 0x0A}));
  ASSERT_EQ(Extract(H, &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer, H + u"&OFFSET=0&WIDTH=2&VALUE=0a0b");
  // A buffer varstore there has no one to answer.
  EXPECT_EQ(Extract(emu::ConfigHeader(kSetupGuid, u"Setup", Path), &Answer), EFI_NOT_FOUND);
}

TEST_F(HiiConfigTest, ExportConfigAsksForEveryDeclaredVarstore) {
  P().Variables().Set(u"Tpm", kTpmGuid, kTpmAttributes, {9, 8, 7, 6});
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Routing()->ExportConfig(Routing(), &Results), EFI_SUCCESS);
  std::u16string All = Results;
  BS()->FreePool(Results);
  // The answers follow the order of the declarations. The eight Setup bytes form one number with
  // the last byte first, and "Label" is missing because no question in the forms names it.
  EXPECT_EQ(All, SetupHeader() + u"&OFFSET=0&WIDTH=8&VALUE=08070605bbaa1234&" + Driver->Header(kModeGuid, u"") +
                     u"&Mode=00000001&" + Driver->Header(kTpmGuid, u"Tpm") + u"&OFFSET=0&WIDTH=4&VALUE=06070809");
}

TEST_F(HiiConfigTest, GetAltConfigPicksTheSectionOfTheAlternativeConfiguration) {
  std::u16string H = SetupHeader();
  // Both sections cover the same byte and differ only in value, 01 against 02, so the value shows
  // which one was picked.
  std::u16string Resp = H + u"&OFFSET=0&WIDTH=1&VALUE=01&" + H + u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=02";
  std::vector<CHAR16> Text(Resp.begin(), Resp.end());
  Text.push_back(0);
  EFI_STRING Alt = nullptr;
  UINT16 Id = 1;
  ASSERT_EQ(Routing()->GetAltConfig(Routing(), Text.data(), &kSetupGuid, nullptr, nullptr, &Id, &Alt), EFI_SUCCESS);
  // The ALTCFG element is removed from the result, which leaves an ordinary response that can be
  // routed.
  EXPECT_EQ(std::u16string(Alt), H + u"&OFFSET=0&WIDTH=1&VALUE=02");
  BS()->FreePool(Alt);
  // Without an id the section that carries no ALTCFG is chosen, and null GUID and name filters
  // match it.
  ASSERT_EQ(Routing()->GetAltConfig(Routing(), Text.data(), nullptr, nullptr, nullptr, nullptr, &Alt), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Alt), H + u"&OFFSET=0&WIDTH=1&VALUE=01");
  BS()->FreePool(Alt);
  Id = 2;
  EXPECT_EQ(Routing()->GetAltConfig(Routing(), Text.data(), nullptr, nullptr, nullptr, &Id, &Alt), EFI_NOT_FOUND);
}

TEST_F(HiiConfigTest, ACallbackHookSeesTheValueCanChangeItAndAsksForAnAction) {
  Driver->SetCallback([](EmuConfigDriver &, EmuConfigDriver::CallbackCall &Call) -> EFI_STATUS {
    if (Call.Action != EFI_BROWSER_ACTION_CHANGING) return EFI_UNSUPPORTED;
    // The value is changed in place, so the caller sees 5 after passing in 4.
    Call.Value->u8 = (UINT8)(Call.Value->u8 + 1);
    *Call.ActionRequest = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
    return EFI_SUCCESS;
  });
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = Driver->ConfigAccess();
  EFI_IFR_TYPE_VALUE Value{};
  Value.u8 = 4;
  // 77 is a marker that shows whether the driver sets the request itself. In the second call the
  // hook declines without touching it, and NONE must still come back.
  EFI_BROWSER_ACTION_REQUEST Request = 77;
  ASSERT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_CHANGING, 100, EFI_IFR_TYPE_NUM_SIZE_8, &Value, &Request),
            EFI_SUCCESS);
  EXPECT_EQ(Value.u8, 5);
  EXPECT_EQ(Request, (UINTN)EFI_BROWSER_ACTION_REQUEST_SUBMIT);
  Request = 77;
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_CHANGED, 100, EFI_IFR_TYPE_NUM_SIZE_8, &Value, &Request),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Request, (UINTN)EFI_BROWSER_ACTION_REQUEST_NONE);

  ASSERT_EQ(Driver->Callbacks().size(), 2u);
  // The log keeps the value from before and after the hook, and it also records the call that was
  // declined.
  EXPECT_EQ(Driver->Callbacks()[0].ValueIn.u8, 4);
  EXPECT_EQ(Driver->Callbacks()[0].ValueOut.u8, 5);
  EXPECT_EQ(Driver->Callbacks()[0].Request, (UINTN)EFI_BROWSER_ACTION_REQUEST_SUBMIT);
  EXPECT_EQ(Driver->Callbacks()[1].Status, EFI_UNSUPPORTED);

  // Without a hook the default status answers; an injected failure comes before the hook.
  Driver->SetCallback(nullptr);
  Driver->SetDefaultCallbackStatus(EFI_SUCCESS);
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_RETRIEVE, 100, 0, &Value, &Request), EFI_SUCCESS);
  // A one-time failure: it overrides the default success for this call, and the call after it
  // succeeds again.
  Driver->FailNext(Member::Callback, EFI_DEVICE_ERROR);
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_RETRIEVE, 100, 0, &Value, &Request), EFI_DEVICE_ERROR);
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_RETRIEVE, 100, 0, &Value, &Request), EFI_SUCCESS);
}

TEST_F(HiiConfigTest, InjectedDriverFailuresReachTheRoutingCaller) {
  // This failure stays in force over repeated calls until it is replaced by EFI_SUCCESS, which
  // lifts it.
  Driver->FailAlways(Member::ExtractConfig, EFI_ACCESS_DENIED);
  std::u16string Answer;
  EXPECT_EQ(Extract(SetupHeader(), &Answer), EFI_ACCESS_DENIED);
  EXPECT_EQ(Extract(SetupHeader(), &Answer), EFI_ACCESS_DENIED);
  Driver->FailAlways(Member::ExtractConfig, EFI_SUCCESS);
  EXPECT_EQ(Extract(SetupHeader(), &Answer), EFI_SUCCESS);
  Driver->FailNext(Member::RouteConfig, EFI_DEVICE_ERROR);
  EXPECT_EQ(Route(SetupHeader() + u"&OFFSET=0&WIDTH=1&VALUE=00"), EFI_DEVICE_ERROR);
  // The failed write must leave the store alone: byte 0 is still 0x34 and not the routed 00.
  EXPECT_EQ(Driver->StoreBytes(kSetupGuid, u"Setup")[0], 0x34);
}

// A form browser that answers BrowserCallback and counts the calls.
struct FakeBrowser {
  EFI_FORM_BROWSER2_PROTOCOL Protocol;
  int Calls;
};
// Global because the callback is a plain function that cannot capture test state. It also outlives
// the test body that installs its protocol.
FakeBrowser gBrowser;
EFI_STATUS EFIAPI FakeBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size, EFI_STRING, BOOLEAN,
                                      const EFI_GUID *, const CHAR16 *) {
  // Answers like a size query, with 42 as a recognizable number that the hook can check.
  gBrowser.Calls++;
  *Size = 42;
  return EFI_BUFFER_TOO_SMALL;
}

TEST_F(HiiConfigTest, DriverHooksMayCallBackIntoTheBrowserAndTheRoutingWhileTheyRun) {
  UINTN Size = 0;
  // No browser protocol is installed yet, so the driver's helper has nothing to call.
  EXPECT_EQ(Driver->BrowserCallback(&Size, nullptr, TRUE, &kSetupGuid, u"Setup"), EFI_NOT_FOUND);
  // The global is reset first so that the call count starts from zero.
  gBrowser = {};
  gBrowser.Protocol.BrowserCallback = FakeBrowserCallback;
  P().InstallProtocol(nullptr, gEfiFormBrowser2ProtocolGuid, &gBrowser.Protocol);

  std::u16string Nested;
  // The hook runs inside RouteConfig and calls both the browser and the routing again. Its
  // EFI_SUCCESS lets the interrupted write go on, which the 0xFF in byte 7 confirms.
  Driver->SetMemberHook(Member::RouteConfig, [&](EmuConfigDriver &D, const std::u16string &) -> EFI_STATUS {
    UINTN Need = 0;
    EXPECT_EQ(D.BrowserCallback(&Need, nullptr, TRUE, &kSetupGuid, u"Setup"), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Need, 42u);
    EXPECT_EQ(Extract(D.Header(kModeGuid, u"Mode") + u"&Mode", &Nested), EFI_SUCCESS);
    return EFI_SUCCESS;
  });
  // Clears earlier log entries so that the member list below holds just this write and what it
  // causes.
  Hii.ClearCalls();
  ASSERT_EQ(Route(SetupHeader() + u"&OFFSET=7&WIDTH=1&VALUE=ff"), EFI_SUCCESS);
  EXPECT_EQ(gBrowser.Calls, 1);
  EXPECT_EQ(Nested, Driver->Header(kModeGuid, u"Mode") + u"&Mode=00000001");
  EXPECT_EQ(Driver->StoreBytes(kSetupGuid, u"Setup")[7], 0xFF);
  // The routing log shows the nested call after the outer one.
  std::vector<std::string> Members;
  for (auto &C : Hii.Calls()) Members.push_back(C.Member);
  // Calls are logged on entry, so the outer RouteConfig comes first. ConfigToBlock is last because
  // the driver converts the values only after its hook has returned.
  EXPECT_EQ(Members, (std::vector<std::string>{"RouteConfig", "ExtractConfig", "ConfigToBlock"}));

  // A hook that refuses makes the member fail before it acts.
  Driver->SetMemberHook(Member::RouteConfig, [](EmuConfigDriver &, const std::u16string &) { return EFI_ABORTED; });
  EXPECT_EQ(Route(SetupHeader() + u"&OFFSET=7&WIDTH=1&VALUE=00"), EFI_ABORTED);
  EXPECT_EQ(Driver->StoreBytes(kSetupGuid, u"Setup")[7], 0xFF);
}

}  // namespace
}  // namespace hiitest
