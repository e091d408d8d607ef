// The post screen: the message area on the text console, the sign-on image, the graphics
// screen operations, the progress bar, raw sections of firmware files and the version line.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootLogo.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/PlatformVersion.h"
#include "emu/GraphicsOutput.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "tests/common/BmpBuilder.h"
#include "tests/common/ModeListGop.h"
#include "tests/common/RawSectionVolume.h"
#include "tests/common/SetupSectionFixture.h"
#include "tests/engine_ui/PopupTestFixture.h"
#include "boot/BootOptions.h"

namespace {


CHAR8 VersionText[] = "5.17.1234 2025";
// Answers for kind 0x12 alone. The caller gets a pointer to the static array, not a copy, and the
// size counts the terminating zero: 14 characters give 15.
EFI_STATUS EFIAPI GetVersionText(UINT32 Kind, CHAR8 **Text, UINTN *Size) {
  if (Kind != 0x12) {
    return EFI_UNSUPPORTED;
  }
  *Text = VersionText;
  *Size = sizeof(VersionText);
  return EFI_SUCCESS;
}

// Widens character by character, which is correct for ASCII text only.
std::u16string U(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

class PostScreenTest : public PopupPlatformTest {
 protected:
  void SetUp() override {
    PopupPlatformTest::SetUp();
    // Blanks the buffer so that BufferRow sees only what the test itself writes.
    ClearScreenBuffer(0x07);
  }
  void TearDown() override {
    // The volumes are installed on the platform, so they are destroyed before the base teardown.
    Volumes.clear();
    PopupPlatformTest::TearDown();
  }

  // Writes each text as a new message line.
  void Write(std::initializer_list<const char *> Texts, UINT8 NewLine = 1) {
    for (const char *Text : Texts) {
      std::u16string Wide = U(Text);
      // The wide copy lives only for this turn of the loop, so the pointer must not be used after
      // the call.
      WritePostMessage(reinterpret_cast<const CHAR16 *>(Wide.c_str()), NewLine);
    }
  }
  // Row of the drawn buffer, trailing blanks removed.
  std::string BufferRow(UINTN Row) {
    std::string Out;
    for (UINTN Column = 0; Column < ScreenColumns; Column++) {
      // Cells are stored row after row, so the index depends on the current ScreenColumns; a test
      // that changes the row width must update that global before reading rows.
      Out.push_back(static_cast<char>(DrawnScreen()->Chars[Row * ScreenColumns + Column]));
    }
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which yields an
    // empty string.
    return Out.substr(0, Out.find_last_not_of(' ') + 1);
  }

  // The returned reference stays valid when more volumes are added, since the vector moves only
  // the owning pointers.
  RawSectionVolume &AddVolume() {
    Volumes.push_back(std::make_unique<RawSectionVolume>());
    Volumes.back()->Install(P());
    return *Volumes.back();
  }
  emu::GraphicsOutput &UseGraphics(UINT32 Width, UINT32 Height) {
    P().AddGraphicsOutput(Width, Height, true);
    // Takes the second output if the platform has one, else the first. The post screen keeps its
    // own pointer, so LocateGraphicsOutput has to run after the output is added.
    emu::GraphicsOutput *Gop = P().Graphics(P().Graphics(1) != nullptr ? 1 : 0);
    LocateGraphicsOutput();
    EXPECT_EQ(PostScreenGraphicsOutput(), Gop->Protocol());
    return *Gop;
  }

  std::vector<std::unique_ptr<RawSectionVolume>> Volumes;
};

// ---------------------------------------------------------------------------
// Message area

struct MessageCase {
  const char *Name;
  std::vector<const char *> Texts;
  UINT8 NewLine;
  // Only the leading rows are listed; the test also requires the row after them to be blank.
  std::vector<std::string> Rows;  // rows 0.. of the buffer afterwards
  UINTN CursorColumn, CursorRow;
};

TEST_F(PostScreenTest, MessagesBreakAtLineEndsAndTheAreaWidth) {
  const MessageCase Cases[] = {
      {"long line continues on the next row", {"abcdefghijKLMNO"}, 1, {"abcdefghij", "KLMNO"}, 0, 2},
      {"CR alone writes over the same row", {"A\rB"}, 1, {"B"}, 0, 1},
      {"LF and CR LF move to the next row", {"one\ntwo\r\nthree"}, 1, {"one", "two", "three"}, 0, 3},
      {"each message starts a new line", {"first", "second"}, 1, {"first", "second"}, 0, 2},
      {"raw text continues at the cursor", {"ab", "cd"}, 0, {"abcd"}, 4, 0},
  };
  for (const MessageCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ClearScreenBuffer(0x07);
    // Cursor and area are globals that outlive a case, so each case has to start them afresh.
    PostCursorColumn = PostCursorRow = 0;
    MessageAreaRight = 10;
    for (const char *Text : Case.Texts) Write({Text}, Case.NewLine);
    for (size_t Row = 0; Row < Case.Rows.size(); Row++) EXPECT_EQ(BufferRow(Row), Case.Rows[Row]) << "row " << Row;
    EXPECT_EQ(BufferRow(Case.Rows.size()), "");
    EXPECT_EQ(PostCursorColumn, Case.CursorColumn);
    EXPECT_EQ(PostCursorRow, Case.CursorRow);
  }
}

TEST_F(PostScreenTest, AMessagePastTheBottomScrollsTheAreaByOneRow) {
  MessageAreaTop = 0;
  // The bottom row is inclusive: rows 0 to 2 hold three messages.
  MessageAreaBottom = 2;
  Write({"one", "two", "three"});
  // The cursor may rest one row below the area. Scrolling waits for the next message, so a full
  // area keeps its top row until then.
  ASSERT_EQ(PostCursorRow, 3u);
  Write({"four"});
  EXPECT_EQ(BufferRow(0), "two");
  EXPECT_EQ(BufferRow(1), "three");
  EXPECT_EQ(BufferRow(2), "four");  // the old bottom row was blanked before "four" went in
  EXPECT_EQ(BufferRow(3), "");
  EXPECT_EQ(PostCursorRow, 3u);
}

TEST_F(PostScreenTest, AnAreaRecordedBeyondTheScreenNeverWritesPastTheBuffer) {
  // The area's load-time bottom is the row count itself; the writes stay on the screen.
  MessageAreaBottom = 31;
  // The grid is 100 columns by 31 rows, so the last valid row is 30. Forty messages force repeated
  // scrolling at that limit, and the cursor may stop at 31 but go no further.
  MessageAreaRight = 100;
  for (int Line = 0; Line < 40; Line++) Write({"line"});
  EXPECT_EQ(BufferRow(30), "line");
  EXPECT_LE(PostCursorRow, 31u);
}

TEST_F(PostScreenTest, PlacedMessagesReachTheConsoleAtOnce) {
  // The redraw places the message area on the console; from then on a written message shows
  // without another redraw.
  RedrawPostMessages(0);
  Write({"Hello post"});
  EXPECT_EQ(Console->Line(0), "Hello post");
}

TEST_F(PostScreenTest, ResizingKeepsTheFirstColumnsOfEveryRowAboveTheCursor) {
  // These 92 characters fit one row of 100 columns. Cut to 80 columns, the row keeps the
  // characters up to "01234567" and loses the last 12.
  Write({"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJ"});
  Write({"second"});
  // The new column count comes first, the old one second.
  ResizePostTextArea(80, 100);
  // The test sets the new width itself, because BufferRow finds its rows with it.
  ScreenColumns = 80;
  EXPECT_EQ(BufferRow(0), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567");
  EXPECT_EQ(BufferRow(1), "second");
  EXPECT_EQ(BufferRow(2), "");
}

// ---------------------------------------------------------------------------
// Text post screen

TEST_F(PostScreenTest, ASignOnImage40PixelsHighMovesTheMessagesDownByThreeRows) {
  emu::GraphicsOutput &Gop = UseGraphics(1024, 768);
  // At 19 pixels a text row, 40 pixels cover two rows and part of a third, so three rows are
  // reserved.
  AddVolume().SetFile(SignOnImageFileGuid, SolidBmp(16, 40, 0x3366CC));
  // Written before the redraw, these lines start on rows 0 and 1. The redraw shows them on rows 3
  // and 4 and leaves the cursor on row 5.
  Write({"CPU ok", "Memory ok"});
  RedrawPostScreen();
  EXPECT_EQ(PostStatus, 1u);
  EXPECT_EQ(MessageAreaTop, 3u);
  EXPECT_EQ(Console->Line(3), "CPU ok");
  EXPECT_EQ(Console->Line(4), "Memory ok");
  EXPECT_EQ(Console->Line(0), "");
  EXPECT_EQ(PostCursorRow, 5u);
  // Top-left corner of the centred 100 x 31 grid of 8 x 19 cells.
  EXPECT_EQ(Gop.PixelAt((1024 - 800) / 2, (768 - 589) / 2), 0x3366CCu);
  EXPECT_EQ(Gop.PixelAt((1024 - 800) / 2 - 1, (768 - 589) / 2), 0u);
  // Later messages follow the placed area and show at once.
  Write({"Boot"});
  EXPECT_EQ(Console->Line(5), "Boot");
}

TEST_F(PostScreenTest, StartShowsTheLogoInQuietBootAndTheTextScreenOtherwise) {
  for (UINT8 Quiet : {0, 1}) {
    SCOPED_TRACE(Quiet);
    // StartPostScreen works once per set of driver globals, so the second pass needs them reset.
    // The platform is kept, which is why the graphics output and console control are added only if
    // missing.
    ResetDriverGlobals();
    InitDriverLibrary();
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
    EngineHiiHandle = nullptr;
    PasswordRecord Record{};
    Record.QuietBoot = Quiet;
    // The quiet boot choice is read from the stored record, so it has to be written before the
    // post screen starts.
    ASSERT_EQ(WritePasswordRecord(&Record), EFI_SUCCESS);
    if (P().Graphics(0) == nullptr) {
      P().AddGraphicsOutput(1024, 768, true);
      P().AddConsoleControl();
    }
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    ConsoleReadyBits = CONSOLE_READY_POST_SCREEN;
    VOID *Control = nullptr;
    ASSERT_EQ(BS()->LocateProtocol(&gConsoleControlProtocolGuid, nullptr, &Control), EFI_SUCCESS);
    // The watch must hold the same interface that a lookup finds; StartPostScreen later leaves
    // this pointer in PostScreenStarted.
    ASSERT_EQ(ConsoleWatch(ConsoleWatchConsoleControl)->Interface, Control);
    StartPostScreen();
    EXPECT_EQ(QuietBootActive, Quiet);
    EXPECT_EQ(PostStatus, Quiet != 0 ? 2u : 1u);
    EXPECT_EQ(P().ConsoleControlMode(), Quiet != 0 ? 1u : 0u);
    EXPECT_EQ(PostScreenStarted, Control);
    // It runs once.
    PostStatus = 0;
    StartPostScreen();
    EXPECT_EQ(PostStatus, 0u);
  }
}

// ---------------------------------------------------------------------------
// Graphics screen

TEST_F(PostScreenTest, TheClosestModeWinsAndATieGoesToTheLaterMode) {
  struct Case {
    std::vector<std::pair<UINT32, UINT32>> Modes;
    // Index of the mode that should be set. The distance is the width difference plus the height
    // difference from 1024 x 768: 800 x 600 gives 224 + 168 = 392.
    INT64 Expected;
  } Cases[] = {
      {{{800, 600}, {1280, 720}, {1280, 1024}}, 1},  // distances 392, 304, 512
      {{{1024, 700}, {1024, 836}, {640, 480}}, 1},   // 68 and 68: the later one
      {{{1024, 768}, {1920, 1080}}, 0},
  };
  UINT8 Device = 2;
  for (const Case &C : Cases) {
    ModeListGop Gop(C.Modes);
    // The last path byte changes with each case, so no two handles share a device path.
    EFI_HANDLE Handle = P().NewHandleWithDevicePath({0x01, 0x01, 6, 0, 0, Device++});
    ASSERT_NE(P().InstallProtocol(Handle, gEfiGraphicsOutputProtocolGuid, &Gop.Proto), nullptr);
    LocateGraphicsOutput();
    ASSERT_EQ(PostScreenGraphicsOutput(), &Gop.Proto);
    EXPECT_EQ(SetClosestGraphicsMode(1024, 768), EFI_SUCCESS);
    EXPECT_EQ(Gop.SetTo, C.Expected);
    // Gop is local to this turn, so its protocol must be gone before the object is. It also leaves
    // the next case's output as the only one to find.
    ASSERT_EQ(BS()->UninstallProtocolInterface(Handle, &gEfiGraphicsOutputProtocolGuid, &Gop.Proto), EFI_SUCCESS);
  }
  // Locating again with no output left must clear the old pointer, which would otherwise refer to
  // a destroyed object.
  LocateGraphicsOutput();
  EXPECT_EQ(PostScreenGraphicsOutput(), nullptr);
}

TEST_F(PostScreenTest, ASavedLogoScreenComesBackAndNothingIsSavedWithoutTheLogo) {
  emu::GraphicsOutput &Gop = UseGraphics(64, 48);
  // The pixel structure is ordered blue, green, red, reserved, so this is the 0xFF0000 that
  // PixelAt reports.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red = {0, 0, 0xFF, 0};
  BltFillRect(0, 0, 8, 8, Red);  // no quiet boot: nothing drawn
  EXPECT_EQ(Gop.PixelAt(0, 0), 0u);
  // Starting from 1 shows that the refused save itself sets the width to 0.
  UINTN Width = 1, Height = 1;
  EXPECT_EQ(SaveGraphicsScreen(&Width, &Height), nullptr);
  EXPECT_EQ(Width, 0u);

  QuietBootActive = 1;
  // Covers pixels 4 to 11 in both directions: (5, 5) lies inside and (3, 3) outside.
  BltFillRect(4, 4, 8, 8, Red);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = SaveGraphicsScreen(&Width, &Height);
  ASSERT_NE(Saved, nullptr);
  EXPECT_EQ(Width, 64u);
  EXPECT_EQ(Height, 48u);
  ClearGraphicsScreen();
  EXPECT_EQ(Gop.PixelAt(5, 5), 0u);
  RestoreGraphicsScreen(Saved, Width, Height);  // frees the copy
  EXPECT_EQ(Gop.PixelAt(5, 5), 0xFF0000u);
  EXPECT_EQ(Gop.PixelAt(3, 3), 0u);
}

TEST_F(PostScreenTest, AProgressBarOfTenStepsIsDrawnAtMostTenTimes) {
  emu::GraphicsOutput &Gop = UseGraphics(200, 50);
  setup_test::FakeVolume Volume(P());
  ProgressBarState *Bar = nullptr;
  ASSERT_EQ(setup_test::MapSampleSection(Volume, &Bar), EFI_SUCCESS);  // freed by the setup data's reset
  // The bar spans x 10 to 109 and y 20 to 29. A width of 100 in steps of 10 allows ten draws that
  // advance it.
  Bar->X = 10;
  Bar->Y = 20;
  Bar->Height = 10;
  Bar->StepWidth = 10;
  Bar->Width = 100;
  Bar->Frame = {0x40, 0x40, 0x40, 0};
  Bar->Fill = {0xC0, 0xC0, 0xC0, 0};
  Bar->Initialised = 1;
  Bar->Visible = 1;
  size_t Before = Gop.BltCount();
  DrawProgressBar();
  // After one draw x 15 lies in the filled first step, while x 25 belongs to the second and is
  // still background.
  EXPECT_EQ(Gop.PixelAt(15, 25), 0xC0C0C0u);   // filled
  EXPECT_EQ(Gop.PixelAt(25, 25), 0u);          // background
  EXPECT_EQ(Gop.PixelAt(50, 20), 0x404040u);   // frame
  EXPECT_EQ(Gop.PixelAt(109, 25), 0x404040u);  // right frame
  size_t PerDraw = Gop.BltCount() - Before;
  // Thirteen more calls make fourteen in total. Only ten may reach the screen, so the last four
  // must add no block transfers.
  for (int Step = 1; Step < 14; Step++) DrawProgressBar();
  EXPECT_EQ(Gop.BltCount() - Before, PerDraw * 10);
  EXPECT_EQ(Gop.PixelAt(105, 25), 0xC0C0C0u);  // filled to the end
  // The fill stops short of the right edge: x 105 is filled, but x 108 still shows the frame.
  EXPECT_EQ(Gop.PixelAt(108, 25), 0x404040u);
}

// ---------------------------------------------------------------------------
// Raw sections

TEST_F(PostScreenTest, RawSectionsComeFromTheFirstVolumeThatHasThem) {
  const EFI_GUID File = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The first volume lacks the file and is passed over; the second one wins, although the third
  // has the file with other contents.
  AddVolume();
  AddVolume().SetFile(File, {1, 2, 3});
  AddVolume().SetFile(File, {9, 9});
  VOID *Data = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ReadRawSectionFromAnyVolume(&File, &Data, &Size), EFI_SUCCESS);
  ASSERT_EQ(Size, 3u);
  EXPECT_EQ(static_cast<UINT8 *>(Data)[2], 3);
  FreeAndNull(&Data);

  // Only a missing file lets the search go on. This error ends it, even though the third volume
  // could still supply the data.
  Volumes[1]->SetError(File, EFI_BUFFER_TOO_SMALL);  // stops the search
  EXPECT_EQ(ReadRawSectionFromAnyVolume(&File, &Data, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Data, nullptr);
  const EFI_GUID Missing = {0x99, 0, 0, {0}};
  EXPECT_EQ(ReadRawSectionFromAnyVolume(&Missing, &Data, &Size), EFI_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Security violation and version line

TEST_F(PostScreenTest, AnImageLoadViolationShowsTheBoxWithPostStatusFiveAndRestoresIt) {
  // An arbitrary value, so that the status put back afterwards can be told from one the box sets.
  PostStatus = 7;
  ASSERT_TRUE(Console->QueueKeys("wait:10 ENTER"));  // typed once the box is up
  ShowImageLoadViolation(EFI_ACCESS_DENIED);
  EXPECT_NE(Console->Transcript().find("Secure Boot Violation"), std::string::npos);
  EXPECT_EQ(PostStatus, 7u);
  EXPECT_EQ(Console->PendingKeyCount(), 0u);

  // Other failures show nothing; the plain violation box only for a security violation.
  P().ClearCalls();
  std::string Before = Console->Transcript();
  ShowImageLoadViolation(EFI_NOT_FOUND);
  // The same status made the image load box appear above; this function must stay silent for it.
  ShowSecurityViolation(EFI_ACCESS_DENIED);
  EXPECT_EQ(Console->Transcript(), Before);
}

TEST_F(PostScreenTest, TheVersionLineTakesThePlatformsDigitsAndYear) {
  static const CHAR16 English[] = u"en-US";
  static const CHAR16 *const Codes[] = {English};
  SetLanguageTableCodes(Codes, 1);
  // The replacement goes by character position, so this text has its number and year at the places
  // the code patches.
  ASSERT_NE(SetHiiStringForLanguage(ENGINE_STRINGS_HANDLE, 4, English, u"Version 2.17.1246. Copyright (C) 2026"),
            HII_STRING_ID_INVALID);
  PatchVersionString();  // no platform protocol: unchanged
  CHAR16 *Line = FetchHiiString(ENGINE_STRINGS_HANDLE, 4, English);
  EXPECT_EQ(std::u16string(Line), u"Version 2.17.1246. Copyright (C) 2026");
  // The fetched string is a separate allocation that the caller frees.
  FreeAndNull(reinterpret_cast<VOID **>(&Line));

  static PlatformVersionProtocol Version = {{nullptr, nullptr, nullptr}, GetVersionText};
  P().InstallProtocol(nullptr, gPlatformVersionProtocolGuid, &Version);
  PatchVersionString();
  Line = FetchHiiString(ENGINE_STRINGS_HANDLE, 4, English);
  // "5.17.1234" replaces the nine characters "2.17.1246" and "2025" replaces "2026"; the text
  // between them is untouched.
  EXPECT_EQ(std::u16string(Line), u"Version 5.17.1234. Copyright (C) 2025");
  FreeAndNull(reinterpret_cast<VOID **>(&Line));

  // A line too short for the places is left alone.
  ASSERT_NE(SetHiiStringForLanguage(ENGINE_STRINGS_HANDLE, 4, English, u"Version 2.17"), HII_STRING_ID_INVALID);
  PatchVersionString();
  Line = FetchHiiString(ENGINE_STRINGS_HANDLE, 4, English);
  EXPECT_EQ(std::u16string(Line), u"Version 2.17");
  FreeAndNull(reinterpret_cast<VOID **>(&Line));
}

}  // namespace
