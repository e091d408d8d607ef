// The popups the text application builds from a control: the list of a one-of's options
// and the string question edited in a text-entry popup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/Ifr.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup.h"
#include "engine_ui/PopupStringControl.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/engine_ui/PopupTestFixture.h"
#include "tests/setup_model/VarCacheTestSupport.h"

namespace {

using Bytes = std::vector<UINT8>;

// Drives two controls through their method tables, a list popup built from a one-of's options and
// a string question that opens a text-entry popup, and checks what they report, store and draw.
// The fixture keeps one cached variable whose text starts at byte 2. A test sets it with SetValue,
// builds a control over opcode bytes held in Stream, sends it actions and reads the outcome back
// with Value. An accepted edit reaches the cache through StoreCallback. Typed keys have to be
// queued on the console before the call that opens the popup, because that call returns when the
// edit is over.
constexpr UINT32 kStringIndex = 0;

// Callers pass zero for whichever of Scan and Char the key does not use. ShiftState has its top
// bit alone set, so no modifier key appears to be held.
InputAction KeyAction(UINT16 Scan, CHAR16 Char) {
  InputAction Action = {};
  Action.Methods = &InputActionTable;
  Action.Kind = InputKindKey;
  Action.Payload.Key.ScanCode = Scan;
  Action.Payload.Key.UnicodeChar = Char;
  Action.Payload.Key.ShiftState = 0x80000000u;
  return Action;
}

// A ONE_OF of 8-bit options titled Prompt, or a CHECKBOX, followed by END.
Bytes OneOfIfr(UINT16 Prompt, const std::vector<UINT16> &Options) {
  // The 0x80 bit in the length byte opens a scope, so the options that follow belong to this
  // opcode until the END. The other bits give its length, 17 bytes.
  Bytes Ifr = {EFI_IFR_ONE_OF_OP, 0x80 | 17, (UINT8)Prompt, (UINT8)(Prompt >> 8), 0, 0, 5, 0, 1, 0, 0, 0, 0,
               EFI_IFR_NUMERIC_SIZE_1, 0, 0xFF, 1};
  for (UINT16 Id : Options) {
    // The last byte is the option's value. It is 0 for each option, which does no harm here
    // because the list reports an index and not a value.
    Bytes Option = {EFI_IFR_ONE_OF_OPTION_OP, 7, (UINT8)Id, (UINT8)(Id >> 8), 0, EFI_IFR_TYPE_NUM_SIZE_8, 0};
    Ifr.insert(Ifr.end(), Option.begin(), Option.end());
  }
  Ifr.push_back(EFI_IFR_END_OP);
  Ifr.push_back(2);
  return Ifr;
}

// The members own the memory the controls point at: the table image, the opcode bytes and the
// callback record. A test therefore destroys its controls before it ends.
class PopupControlListTest : public PopupPlatformTest {
 protected:
  // Builds eight default variables and a cache of eight entries to match. SetValue then gives
  // entry 0 its first block, so Value can read it in a test that has set no text.
  void SetUp() override {
    PopupPlatformTest::SetUp();
    std::vector<varcache_test::VariableDef> Defs;
    for (size_t I = 0; I < 8; I++) Defs.push_back(varcache_test::DefaultVariable(I));
    Image.Build(Defs);
    VariableTable = Image.Table();
    CurrentValues = AllocVarCacheArray(8);
    ASSERT_NE(CurrentValues, nullptr);
    SetValue(u"");
  }

  void SetValue(const std::u16string &Text) {
    Bytes Data(2 + 2 * 12, 0);  // offset 2, twelve characters
    for (size_t I = 0; I < Text.size(); I++) {
      Data[2 + 2 * I] = static_cast<UINT8>(Text[I]);
      Data[3 + 2 * I] = static_cast<UINT8>(Text[I] >> 8);
    }
    VOID *Block = PoolAllocZeroed(Data.size());
    ASSERT_NE(Block, nullptr);
    CopyBytes(Block, Data.data(), Data.size());
    // The old block is released before the entry takes the new one, so repeated calls within a
    // test do not leak.
    FreeAndNull(&CurrentValues[kStringIndex].Data);
    CurrentValues[kStringIndex].Data = Block;
    CurrentValues[kStringIndex].Size = Data.size();
  }
  // A text of twelve characters fills the block and has no terminator, so the loop also stops at
  // twelve.
  std::u16string Value() {
    const CHAR16 *Text = reinterpret_cast<const CHAR16 *>(static_cast<const UINT8 *>(CurrentValues[kStringIndex].Data) + 2);
    std::u16string Out;
    for (size_t I = 0; I < 12 && Text[I] != 0; I++) Out.push_back(Text[I]);
    return Out;
  }

  // The header stores the address of the opcode and not the bytes, so they are copied into Stream
  // to outlive the argument. The next call overwrites Stream, so destroy the earlier control
  // first.
  ControlHeader HeaderOver(const Bytes &Ifr, UINT64 Handle = TEMPLATE_ENGINE_HANDLE) {
    Stream = Ifr;
    ControlHeader Header = {};
    Header.HiiHandle = Handle;
    Header.VariableIndex = kStringIndex;
    Header.Flags = CONTROL_FLAG_PARSED;
    Header.Opcode = reinterpret_cast<UINT64>(Stream.data());
    return Header;
  }

  // Create and Initialize are checked with EXPECT, so a failure is recorded and the object is
  // still returned. The caller destroys it.
  ListPopup *NewList(const ControlHeader &Header) {
    VOID *Object = nullptr;
    EXPECT_EQ(ListPopupTable.Control.Base.Create(&Object), EFI_SUCCESS);
    EXPECT_EQ(ListPopupTable.Control.Base.Initialize(Object, const_cast<ControlHeader *>(&Header)), EFI_SUCCESS);
    return static_cast<ListPopup *>(Object);
  }

  // A string question at offset 2 of variable 0 taking Min..Max characters, titled "Enter Password".
  StringControl *NewStringControl(UINT8 Min, UINT8 Max, UINT32 Flags = 0) {
    // Prompt 0x13 is at bytes 2 and 3, the question id 0x31 at 6 and 7, the offset 2 at 10 and 11,
    // and the length limits at 13 and 14.
    Bytes Op = {EFI_IFR_STRING_OP, 16, 0x13, 0, 0, 0, 0x31, 0, 1, 0, 2, 0, 0, Min, Max, 0};
    ControlHeader Header = HeaderOver(Op, reinterpret_cast<UINT64>(EngineHiiHandle));
    Header.Flags |= Flags;
    VOID *Object = nullptr;
    EXPECT_EQ(StringControlTable.Base.Create(&Object), EFI_SUCCESS);
    EXPECT_EQ(StringControlTable.Base.Initialize(Object, &Header), EFI_SUCCESS);
    StringControlTable.SetPosition(Object, 2, 4);
    StringControlTable.SetDimensions(Object, 60, 1);
    // The fixture itself is passed as the container, which is how the static StoreCallback finds
    // the counters to update.
    StringControlTable.Base.SetCallback(Object, this, StoreCallback, &Data);
    return static_cast<StringControl *>(Object);
  }

  // The container's part: the reported value goes into the cache.
  static VOID StoreCallback(VOID *Container, VOID *Object, VOID *Raw) {
    (VOID)Object;
    auto *Self = static_cast<PopupControlListTest *>(Container);
    auto *Record = static_cast<ControlCallbackData *>(Raw);
    Self->Calls++;
    Self->LastKind = Record->Kind;
    // The new value is a string, so Value.Value carries its address as an integer and is turned
    // back into a pointer for the cache call.
    EXPECT_EQ(SetVariableValue(Record->Value.VariableIndex, Record->Value.Offset, Record->Value.Width,
                               reinterpret_cast<VOID *>(static_cast<UINTN>(Record->Value.Value))),
              EFI_SUCCESS);
  }

  varcache_test::TableImage Image;
  Bytes Stream;
  // Registered with the string control and handed back to StoreCallback as Raw, so it must live as
  // long as the control does.
  ControlCallbackData Data{};
  int Calls = 0;
  UINT32 LastKind = 0;
};

// ---------------------------------------------------------------------------
// List of a control's options

TEST_F(PopupControlListTest, AOneOfListIsSizedByItsWidestOptionAndReportsTheChosenIndex) {
  ListPopup *List = NewList(HeaderOver(OneOfIfr(0x13, {0x38, 0x39, 0x3A})));  // Ok, Cancel, Yes
  EXPECT_EQ(List->ItemCount, 3);
  EXPECT_EQ(List->Popup.Control.Height, 3 + 2);
  EXPECT_EQ(List->Popup.Control.Width, 6 + 4);  // "Cancel"
  EXPECT_EQ(std::u16string(List->Popup.Title), u"Enter Password");
  EXPECT_EQ(List->ScrollBar, 0);

  // Static because a lambda without captures is needed to convert to a function pointer. -2 means
  // the callback has not run, and -1 that it got a null index.
  static int Reported;
  Reported = -2;
  ListPopupTable.Control.Base.SetCallback(
      List, nullptr, [](VOID *, VOID *, VOID *Index) { Reported = Index != nullptr ? *static_cast<UINT16 *>(Index) : -1; },
      nullptr);
  InputAction Up = KeyAction(SCAN_UP, 0);
  InputAction Enter = KeyAction(0, CHAR_CARRIAGE_RETURN);
  // The selection starts at index 0, so one step up goes to index 2, which Enter then reports.
  ListPopupTable.Control.Base.HandleAction(List, &Up);  // wraps to the last option
  ListPopupTable.Control.Base.Draw(List);
  FlushScreenBuffer();
  EXPECT_TRUE(ScreenShows("Cancel"));
  EXPECT_TRUE(ScreenShows("Yes"));
  ListPopupTable.Control.Base.HandleAction(List, &Enter);
  EXPECT_EQ(Reported, 2);
  InputAction Esc = KeyAction(SCAN_ESC, 0);
  ListPopupTable.Control.Base.HandleAction(List, &Esc);
  EXPECT_EQ(Reported, -1);
  CallDestroy(List, TRUE);
  EXPECT_FALSE(ScreenShows("Cancel"));  // the picture under it is back
}

TEST_F(PopupControlListTest, ALongOptionListScrollsInsideTheScreen) {
  std::vector<UINT16> Options(40, 0x3A);
  ListPopup *List = NewList(HeaderOver(OneOfIfr(0x13, Options)));
  EXPECT_EQ(List->ItemCount, 40);
  EXPECT_EQ(List->ScrollBar, 1);
  // With 31 rows the height stops at 21, where 40 options and a frame of two rows would need 42.
  EXPECT_EQ(List->Popup.Control.Height, ScreenRows - 10);
  InputAction PageDown = KeyAction(SCAN_PAGE_DOWN, 0);
  // Five pages reach beyond the 40 entries, so ending at 39 shows that paging stops at the last
  // entry and does not wrap as the Up key does.
  for (int I = 0; I < 5; I++) ListPopupTable.Control.Base.HandleAction(List, &PageDown);
  EXPECT_EQ(List->Selected, 39);
  ListPopupTable.Control.Base.Draw(List);
  EXPECT_LE(List->LastVisible, 39);
  EXPECT_GE(39, List->FirstVisible);
  CallDestroy(List, TRUE);
}

TEST_F(PopupControlListTest, AControlWithoutAnOpcodeMakesNoList) {
  ControlHeader Header = {};
  Header.Flags = CONTROL_FLAG_PARSED;
  VOID *Object = nullptr;
  ASSERT_EQ(ListPopupTable.Control.Base.Create(&Object), EFI_SUCCESS);
  // Opcode is zero, so Initialize has no options to read and must fail. The created object still
  // has to be destroyed by the caller.
  EXPECT_TRUE(EFI_ERROR(ListPopupTable.Control.Base.Initialize(Object, &Header)));
  CallDestroy(Object, TRUE);
}

// ---------------------------------------------------------------------------
// String question

TEST_F(PopupControlListTest, AStringQuestionShowsItsValueAndStoresAnEditedOne) {
  SetValue(u"Board");
  StringControl *Control = NewStringControl(1, 12);
  StringControlTable.Base.Draw(Control);
  FlushScreenBuffer();
  int Row = RowOf("Enter Password");
  ASSERT_EQ(Row, 4);
  EXPECT_NE(Console->Line(4).find("Board"), std::string::npos);

  // Five backspaces remove "Board", then X and 1 are typed and Enter accepts. The new length 2
  // lies within 1 to 12.
  ASSERT_TRUE(Console->QueueKeys("BS BS BS BS BS X 1 ENTER"));
  InputAction Enter = KeyAction(0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(StringControlTable.Base.HandleAction(Control, &Enter), EFI_SUCCESS);
  // No key may be left over, which proves the popup took the whole sequence.
  EXPECT_EQ(Console->PendingKeyCount(), 0u);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(LastKind, (UINT32)CallbackKindValueChange);
  EXPECT_EQ(Value(), u"X1");
  StringControlTable.Base.Draw(Control);
  FlushScreenBuffer();
  EXPECT_NE(Console->Line(4).find("X1"), std::string::npos);
  CallDestroy(Control, TRUE);
}

TEST_F(PopupControlListTest, AnEditOutsideTheLengthRangeOrLeftWithEscKeepsTheOldValue) {
  struct Case {
    const char *Name;
    const char *Keys;
    const char *Message;
  } Cases[] = {
      {"too short", "BS BS BS BS ENTER ENTER", "Invalid Input Range"},
      {"left with Esc", "x ESC", nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    SetValue(u"abcd");
    Calls = 0;
    StringControl *Control = NewStringControl(3, 12);
    // The transcript keeps growing, so its length now is where the search for the message starts.
    // Text from the earlier case cannot match.
    std::string Before = Console->Transcript();
    ASSERT_TRUE(Console->QueueKeys(C.Keys));
    EXPECT_EQ(EditStringControl(Control), EFI_ABORTED);
    EXPECT_EQ(Console->PendingKeyCount(), 0u);
    EXPECT_EQ(Calls, 0);
    EXPECT_EQ(Value(), u"abcd");
    if (C.Message != nullptr) {
      EXPECT_NE(Console->Transcript().find(C.Message, Before.size()), std::string::npos);
    }
    CallDestroy(Control, TRUE);
  }
}

TEST_F(PopupControlListTest, AStringQuestionRefreshesOnItsCountdownAndIgnoresOtherActions) {
  // The refresh field holds 2, so the first tick just counts down and the second one rereads the
  // cache. The value changed between them shows when the reading happens.
  StringControl *Control = NewStringControl(0, 12, 2u << CONTROL_FLAG_REFRESH_SHIFT);
  InputAction Tick = {};
  Tick.Kind = InputKindTimer;
  EXPECT_EQ(StringControlTable.Base.HandleAction(Control, &Tick), EFI_UNSUPPORTED);
  SetValue(u"new");
  EXPECT_EQ(StringControlTable.Base.HandleAction(Control, &Tick), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Control->Text), u"new");
  InputAction Letter = KeyAction(0, u'q');
  EXPECT_EQ(StringControlTable.Base.HandleAction(Control, &Letter), EFI_UNSUPPORTED);
  CallDestroy(Control, TRUE);

  // A read-only question neither opens its editor on Enter nor accepts the focus.
  StringControl *ReadOnly = NewStringControl(0, 12, CONTROL_FLAG_READ_ONLY);
  InputAction Enter = KeyAction(0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(StringControlTable.Base.HandleAction(ReadOnly, &Enter), EFI_UNSUPPORTED);
  EXPECT_EQ(StringControlTable.SetFocus(ReadOnly, 1), EFI_UNSUPPORTED);
  CallDestroy(ReadOnly, TRUE);
}

}  // namespace
