// Platform lookups, status codes, controller names, the browser varstore push and event
// signals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Pi/Hob.h"
#include "efi/Protocol/ComponentName.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/HiiConfig.h"
#include "emu/Platform.h"
#include "setup_model/HelperLib.h"
#include "tests/setup_model/HelperTestSupport.h"

namespace {

// Serves as the GUID whose protocol installation wakes the listeners below.
const EFI_GUID kGroup = {0xF7AE935C, 0xE0CF, 0x42C6, {0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07}};
const EFI_GUID kVarstore = gSetupVariableGuid;
// Left non-const because Open takes it as a plain EFI_GUID pointer.
EFI_GUID kTestProtocol = {0x0BADF00D, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};

using HelperPlatform = HelperTest;

// --- Event groups ----------------------------------------------------------------------

struct ListenerState {
  int Calls = 0;
  // Overwritten on each call, so it describes the latest signal only.
  bool HandleWasThere = false;
};

// Looks the protocol up while the notification runs, since it is gone again once
// SignalProtocolGuid returns.
VOID EFIAPI CountingListener(EFI_EVENT, VOID *Context) {
  auto *State = static_cast<ListenerState *>(Context);
  State->Calls++;
  // Starts as a non-null value so that a null afterwards proves the lookup stored the installed
  // interface.
  VOID *Interface = reinterpret_cast<VOID *>(1);
  State->HandleWasThere = !EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&kGroup), nullptr, &Interface)) &&
                          Interface == nullptr;
}

TEST_F(HelperPlatform, SignalProtocolGuidRunsEveryListenerBeforeItReturns) {
  ListenerState State;
  UINT8 Flag = 0;
  EFI_EVENT Counting = nullptr;
  EFI_EVENT Flagging = nullptr;
  VOID *Registration = nullptr;
  ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountingListener, &State, &Counting), EFI_SUCCESS);
  ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetByteFlagCallback, &Flag, &Flagging), EFI_SUCCESS);
  // Both registrations share one variable because their keys are not used later.
  ASSERT_EQ(BS()->RegisterProtocolNotify(const_cast<EFI_GUID *>(&kGroup), Counting, &Registration), EFI_SUCCESS);
  ASSERT_EQ(BS()->RegisterProtocolNotify(const_cast<EFI_GUID *>(&kGroup), Flagging, &Registration), EFI_SUCCESS);

  EXPECT_EQ(SignalProtocolGuid(&kGroup), EFI_SUCCESS);
  EXPECT_EQ(State.Calls, 1);
  EXPECT_TRUE(State.HandleWasThere) << "the listener saw the NULL interface installed";
  EXPECT_EQ(Flag, 1);
  EXPECT_TRUE(P().HandlesWith(kGroup).empty()) << "uninstalled at once";

  // The registrations outlive a signal, so a second one reaches the same listeners again.
  EXPECT_EQ(SignalProtocolGuid(&kGroup), EFI_SUCCESS);
  EXPECT_EQ(State.Calls, 2);
  // A null GUID counts as nothing to signal and is a success.
  EXPECT_EQ(SignalProtocolGuid(nullptr), EFI_SUCCESS);
  // The events hold pointers to State and Flag, which are locals, so they are closed before those
  // go out of scope.
  BS()->CloseEvent(Counting);
  BS()->CloseEvent(Flagging);
}

TEST(HelperEvents, SetByteFlagCallbackIgnoresANullContext) {
  SetByteFlagCallback(nullptr, nullptr);
  // Going from 7 to 1 shows that the flag is set outright and not merged with the old value.
  UINT8 Flag = 7;
  SetByteFlagCallback(nullptr, &Flag);
  EXPECT_EQ(Flag, 1);
}

// --- Status codes ----------------------------------------------------------------------

TEST_F(HelperPlatform, ReportStatusSendsTypeAndValueWithoutCallerIdOrDataThroughOneLookup) {
  // Lookups made during set-up must not count towards the single one expected at the end.
  P().ClearCalls();
  EXPECT_EQ(ReportStatus(EFI_PROGRESS_CODE, 0x03051006), EFI_SUCCESS);
  EXPECT_EQ(ReportStatus(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03051001), EFI_SUCCESS);
  // Stops the test if a record is missing, because both are indexed below.
  ASSERT_EQ(P().StatusCodes().size(), 2u);
  const emu::StatusCodeRecord &First = P().StatusCodes()[0];
  EXPECT_EQ(First.Type, EFI_PROGRESS_CODE);
  EXPECT_EQ(First.Value, 0x03051006u);
  EXPECT_EQ(First.Instance, 0u);
  EXPECT_FALSE(First.HasCallerId);
  EXPECT_TRUE(First.Data.empty());
  EXPECT_EQ(P().StatusCodes()[1].Type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
  EXPECT_EQ(P().CallCount("LocateProtocol"), 1u) << "the protocol is cached";
}

TEST_F(HelperPlatform, ReportStatusGivesTheLookupErrorWithoutTheProtocol) {
  // The platform starts with one status code protocol. Removing it needs both its handle and the
  // exact interface pointer, which is why it is looked up first.
  std::vector<EFI_HANDLE> Handles = P().HandlesWith(gEfiStatusCodeRuntimeProtocolGuid);
  ASSERT_EQ(Handles.size(), 1u);
  VOID *Interface = nullptr;
  ASSERT_EQ(BS()->HandleProtocol(Handles[0], &gEfiStatusCodeRuntimeProtocolGuid, &Interface), EFI_SUCCESS);
  ASSERT_EQ(BS()->UninstallProtocolInterface(Handles[0], &gEfiStatusCodeRuntimeProtocolGuid, Interface), EFI_SUCCESS);
  // The failure comes from the lookup, and ReportStatus hands the same status on without recording
  // anything.
  EXPECT_EQ(LocateStatusCodeService(), EFI_NOT_FOUND);
  EXPECT_EQ(ReportStatus(EFI_PROGRESS_CODE, 1), EFI_NOT_FOUND);
  EXPECT_TRUE(P().StatusCodes().empty());
}

// --- Configuration tables and capsule HOBs ---------------------------------------------

std::vector<UINT8> Hob(UINT16 Type, UINT16 Length, UINT8 Tag) {
  // Fills the whole block with the tag and then lays the 8-byte header over its start, so the tag
  // first shows at offset 8. Length must be at least 8, or the copy would run past the block.
  std::vector<UINT8> Bytes(Length, Tag);
  EFI_HOB_GENERIC_HEADER Header = {Type, Length, 0};
  std::memcpy(Bytes.data(), &Header, sizeof(Header));
  return Bytes;
}

// The blocks start at offsets 0, 56, 80, 128 and 152, so the capsules are those at 56 and 128.
TEST_F(HelperPlatform, CapsuleHobsAreFoundOneAfterAnotherFromTheHobListTable) {
  std::vector<UINT8> List;
  for (const auto &Part : {Hob(EFI_HOB_TYPE_HANDOFF, 56, 0), Hob(EFI_HOB_TYPE_UEFI_CAPSULE, 24, 1),
                           Hob(EFI_HOB_TYPE_MEMORY_ALLOCATION, 48, 0), Hob(EFI_HOB_TYPE_UEFI_CAPSULE, 24, 2),
                           Hob(EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0)}) {
    List.insert(List.end(), Part.begin(), Part.end());
  }
  EXPECT_EQ(FindConfigTable(&gEfiHobListGuid), nullptr);
  // The table refers to the vector's own storage, so List must not grow from here on.
  ASSERT_EQ(BS()->InstallConfigurationTable(&gEfiHobListGuid, List.data()), EFI_SUCCESS);
  VOID *Current = FindConfigTable(&gEfiHobListGuid);
  ASSERT_EQ(Current, List.data());

  ASSERT_EQ(NextCapsuleHob(&Current), EFI_SUCCESS);
  EXPECT_EQ(Current, List.data() + 56);
  // Current already stands on a capsule, so the search has to begin after it or it would find the
  // same one for ever.
  ASSERT_EQ(NextCapsuleHob(&Current), EFI_SUCCESS);
  EXPECT_EQ(Current, List.data() + 56 + 24 + 48);
  // Byte 8 is the first after the header and holds the tag, which tells the second capsule from
  // the first.
  EXPECT_EQ(static_cast<UINT8 *>(Current)[8], 2);
  VOID *Last = Current;
  // A failed search leaves the cursor on the last capsule and does not move it to the end block.
  EXPECT_EQ(NextCapsuleHob(&Current), EFI_NOT_FOUND);
  EXPECT_EQ(Current, Last);

  EXPECT_EQ(NextCapsuleHob(nullptr), EFI_INVALID_PARAMETER);
  VOID *Null = nullptr;
  EXPECT_EQ(NextCapsuleHob(&Null), EFI_INVALID_PARAMETER);
  // Takes the entry out of the table before List is destroyed.
  BS()->InstallConfigurationTable(&gEfiHobListGuid, nullptr);
}

TEST_F(HelperPlatform, AHobShorterThanItsHeaderEndsTheWalk) {
  std::vector<UINT8> List = Hob(EFI_HOB_TYPE_HANDOFF, 16, 0);
  const std::vector<UINT8> Broken = Hob(EFI_HOB_TYPE_CPU, 8, 0);
  List.insert(List.end(), Broken.begin(), Broken.end());
  // The builder cannot make a block shorter than its header, so the length is patched afterwards.
  // With a length of 0 a walk that trusted it would stay on this block for ever.
  reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(List.data() + 16)->HobLength = 0;
  VOID *Current = List.data();
  EXPECT_EQ(NextCapsuleHob(&Current), EFI_NOT_FOUND);
}

// --- Controller names ------------------------------------------------------------------

struct FakeNames {
  EFI_COMPONENT_NAME2_PROTOCOL Protocol{};
  std::string Accepts;  // the one language this driver answers in
  const CHAR16 *Name = nullptr;
  // Null means that the driver answers for the controller itself and refuses a question about a
  // child.
  EFI_HANDLE ExpectedChild = nullptr;
  std::vector<std::string> Asked;
};
// Lets the one shared callback find the data behind a protocol pointer. The entries point to
// locals of the test bodies.
std::vector<FakeNames *> gNames;

// Serves both protocol GUIDs. The right fake is found by the address of its protocol, and the
// question is recorded before it can be refused, so Asked also shows the failed languages.
EFI_STATUS EFIAPI FakeGetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE, EFI_HANDLE Child,
                                        CHAR8 *Language, CHAR16 **Name) {
  for (FakeNames *Fake : gNames) {
    if (&Fake->Protocol == This) {
      Fake->Asked.push_back(Language);
      if (Fake->Accepts != Language || Child != Fake->ExpectedChild) {
        return EFI_UNSUPPORTED;
      }
      *Name = const_cast<CHAR16 *>(Fake->Name);
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

class HelperControllerName : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    // Disk I/O first, so that its opener would be asked first if it were not skipped.
    Controller = P().InstallProtocol(nullptr, gEfiDiskIoProtocolGuid, &Dummy);
    P().InstallProtocol(Controller, kTestProtocol, &Dummy);
  }
  void TearDown() override {
    HelperTest::TearDown();
    // The entries refer to locals of the finished test, so none may be left for the next one.
    gNames.clear();
  }
  // A driver handle carrying the fake under Component Name 2 (or the older Component Name).
  EFI_HANDLE AddDriver(FakeNames *Fake, const EFI_GUID &Guid) {
    // The same structure is installed under either GUID, so a test picks the older or newer
    // protocol by the GUID alone.
    Fake->Protocol.GetControllerName = FakeGetControllerName;
    gNames.push_back(Fake);
    return P().InstallProtocol(nullptr, Guid, &Fake->Protocol);
  }
  // Leaves an open record with Agent as the driver of Controller, from which the managing driver
  // can be found. Without a child, Controller fills both roles. It returns void because ASSERT
  // needs that.
  void Open(EFI_HANDLE Agent, EFI_GUID *Protocol, EFI_HANDLE Child, UINT32 Attributes) {
    VOID *Interface = nullptr;
    ASSERT_EQ(BS()->OpenProtocol(Controller, Protocol, &Interface, Agent, Child != nullptr ? Child : Controller,
                                 Attributes),
              EFI_SUCCESS);
  }

  // Only its address is used, as the interface pointer of the two protocols.
  UINT64 Dummy = 0;
  EFI_HANDLE Controller = nullptr;
};

TEST_F(HelperControllerName, TheManagingDriverNamesTheControllerInEnglish) {
  FakeNames Disk, Sata;
  Disk.Accepts = "en-US";
  Disk.Name = u"Disk I/O opener";
  Sata.Accepts = "en";
  Sata.Name = u"SATA Controller";
  // The Disk I/O opener is skipped even though it would answer.
  Open(AddDriver(&Disk, gEfiComponentName2ProtocolGuid), &gEfiDiskIoProtocolGuid, nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER);
  Open(AddDriver(&Sata, gEfiComponentName2ProtocolGuid), &kTestProtocol, nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER);

  CHAR16 *Name = nullptr;
  // Starts as TRUE, so the FALSE expected below has to be written by the call.
  BOOLEAN ChildMatched = TRUE;
  EXPECT_TRUE(GetControllerDisplayName(Controller, nullptr, &Name, &ChildMatched));
  EXPECT_EQ(Narrow(Name), "SATA Controller");
  EXPECT_FALSE(ChildMatched);
  // "en-US" is asked before "en" under Component Name 2, and the refusal of the first does not end
  // the search.
  EXPECT_EQ(Sata.Asked, (std::vector<std::string>{"en-US", "en"}));
  EXPECT_TRUE(Disk.Asked.empty());
}

TEST_F(HelperControllerName, AChildIsNamedByTheDriverThatOpenedItsParentForIt) {
  FakeNames Bus;
  Bus.Accepts = "eng";
  Bus.Name = u"Port 0";
  UINT64 ChildDummy = 0;
  EFI_HANDLE Child = P().InstallProtocol(nullptr, kTestProtocol, &ChildDummy);
  // The fake refuses any other child, so the name also proves that the child handle was passed on.
  Bus.ExpectedChild = Child;
  Open(AddDriver(&Bus, gEfiComponentNameProtocolGuid), &kTestProtocol, Child,
       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);

  CHAR16 *Name = nullptr;
  // Starts opposite to the expected result, as in the previous test.
  BOOLEAN ChildMatched = FALSE;
  EXPECT_TRUE(GetControllerDisplayName(Controller, Child, &Name, &ChildMatched));
  EXPECT_EQ(Narrow(Name), "Port 0");
  EXPECT_TRUE(ChildMatched);
  EXPECT_EQ(Bus.Asked, (std::vector<std::string>{"eng"})) << "only the older protocol is there";

  // Without the child, a BY_CHILD_CONTROLLER opener does not count.
  EXPECT_FALSE(GetControllerDisplayName(Controller, nullptr, &Name, &ChildMatched));
  EXPECT_EQ(Name, nullptr);
}

TEST_F(HelperControllerName, NoDriverOrNoAnswerGivesFalse) {
  // A non-null start shows that the name is cleared when no driver is found.
  CHAR16 *Name = reinterpret_cast<CHAR16 *>(1);
  EXPECT_FALSE(GetControllerDisplayName(Controller, nullptr, &Name, nullptr));
  EXPECT_EQ(Name, nullptr);
  FakeNames Mute;
  // The fake answers in French only, which the lookup does not ask for, so a driver that is found
  // but refuses counts as no answer.
  Mute.Accepts = "fr";
  Open(AddDriver(&Mute, gEfiComponentName2ProtocolGuid), &kTestProtocol, nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_FALSE(GetControllerDisplayName(Controller, nullptr, &Name, nullptr));
  EXPECT_FALSE(GetControllerDisplayName(nullptr, nullptr, &Name, nullptr));
  EXPECT_FALSE(GetControllerDisplayName(Controller, nullptr, nullptr, nullptr));
}

// --- The browser varstore push ---------------------------------------------------------

struct FakeBrowser {
  EFI_FORM_BROWSER2_PROTOCOL Browser{};
  EFI_HII_CONFIG_ROUTING_PROTOCOL Routing{};
  // What the browser returns on retrieval. Its old VALUE part has to be removed before the text
  // can serve as a request.
  std::u16string Answer = u"OFFSET=0&WIDTH=4&VALUE=00000000";
  // The normal reply to a query without a buffer is the size error, so that is the default and the
  // other statuses stand for faults.
  EFI_STATUS QueryStatus = EFI_BUFFER_TOO_SMALL;
  EFI_STATUS BlockStatus = EFI_SUCCESS;
  EFI_STATUS ApplyStatus = EFI_SUCCESS;
  std::u16string Request;
  std::u16string Applied;
  UINTN AppliedSize = 0;
  // Once a call brings a wrong GUID or name it stays false, so one check at the end covers every
  // call.
  bool NamesPassed = true;
};
// Gives the plain callback functions access to the current test's data.
FakeBrowser *gBrowser = nullptr;

// Plays three parts. With Retrieve false it records the data as applied, with a null buffer it
// reports the needed bytes, and otherwise it copies the answer. The usual push goes through size
// query, copy and apply in that order.
EFI_STATUS EFIAPI FakeBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size, EFI_STRING Data,
                                      BOOLEAN Retrieve, const EFI_GUID *Guid, const CHAR16 *Name) {
  gBrowser->NamesPassed = gBrowser->NamesPassed && GuidEqual(Guid, &kVarstore) && Narrow(Name) == "Setup";
  if (!Retrieve) {
    gBrowser->Applied = Data;
    gBrowser->AppliedSize = *Size;
    return gBrowser->ApplyStatus;
  }
  UINTN Needed = (gBrowser->Answer.size() + 1) * sizeof(CHAR16);
  if (Data == nullptr) {
    *Size = Needed;
    return gBrowser->QueryStatus;
  }
  if (*Size < Needed) {
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(gBrowser->Answer.c_str(), gBrowser->Answer.c_str() + gBrowser->Answer.size() + 1, Data);
  return EFI_SUCCESS;
}

// Turns the request and the block into a full response by appending the value, the way the push
// needs it for the final apply.
EFI_STATUS EFIAPI FakeBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const EFI_STRING Request,
                                    const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config,
                                    EFI_STRING *Progress) {
  gBrowser->Request = Request;
  *Progress = Request;
  if (EFI_ERROR(gBrowser->BlockStatus)) {
    return gBrowser->BlockStatus;
  }
  std::u16string Response = gBrowser->Request + u"&VALUE=";
  // Runs from the last byte to the first, as the value is a little-endian number: 01 02 03 04
  // becomes 04030201.
  for (UINTN Index = BlockSize; Index > 0; Index--) {
    const char *Digits = "0123456789abcdef";
    Response.push_back(Digits[Block[Index - 1] >> 4]);
    Response.push_back(Digits[Block[Index - 1] & 15]);
  }
  VOID *Out = nullptr;
  // Comes from the pool because the caller has to free the result, and the leak check in the last
  // test counts it.
  gBS->AllocatePool(EfiBootServicesData, (Response.size() + 1) * sizeof(CHAR16), &Out);
  std::copy(Response.c_str(), Response.c_str() + Response.size() + 1, static_cast<CHAR16 *>(Out));
  *Config = static_cast<EFI_STRING>(Out);
  return EFI_SUCCESS;
}

class HelperBrowserPush : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    Fake.Browser.BrowserCallback = FakeBrowserCallback;
    Fake.Routing.BlockToConfig = FakeBlockToConfig;
    gBrowser = &Fake;
  }
  // Separate from SetUp so that a test can push before any browser exists.
  void InstallBoth() {
    P().InstallProtocol(nullptr, gEfiFormBrowser2ProtocolGuid, &Fake.Browser);
    P().InstallProtocol(nullptr, gEfiHiiConfigRoutingProtocolGuid, &Fake.Routing);
  }
  EFI_STATUS Push() { return SetBrowserVarData(sizeof(Value), Value, &kVarstore, u"Setup"); }

  FakeBrowser Fake;
  const UINT8 Value[4] = {0x01, 0x02, 0x03, 0x04};
};

TEST_F(HelperBrowserPush, TheBrowsersRequestBecomesABlockResponseThatTheBrowserApplies) {
  InstallBoth();
  EXPECT_EQ(Push(), EFI_SUCCESS);
  // The fake answer has no such header, so the push must put it in front of the request. Its zeros
  // and empty names are enough to give the text the expected form.
  const std::string Header = "GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";
  EXPECT_EQ(Narrow(Fake.Request.c_str()), Header + "OFFSET=0&WIDTH=4");
  EXPECT_EQ(Narrow(Fake.Applied.c_str()), Header + "OFFSET=0&WIDTH=4&VALUE=04030201");
  // The size given to the browser is in bytes and includes the terminator.
  EXPECT_EQ(Fake.AppliedSize, (Fake.Applied.size() + 1) * sizeof(CHAR16));
  EXPECT_TRUE(Fake.NamesPassed);

  Fake.ApplyStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(Push(), EFI_DEVICE_ERROR) << "the apply's status is returned";
}

TEST_F(HelperBrowserPush, EveryFailingStepIsReportedWithoutLeaking) {
  // Has to come before InstallBoth, since it tests the missing browser.
  EXPECT_EQ(Push(), EFI_NOT_FOUND) << "no browser";
  InstallBoth();
  Fake.QueryStatus = EFI_UNSUPPORTED;  // the browser outside a driver callback
  EXPECT_EQ(Push(), EFI_UNSUPPORTED);
  Fake.QueryStatus = EFI_SUCCESS;  // nothing to retrieve cannot count as pushed
  // Success on the size query means that there is no text to fetch, so it is turned into an error.
  EXPECT_EQ(Push(), EFI_PROTOCOL_ERROR);
  Fake.QueryStatus = EFI_BUFFER_TOO_SMALL;
  Fake.BlockStatus = EFI_INVALID_PARAMETER;
  EXPECT_EQ(Push(), EFI_INVALID_PARAMETER);
  // None of the failures so far may have reached the apply step.
  EXPECT_TRUE(Fake.Applied.empty());
  Fake.BlockStatus = EFI_SUCCESS;
  // The earlier faults are switched off first, so the failed allocation is the only cause left.
  P().FailAllocationNumber(1);
  EXPECT_EQ(Push(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(SetBrowserVarData(4, nullptr, &kVarstore, u"Setup"), EFI_INVALID_PARAMETER);
  // Checked after all the failing pushes, so a buffer kept by any of them would show here.
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
}

}  // namespace
