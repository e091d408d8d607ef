// Boot logos: placement, clipping, native-mode scaling, the logo file drawn by the post-logo
// hook, the boot-logo table and the screen mode chosen from the monitor's EDID.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootLogo.h"
#include "boot/DriverState.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/AcpiTable.h"
#include "efi/Protocol/BannerImage.h"
#include "efi/Protocol/EdidActive.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/LogoProvider.h"
#include "emu/GraphicsOutput.h"
#include "emu/VariableStore.h"
#include "engine_ui/Password.h"
#include "setup_model/HelperLib.h"
#include "tests/common/BmpBuilder.h"
#include "tests/common/ModeListGop.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/RawSectionVolume.h"

namespace {

using Bytes = std::vector<UINT8>;

// The ACPI table protocol keeping a copy of every table installed under its key.
struct FakeAcpi {
  // The callbacks ignore this pointer and find the record through the global Acpi, which UseAcpi
  // has to set before a table is installed.
  EFI_ACPI_TABLE_PROTOCOL Proto{};
  std::map<UINTN, Bytes> Tables;
  // Keys are not reused, so a table that is removed and installed again is listed under a new key.
  UINTN NextKey = 1;
  int Installs = 0;
  int Uninstalls = 0;
};
FakeAcpi *Acpi = nullptr;
EFI_STATUS EFIAPI AcpiInstall(EFI_ACPI_TABLE_PROTOCOL *, const VOID *Table, UINTN Size, UINTN *TableKey) {
  Acpi->Installs++;
  *TableKey = Acpi->NextKey++;
  // The bytes are copied at install time, so later changes to the caller's buffer do not show in
  // what the tests examine.
  Acpi->Tables[*TableKey] = Bytes(static_cast<const UINT8 *>(Table), static_cast<const UINT8 *>(Table) + Size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AcpiUninstall(EFI_ACPI_TABLE_PROTOCOL *, UINTN TableKey) {
  // An unknown key gives EFI_NOT_FOUND and is not counted, so Uninstalls holds successful removals
  // only.
  if (Acpi->Tables.erase(TableKey) == 0) {
    return EFI_NOT_FOUND;
  }
  Acpi->Uninstalls++;
  return EFI_SUCCESS;
}

// The sum is kept modulo 256. An ACPI table is valid when all its bytes, the checksum included,
// add up to zero.
UINT8 Sum(const Bytes &Data) {
  UINT8 Total = 0;
  for (UINT8 Byte : Data) Total = static_cast<UINT8>(Total + Byte);
  return Total;
}

// A logo provider with two images: 20 x 10 at the top left (5, 5) and 30 x 20 at the
// bottom right (offsets 10, 10).
std::vector<Bytes> ProviderImages;
// Instance is both input and output: each success moves it on by one, and EFI_NOT_FOUND past the
// last picture ends the caller's loop. The image is a fresh pool copy, so ProviderImages keeps its
// own bytes.
EFI_STATUS EFIAPI ProviderGetImage(LogoProviderProtocol *, UINT32 *Instance, VOID **, UINT8 **Image, UINTN *Size,
                                   UINT32 *Placement, INTN *X, INTN *Y) {
  if (*Instance >= ProviderImages.size()) {
    return EFI_NOT_FOUND;
  }
  const Bytes &Picture = ProviderImages[*Instance];
  *Image = static_cast<UINT8 *>(PoolAllocZeroed(Picture.size()));
  std::memcpy(*Image, Picture.data(), Picture.size());
  *Size = Picture.size();
  *Placement = *Instance == 0 ? LogoPlaceAtOffset : LogoPlaceBottomRight;
  *X = *Y = *Instance == 0 ? 5 : 10;
  (*Instance)++;
  return EFI_SUCCESS;
}

// A banner provider handing out one BMP at (5, 6).
Bytes BannerBmp;
int BannerDoneCalls = 0;
EFI_STATUS EFIAPI BannerDone(BannerImageProtocol *) {
  BannerDoneCalls++;
  return EFI_SUCCESS;
}
// Hands out BannerBmp's own storage, not a pool copy as the logo provider does, so the vector must
// stay unchanged while the image is in use.
EFI_STATUS EFIAPI BannerGet(BannerImageProtocol *, UINTN *X, UINTN *Y, UINT8 **Bmp) {
  *X = 5;
  *Y = 6;
  *Bmp = BannerBmp.data();
  return EFI_SUCCESS;
}

class BootLogoTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  // Acpi points to a member of the fixture, so it is cleared before that member is destroyed.
  void TearDown() override {
    ResetDriverGlobals();
    Acpi = nullptr;
    PlatformTest::TearDown();
  }
  // The output must exist before LocateGraphicsOutput runs, because that call is what lets the
  // driver find it.
  emu::GraphicsOutput &UseGraphics(UINT32 Width, UINT32 Height) {
    P().AddGraphicsOutput(Width, Height, true);
    LocateGraphicsOutput();
    return *P().Graphics(0);
  }
  void AddLogoVolume(const EFI_GUID &File, Bytes Image) {
    Volume.SetFile(File, std::move(Image));
    Volume.Install(P());
  }
  void UseAcpi() {
    AcpiTables.Proto.InstallAcpiTable = AcpiInstall;
    AcpiTables.Proto.UninstallAcpiTable = AcpiUninstall;
    Acpi = &AcpiTables;
    P().InstallProtocol(nullptr, gEfiAcpiTableProtocolGuid, &AcpiTables.Proto);
  }
  // The quiet-boot setting lives in the password record; the rest of the record is written as
  // zeros. In these tests 2 selects the native logo mode and 1 does not.
  void SetQuietBoot(UINT8 Value) {
    PasswordRecord Record{};
    Record.QuietBoot = Value;
    ASSERT_EQ(WritePasswordRecord(&Record), EFI_SUCCESS);
  }

  RawSectionVolume Volume;
  FakeAcpi AcpiTables;
};

// ---------------------------------------------------------------------------
// Placement and drawing

TEST_F(BootLogoTest, PlacementCodesPutTheImageWhereTheTableSays) {
  // On the 1920 x 1080 screen the right edge gives 1920 - 20 - 5 = 1895, the bottom 1080 - 10 - 9
  // = 1061 and the middle (1080 - 10) / 2 = 535, so offsets count inwards from the edge the image
  // is placed at. Centred axes ignore their offset. Code 12 has no placement of its own and is
  // treated like a plain offset.
  struct Case {
    UINT32 Placement;
    INTN Width, Height, X, Y;
    INTN ExpectedX, ExpectedY;
  } Cases[] = {
      {LogoPlaceCentre, 300, 200, 0, 0, 810, 312},      // 1080 x 382 / 1000 = 412, minus 100
      {LogoPlaceCentre, 1000, 600, 0, 0, 460, 240},     // wider than 40 %: plain centre
      {LogoPlaceAtOffset, 10, 10, 7, 9, 7, 9},
      {LogoPlaceTopCentre, 20, 10, 5, 9, 950, 9},
      {LogoPlaceTopRight, 20, 10, 5, 9, 1895, 9},
      {LogoPlaceRightMiddle, 20, 10, 5, 9, 1895, 535},
      {LogoPlaceBottomRight, 20, 10, 5, 9, 1895, 1061},
      {LogoPlaceBottomCentre, 20, 10, 5, 60, 950, 1010},
      {LogoPlaceBottomLeft, 20, 10, 5, 9, 5, 1061},
      {LogoPlaceLeftMiddle, 20, 10, 5, 9, 5, 535},
      {12, 20, 10, 5, 9, 5, 9},
      {LogoPlaceTopCentre, 2000, 10, 0, 0, -40, 0},  // wider than the screen: signed
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Placement);
    INTN X = 0, Y = 0;
    ComputeLogoPlacement(C.Placement, 1920, 1080, C.Width, C.Height, C.X, C.Y, &X, &Y);
    EXPECT_EQ(X, C.ExpectedX);
    EXPECT_EQ(Y, C.ExpectedY);
  }
}

TEST_F(BootLogoTest, TheLogoFileIsDrawnCentredWithoutATableOutsideTheNativeMode) {
  emu::GraphicsOutput &Gop = UseGraphics(1920, 1080);
  UseAcpi();
  SetQuietBoot(1);
  AddLogoVolume(LogoFileGuid, SolidBmp(300, 200, 0x3366CC));
  DrawPostLogos();
  // The image covers 810 to 1109 across and 312 to 511 down. The four checks take its first and
  // last pixel and one pixel just outside the left and the bottom edge.
  EXPECT_EQ(Gop.PixelAt(810, 312), 0x3366CCu);
  EXPECT_EQ(Gop.PixelAt(1109, 511), 0x3366CCu);
  EXPECT_EQ(Gop.PixelAt(809, 312), 0u);
  EXPECT_EQ(Gop.PixelAt(810, 512), 0u);
  EXPECT_EQ(LogoScreenWidth, 1920u);
  UINTN ImageWidth = 0;
  // Either output may be null when only the other one is wanted.
  GetLastLogoImageSize(&ImageWidth, NULL);
  EXPECT_EQ(ImageWidth, 300u);
  EXPECT_EQ(LogoBoundsTracking, 0);
  EXPECT_EQ(AcpiTables.Installs, 0);
  EXPECT_EQ(InstalledBootLogoTable(), nullptr);
}

TEST_F(BootLogoTest, InTheNativeModeALogoIsScaledIntoFortyPercentAndGetsTheTable) {
  emu::GraphicsOutput &Gop = UseGraphics(3840, 2160);
  UseAcpi();
  SetQuietBoot(2);
  // 40 % of 3840 is 1536, so the 1000 x 500 picture is enlarged by 1.536 on both sides to 1536 x
  // 768.
  AddLogoVolume(LogoFileGuid, SolidBmp(1000, 500, 0x20A040));
  DrawPostLogos();
  EXPECT_EQ(NativeLogoMode, 1);
  // 1536 x 768 at the top centre, its middle at 38.2 % of the height.
  const UINT64 Left = (3840 - 1536) / 2, Top = 2160 * 382 / 1000 - 768 / 2;
  // The bounds are left, top, right and bottom, with right and bottom one past the image. Here
  // they are 1152, 441, 2688 and 1209, the top being 825 - 384.
  EXPECT_EQ(BgrtImageBounds[0], Left);
  EXPECT_EQ(BgrtImageBounds[1], Top);
  EXPECT_EQ(BgrtImageBounds[2], Left + 1536);
  EXPECT_EQ(BgrtImageBounds[3], Top + 768);
  EXPECT_EQ(Gop.PixelAt(static_cast<UINT32>(Left + 700), static_cast<UINT32>(Top + 300)), 0x20A040u);
  EXPECT_EQ(Gop.PixelAt(static_cast<UINT32>(Left - 1), static_cast<UINT32>(Top + 300)), 0u);
  ASSERT_NE(InstalledBootLogoTable(), nullptr);
  ASSERT_EQ(AcpiTables.Tables.size(), 1u);
  const Bytes &Table = AcpiTables.Tables.begin()->second;
  // A 36-byte ACPI header and 20 bytes of boot-logo fields. Byte 38, checked below, is the status,
  // where 1 means the image is on the screen.
  ASSERT_EQ(Table.size(), 56u);
  EXPECT_EQ(std::string(Table.begin(), Table.begin() + 4), "BGRT");
  EXPECT_EQ(Sum(Table), 0);
  EXPECT_EQ(Table[38], 1);
  EXPECT_EQ(InstalledBootLogoTable()->ImageOffsetX, Left);
  EXPECT_EQ(InstalledBootLogoTable()->ImageOffsetY, Top);
  // The table holds the memory address of a BMP. Its width is at offset 18 and its pixels start at
  // 54, bottom row first. A width of 1536 shows that it is the scaled picture and not the 1000
  // pixel file.
  const UINT8 *Bmp = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(InstalledBootLogoTable()->ImageAddress));
  UINT32 BmpWidth = 0;
  std::memcpy(&BmpWidth, Bmp + 18, 4);
  EXPECT_EQ(BmpWidth, 1536u);
  EXPECT_EQ(Bmp[54], 0x40);  // blue, green, red of the bottom-left pixel
  EXPECT_EQ(Bmp[55], 0xA0);
  EXPECT_EQ(Bmp[56], 0x20);
}

TEST_F(BootLogoTest, AnImagePartlyOffTheScreenIsClippedAndOneLargerIsNotDrawn) {
  emu::GraphicsOutput &Gop = UseGraphics(64, 48);
  Bytes Small = SolidBmp(10, 10, 0xFF0000);
  Bytes Large = SolidBmp(80, 10, 0x00FF00);
  // At (-4, -3) four columns and three rows fall off the screen, which leaves 6 x 7 pixels: the
  // last one drawn is (5, 6), and both of its outer neighbours stay black.
  EXPECT_EQ(DrawImage(Small.data(), Small.size(), LogoPlaceAtOffset, -4, -3, FALSE, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Gop.PixelAt(0, 0), 0xFF0000u);
  EXPECT_EQ(Gop.PixelAt(5, 6), 0xFF0000u);
  EXPECT_EQ(Gop.PixelAt(6, 6), 0u);
  EXPECT_EQ(Gop.PixelAt(5, 7), 0u);
  UINTN Width = 0, Height = 0;
  // A picture wider than the screen is skipped without an error, and its size is still reported,
  // so a caller cannot tell from the status whether something was drawn.
  EXPECT_EQ(DrawImage(Large.data(), Large.size(), LogoPlaceAtOffset, 0, 20, FALSE, &Width, &Height), EFI_SUCCESS);
  EXPECT_EQ(Width, 80u);
  EXPECT_EQ(Gop.PixelAt(10, 25), 0u);
  Bytes Garbage = {'G', 'I', 'F', '8'};
  EXPECT_EQ(DrawImage(Garbage.data(), Garbage.size(), 0, 0, 0, FALSE, nullptr, nullptr), EFI_UNSUPPORTED);
  // Keeps the valid header but cuts the data to 60 bytes, far too few for 100 pixels. This must
  // fail by the size check and not by the signature as above.
  Bytes Truncated(Small.begin(), Small.begin() + 60);
  EXPECT_TRUE(EFI_ERROR(DrawImage(Truncated.data(), Truncated.size(), 0, 0, 0, FALSE, nullptr, nullptr)));
}

TEST_F(BootLogoTest, BilinearScalingInterpolatesAndRepeatsTheLastColumn) {
  // Going from 2 to 4 columns samples the source at 0, 0.5, 1 and 1.5. Blue becomes 0, 100 and
  // 200, and the last sample has no right neighbour, so it repeats 200. The reserved byte 0x55
  // must not be carried over.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Source[2] = {{0, 0, 0, 0x55}, {200, 100, 40, 0x55}};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Out[4] = {};
  ScaleImageBilinear(Source, 2, 1, Out, 4, 1);
  const UINT8 Expected[4] = {0, 100, 200, 200};
  for (int I = 0; I < 4; I++) {
    EXPECT_EQ(Out[I].Blue, Expected[I]) << I;
    EXPECT_EQ(Out[I].Reserved, 0) << I;
  }
  EXPECT_EQ(Out[1].Green, 50);
  EXPECT_EQ(Out[1].Red, 20);
}

TEST_F(BootLogoTest, ProviderImagesAreDrawnAtTheirPlacesAndJoinTheLogoBounds) {
  emu::GraphicsOutput &Gop = UseGraphics(200, 100);
  ProviderImages = {SolidBmp(20, 10, 0xAA0000), SolidBmp(30, 20, 0x00AA00)};
  static LogoProviderProtocol Provider = {ProviderGetImage};
  P().InstallProtocol(nullptr, gLogoProviderProtocolGuid, &Provider);
  // Bounds as DrawPostLogos tracks them; read back before the tracking ends.
  DrawPostLogos();
  EXPECT_EQ(Gop.PixelAt(5, 5), 0xAA0000u);
  EXPECT_EQ(Gop.PixelAt(200 - 30 - 10, 100 - 20 - 10), 0x00AA00u);
  // The bounds are the smallest box around both images: from (5, 5) of the first to 160 + 30 = 190
  // and 70 + 20 = 90 of the second.
  EXPECT_EQ(BgrtImageBounds[0], 5u);
  EXPECT_EQ(BgrtImageBounds[1], 5u);
  EXPECT_EQ(BgrtImageBounds[2], 190u);
  EXPECT_EQ(BgrtImageBounds[3], 90u);
  // Tracking is switched off at the end of the drawing, but the bounds keep their values and can
  // still be read.
  EXPECT_EQ(LogoBoundsTracking, 0);
  EXPECT_EQ(InstalledBootLogoTable(), nullptr);  // not the native mode
}

TEST_F(BootLogoTest, TheHighResolutionPromptImageIsDrawnAndHiddenUnlessTheBoardKeepsIt) {
  const EFI_GUID Board = gBoardItemControlVariableGuid;
  emu::GraphicsOutput &Gop = UseGraphics(3840, 2160);
  AddLogoVolume(PromptImageFileGuid, SolidBmp(100, 20, 0xC0C0C0));
  DrawPostPromptImage();
  // The prompt image sits at the bottom centre, which puts its top left corner at (1870, 2140).
  const UINT32 X = (3840 - 100) / 2, Y = 2160 - 20;
  EXPECT_EQ(Gop.PixelAt(X, Y), 0xC0C0C0u);
  Bytes Keep(29, 0);
  // In this 29-byte variable a 1 in byte 7 makes HidePostPromptImage leave the picture alone. With
  // all bytes zero the same call paints it black, up to the opposite corner at X + 99, Y + 19.
  Keep[7] = 1;
  P().Variables().Set(u"SIBoardItemControl", Board, 3, Keep);
  HidePostPromptImage();
  EXPECT_EQ(Gop.PixelAt(X, Y), 0xC0C0C0u);
  P().Variables().Set(u"SIBoardItemControl", Board, 3, Bytes(29, 0));
  HidePostPromptImage();
  EXPECT_EQ(Gop.PixelAt(X, Y), 0u);
  EXPECT_EQ(Gop.PixelAt(X + 99, Y + 19), 0u);
}

TEST_F(BootLogoTest, TheBannerImageIsPlacedAtItsProvidersPlace) {
  emu::GraphicsOutput &Gop = UseGraphics(64, 48);
  // With no provider installed the hook reports EFI_NOT_FOUND and does not touch the screen.
  EXPECT_EQ(DrawBannerImageHook(nullptr), EFI_NOT_FOUND);
  BannerBmp = SolidBmp(4, 3, 0x112233);
  BannerDoneCalls = 0;
  static BannerImageProtocol Banner = {BannerDone, BannerGet};
  P().InstallProtocol(nullptr, gBannerImageProtocolGuid, &Banner);
  EXPECT_EQ(DrawBannerImageHook(nullptr), EFI_SUCCESS);
  EXPECT_EQ(Gop.PixelAt(5, 6), 0x112233u);
  // The 4 x 3 picture at (5, 6) ends at (8, 8), and the next column is still black.
  EXPECT_EQ(Gop.PixelAt(8, 8), 0x112233u);
  EXPECT_EQ(Gop.PixelAt(9, 8), 0u);
  EXPECT_EQ(BannerDoneCalls, 1);
}

// ---------------------------------------------------------------------------
// Boot-logo table

TEST_F(BootLogoTest, ACapturedAreaThreePixelsWideHasRowsOfTwelveBytes) {
  UseGraphics(16, 16);
  // Tracking is switched on by hand because this test does not go through DrawPostLogos.
  LogoBoundsTracking = 1;
  UINT64 Left = 2, Top = 3, Width = 3, Height = 2;
  TrackLogoBounds(&Left, &Top, &Width, &Height, TRUE);
  UINTN Size = 0;
  UINT8 *Bmp = CaptureLogoAsBmp(&Size);
  ASSERT_NE(Bmp, nullptr);
  // Three pixels of three bytes make 9, and BMP rows are padded to a multiple of four, so each row
  // takes 12. Two rows and the 54-byte header give 78. The image size at offset 34 counts the
  // padding but not the header.
  EXPECT_EQ(Size, 54u + 2 * 12);
  UINT32 ImageSize = 0;
  std::memcpy(&ImageSize, Bmp + 34, 4);
  EXPECT_EQ(ImageSize, 24u);
  FreeAndNull(reinterpret_cast<VOID **>(&Bmp));
}

TEST_F(BootLogoTest, InvalidatingTwiceLeavesStatusZeroAndATableThatSumsToZero) {
  UseAcpi();
  // The contents do not matter here, as only the address goes into the table. The test hands the
  // buffer over and does not free it.
  UINT8 *Bmp = static_cast<UINT8 *>(PoolAllocZeroed(64));
  ASSERT_EQ(InstallBgrtTable(Bmp, 10, 20), EFI_SUCCESS);
  InvalidateBootLogoTable();
  InvalidateBootLogoTable();
  ASSERT_EQ(AcpiTables.Tables.size(), 1u);
  const Bytes &Table = AcpiTables.Tables.begin()->second;
  EXPECT_EQ(Table[38], 0);
  EXPECT_EQ(Sum(Table), 0);
  // Each invalidation removes the table and installs it again, even when its status is already
  // zero: one install plus two gives three, with two removals.
  EXPECT_EQ(AcpiTables.Installs, 3);
  EXPECT_EQ(AcpiTables.Uninstalls, 2);
  RemoveBootLogoTable();
  EXPECT_TRUE(AcpiTables.Tables.empty());
  EXPECT_EQ(InstalledBootLogoTable(), nullptr);
  InvalidateBootLogoTable();  // nothing installed: nothing happens
  EXPECT_EQ(AcpiTables.Installs, 3);
}

TEST_F(BootLogoTest, WithoutTheAcpiProtocolNoTableIsInstalledAndNothingLeaks) {
  UINT8 *Bmp = static_cast<UINT8 *>(PoolAllocZeroed(64));
  EXPECT_EQ(InstallBgrtTable(Bmp, 0, 0), EFI_NOT_FOUND);
  EXPECT_EQ(InstalledBootLogoTable(), nullptr);
}

// ---------------------------------------------------------------------------
// Screen mode from the EDID

TEST_F(BootLogoTest, TheEdidPicksTheNativeModeThenTheSameAspectThenTenTwentyFour) {
  // Expected is an index into Modes, and -1 means that no mode was set. In the second row 1280 x
  // 720 wins because it is 16:9 like 1920 x 1080, while the other two are 4:3. In the third row
  // there is no EDID, so 1024 x 768 is taken although a wider mode is listed.
  struct Case {
    const char *Name;
    bool WithEdid;
    UINT8 Quiet;
    std::vector<std::pair<UINT32, UINT32>> Modes;
    INT64 Expected;
  } Cases[] = {
      {"native mode present", true, 2, {{1024, 768}, {1920, 1080}, {1280, 720}}, 1},
      {"same aspect ratio", true, 2, {{1024, 768}, {1280, 720}, {800, 600}}, 1},
      {"no native size: 1024 x 768", false, 2, {{800, 600}, {1024, 768}, {1280, 720}}, 1},
      {"not the native logo setting: nothing set", true, 1, {{1920, 1080}}, -1},
  };
  // The platform keeps plain pointers to these objects from one case to the next, so they are held
  // here until the test ends. They are allocated one by one because a growing vector would move
  // its elements.
  std::vector<std::unique_ptr<ModeListGop>> Gops;
  std::vector<std::unique_ptr<EFI_EDID_ACTIVE_PROTOCOL>> Edids;
  UINT8 Block[128] = {};
  // Just the fields needed are filled in. A size is split into its low eight bits and, in the
  // upper half of another byte, its high four: 1920 is 0x780, stored as 0x80 and 0x70, and 1080 is
  // 0x438, stored as 0x38 and 0x40.
  Block[0x18] = 0x02;  // the preferred timing is the native format
  Block[0x38] = 1920 & 0xFF;
  Block[0x3A] = (1920 >> 8) << 4;
  Block[0x3B] = 1080 & 0xFF;
  Block[0x3D] = (1080 >> 8) << 4;
  EFI_HANDLE Previous = nullptr;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Gops.push_back(std::make_unique<ModeListGop>(C.Modes));
    ModeListGop &Gop = *Gops.back();
    if (Previous != nullptr) {
      // The display of the last case goes away.
      ASSERT_EQ(BS()->UninstallProtocolInterface(Previous, &gEfiGraphicsOutputProtocolGuid, &Gops[Gops.size() - 2]->Proto),
                EFI_SUCCESS);
    }
    Edids.push_back(std::make_unique<EFI_EDID_ACTIVE_PROTOCOL>(EFI_EDID_ACTIVE_PROTOCOL{sizeof(Block), Block}));
    // The last byte of the path changes with each case, from 3 to 6, so every display has a device
    // path of its own.
    EFI_HANDLE Handle = P().NewHandleWithDevicePath({0x01, 0x01, 6, 0, 0, static_cast<UINT8>(2 + Gops.size())});
    ASSERT_NE(P().InstallProtocol(Handle, gEfiGraphicsOutputProtocolGuid, &Gop.Proto), nullptr);
    // The EDID goes on the same handle as the graphics output, which is what ties a monitor to its
    // display.
    if (C.WithEdid) P().InstallProtocol(Handle, gEfiEdidActiveProtocolGuid, Edids.back().get());
    Previous = Handle;
    SetQuietBoot(C.Quiet);
    SelectScreenModeFromEdid();
    EXPECT_EQ(Gop.SetTo, C.Expected);
  }
}

}  // namespace
