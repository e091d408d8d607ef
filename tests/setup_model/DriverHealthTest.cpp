// The driver-health list texts, the controller list and the repair flows, against the
// emulated repairable controller and small fakes of the drivers' protocols.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "efi/Guids.h"
#include "efi/Protocol/ComponentName.h"
#include "emu/VariableStore.h"
#include "emu/health/DriverHealth.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/DriverHealth.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/emu/hii_fixtures.h"

namespace {

// Keeps the low byte of each character, which is enough for the ASCII texts compared here. Null
// gives an empty string.
std::string Narrow(const CHAR16 *Text) {
  std::string Out;
  for (; Text != nullptr && *Text != 0; Text++) Out.push_back(static_cast<char>(*Text));
  return Out;
}

// Takes a driver text and frees it.
std::string Take(CHAR16 *Text) {
  // The text is copied before it is freed. A null text becomes "(null)", so a missing text fails a
  // comparison with a readable message.
  std::string Out = Text == nullptr ? "(null)" : Narrow(Text);
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  return Out;
}

struct Box {
  std::string Title, Message;
  UINT32 Type;
};
struct Boxes {
  BootTimeManagerProtocol Protocol{};
  std::vector<Box> Seen;
  // The answer given to each box: 0 accepts, 1 declines.
  UINT8 Answer = 0;
};
// The message-box callback has no context argument, so it finds the current recorder here. SetUp
// sets the pointer, and it has to be set whenever a box can appear.
Boxes *gBoxes = nullptr;
EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *Message, UINT32 Type, UINT8 *Answer) {
  // The texts are copied, so the checks do not depend on how long the caller keeps its strings.
  gBoxes->Seen.push_back({Narrow(Title), Narrow(Message), Type});
  *Answer = gBoxes->Answer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *Language, CHAR16 **Name) {
  static CHAR16 Text[] = u"Demo Storage Driver";
  // Accepts exactly one language tag. Passing on the whole list "en-US;fr-FR" would fail, so the
  // name appears only if a single language is picked from it.
  if (std::string(Language) != "en-US") return EFI_UNSUPPORTED;
  *Name = Text;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI NoControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FailingStatus(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, EFI_DRIVER_HEALTH_STATUS *,
                                EFI_DRIVER_HEALTH_HII_MESSAGE **, EFI_HII_HANDLE *) {
  // Without a status, the entry text has to do without the part that describes the health.
  return EFI_DEVICE_ERROR;
}

class DriverHealthTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    Recorder.Protocol.MessageBox = RecordBox;
    gBoxes = &Recorder;
    P().InstallProtocol(nullptr, gBootTimeManagerProtocolGuid, &Recorder.Protocol);
  }
  void TearDown() override {
    gBoxes = nullptr;
    // The HII services were built on the platform, so they go before it is torn down.
    Hii.reset();
    PlatformTest::TearDown();
  }
  EFI_HANDLE Controller(UINT8 Tag) {
    // A vendor hardware node: the length 20 is 4 header bytes plus a 16-byte GUID. Tag is the
    // first GUID byte, which makes the paths of the controllers differ.
    return P().NewHandleWithDevicePath({0x01, 0x04, 20, 0, Tag, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  }
  std::unique_ptr<emu::HiiServices> Hii;
  Boxes Recorder;
  SetupControl Control{};
};

// The three drivers each lack something more: the first has a name, the second only a device path,
// the third neither, nor a working status call.
TEST_F(DriverHealthTest, EntryTextsComeInTheThreeFormats) {
  emu::EmulatedHealthDriver &Named = emu::AddRepairableController(P(), Controller(1));
  EFI_COMPONENT_NAME2_PROTOCOL Names{DriverName, NoControllerName, const_cast<CHAR8 *>("en-US;fr-FR")};
  P().InstallProtocol(Named.Controller(), gEfiComponentName2ProtocolGuid, &Names);
  emu::AddRepairableController(P(), Controller(2)).Health = EfiDriverHealthStatusReconnectRequired;
  EFI_DRIVER_HEALTH_PROTOCOL Bare{FailingStatus, nullptr};
  EFI_HANDLE BareHandle = P().InstallProtocol(nullptr, gEfiDriverHealthProtocolGuid, &Bare);

  EXPECT_EQ(Take(GetDriverHealthEntryText(0)), "Demo Storage Driver     Repair Required");
  std::string ByPath = Take(GetDriverHealthEntryText(1));
  // The exact path text is left open. It is enough that the handle form was not used and that the
  // status text is present.
  EXPECT_EQ(ByPath.find("Driver At Handle"), std::string::npos) << ByPath;
  EXPECT_NE(ByPath.rfind("     Reconnect Required"), std::string::npos) << ByPath;
  char Expected[64];
  std::snprintf(Expected, sizeof(Expected), "Driver At Handle %llx", (unsigned long long)(UINTN)BareHandle);
  EXPECT_EQ(Take(GetDriverHealthEntryText(2)), Expected);
  EXPECT_EQ(GetDriverHealthEntryText(3), nullptr);
}

TEST_F(DriverHealthTest, TheControllerListIsCountedAndNamedByHandleWithoutNames) {
  emu::EmulatedHealthDriver &Health = emu::AddRepairableController(P(), Controller(3));
  // Saving the count also builds the list, as GetHealthControllerNode finds node 0 below without a
  // separate build.
  ASSERT_EQ(SaveHealthControllerCount(0), EFI_SUCCESS);
  std::vector<UINT8> Count;
  UINT32 Attributes = 0;
  ASSERT_TRUE(P().Variables().Get(u"DrvHealthCtrlCnt", gDriverHealthCountGuid, &Count, &Attributes));
  // The count is stored as eight bytes, low byte first.
  EXPECT_EQ(Count, (std::vector<UINT8>{1, 0, 0, 0, 0, 0, 0, 0}));
  // Without the non-volatile attribute the variable does not survive a reset.
  EXPECT_EQ(Attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
  char Expected[96];
  std::snprintf(Expected, sizeof(Expected), "Controller %llx Child 0     Repair Required",
                (unsigned long long)(UINTN)Health.Controller());
  EXPECT_EQ(Take(GetControllerHealthText(GetHealthControllerNode(0))), Expected);
  EXPECT_EQ(GetHealthControllerNode(1), nullptr);
  EXPECT_EQ(SaveHealthControllerCount(1), EFI_NOT_FOUND);
}

TEST_F(DriverHealthTest, ARepairSucceedsAndShowsAtMostSixteenMessages) {
  std::map<UINT16, std::u16string> Strings;
  for (UINT16 I = 1; I <= 20; I++) Strings[I] = u"Message " + std::u16string(1, static_cast<char16_t>(u'A' + I - 1));
  auto List = hiitest::List(hiitest::G(7), {hiitest::StringPackage("en-US", Strings)});
  ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  EFI_HII_HANDLE Package = nullptr;
  ASSERT_EQ(HiiDatabaseProtocol()->NewPackageList(
                HiiDatabaseProtocol(), reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr, &Package),
            EFI_SUCCESS);
  emu::EmulatedHealthDriver &Health = emu::AddRepairableController(P(), Controller(4));
  for (UINT16 I = 1; I <= 20; I++) Health.Messages.push_back({Package, I, 0});
  // The limit of sixteen counts this entry although it shows nothing. The box therefore holds 15
  // lines, A to P without C.
  Health.Messages[2].StringId = 0xFFFF;  // skipped
  // A null package handle ends the message array.
  Health.Messages.push_back({nullptr, 0, 0});
  // RepairHealthController takes an index into this list, so the list has to be built first.
  ASSERT_EQ(BuildHealthControllerList(0), 1u);
  RepairHealthController(&Control, 0);
  EXPECT_EQ(Health.RepairCalls, 1u);
  EXPECT_EQ(Health.Health, EfiDriverHealthStatusHealthy);
  ASSERT_EQ(Recorder.Seen.size(), 1u);
  EXPECT_EQ(Recorder.Seen[0].Title, "Driver Health");
  EXPECT_EQ(Recorder.Seen[0].Type, 1u);
  std::string Shown;
  for (UINT16 I = 1; I <= 16; I++) {
    if (I != 3) Shown += "Message " + std::string(1, static_cast<char>('A' + I - 1)) + "\n";
  }
  EXPECT_EQ(Recorder.Seen[0].Message, Shown);
}

TEST_F(DriverHealthTest, DecliningTheReconnectLeavesTheControllerConnected) {
  emu::EmulatedHealthDriver &Health = emu::AddRepairableController(P(), Controller(5));
  Health.Health = EfiDriverHealthStatusReconnectRequired;
  ASSERT_EQ(BuildHealthControllerList(0), 1u);
  P().SetCallLogEnabled(true);
  // Cleared after the list is built, so that the counts cover the repair calls alone.
  P().ClearCalls();
  Recorder.Answer = 1;
  RepairHealthController(&Control, 0);
  ASSERT_EQ(Recorder.Seen.size(), 1u);
  EXPECT_EQ(Recorder.Seen[0].Type, 2u);
  EXPECT_EQ(P().CallCount("DisconnectController"), 0u);
  Recorder.Answer = 0;
  RepairHealthController(&Control, 0);
  // The log is not cleared between the two calls, so a total of one also shows that the declined
  // repair added none.
  EXPECT_EQ(P().CallCount("DisconnectController"), 1u);
  EXPECT_EQ(P().CallCount("ConnectController"), 1u);
}

TEST_F(DriverHealthTest, ARebootWarnsOfUnsavedChangesAndResetsOnlyOnOk) {
  emu::EmulatedHealthDriver &Health = emu::AddRepairableController(P(), Controller(6));
  Health.Health = EfiDriverHealthStatusRebootRequired;
  ASSERT_EQ(BuildHealthControllerList(0), 1u);
  ValuesChangedFlag = 1;
  Recorder.Answer = 1;
  // Declined with changes pending: the box must mention the loss, and no reset may follow.
  RepairHealthController(&Control, 0);
  ASSERT_EQ(Recorder.Seen.size(), 1u);
  EXPECT_NE(Recorder.Seen[0].Message.find("will be lost"), std::string::npos) << Recorder.Seen[0].Message;
  EXPECT_FALSE(P().ResetRequested());
  ValuesChangedFlag = 0;
  Recorder.Answer = 0;
  // The emulated reset does not return but throws. The box was recorded before that, so it can
  // still be checked as Seen[1].
  EXPECT_THROW(RepairHealthController(&Control, 0), emu::ResetException);
  EXPECT_EQ(Recorder.Seen[1].Message.find("will be lost"), std::string::npos);
  EXPECT_EQ(P().ResetType(), EfiResetCold);
}

}  // namespace
