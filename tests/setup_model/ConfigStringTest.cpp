// HII configuration strings against the emulated HII Config Routing, an emulated platform
// driver and a scripted Config Access for answers a real driver would not give.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/ConfigString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/emu/hii_fixtures.h"
#include "tests/setup_model/VarCacheTestSupport.h"
#include "setup_model/Callback.h"

namespace {

using Bytes = std::vector<UINT8>;

// Follows configuration strings in both directions. ConfigStringTest turns a SetupVariable into a
// request or a write, compares the logged text and checks the bytes that come back or reach the
// emulated driver's store; the variable's HII handle is what leads to that driver. ScriptedDriver
// takes its place where an answer has to hold chosen text. ConfigStringCacheTest puts the variable
// cache on top of the same path, and VariableConfigAccessTest takes the opposite role, where
// runtime variables answer the strings.
const EFI_GUID DriverGuid = {0xD1D1D1D1, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};
const EFI_GUID FakeGuid = {0xFA4EFA4E, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 11}};
const EFI_GUID StoreGuid = {0x57075707, 0xAAAA, 0xBBBB, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}};
const EFI_GUID ListGuid = {0x11570000, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 1}};

std::u16string Text(const CHAR16 *S) { return S == nullptr ? std::u16string() : std::u16string(S); }

// The text a logged call was given (the log adds " -> " and the answer).
std::string Given(const std::string &Detail) { return Detail.substr(0, Detail.find(" -> ")); }

// A driver whose ExtractConfig answers whatever the test scripts, and which notes the
// engine's callback state while it runs.
struct ScriptedDriver {
  // The protocol has to stay the first member: From casts the protocol pointer it is given
  // straight to Instance to find the driver behind it.
  struct Instance {
    EFI_HII_CONFIG_ACCESS_PROTOCOL Protocol;
    ScriptedDriver *Self;
  } Access{};
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_HANDLE Handle = nullptr;
  Bytes Path;
  std::u16string Answer;
  std::vector<std::u16string> Requests;
  BOOLEAN InCallbackSeen = FALSE;
  UINTN ContextDepthSeen = 0;

  static ScriptedDriver *From(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return reinterpret_cast<const Instance *>(This)->Self;
  }
  // Answers whatever the request was, and records the engine's callback state at this moment
  // because it is put back once the read returns. Progress is set to the request's terminator,
  // which reports the whole string as used.
  static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
    ScriptedDriver *D = From(This);
    D->Requests.push_back(Request);
    D->InCallbackSeen = InDriverCallback;
    D->ContextDepthSeen = CallbackContextDepth();
    *Progress = Request + Text(Request).size();
    VOID *Copy = nullptr;
    size_t Size = (D->Answer.size() + 1) * sizeof(CHAR16);
    // Taken from the pool because the caller of ExtractConfig owns the result and frees it. The
    // size includes the terminator.
    D->Bs->AllocatePool(EfiBootServicesData, Size, &Copy);
    std::memcpy(Copy, D->Answer.c_str(), Size);
    *Results = static_cast<EFI_STRING>(Copy);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Configuration,
                                 EFI_STRING *Progress) {
    *Progress = Configuration + Text(Configuration).size();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID,
                                    UINT8, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }
};

class ConfigStringTest : public PlatformTest {
 protected:
  // The order follows the dependencies: the HII services need the platform, the driver needs the
  // services, and DriverHii comes from registering the driver's empty package list. TearDown goes
  // the other way.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    Driver = std::make_unique<emu::EmuConfigDriver>(*Hii, DriverGuid);
    ASSERT_EQ(Driver->RegisterPackageList(hiitest::List(ListGuid, {}), &DriverHii), EFI_SUCCESS);
  }
  void TearDown() override {
    ResetDriverGlobals();
    Driver.reset();
    Hii.reset();
    PlatformTest::TearDown();
  }

  // Builds the record from zero, which also ends the copied name as long as it is shorter than the
  // field. Without a handle the variable belongs to the emulated driver; another handle sends its
  // strings to that handle's driver.
  SetupVariable Variable(const std::u16string &Name, UINT16 Size, UINT32 Flags = 0, EFI_HII_HANDLE Handle = nullptr,
                         const EFI_GUID &Guid = StoreGuid) {
    SetupVariable V{};
    V.Guid = Guid;
    for (size_t I = 0; I < Name.size(); I++) V.Name[I] = Name[I];
    V.Flags = Flags;
    V.HiiHandle = (UINT64)(UINTN)(Handle != nullptr ? Handle : DriverHii);
    V.Size = Size;
    return V;
  }

  // A scripted driver with its own device path and package list.
  EFI_HII_HANDLE AddScriptedDriver() {
    Scripted.Access.Protocol = {ScriptedDriver::Extract, ScriptedDriver::Route, ScriptedDriver::Callback};
    Scripted.Access.Self = &Scripted;
    Scripted.Bs = BS();
    // A device path node of 20 bytes: a 4-byte header with type 1, subtype 4 and the length, then
    // the 16 bytes of the GUID.
    Bytes Node{0x01, 0x04, 20, 0};
    const UINT8 *G = reinterpret_cast<const UINT8 *>(&FakeGuid);
    Node.insert(Node.end(), G, G + 16);
    Scripted.Handle = P().NewHandleWithDevicePath(Node);
    Scripted.Path = Node;
    // The kept path includes the 4-byte end node, because the PATH part of a configuration header
    // spells out the whole path.
    Scripted.Path.insert(Scripted.Path.end(), {0x7F, 0xFF, 4, 0});
    P().InstallProtocol(Scripted.Handle, gEfiHiiConfigAccessProtocolGuid, &Scripted.Access.Protocol);
    Bytes List = hiitest::List(FakeGuid, {});
    EFI_HII_HANDLE Handle = nullptr;
    // Passing the driver's handle ties the new HII handle to it; that is how a variable with this
    // HII handle reaches the scripted Extract.
    EXPECT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(),
                                              Scripted.Handle, &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  // Searches the log backwards, so earlier calls to the same member do not matter. Without such a
  // call it gives an empty string, which matches no expected text.
  std::string LastRouting(const std::string &Member) {
    for (auto It = Hii->Calls().rbegin(); It != Hii->Calls().rend(); ++It) {
      if (It->Member == Member) return Given(It->Detail);
    }
    return {};
  }
  std::string Header(const std::u16string &Name, const Bytes &Path) {
    return emu::ToUtf8(emu::ConfigHeader(StoreGuid, Name, Path));
  }

  std::unique_ptr<emu::HiiServices> Hii;
  std::unique_ptr<emu::EmuConfigDriver> Driver;
  EFI_HII_HANDLE DriverHii = nullptr;
  ScriptedDriver Scripted;
};

// The expected header comes from the emulator's own formatter, not from the code under test.
// Length counts characters without the terminator, and the caller frees the string. A handle that
// no driver owns gives an error and leaves the output null.
TEST_F(ConfigStringTest, TheHeaderNamesGuidNameAndDriverPathInLowerCaseHex) {
  SetupVariable V = Variable(u"Store", 4);
  CHAR16 *Built = nullptr;
  UINTN Length = 0;
  ASSERT_EQ(BuildVarConfigHeader(&V, &Built, &Length), EFI_SUCCESS);
  EXPECT_EQ(emu::ToUtf8(Text(Built)), Header(u"Store", Driver->DevicePath()));
  EXPECT_EQ(Length, Text(Built).size());
  FreeAndNull(reinterpret_cast<VOID **>(&Built));

  // Too small a buffer is told the size: 4 x (path bytes + 2 x name characters) + 100.
  UINTN Size = 10;
  CHAR16 Small[5];
  EXPECT_EQ(FormatConfigHeader(Small, &Size, &V, u"Store", Driver->Handle()), EFI_BUFFER_TOO_SMALL);
  // A byte becomes two hex digits of 2 bytes each, hence the factor 4, and "Store" is 5 characters
  // or 10 bytes. With a path of 24 bytes that would be 4 x (24 + 10) + 100 = 236.
  EXPECT_EQ(Size, 4 * (Driver->DevicePath().size() + 2 * 5) + 100);

  SetupVariable Unclaimed = V;
  Unclaimed.HiiHandle = 0x4242;
  EXPECT_TRUE(EFI_ERROR(BuildVarConfigHeader(&Unclaimed, &Built, &Length)));
  EXPECT_EQ(Built, nullptr);
}

TEST_F(ConfigStringTest, ABlockReadAsksForTheRangeAndReturnsItsBytes) {
  Bytes Store(0x20);
  for (size_t I = 0; I < Store.size(); I++) Store[I] = (UINT8)(0x80 + I);
  Driver->AddBufferStore(StoreGuid, u"Store", Store);
  SetupVariable V = Variable(u"Store", 0x20);

  VOID *Buffer = nullptr;
  ASSERT_EQ(ReadVarstoreConfig(&V, &Buffer, 0x1A, 2), EFI_SUCCESS);
  EXPECT_EQ(LastRouting("ExtractConfig"), Header(u"Store", Driver->DevicePath()) + "&OFFSET=1a&WIDTH=2");
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Bytes((UINT8 *)Buffer, (UINT8 *)Buffer + 2), (Bytes{0x9A, 0x9B}));
  FreeAndNull(&Buffer);
}

// VALUE is written as one number with its highest digit first, so the bytes 34 12 in memory become
// "1234" in the string and come out in the store in their old order.
TEST_F(ConfigStringTest, ABlockWriteSendsTheWholeValueLastByteFirst) {
  Driver->AddBufferStore(StoreGuid, u"Store", Bytes(2));
  SetupVariable V = Variable(u"Store", 2);
  const UINT8 Data[2] = {0x34, 0x12};
  ASSERT_EQ(WriteVarstoreConfig(&V, Data, 2), EFI_SUCCESS);
  EXPECT_EQ(LastRouting("RouteConfig"), Header(u"Store", Driver->DevicePath()) + "&OFFSET=0&WIDTH=2&VALUE=1234");
  EXPECT_EQ(Driver->StoreBytes(StoreGuid, u"Store"), (Bytes{0x34, 0x12}));

  // A store error comes back as it is.
  Driver->FailNext(emu::EmuConfigDriver::Member::RouteConfig, EFI_DEVICE_ERROR);
  EXPECT_EQ(WriteVarstoreConfig(&V, Data, 2), EFI_DEVICE_ERROR);
}

// The two directions take different ways: a write goes through Config Routing, but a read calls
// the driver's ExtractConfig directly. The number 1 in 32 bits is sent as "00000001" and stored as
// 1, 0, 0, 0.
TEST_F(ConfigStringTest, NameValueStoresAreReadFromTheirDriverAndWrittenThroughRouting) {
  Driver->AddNameValueStore(StoreGuid);
  Driver->SetNameValue(StoreGuid, u"Mode", {0, 0, 0, 0});
  SetupVariable V = Variable(u"Mode", 4, SETUP_VARIABLE_NAME_VALUE);
  const UINT32 One = 1;
  ASSERT_EQ(WriteVarstoreConfig(&V, &One, 4), EFI_SUCCESS);
  EXPECT_EQ(LastRouting("RouteConfig"), Header(u"Mode", Driver->DevicePath()) + "&Mode=00000001&");
  EXPECT_EQ(Driver->NameValue(StoreGuid, u"Mode"), (Bytes{1, 0, 0, 0}));

  // Both logs are emptied so that the counts below belong to the read alone.
  Driver->ClearCalls();
  Hii->ClearCalls();
  VOID *Buffer = nullptr;
  ASSERT_EQ(ReadVarstoreConfig(&V, &Buffer, 0, 4), EFI_SUCCESS);
  ASSERT_EQ(Driver->Calls().size(), 1u);
  EXPECT_EQ(Driver->Calls()[0].Member, "ExtractConfig");
  EXPECT_EQ(Given(Driver->Calls()[0].Detail), Header(u"Mode", Driver->DevicePath()) + "&Mode");
  EXPECT_EQ(Hii->CallCount("ExtractConfig"), 0u);  // not through routing
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Bytes((UINT8 *)Buffer, (UINT8 *)Buffer + 4), (Bytes{1, 0, 0, 0}));
  FreeAndNull(&Buffer);
}

// Digits are taken from the right, two for a byte, until the width is filled: "abcdef" with width
// 2 gives EF CD and drops "ab", and "34" gives 34 00. The case with 1000 digits keeps the last
// four. The text case differs: 0041 and 0042 stay in reading order, where a number would give 42
// 00 41 00, and the rest is zero.
TEST_F(ConfigStringTest, AnswersAreDecodedAsLittleEndianNumbersOfTheRequestedWidth) {
  EFI_HII_HANDLE Handle = AddScriptedDriver();
  const std::u16string Head = emu::ConfigHeader(StoreGuid, u"Store", Scripted.Path);
  struct Case {
    const char *Name;
    UINT32 Flags;
    std::u16string Tail;
    UINTN Width;
    Bytes Expected;
  } Cases[] = {
      {"block 1234", 0, u"&OFFSET=0&WIDTH=2&VALUE=1234", 2, {0x34, 0x12}},
      {"block 34: missing digits read as zero", 0, u"&OFFSET=0&WIDTH=2&VALUE=34", 2, {0x34, 0x00}},
      {"block digits beyond the width are dropped", 0, u"&OFFSET=0&WIDTH=2&VALUE=abcdef", 2, {0xEF, 0xCD}},
      {"block without digits", 0, u"&OFFSET=0&WIDTH=2&VALUE=", 2, {0, 0}},
      {"block with a thousand digits", 0, u"&OFFSET=0&WIDTH=2&VALUE=" + std::u16string(996, u'f') + u"1234", 2,
       {0x34, 0x12}},
      {"name/value without digits", SETUP_VARIABLE_NAME_VALUE, u"&Store=&x", 2, {0, 0}},
      {"name/value number", SETUP_VARIABLE_NAME_VALUE, u"&Store=0102", 2, {0x02, 0x01}},
      {"name/value text", SETUP_VARIABLE_NAME_VALUE, u"&Store=00410042", 10, {0x41, 0, 0x42, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Scripted.Answer = Head + C.Tail;
    SetupVariable V = Variable(u"Store", (UINT16)C.Width, C.Flags, Handle);
    VOID *Buffer = nullptr;
    ASSERT_EQ(ReadVarstoreConfig(&V, &Buffer, 0, C.Width), EFI_SUCCESS);
    ASSERT_NE(Buffer, nullptr);
    EXPECT_EQ(Bytes((UINT8 *)Buffer, (UINT8 *)Buffer + C.Width), C.Expected);
    FreeAndNull(&Buffer);
  }
}

// GUID, NAME and PATH must come in this order. A block answer also needs OFFSET, WIDTH and VALUE
// in order after them; a name/value answer does not. A key that is missing or out of place, an
// empty string and a null pointer give the same EFI_NOT_FOUND.
TEST_F(ConfigStringTest, AnAnswerWithoutEveryKeyInOrderIsRefusedBeforeItsValueIsRead) {
  struct Case {
    const char16_t *Answer;
    BOOLEAN NameValue;
    EFI_STATUS Status;
  } Cases[] = {
      {u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=01", FALSE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&PATH=00&Mode=01", TRUE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&OFFSET=0&WIDTH=1&VALUE=01", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&NAME=00&Mode=01", TRUE, EFI_NOT_FOUND},
      {u"NAME=00&GUID=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=01", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&PATH=00&NAME=00&OFFSET=0&WIDTH=1&VALUE=01", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&NAME=00&PATH=00&VALUE=01&OFFSET=0&WIDTH=1", FALSE, EFI_NOT_FOUND},
      {u"", FALSE, EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(emu::ToUtf8(C.Answer));
    EXPECT_EQ(ValidateConfigString(C.Answer, C.NameValue), C.Status);
  }
  EXPECT_EQ(ValidateConfigString(nullptr, FALSE), EFI_NOT_FOUND);

  EFI_HII_HANDLE Handle = AddScriptedDriver();
  for (UINT32 Flags : {0u, SETUP_VARIABLE_NAME_VALUE}) {
    SCOPED_TRACE(Flags);
    // Leaves out PATH but carries both a block value and a "Store" value, so either kind of read
    // would find a number if it did not check the header first.
    Scripted.Answer = u"GUID=" + emu::ConfigGuidHex(StoreGuid) + u"&NAME=" + emu::ConfigNameHex(u"Store") +
                      u"&OFFSET=0&WIDTH=2&VALUE=1234&Store=1234";
    SetupVariable V = Variable(u"Store", 2, Flags, Handle);
    // Starts as a non-null value so that the test can see the failed read set it to null.
    VOID *Buffer = reinterpret_cast<VOID *>(1);
    EXPECT_EQ(ReadVarstoreConfig(&V, &Buffer, 0, 2), EFI_NOT_FOUND);
    EXPECT_EQ(Buffer, nullptr);
  }
}

// The read has to settle on "&ab=" after the header, where the digits 0007 give the bytes 7 and 0.
// A match among the header's digits would decode something else.
TEST_F(ConfigStringTest, ANameValueAnswerIsReadAtItsOwnKeyNotInsideTheHeader) {
  // The name "ab" also appears among the header's hex digits.
  EFI_HII_HANDLE Handle = AddScriptedDriver();
  Scripted.Answer = emu::ConfigHeader(StoreGuid, u"ab", Scripted.Path) + u"&ab=0007";
  SetupVariable V = Variable(u"ab", 2, SETUP_VARIABLE_NAME_VALUE, Handle);
  VOID *Buffer = nullptr;
  ASSERT_EQ(ReadVarstoreConfig(&V, &Buffer, 0, 2), EFI_SUCCESS);
  EXPECT_EQ(Bytes((UINT8 *)Buffer, (UINT8 *)Buffer + 2), (Bytes{7, 0}));
  FreeAndNull(&Buffer);
}

TEST_F(ConfigStringTest, AReadRunsAsADriverCallbackAndRestoresTheStateAfterwards) {
  EFI_HII_HANDLE Handle = AddScriptedDriver();
  Scripted.Answer = emu::ConfigHeader(StoreGuid, u"Store", Scripted.Path) + u"&Store=01";
  SetupVariable V = Variable(u"Store", 1, SETUP_VARIABLE_NAME_VALUE, Handle);
  // Runs with both starting values, because a read that simply cleared the flag afterwards would
  // pass with FALSE and be noticed with TRUE. The context depth is 1 inside the driver and back at
  // 0 after the read.
  for (BOOLEAN Before : {FALSE, TRUE}) {
    SCOPED_TRACE((int)Before);
    InDriverCallback = Before;
    VOID *Buffer = nullptr;
    ASSERT_EQ(ReadVarstoreConfig(&V, &Buffer, 0, 1), EFI_SUCCESS);
    FreeAndNull(&Buffer);
    EXPECT_TRUE(Scripted.InCallbackSeen);
    EXPECT_EQ(Scripted.ContextDepthSeen, 1u);
    EXPECT_EQ(InDriverCallback, Before);
    EXPECT_EQ(CallbackContextDepth(), 0u);
  }
}

// The write is reported as done although nothing is sent. The calls are counted at the routing and
// at the driver, so a write that went past routing would show up too.
TEST_F(ConfigStringTest, TheNetworkDriversVarstoreIsNeverWritten) {
  const EFI_GUID Undi = gUndiNvDataGuid;
  SetupVariable V = Variable(u"UndiNVData", 2, 0, nullptr, Undi);
  const UINT8 Data[2] = {1, 2};
  EXPECT_EQ(WriteVarstoreConfig(&V, Data, 2), EFI_SUCCESS);
  EXPECT_EQ(Hii->CallCount("RouteConfig"), 0u);
  EXPECT_EQ(Driver->CallCount(emu::EmuConfigDriver::Member::RouteConfig), 0u);
}

TEST_F(ConfigStringTest, APathIsResolvedOnlyWhenItIsAWholeDevicePath) {
  std::u16string Good = emu::ConfigHeader(StoreGuid, u"Store", Driver->DevicePath());
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(DecodeConfigPath(reinterpret_cast<const CHAR16 *>(Good.c_str()), &Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, Driver->Handle());

  // Each bad path is the good one with a single change. The end node is its last 4 bytes, byte 0
  // is the first node's type and byte 2 the low byte of its length, which must be at least the
  // 4-byte header and fit in what is left.
  Bytes Vendor = Driver->DevicePath();
  Bytes NoEnd(Vendor.begin(), Vendor.end() - 4);
  Bytes ShortNode = Vendor;
  ShortNode[2] = 2;
  Bytes LongNode = Vendor;
  LongNode[2] = 0xF0;
  Bytes BadType = Vendor;
  BadType[0] = 0x06;
  struct Case {
    const char *Name;
    std::u16string Config;
  } Cases[] = {
      {"no PATH key", u"GUID=00&NAME=00"},
      {"no digits", u"GUID=00&NAME=00&PATH=&OFFSET=0"},
      {"no end node", u"GUID=00&PATH=" + emu::ConfigBytesHex(NoEnd)},
      {"node shorter than 4", u"GUID=00&PATH=" + emu::ConfigBytesHex(ShortNode)},
      {"node longer than the path", u"GUID=00&PATH=" + emu::ConfigBytesHex(LongNode)},
      {"unknown node type", u"GUID=00&PATH=" + emu::ConfigBytesHex(BadType)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Preset to a non-null value, since a failed lookup has to clear the handle as well as return
    // EFI_NOT_FOUND.
    Handle = reinterpret_cast<EFI_HANDLE>(1);
    EXPECT_EQ(DecodeConfigPath(reinterpret_cast<const CHAR16 *>(C.Config.c_str()), &Handle), EFI_NOT_FOUND);
    EXPECT_EQ(Handle, nullptr);
  }
}

TEST_F(ConfigStringTest, AnActionQuestionRoutesItsConfigurationString) {
  Driver->AddBufferStore(StoreGuid, u"Store", Bytes(1));
  std::u16string Config = emu::ConfigHeader(StoreGuid, u"Store", Driver->DevicePath()) + u"&OFFSET=0&WIDTH=1&VALUE=07";
  EFI_HII_HANDLE Strings = nullptr;
  ASSERT_EQ(Driver->RegisterPackageList(
                hiitest::List(FakeGuid, {hiitest::StringPackage("en-US", {{1, u"English"}, {2, Config}})}), &Strings),
            EFI_SUCCESS);

  // An action opcode of 13 bytes ends before the configuration string id. The 15-byte form holds
  // that id in bytes 13 and 14, low byte first.
  auto Action = [](UINT8 Length, UINT16 ConfigId) {
    Bytes Op(Length, 0);
    Op[0] = EFI_IFR_ACTION_OP;
    Op[1] = Length;
    if (Length >= 15) {
      Op[13] = (UINT8)ConfigId;
      Op[14] = (UINT8)(ConfigId >> 8);
    }
    return Op;
  };
  SetupControl Control{};
  Control.HiiHandle = (UINT64)(UINTN)Strings;
  EXPECT_EQ(RouteActionConfig(nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(RouteActionConfig(&Control), EFI_UNSUPPORTED);  // no IFR operation

  // Nothing to route is not an error: the short form, id 0, id 0xFFFF and an id that the string
  // package lacks all return success without a RouteConfig call.
  for (auto Op : {Action(13, 0), Action(15, 0), Action(15, 0xFFFF), Action(15, 0x55)}) {
    Control.Opcode = (UINT64)(UINTN)Op.data();
    EXPECT_EQ(RouteActionConfig(&Control), EFI_SUCCESS);
  }
  EXPECT_EQ(Hii->CallCount("RouteConfig"), 0u);

  // String 2 is the configuration text, so the question sends it as it stands and its VALUE=07
  // ends up in the one-byte store. Op must outlive the call because the record holds just its
  // address.
  Bytes Op = Action(15, 2);
  Control.Opcode = (UINT64)(UINTN)Op.data();
  EXPECT_EQ(RouteActionConfig(&Control), EFI_SUCCESS);
  EXPECT_EQ(LastRouting("RouteConfig"), emu::ToUtf8(Config));
  EXPECT_EQ(Driver->StoreBytes(StoreGuid, u"Store"), (Bytes{7}));
}

// The cache reaches a driver's varstore through these strings.
class ConfigStringCacheTest : public ConfigStringTest {
 protected:
  void SetUp() override {
    ConfigStringTest::SetUp();
    // Fills the table with default variables and then turns the last one, index 30, into the
    // driver's store. The definitions have to be complete before Build makes the table from them.
    for (size_t I = 0; I < 31; I++) Defs.push_back(varcache_test::DefaultVariable(I));
    Defs[30].Guid = StoreGuid;
    Defs[30].Name = u"Store";
    Defs[30].Size = 4;
    Defs[30].HiiHandle = (UINT64)(UINTN)DriverHii;
    Image.Build(Defs);
    VariableTable = Image.Table();
  }
  std::vector<varcache_test::VariableDef> Defs;
  varcache_test::TableImage Image;
};

TEST_F(ConfigStringCacheTest, ADriverVarstoreIsCachedAndWrittenBackThroughConfigurationStrings) {
  Driver->AddBufferStore(StoreGuid, u"Store", {1, 2, 3, 4});
  // The store is added first because building the cache reads its contents through the driver.
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT8 Two[2] = {};
  ASSERT_EQ(GetVariableValue(30, 2, 2, Two, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Two, Two + 2), (Bytes{3, 4}));

  UINT8 Edit = 9;
  // Changes the cache alone, as the unchanged store shows. WriteVariableByIndex then sends the
  // whole cached value, so the edited byte arrives together with the three old ones.
  ASSERT_EQ(SetVariableValue(30, 0, 1, &Edit), EFI_SUCCESS);
  EXPECT_EQ(Driver->StoreBytes(StoreGuid, u"Store"), (Bytes{1, 2, 3, 4}));
  ASSERT_EQ(WriteVariableByIndex(30, CurrentValues[30].Data, (UINTN)CurrentValues[30].Size), EFI_SUCCESS);
  EXPECT_EQ(Driver->StoreBytes(StoreGuid, u"Store"), (Bytes{9, 2, 3, 4}));

  // A refused write leaves the cache as it is.
  Driver->FailNext(emu::EmuConfigDriver::Member::RouteConfig, EFI_ACCESS_DENIED);
  UINT8 Other[4] = {5, 5, 5, 5};
  EXPECT_EQ(WriteVariableByIndex(30, Other, 4), EFI_ACCESS_DENIED);
  UINT8 First = 0;
  ASSERT_EQ(GetVariableValue(30, 0, 1, &First, FALSE), EFI_SUCCESS);
  // Still the 9 of the earlier edit, not the 5 of the refused write: the cache may take new bytes
  // over only once the driver has accepted them.
  EXPECT_EQ(First, 9);
}

}  // namespace

namespace {

class VariableConfigAccessTest : public ConfigStringTest {
 protected:
  std::u16string Head(const std::u16string &Name) {
    return u"GUID=" + emu::ConfigGuidHex(StoreGuid) + u"&NAME=" + emu::ConfigNameHex(Name) + u"&PATH=" +
           emu::ConfigBytesHex(Driver->DevicePath());
  }
  // Reads the variable straight from the runtime services, past the code under test. A missing
  // variable, or one larger than the 64-byte buffer, comes back as an empty list and leaves
  // Attributes as it was.
  Bytes Read(const char16_t *Name, UINT32 *Attributes = nullptr) {
    UINT8 Buffer[64];
    UINTN Size = sizeof(Buffer);
    UINT32 Attr = 0;
    if (RT()->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&StoreGuid), &Attr, &Size, Buffer) !=
        EFI_SUCCESS) {
      return {};
    }
    if (Attributes != nullptr) *Attributes = Attr;
    return Bytes(Buffer, Buffer + Size);
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access{VariableConfigExtract, VariableConfigRoute, VariableConfigCallback};
};

// The request is a bare header, so the answer covers the variable from offset 0 over its full 4
// bytes, with the last byte first: 04030201. Progress ends at the request's terminator. An absent
// variable and a request without a NAME key both give EFI_NOT_FOUND.
TEST_F(VariableConfigAccessTest, AWholeVariableIsAnsweredWithItsBytes) {
  UINT8 Value[4] = {1, 2, 3, 4};
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"Whole"), const_cast<EFI_GUID *>(&StoreGuid), 7, 4, Value),
            EFI_SUCCESS);
  std::u16string Request = Head(u"Whole");
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Access.ExtractConfig(&Access, const_cast<CHAR16 *>(Request.c_str()), &Progress, &Results), EFI_SUCCESS);
  ASSERT_NE(Results, nullptr);
  std::string Answer = emu::ToUtf8(Text(Results));
  EXPECT_NE(Answer.find("&OFFSET=0&WIDTH=4&VALUE=04030201"), std::string::npos) << Answer;
  EXPECT_EQ(*Progress, 0);
  FreeAndNull(reinterpret_cast<VOID **>(&Results));

  std::u16string Missing = Head(u"Absent");
  EXPECT_EQ(Access.ExtractConfig(&Access, const_cast<CHAR16 *>(Missing.c_str()), &Progress, &Results), EFI_NOT_FOUND);
  std::u16string NoName = u"GUID=" + emu::ConfigGuidHex(StoreGuid) + u"&PATH=00";
  EXPECT_EQ(Access.ExtractConfig(&Access, const_cast<CHAR16 *>(NoName.c_str()), &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ(Access.Callback(&Access, 0, 0, 0, nullptr, nullptr), EFI_UNSUPPORTED);
}

// An update touches just its range: VALUE=bbaa at offset 2 writes AA and BB there, while bytes 1
// and 2 and the attributes 7 stay. A variable that does not exist is made long enough for the
// range, 4 + 2 = 6 bytes, with zeros before it, and gets the attributes 3.
TEST_F(VariableConfigAccessTest, AConfigurationUpdatesTheVariableAndCreatesAMissingOneWithAttributesThree) {
  UINT8 Value[4] = {1, 2, 3, 4};
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"Whole"), const_cast<EFI_GUID *>(&StoreGuid), 7, 4, Value),
            EFI_SUCCESS);
  std::u16string Config = Head(u"Whole") + u"&OFFSET=2&WIDTH=2&VALUE=bbaa";
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Access.RouteConfig(&Access, const_cast<CHAR16 *>(Config.c_str()), &Progress), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Read(u"Whole", &Attributes), (Bytes{1, 2, 0xAA, 0xBB}));
  EXPECT_EQ(Attributes, 7u);

  std::u16string Create = Head(u"Fresh") + u"&OFFSET=4&WIDTH=2&VALUE=0201";
  ASSERT_EQ(Access.RouteConfig(&Access, const_cast<CHAR16 *>(Create.c_str()), &Progress), EFI_SUCCESS);
  EXPECT_EQ(Read(u"Fresh", &Attributes), (Bytes{0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(Attributes, 3u);
}

}  // namespace
