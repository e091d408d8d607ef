// The board volume carries the graphical setup's three fonts under the GUIDs the font loader
// reads them by.
#include <gtest/gtest.h>

#include <string>

#include "emu/fv/FirmwareVolume.h"
#include "gui/core/GuiFonts.h"
#include "tests/common/PlatformTest.h"

namespace {

class BoardFontsTest : public PlatformTest {};

TEST_F(BoardFontsTest, TheBoardVolumeGivesTheFontLoaderItsThreeFontsInOrder) {
  InitDriverLibrary();
  std::string Error;
  ASSERT_NE(emu::InstallFirmwareVolumeFile(P(), AM4_BOARD_FV, &Error), nullptr) << Error;
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  ASSERT_EQ(GuiFontTable->Count, 3);
  for (UINT16 I = 0; I < 3; I++) {
    EXPECT_EQ(memcmp(&GuiFontTable->Entries[I].FileGuid, &GuiFontFileGuids[I], sizeof(EFI_GUID)), 0);
    EXPECT_NE(GuiFontTable->Entries[I].Typeface, nullptr);
    EXPECT_GT(GuiFontTable->Entries[I].Size, 100000u);
  }
  // The CJK font answers for what the Latin ones lack.
  GfxTypeface *Face = nullptr;
  UINT32 Glyph = 0;
  ASSERT_TRUE(GuiFontResolve(GuiFontTable->Entries[0].Typeface, 0xAC00, &Face, &Glyph));  // Hangul "가"
  EXPECT_EQ(Face, GuiFontTable->Entries[2].Typeface);
  FreeGuiFonts();
  EXPECT_EQ(GuiFontTable, nullptr);
}

}  // namespace
