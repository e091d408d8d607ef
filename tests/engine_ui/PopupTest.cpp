// The popup classes driven directly: layout rules, the progress bar's steps, the actions
// each class consumes, and the text-entry popup's editing.
#include <gtest/gtest.h>

#include <string>

#include "boot/ModuleEntry.h"
#include "efi/Ifr.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "tests/engine_ui/PopupTestFixture.h"

namespace {

// Exercises the popup classes through their method tables, without a page around them: the message
// box with its progress bar, the base popup, the memo and the text-entry popup. A test creates an
// object, initializes it from a header that points at a template or an opcode, sets type, size or
// text, and then sends actions or draws. Results are read from the object's fields, from what the
// callback received, and from the emulated console. Destroying a popup is part of the checks too,
// since it has to bring back the picture it covered.
size_t CountOf(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size())) {
    Count++;
  }
  return Count;
}

// The header keeps just the address, so the template or opcode has to outlive the control. The
// same header form serves message templates and raw IFR opcodes.
ControlHeader HeaderFor(VOID *Opcode) {
  ControlHeader Header = {};
  Header.HiiHandle = TEMPLATE_ENGINE_HANDLE;
  Header.Flags = 1;
  Header.Opcode = reinterpret_cast<UINT64>(Opcode);
  return Header;
}

// One of Scan and Char is zero in each call. ShiftState has no modifier bit set, so the key counts
// as pressed alone.
InputAction KeyAction(UINT16 Scan, CHAR16 Char) {
  InputAction Action = {};
  Action.Methods = &InputActionTable;
  Action.Kind = InputKindKey;
  Action.Payload.Key.ScanCode = Scan;
  Action.Payload.Key.UnicodeChar = Char;
  Action.Payload.Key.ShiftState = 0x80000000u;
  return Action;
}

class PopupTest : public PopupPlatformTest {
 protected:
  // A message box of the template, initialized and typed; destroyed by the test.
  MessageBox *NewBox(MessageTemplate *Template, UINT8 Type) {
    // The type is set after Initialize. Failures are recorded with EXPECT and do not stop the
    // test, so the object is returned in either case.
    VOID *Object = nullptr;
    EXPECT_EQ(MessageBoxTable.Control.Base.Create(&Object), EFI_SUCCESS);
    ControlHeader Header = HeaderFor(Template);
    EXPECT_EQ(MessageBoxTable.Control.Base.Initialize(Object, &Header), EFI_SUCCESS);
    MessageBoxTable.SetType(Object, Type);
    return static_cast<MessageBox *>(Object);
  }
};

TEST_F(PopupTest, ProgressBarStepsByTheLargestDivisorOfOneHundredNinetyNineOrNinetyEight) {
  // The bar has Width - 2 cells. Its step comes from the largest block count that fits and divides
  // 100, 99 or 98. For width 37 that is 35 cells and 33 blocks, so 96 % gives 96 / 3 = 32 blocks.
  // At 100 % the 35 cells are filled, beyond the 33 the step would give.
  struct Case {
    UINT16 Width;
    UINT64 Percent;
    size_t Blocks;
  } Cases[] = {
      {27, 50, 12},   // 25 cells: a block per 4 %
      {35, 50, 16},   // 33 cells divide 99: a block per 3 %
      {35, 99, 33},
      {35, 100, 33},  // full at 100 % whatever the step
      {37, 100, 35},  // 35 cells: 33 divides 99, a block per 3 % below 100 %
      {37, 96, 32},
      {27, 0, 0},
      {27, 250, 25},  // capped at 100 %
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Width) + " " + std::to_string(C.Percent));
    // The console is wiped before each case, because the count below covers the whole screen and
    // must see this box's blocks alone.
    ClearScreenBuffer(0x07);
    MarkRowsDirty(0, ScreenRows - 1);
    FlushScreenBuffer();
    MessageBox *Box = NewBox(&MsgLoadPreviousValues, MSGBOX_BUTTONS_PROGRESS);
    // The width is written straight into the object after Initialize, replacing the one worked out
    // from the text, so that the case decides the number of cells.
    Box->Popup.Control.Width = C.Width;
    Box->Percent = C.Percent;
    EXPECT_EQ(MessageBoxTable.Control.Base.Draw(Box), EFI_SUCCESS);
    EXPECT_EQ(CountOf(Screen(), "\u2588"), C.Blocks) << Screen();
    // The label is capped like the bar: 250 is shown as 100%.
    std::string Percent = std::to_string(C.Percent > 100 ? 100 : C.Percent) + "%";
    EXPECT_TRUE(ScreenShows(Percent)) << Screen();
    CallDestroy(Box, TRUE);
  }
}

TEST_F(PopupTest, MessageBoxTakesKeyActionsOnlyAndEscAlwaysReportsButtonOne) {
  MessageBox *Box = NewBox(&MsgInvalidPassword, MSGBOX_BUTTONS_OK);
  // Static so that the lambda needs no capture and can serve as a plain callback. 0x77 is no
  // button number, so it shows whether a report was made.
  static UINT8 Reported;
  Reported = 0x77;
  ControlCallbackData Data = {};
  MessageBoxTable.Control.Base.SetCallback(
      Box, nullptr, [](VOID *, VOID *, VOID *D) { Reported = static_cast<ControlCallbackData *>(D)->Selection; },
      &Data);
  InputAction Timer = {};
  Timer.Methods = &InputActionTable;
  Timer.Kind = InputKindTimer;
  EXPECT_EQ(MessageBoxTable.Control.Base.HandleAction(Box, &Timer), EFI_UNSUPPORTED);
  InputAction Pointer = Timer;
  Pointer.Kind = InputKindPointer;
  EXPECT_EQ(MessageBoxTable.Control.Base.HandleAction(Box, &Pointer), EFI_UNSUPPORTED);
  // An arrow key is consumed with EFI_SUCCESS but chooses nothing, so the callback must not run.
  InputAction Left = KeyAction(SCAN_LEFT, 0);
  EXPECT_EQ(MessageBoxTable.Control.Base.HandleAction(Box, &Left), EFI_SUCCESS);
  EXPECT_EQ(Reported, 0x77);
  InputAction Esc = KeyAction(SCAN_ESC, 0);
  // Esc reports selection 1 even in a box that offers just Ok, so a caller cannot take that number
  // as proof that a second button exists.
  EXPECT_EQ(MessageBoxTable.Control.Base.HandleAction(Box, &Esc), EFI_SUCCESS);
  EXPECT_EQ(Reported, 1);
  EXPECT_EQ(Esc.Kind, InputKindNone);  // the abort was cleared
  CallDestroy(Box, TRUE);
}

TEST_F(PopupTest, MessageBoxWidthFollowsTheWidestLineAndStopsAtFortyFive) {
  MessageBox *Help = NewBox(&MsgGeneralHelp, TEMPLATE_BOX_HELP);
  // "<M>       : Scroll help area downwards" is the widest line: 38 columns.
  EXPECT_EQ(Help->Popup.Control.Width, 42);
  EXPECT_EQ(Help->Popup.Control.Height, 10 + 4 + 2);  // ten lines, frame and spacing, buttons
  CallDestroy(Help, TRUE);
  // This text would need a wider box, and the width stops at 45 instead of following the widest
  // line.
  MessageBox *Long = NewBox(&MsgSecureBootShell, TEMPLATE_BOX_OK);
  EXPECT_EQ(Long->Popup.Control.Width, 45);
  CallDestroy(Long, TRUE);
}

TEST_F(PopupTest, MessageBoxOverTheGraphicalSetupPutsThePictureBack) {
  // Row 15 is the middle of the 31 rows and the text spans 71 columns, so a centred box covers
  // part of it. The text is flushed first so that it is on the console before the box appears.
  DrawString(0, 15, u"GRAPHICAL-SETUP-PICTURE-GRAPHICAL-SETUP-PICTURE-GRAPHICAL-SETUP-PICTURE", 0x07);
  MarkRowsDirty(15, 15);
  FlushScreenBuffer();
  // Set before the box is created, so that creating, drawing and destroying it run under the same
  // state.
  PostStatus = 5;
  MessageBox *Box = NewBox(&MsgSaveAndExit, TEMPLATE_BOX_YES_NO);
  MessageBoxTable.Control.Base.Draw(Box);
  EXPECT_TRUE(ScreenShows("Save configuration and exit?"));
  CallDestroy(Box, TRUE);
  EXPECT_FALSE(ScreenShows("Save configuration and exit?"));
  // The search is for the full 71 characters, so one cell left unrestored would fail it.
  EXPECT_TRUE(ScreenShows("GRAPHICAL-SETUP-PICTURE-GRAPHICAL-SETUP-PICTURE-GRAPHICAL-SETUP-PICTURE"));
}

TEST_F(PopupTest, PopupWiderThanTheScreenIsNarrowedBeforeItIsCentred) {
  VOID *Object = nullptr;
  ASSERT_EQ(PopupBaseTable.Base.Create(&Object), EFI_SUCCESS);
  UINT8 Opcode[7] = {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0, 0, 0};
  ControlHeader Header = HeaderFor(Opcode);
  ASSERT_EQ(PopupBaseTable.Base.Initialize(Object, &Header), EFI_SUCCESS);
  PopupBase *Popup = static_cast<PopupBase *>(Object);
  Popup->Control.Foreground = 0x0F;
  Popup->Control.Background = 0x10;
  Popup->Framed = 1;
  // 140 columns do not fit on a screen of 100, so the width is cut to 90. Centring then gives
  // column (100 - 90) / 2 = 5 and row (31 - 5) / 2 = 13. Centring first would put the column at
  // (100 - 140) / 2, below zero.
  PopupBaseTable.SetDimensions(Object, 140, 5);
  EXPECT_EQ(PopupBaseTable.Base.Draw(Object), EFI_SUCCESS);
  EXPECT_EQ(Popup->Control.Width, 90);
  EXPECT_EQ(Popup->Control.Column, 5);
  EXPECT_EQ(Popup->Control.Row, 13);
  CallDestroy(Object, TRUE);
}

TEST_F(PopupTest, MemoRefusesAJustificationAboveRightAndDrawsNothingWithoutText) {
  VOID *Object = nullptr;
  ASSERT_EQ(MemoControlTable.Control.Base.Create(&Object), EFI_SUCCESS);
  MemoSubtitleOpcode Opcode = {EFI_IFR_SUBTITLE_OP, 7, 0x7FF0, 0, 0};  // no such string
  ControlHeader Header = HeaderFor(&Opcode);
  // Initialize succeeds although the string does not exist. The missing text shows up as an error
  // from Draw.
  ASSERT_EQ(MemoControlTable.Control.Base.Initialize(Object, &Header), EFI_SUCCESS);
  // The refused value must leave the memo usable, as the next call sets a valid justification on
  // the same object.
  EXPECT_EQ(MemoControlTable.SetJustification(Object, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MemoControlTable.SetJustification(Object, ALIGN_RIGHT), EFI_SUCCESS);
  MemoControlTable.Control.SetDimensions(Object, 20, 3);
  EXPECT_EQ(MemoControlTable.Control.Base.Draw(Object), EFI_OUT_OF_RESOURCES);
  CallDestroy(Object, TRUE);
}

// A 16-byte string opcode: prompt, and the maximum length at byte 14.
struct StringOpcode {
  UINT8 Bytes[16];
};
// The minimum length at byte 13 stays zero, so an empty entry is within the range.
StringOpcode MakeStringOpcode(UINT16 Prompt, UINT8 Maximum) {
  StringOpcode Op = {};
  Op.Bytes[0] = EFI_IFR_STRING_OP;
  Op.Bytes[1] = 16;
  Op.Bytes[2] = static_cast<UINT8>(Prompt);
  Op.Bytes[3] = static_cast<UINT8>(Prompt >> 8);
  Op.Bytes[14] = Maximum;
  return Op;
}

TEST_F(PopupTest, TextEntryPopupEditsRestoresOnEscAndReportsOnEnter) {
  StringOpcode Op = MakeStringOpcode(0x13, 6);  // "Enter Password"
  VOID *Object = nullptr;
  ASSERT_EQ(PopupEditTable.Control.Base.Create(&Object), EFI_SUCCESS);
  // The text is set before Initialize, when the limit is not yet known. Initialize reads the
  // maximum of 6 from the opcode and cuts the eight characters to it.
  ASSERT_EQ(PopupEditTable.SetText(Object, u"abcdefgh"), EFI_SUCCESS);
  ControlHeader Header = HeaderFor(&Op);
  ASSERT_EQ(PopupEditTable.Control.Base.Initialize(Object, &Header), EFI_SUCCESS);
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  EXPECT_EQ(std::u16string(Edit->Text), u"abcdef");  // cut to the opcode's maximum
  // The title, at 14 characters, is wider than the six-character field and decides the width. The
  // other four columns are added around it.
  EXPECT_EQ(Edit->Popup.Control.Width, 14 + 4);

  static std::u16string Reported;
  static int Calls;
  // Both statics are reset because they keep their values if the test is run again in the same
  // process.
  Reported.clear();
  Calls = 0;
  ControlCallbackData Data = {};
  PopupEditTable.Control.Base.SetCallback(
      Object, nullptr,
      [](VOID *, VOID *, VOID *D) {
        // A null record means the edit was aborted. Otherwise Value.Value holds the address of the
        // text, which is copied at once so the check does not depend on the popup's buffer.
        Calls++;
        Reported = D != nullptr ? std::u16string(reinterpret_cast<CHAR16 *>(
                                      static_cast<UINTN>(static_cast<ControlCallbackData *>(D)->Value.Value)))
                                : u"<aborted>";
      },
      &Data);
  InputAction Backspace = KeyAction(0, CHAR_BACKSPACE);
  InputAction Letter = KeyAction(0, u'x');
  // Backspace makes "abcde", the first x makes "abcdex" with six characters, and the second x
  // finds the field full.
  PopupEditTable.Control.Base.HandleAction(Object, &Backspace);
  PopupEditTable.Control.Base.HandleAction(Object, &Letter);
  PopupEditTable.Control.Base.HandleAction(Object, &Letter);  // past the maximum: ignored
  EXPECT_EQ(std::u16string(Edit->Text), u"abcdex");
  InputAction Esc = KeyAction(SCAN_ESC, 0);
  // Esc brings back the text as it was after Initialize, already cut to six characters, and not
  // the eight that SetText was given.
  PopupEditTable.Control.Base.HandleAction(Object, &Esc);
  EXPECT_EQ(std::u16string(Edit->Text), u"abcdef");
  EXPECT_EQ(Reported, u"<aborted>");
  // The object stays usable after an abort: the restored text is edited again, and Enter reports
  // "abcde".
  PopupEditTable.Control.Base.HandleAction(Object, &Backspace);
  InputAction Enter = KeyAction(0, CHAR_CARRIAGE_RETURN);
  PopupEditTable.Control.Base.HandleAction(Object, &Enter);
  EXPECT_EQ(Reported, u"abcde");
  // One call for Esc and one for Enter. Typing and deleting do not call back.
  EXPECT_EQ(Calls, 2);
  InputAction Timer = {};
  Timer.Kind = InputKindTimer;
  EXPECT_EQ(PopupEditTable.Control.Base.HandleAction(Object, &Timer), EFI_UNSUPPORTED);

  PopupEditTable.Control.Base.Draw(Object);
  FlushScreenBuffer();
  EXPECT_TRUE(ScreenShows("Enter Password"));
  EXPECT_TRUE(ScreenShows("abcde"));
  CallDestroy(Object, TRUE);
  EXPECT_FALSE(ScreenShows("Enter Password"));  // the picture under it is back
}

TEST_F(PopupTest, MaskedTextEntryShowsStarsAndRefusesCharactersOutsidePrintableAscii) {
  StringOpcode Op = MakeStringOpcode(0x13, 8);
  VOID *Object = nullptr;
  ASSERT_EQ(PopupEditTable.Control.Base.Create(&Object), EFI_SUCCESS);
  ControlHeader Header = HeaderFor(&Op);
  ASSERT_EQ(PopupEditTable.Control.Base.Initialize(Object, &Header), EFI_SUCCESS);
  PopupEditTable.SetMasked(Object, 1);
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  // 0x00E9 lies above printable ASCII and 0x0007 below it, while the tilde is the last character
  // inside the range.
  const CHAR16 Typed[] = {u's', 0x00E9, u'3', 0x0007, u'~'};
  for (CHAR16 C : Typed) {
    InputAction Key = KeyAction(0, C);
    // A refused character is still consumed, so the status is EFI_SUCCESS for all five keys and
    // the text alone tells which were taken.
    EXPECT_EQ(PopupEditTable.Control.Base.HandleAction(Object, &Key), EFI_SUCCESS);
  }
  EXPECT_EQ(std::u16string(Edit->Text), u"s3~");
  PopupEditTable.Control.Base.Draw(Object);
  FlushScreenBuffer();
  // Masking affects the drawing and not the stored text: Edit->Text keeps "s3~" while the screen
  // shows one star per character.
  EXPECT_TRUE(ScreenShows("***")) << Screen();
  EXPECT_FALSE(ScreenShows("s3~"));
  CallDestroy(Object, TRUE);
}

}  // namespace
