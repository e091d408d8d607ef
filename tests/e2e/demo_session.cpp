// The main job end to end: the demo board with its firmware volume, the setup driver loaded
// from its own FFS file through its image entry.
#include <gtest/gtest.h>

#include <string>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "boot/ModuleEntry.h"
#include "efi/Guids.h"
#include "emu/board/DemoSession.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "emu/VariableStore.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

class DemoSessionTest : public DemoSessionFixture {
 protected:
  DemoSessionTest() : DemoSessionFixture(DemoStart::Built) {}
};

TEST_F(DemoSessionTest, TheDriverLoadsFromItsVolumeAndInstallsItsThreeProtocolsOnOneHandle) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);

  std::vector<EFI_HANDLE> Managers = P().HandlesWith(gBootTimeManagerProtocolGuid);
  ASSERT_EQ(Managers.size(), 1u);
  EXPECT_EQ(Managers[0], BootTimeManagerHandle);
  std::vector<EFI_HANDLE> Browsers = P().HandlesWith(gEfiFormBrowser2ProtocolGuid);
  ASSERT_EQ(Browsers.size(), 1u);
  EXPECT_EQ(Browsers[0], Managers[0]);
  std::vector<EFI_HANDLE> Logos = P().HandlesWith(gBootLogoInvalidateProtocolGuid);
  ASSERT_EQ(Logos.size(), 1u);
  EXPECT_EQ(Logos[0], Managers[0]);
}

TEST_F(DemoSessionTest, TheDriverMapsTheBoardsSetupDataAndRegistersItsOwnStrings) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);

  // The generated section of the board was found in the driver's file and mapped.
  ASSERT_NE(PageTable, nullptr);
  EXPECT_GT(PageTable->Count, 1u);
  ASSERT_NE(VariableTable, nullptr);
  EXPECT_GT(VariableTable->Count, 23u);  // the fixed indexes reach "DriverOrder"
  ASSERT_NE(ScreenTitle(), nullptr);
  EXPECT_EQ(ScreenTitle()->TitleId, 3);
  EXPECT_EQ(ScreenTitle()->SubTitleId, 4);

  // The engine's own package list, carried by the image, is in the HII database with all
  // nine languages, and the board's three form packages beside it.
  ASSERT_NE(EngineHiiHandle, nullptr);
  emu::HiiServices &Hii = Session.Board->Hii();
  EXPECT_EQ(Hii.PackageListHandles().size(), 4u);
  CHAR16 *Edit = FetchHiiString(EngineHiiHandle, 503, u"fr-FR");
  ASSERT_NE(Edit, nullptr);
  EXPECT_GT(WideStrLen(Edit), 0u);
  FreeAndNull(reinterpret_cast<VOID **>(&Edit));
}

TEST_F(DemoSessionTest, ThePasswordRecordIsKeptWithoutRuntimeAccess) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);

  SetupVariable *Record = GetSetupVariable(5);
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Record->Name)), u"XOVDUXSetup");
  EXPECT_EQ(Record->Attributes & EFI_VARIABLE_RUNTIME_ACCESS, 0u);

  std::vector<UINT8> Data;
  UINT32 Attributes = 0;
  ASSERT_TRUE(P().Variables().Get(u"XOVDUXSetup", Record->Guid, &Data, &Attributes));
  EXPECT_EQ(Attributes & EFI_VARIABLE_RUNTIME_ACCESS, 0u);
}

}  // namespace
