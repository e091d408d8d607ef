// The edit box: length limits by type and display base, typing in decimal and hexadecimal,
// commits with range and step checks (the error dialog observed through the boot-time
// manager's post-screen override, which serves the message box while no graphical dialog
// is installed), plus and minus, direct edit, passwords, the edit-state word and the
// on-screen input panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/KeyDefaults.h"
#include "efi/Guids.h"
#include "efi/Protocol/PostScreenOverride.h"
#include "emu/Pointer.h"
#include "emu/PointerPanel.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiItem.h"
#include "gui/core/Input.h"
#include "gui/core/TextView.h"
#include "gui/core/UiManager.h"
#include "gui/widgets/CEditBox.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"
#include "setup_model/HelperLib.h"
#include "setup_model/ValueAccess.h"
#include "tests/gui/core/ViewTestScreen.h"

namespace {

// What the widget told its callback.
struct Report {
  INT32 Event;
  INT64 Number;     // event 9 of a number
  std::u16string Text;  // event 9 of a text, or the character of a password key
};

struct Recorder {
  std::vector<Report> Reports;
  UINT64 EditStateSeen = 0xFF;
  CHAR16 Rewrite = 0xFFFF;  // a password key's character is replaced by this unless 0xFFFF
  CEditBox *Box = nullptr;
};
Recorder *gRecorder = nullptr;

VOID RecordEvent(UINT64, INT32 *Event, VOID *Detail) {
  Report R{Event[0], 0, u""};
  CEditBox *Box = gRecorder->Box;
  if (Event[0] == GuiEventActivate && Detail != nullptr) {
    if (Box != nullptr && IsGuiIntegerType(Box->ValueType)) {
      R.Number = *static_cast<INT64 *>(Detail);
    } else {
      R.Text = reinterpret_cast<char16_t *>(Detail);
    }
    gRecorder->EditStateSeen = SetupValueAccess.GetEditState();
  } else if (Event[0] != GuiEventEditChanged && Detail != nullptr) {
    CHAR16 *Char = static_cast<CHAR16 *>(Detail);
    R.Text = std::u16string(1, static_cast<char16_t>(*Char));
    if (gRecorder->Rewrite != 0xFFFF) {
      *Char = gRecorder->Rewrite;
    }
  }
  gRecorder->Reports.push_back(R);
}

// The boot-time manager's message box as the override serves it.
struct DialogLog {
  POST_SCREEN_OVERRIDE_PROTOCOL Protocol{};
  std::vector<std::u16string> Titles, Messages;
  std::vector<UINT32> Types;
  CView *RemoveOnShow = nullptr;  // a page rebuilt behind the dialog releases this view
};
DialogLog *gDialog = nullptr;

EFI_STATUS EFIAPI LogMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer) {
  gDialog->Titles.push_back(reinterpret_cast<char16_t *>(Title));
  gDialog->Messages.push_back(reinterpret_cast<char16_t *>(Message));
  gDialog->Types.push_back(BoxType);
  if (gDialog->RemoveOnShow != nullptr && gDialog->RemoveOnShow->GetParent() != nullptr) {
    gDialog->RemoveOnShow->GetParent()->RemoveChild(gDialog->RemoveOnShow);
    gDialog->RemoveOnShow = nullptr;
  }
  *Answer = 0;
  return EFI_SUCCESS;
}

// The limits record of an integer field as the item tree builds it: {kind, minimum,
// maximum, step, display base}, naturally aligned, the step half the value's width.
VOID *NumberLimits(UINT32 Kind, UINT64 Minimum, UINT64 Maximum, UINT64 Step, UINT8 Base) {
  static const UINT32 Widths[] = {1, 2, 4, 8};
  UINT32 Width = Widths[(Kind - GuiDataSigned8) % 4];
  UINT32 StepWidth = Width <= 2 ? 1 : Width / 2;
  UINT32 MinAt = Width < 4 ? 4 : Width, MaxAt = MinAt + Width, StepAt = MaxAt + Width, BaseAt = StepAt + StepWidth;
  UINT32 Align = Width < 4 ? 4 : Width;
  UINT8 *Record = static_cast<UINT8 *>(PoolAllocZeroed((BaseAt + Align) / Align * Align));
  CopyBytes(Record, &Kind, 4);
  CopyBytes(Record + MinAt, &Minimum, Width);
  CopyBytes(Record + MaxAt, &Maximum, Width);
  CopyBytes(Record + StepAt, &Step, StepWidth);
  Record[BaseAt] = Base;
  return Record;
}

VOID *TextLimits(UINT16 Minimum, UINT16 Maximum) {
  GuiTextLimits *Limits = static_cast<GuiTextLimits *>(PoolAllocZeroed(sizeof(GuiTextLimits)));
  *Limits = GuiTextLimits{GuiDataText, Minimum, Maximum};
  return Limits;
}

VOID *NumberBlock(INT64 Value) {
  INT64 *Block = static_cast<INT64 *>(PoolAlloc(8));
  *Block = Value;
  return Block;
}

// Value types of the data kinds.
UINT32 TypeOf(UINT32 Kind) {
  return Kind >= GuiDataUnsigned8 ? GuiValueU8 + (Kind - GuiDataUnsigned8) : GuiValueS8 + (Kind - GuiDataSigned8);
}

class EditBoxTest : public ViewScreenTest {
 protected:
  void SetUp() override {
    ViewScreenTest::SetUp();
    P().AddTextConsole();
    Dialog.Protocol.MessageBox = LogMessageBox;
    EFI_GUID Guid = gPostScreenOverrideProtocolGuid;
    P().InstallProtocol(nullptr, Guid, &Dialog.Protocol);
    gDialog = &Dialog;
    gRecorder = &Events;
    Ui = GetUiManager();
    ASSERT_NE(Ui, nullptr);
  }
  void TearDown() override {
    gDialog = nullptr;
    gRecorder = nullptr;
    FreeGuiPropertyList(&List);
    ViewScreenTest::TearDown();
  }
  // A focusable field bound the way the item tree binds it, showing Value.
  CEditBox *Number(UINT32 Kind, UINT64 Minimum, UINT64 Maximum, UINT64 Step, UINT8 Base, INT64 Value) {
    CEditBox *Box = MakeBox();
    Box->SetDataKind(Kind);
    Box->SetItemData(NumberLimits(Kind, Minimum, Maximum, Step, Base));
    Box->SetValueType(TypeOf(Kind));
    Box->SetValueText(NumberBlock(Value), 8);
    return Box;
  }
  CEditBox *Text(UINT32 Type, UINT16 Minimum, UINT16 Maximum, const char16_t *Value) {
    CEditBox *Box = MakeBox();
    Box->SetDataKind(GuiDataText);
    Box->SetItemData(TextLimits(Minimum, Maximum));
    Box->SetValueType(Type);
    CHAR16 *Copy = WideStrDup(reinterpret_cast<const CHAR16 *>(Value));
    Box->SetValueText(Copy, static_cast<UINT32>((WideStrLen(Copy) + 1) * 2));
    return Box;
  }
  CEditBox *MakeBox() {
    CEditBox *Box = GuiDropCreatorReference(GuiNew<CEditBox>(Root));
    EXPECT_NE(Box, nullptr);
    Box->GetView()->SetWidth(150);
    Box->GetView()->SetHeight(30);
    Box->SetCallbackContext(1);  // a page's own context
    Box->SetCallback(RecordEvent);
    Box->SetFocusable(1);
    Events.Box = Box;
    return Box;
  }
  // One key as the key listener hands it over: the last key record and its action.
  BOOLEAN Key(CEditBox *Box, CHAR16 Char, UINT16 Scan = 0) {
    Ui->LastKey = KeyStroke{};
    Ui->LastKey.UnicodeChar = Char;
    Ui->LastKey.ScanCode = Scan;
    return Box->OnAction(MapKeyToActionDefault(&Ui->LastKey));
  }
  VOID Type(CEditBox *Box, const char16_t *Keys) {
    for (const char16_t *K = Keys; *K != 0; K++) Key(Box, static_cast<CHAR16>(*K));
  }
  VOID Clear(CEditBox *Box) {
    while (Box->Length != 0) Key(Box, 0x08);
  }
  static std::u16string Shown(CEditBox *Box) {
    CTextView *T = Box->Text;
    return T->Text != nullptr ? std::u16string(reinterpret_cast<char16_t *>(T->Text)) : std::u16string();
  }
  static std::u16string Editing(CEditBox *Box) {
    return Box->EditBuffer != nullptr ? std::u16string(reinterpret_cast<char16_t *>(Box->EditBuffer)) : u"";
  }
  std::vector<INT32> Codes() const {
    std::vector<INT32> C;
    for (const Report &R : Events.Reports) C.push_back(R.Event);
    return C;
  }

  DialogLog Dialog;
  Recorder Events;
  CUiManager *Ui = nullptr;
  GuiProperty *List = nullptr;
};

struct LengthCase {
  UINT32 Kind;
  INT64 Minimum, Maximum;
  UINT8 Base;
  UINT16 MaxLength;
};

TEST_F(EditBoxTest, AnIntegerFieldTakesTheWiderLimitsDigitsAndHasNoMinimumLength) {
  const LengthCase Cases[] = {
      {GuiDataUnsigned8, 0, 255, GuiBaseUnsigned, 3},
      {GuiDataSigned8, -128, 127, GuiBaseSigned, 4},      // the minus sign counts
      {GuiDataSigned16, -100, 5, GuiBaseSigned, 4},       // the minimum is the wider one
      {GuiDataUnsigned16, 0, 0, GuiBaseUnsigned, 1},      // room for one digit even so
      {GuiDataUnsigned32, 0, 0xFFFF, GuiBaseHex, 4},
      {GuiDataUnsigned64, 1, 1000000, GuiBaseSigned, 7},
  };
  for (const LengthCase &C : Cases) {
    CEditBox *Box = Number(C.Kind, static_cast<UINT64>(C.Minimum), static_cast<UINT64>(C.Maximum), 1, C.Base, 0);
    EXPECT_EQ(Box->MaxLength, C.MaxLength) << C.Kind << " " << C.Maximum;
    EXPECT_EQ(Box->MinLength, 0) << C.Kind;
    EXPECT_EQ(Box->DisplayBase, C.Base);
  }
  // A field of -100 to 5 commits a one-digit text: the range judges it, not its length.
  CEditBox *Box = Number(GuiDataSigned16, static_cast<UINT64>(-100), 5, 1, GuiBaseSigned, 0);
  Clear(Box);
  Type(Box, u"3");
  Key(Box, 0x0D);
  EXPECT_TRUE(Dialog.Titles.empty());
  ASSERT_FALSE(Events.Reports.empty());
  EXPECT_EQ(Events.Reports.back().Event, GuiEventActivate);
  EXPECT_EQ(Events.Reports.back().Number, 3);
}

TEST_F(EditBoxTest, AnUnsigned8FieldTakesThreeDigitsAndRefusesAFourth) {
  CEditBox *Box = Number(GuiDataUnsigned8, 0, 255, 1, GuiBaseUnsigned, 0);
  EXPECT_EQ(Shown(Box), u"0");
  Clear(Box);
  Type(Box, u"123");
  EXPECT_EQ(Editing(Box), u"123");
  EXPECT_FALSE(Key(Box, u'4'));  // full: the key goes on to the ancestors
  EXPECT_EQ(Editing(Box), u"123");
  EXPECT_EQ(Shown(Box), u"123");
  Key(Box, 0x08);
  EXPECT_TRUE(Key(Box, u'x'));  // not a digit: refused, but taken
  EXPECT_EQ(Editing(Box), u"12");
}

TEST_F(EditBoxTest, HexadecimalEntryTakesAToFInUpperCaseAndRefusesG) {
  CEditBox *Box = Number(GuiDataUnsigned16, 0, 0xFFFF, 1, GuiBaseHex, 0x1F);
  EXPECT_EQ(Shown(Box), u"1F");
  Clear(Box);
  Events.Reports.clear();
  Type(Box, u"a9G");
  EXPECT_EQ(Editing(Box), u"A9");
  Type(Box, u"cF");
  EXPECT_EQ(Editing(Box), u"A9CF");
  EXPECT_EQ(Codes(), (std::vector<INT32>{31, 31, 31, 31, 31}));  // every key told first, G too
  EXPECT_TRUE(Key(Box, 0x0D));
  ASSERT_EQ(Events.Reports.back().Event, GuiEventActivate);
  EXPECT_EQ(Events.Reports.back().Number, 0xA9CF);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Box->DisplayText)), u"A9CF");
}

TEST_F(EditBoxTest, AValueBelowTheMinimumShowsTheErrorDialogOnceAndRestoresTheText) {
  CEditBox *Box = Number(GuiDataUnsigned8, 10, 100, 1, GuiBaseUnsigned, 50);
  Clear(Box);
  Type(Box, u"7");
  Events.Reports.clear();
  EXPECT_TRUE(Key(Box, 0x0D));
  ASSERT_EQ(Dialog.Titles.size(), 1u);
  EXPECT_EQ(Dialog.Titles[0], u"ERROR");
  EXPECT_EQ(Dialog.Messages[0], u"Invalid Input Range");
  EXPECT_EQ(Dialog.Types[0], 1u);  // a single Ok
  EXPECT_EQ(Editing(Box), u"50");
  EXPECT_EQ(Shown(Box), u"50");
  EXPECT_EQ(Box->Edited, 0);
  EXPECT_TRUE(Events.Reports.empty());  // nothing committed
}

TEST_F(EditBoxTest, TheRangeIsCheckedOnTheWhole64BitValue) {
  struct Case {
    UINT32 Kind;
    INT64 Minimum, Maximum;
    UINT8 Base;
    const char16_t *Typed;
  };
  // Each would pass once narrowed to the type's width.
  const Case Cases[] = {
      {GuiDataUnsigned8, 0, 255, GuiBaseUnsigned, u"256"},
      {GuiDataUnsigned16, 0, 65535, GuiBaseUnsigned, u"65536"},
      {GuiDataUnsigned32, 0, 4000000000, GuiBaseUnsigned, u"5000000000"},
      {GuiDataSigned8, -128, 127, GuiBaseSigned, u"128"},
      {GuiDataUnsigned32, 0, 0xFFFFFFFF, GuiBaseSigned, u"4294967296"},
  };
  size_t Dialogs = 0;
  for (const Case &C : Cases) {
    CEditBox *Box = Number(C.Kind, static_cast<UINT64>(C.Minimum), static_cast<UINT64>(C.Maximum), 1, C.Base, 1);
    Clear(Box);
    Type(Box, C.Typed);
    EXPECT_EQ(Editing(Box), std::u16string(C.Typed));
    Events.Reports.clear();
    Key(Box, 0x0D);
    EXPECT_EQ(Dialog.Titles.size(), ++Dialogs) << std::string(C.Typed, C.Typed + 1);
    EXPECT_TRUE(Events.Reports.empty());
    EXPECT_EQ(Editing(Box), u"1");
  }
}

TEST_F(EditBoxTest, ACommitIsAlignedDownToTheStepFromTheMinimum) {
  CEditBox *Box = Number(GuiDataUnsigned8, 10, 100, 10, GuiBaseUnsigned, 50);
  Clear(Box);
  Type(Box, u"15");
  Key(Box, 0x0D);
  EXPECT_TRUE(Dialog.Titles.empty());
  ASSERT_EQ(Events.Reports.back().Event, GuiEventActivate);
  EXPECT_EQ(Events.Reports.back().Number, 10);
  EXPECT_EQ(Editing(Box), u"10");
  EXPECT_EQ(Shown(Box), u"10");
  // Signed limits far apart: the distance from the minimum does not overflow.
  CEditBox *Wide = Number(GuiDataSigned64, static_cast<UINT64>(INT64_MIN), static_cast<UINT64>(INT64_MAX), 1000,
                          GuiBaseSigned, 0);
  Clear(Wide);
  Type(Wide, u"9223372036854775807");
  Key(Wide, 0x0D);
  ASSERT_EQ(Events.Reports.back().Event, GuiEventActivate);
  EXPECT_EQ(Events.Reports.back().Number, INT64_MAX - 615);  // (2^64 - 1) mod 1000 = 615
}

TEST_F(EditBoxTest, PlusAndMinusStepWithinTheLimitsWithoutWrapping) {
  struct Case {
    UINT32 Kind;
    INT64 Minimum, Maximum, Step, Start;
    BOOLEAN Plus;
    const char16_t *After;
  };
  const Case Cases[] = {
      {GuiDataUnsigned8, 0, 255, 1, 0, FALSE, u"0"},
      {GuiDataUnsigned8, 0, 255, 1, 255, TRUE, u"255"},
      {GuiDataUnsigned8, 0, 255, 10, 250, TRUE, u"250"},   // 260 would pass the maximum
      {GuiDataUnsigned8, 0, 255, 10, 240, TRUE, u"250"},
      {GuiDataSigned8, -128, 127, 1, -128, FALSE, u"-128"},
      {GuiDataSigned8, -128, 127, 1, -128, TRUE, u"-127"},
      {GuiDataSigned64, INT64_MIN, INT64_MAX, 1, INT64_MAX, TRUE, u"9223372036854775807"},
      {GuiDataUnsigned8, 0, 255, 0, 7, TRUE, u"7"},        // a step of 0 does not step
      {GuiDataSigned16, -50, 50, -5, 0, TRUE, u"0"},       // nor does a negative one
  };
  for (const Case &C : Cases) {
    CEditBox *Box = Number(C.Kind, static_cast<UINT64>(C.Minimum), static_cast<UINT64>(C.Maximum),
                           static_cast<UINT64>(C.Step), GuiBaseSigned, C.Start);
    Events.Reports.clear();
    EXPECT_FALSE(Key(Box, C.Plus ? u'+' : u'-'));  // the ancestors see it too
    EXPECT_EQ(Shown(Box), std::u16string(C.After)) << C.Start;
    EXPECT_EQ(Editing(Box), std::u16string(C.After));
    EXPECT_EQ(Codes(), (std::vector<INT32>{31}));  // not committed outside direct edit
  }
}

TEST_F(EditBoxTest, DirectEditReplacesOnTheFirstKeyAndCommitsWhenTheFocusLeaves) {
  CEditBox *Box = MakeBox();
  UINT8 On = 1;
  ASSERT_EQ(AddGuiProperty(&List, PropDirectEdit, 1, &On), EFI_SUCCESS);
  Box->SetProperties(List);
  Box->SetDataKind(GuiDataUnsigned8);
  Box->SetItemData(NumberLimits(GuiDataUnsigned8, 0, 255, 1, GuiBaseUnsigned));
  Box->SetValueType(GuiValueU8);
  Box->SetValueText(NumberBlock(123), 8);
  ASSERT_EQ(Box->DirectEdit, 1);
  Type(Box, u"7");  // the field is full, yet the first key replaces the text
  EXPECT_EQ(Editing(Box), u"7");
  Type(Box, u"2");
  EXPECT_EQ(Editing(Box), u"72");
  EXPECT_TRUE(Events.Reports.empty() || Events.Reports.back().Event != GuiEventActivate);
  Box->OnFocusOut();
  ASSERT_EQ(Events.Reports.back().Event, GuiEventActivate);
  EXPECT_EQ(Events.Reports.back().Number, 72);
  EXPECT_EQ(Box->Edited, 0);
  // In direct edit plus commits at once.
  Events.Reports.clear();
  Key(Box, u'+');
  ASSERT_EQ(Events.Reports.size(), 2u);
  EXPECT_EQ(Events.Reports[1].Number, 73);
}

TEST_F(EditBoxTest, APasswordShowsOnlyMaskCharactersAndReportsEveryKey) {
  CEditBox *Box = Text(GuiValueKeyText, 0, 8, u"");
  Type(Box, u"s3cret");
  EXPECT_EQ(Shown(Box), u"******");
  EXPECT_EQ(Editing(Box), u"s3cret");
  // Each character: 31, then its own action code with the character.
  ASSERT_EQ(Events.Reports.size(), 12u);
  EXPECT_EQ(Events.Reports[0].Event, GuiEventEditChanged);
  EXPECT_EQ(Events.Reports[1].Event, static_cast<INT32>(ActionLetter));
  EXPECT_EQ(Events.Reports[1].Text, u"s");
  EXPECT_EQ(Events.Reports[3].Event, static_cast<INT32>(ActionDigit));
  Events.Reports.clear();
  Ui->LastKey = KeyStroke{};
  Ui->LastKey.UnicodeChar = 0x08;
  EXPECT_TRUE(Box->OnAction(ActionBackspace));
  ASSERT_EQ(Events.Reports.size(), 1u);  // edited already: no 31
  EXPECT_EQ(Events.Reports[0].Event, 12);
  EXPECT_EQ(Shown(Box), u"*****");
  // The callback may veto a character.
  Events.Rewrite = 0x2000;
  Type(Box, u"x");
  EXPECT_EQ(Editing(Box), u"s3cre");
  Events.Rewrite = 0xFFFF;
  // Enter moves on and reports nothing outside the network dialog.
  Events.Reports.clear();
  Key(Box, 0x0D);
  EXPECT_TRUE(Events.Reports.empty());
  EXPECT_EQ(Shown(Box), u"*****");
}

TEST_F(EditBoxTest, ABoundPasswordIsMaskedFromTheStart) {
  CEditBox *Box = Text(GuiValueKeyText, 0, 4, u"old-secret");  // longer than the field
  EXPECT_EQ(Shown(Box), u"****");
  EXPECT_EQ(Box->Length, 4);
  // Without room there is no edit buffer, and still nothing is shown.
  CEditBox *NoRoom = Text(GuiValueKeyText, 0, 0, u"old");
  EXPECT_EQ(NoRoom->EditBuffer, nullptr);
  EXPECT_EQ(Shown(NoRoom), u"");
  EXPECT_FALSE(Key(NoRoom, 0x0D));
}

TEST_F(EditBoxTest, PlusOrMinusOnADirectEditTextCommitsWithTheEditStateSet) {
  CEditBox *Box = MakeBox();
  UINT8 On = 1;
  ASSERT_EQ(AddGuiProperty(&List, PropDirectEdit, 1, &On), EFI_SUCCESS);
  Box->SetProperties(List);
  Box->SetDataKind(GuiDataText);
  Box->SetItemData(TextLimits(0, 20));
  Box->SetValueType(GuiValueText);
  Box->SetValueText(WideStrDup(u"abc"), 8);
  EXPECT_FALSE(Key(Box, u'+'));
  ASSERT_FALSE(Events.Reports.empty());
  EXPECT_EQ(Events.Reports.back().Event, GuiEventActivate);
  EXPECT_EQ(Events.Reports.back().Text, u"abc");
  EXPECT_EQ(Events.EditStateSeen, 1u);
  EXPECT_EQ(SetupValueAccess.GetEditState(), 0u);
  Key(Box, u'-');
  EXPECT_EQ(Events.EditStateSeen, 2u);
  EXPECT_EQ(SetupValueAccess.GetEditState(), 0u);
  // Without direct edit plus is typed.
  CEditBox *Plain = Text(GuiValueText, 0, 20, u"a");
  Key(Plain, u'+');
  EXPECT_EQ(Editing(Plain), u"a+");
}

TEST_F(EditBoxTest, ATextOutsideItsLengthLimitsIsRestoredWithoutADialog) {
  CEditBox *Box = Text(GuiValueText, 3, 10, u"hello");
  Clear(Box);
  Type(Box, u"hi");
  Events.Reports.clear();
  EXPECT_TRUE(Key(Box, 0x0D));
  EXPECT_TRUE(Dialog.Titles.empty());
  EXPECT_TRUE(Events.Reports.empty());
  EXPECT_EQ(Editing(Box), u"hello");
  Type(Box, u" w");  // the space key appends a blank
  Key(Box, 0x0D);
  ASSERT_EQ(Events.Reports.size(), 2u);  // 31 before the w, then the commit
  EXPECT_EQ(Events.Reports.back().Text, u"hello w");
}

TEST_F(EditBoxTest, AFieldReleasedByTheDialogsPageOutlivesItsCommit) {
  CEditBox *Box = Number(GuiDataUnsigned8, 10, 100, 1, GuiBaseUnsigned, 50);
  Clear(Box);
  Type(Box, u"7");
  Dialog.RemoveOnShow = Box->GetView();  // the page behind the dialog is rebuilt
  EXPECT_TRUE(Key(Box, 0x0D));  // the sanitizer build sees any use after free
  EXPECT_EQ(Dialog.Titles.size(), 1u);
  EXPECT_EQ(Root->GetFirstChild(), nullptr);
}

TEST_F(EditBoxTest, EscapeAndArrowsAreLeftToTheAncestors) {
  CEditBox *Box = Text(GuiValueText, 0, 10, u"ab");
  EXPECT_FALSE(Key(Box, 0, 0x17));  // Esc has a scan code
  EXPECT_TRUE(Key(Box, 0, 2));      // down: a navigation message
  EXPECT_EQ(Editing(Box), u"ab");
  Ui->LastKey = KeyStroke{};
  Ui->LastKey.UnicodeChar = 0x09;
  EXPECT_FALSE(Box->OnAction(ActionShiftTab));  // a control character is not typed
  EXPECT_EQ(Editing(Box), u"ab");
}

// --- The on-screen input panel

class EditBoxPanelTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    P().AddGraphicsOutput(1024, 768, false);
    P().AddPointerDevice();
    InitDriverLibrary();
    ASSERT_TRUE(CreateUiPointerDevice(P().Pointer()->Protocol(), 1024, 768));
    CGuiApplication *App = GetGuiApplication();
    App->ScreenRoot = CView::Create(nullptr);
    App->ScreenRoot->SetWidth(1024);
    App->ScreenRoot->SetHeight(768);
    Desktop = CView::Create(App->ScreenRoot);
    Desktop->SetWidth(1024);
    Desktop->SetHeight(768);
    Desktop->SetHandler(App);
    Panel.Install(P());
  }
  CEditBox *Field(UINT32 Type, UINT32 Kind, VOID *Limits) {
    CEditBox *Box = GuiDropCreatorReference(GuiNew<CEditBox>(Desktop));
    Box->SetDataKind(Kind);
    Box->SetItemData(Limits);
    Box->SetValueType(Type);
    Box->SetValueText(IsGuiIntegerType(Type) ? NumberBlock(5) : WideStrDup(u"x"), 8);
    return Box;
  }
  emu::PointerPanel Panel{100, 200, 40, 30};
  CView *Desktop = nullptr;
};

TEST_F(EditBoxPanelTest, AClickOpensThePanelInTheFieldsModeAndLeavingClosesIt) {
  CEditBox *Decimal = Field(GuiValueU8, GuiDataUnsigned8, NumberLimits(GuiDataUnsigned8, 0, 9, 1, GuiBaseUnsigned));
  CEditBox *Hex = Field(GuiValueU8, GuiDataUnsigned8, NumberLimits(GuiDataUnsigned8, 0, 9, 1, GuiBaseHex));
  CEditBox *Words = Field(GuiValueText, GuiDataText, TextLimits(0, 9));
  Decimal->OnClick(1, 1, 0, Decimal->GetView());
  EXPECT_EQ(Panel.LastMode(), 1u);
  EXPECT_TRUE(Panel.Shown());
  Hex->OnClick(1, 1, 0, Hex->GetView());
  EXPECT_EQ(Panel.LastMode(), 3u);
  Words->OnClick(1, 1, 0, Words->GetView());
  EXPECT_EQ(Panel.LastMode(), 3u);
  Words->OnFocusOut();  // an edit box opened it: it goes, and its mode is off
  EXPECT_FALSE(Panel.Shown());
  EXPECT_EQ(Panel.LastMode(), 0u);
  // A grayed field opens nothing.
  Decimal->SetState(GuiStateGrayed);
  Decimal->OnClick(1, 1, 0, Decimal->GetView());
  EXPECT_FALSE(Panel.Shown());
}

TEST_F(EditBoxPanelTest, APanelTheUserOpenedStaysWhenTheFieldIsLeft) {
  CEditBox *Decimal = Field(GuiValueU8, GuiDataUnsigned8, NumberLimits(GuiDataUnsigned8, 0, 9, 1, GuiBaseSigned));
  ASSERT_EQ(ShowMousePointer(), EFI_SUCCESS);  // the panel's own toggle
  ASSERT_TRUE(Panel.Shown());
  Decimal->OnClick(1, 1, 0, Decimal->GetView());
  EXPECT_EQ(Panel.LastMode(), 1u);
  Decimal->OnPointerUpOutside(1, 1, 0, nullptr);
  EXPECT_TRUE(Panel.Shown());
  Decimal->OnFocusOut();
  EXPECT_TRUE(Panel.Shown());
}

}  // namespace
