// The item tree: rows of engine controls (kinds, value types, data kinds and flags per
// control type), states from the controls' conditions, style tables scaled to the screen,
// and pages shown through the widget factory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "efi/Ifr.h"
#include "emu/PointerPanel.h"
#include "engine_ui/Password.h"
#include "gui/core/FocusList.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/Input.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/CTextLabel.h"
#include "gui/widgets/GuiWidgets.h"
#include "setup_model/Condition.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/QuestionBuilder.h"
#include "tools/hiibuild/IfrWriter.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// Builds the header for question number Id, so the tests below name their questions by number
// alone.
QuestionHeader Q(UINT16 Id) { return NumberedQuestion(Id); }

// Control records over one IFR stream the test keeps.
struct DemoForm {
  // Records hold raw addresses into this buffer, so it must stay unchanged, and the form alive,
  // for as long as a control is evaluated or shown.
  Bytes Stream;
  std::vector<size_t> At;
  std::vector<UINT16> Types;
  std::vector<SetupControl> Records;

  // Call this once, after the last opcode is written. It takes the stream from the writer and only
  // then turns each noted offset into an address, because no buffer exists to point into before
  // that.
  void Finish(IfrWriter &W) {
    Stream = W.Finish();
    Records.assign(At.size(), SetupControl{});
    for (size_t I = 0; I < At.size(); I++) {
      Records[I].HiiHandle = 0x77;
      Records[I].Type = Types[I];
      Records[I].Opcode = (UINT64)(UINTN)(Stream.data() + At[I]);
      // Every record starts with the whole stream as its condition scope; a test that needs a
      // narrower scope overwrites this field after Finish.
      Records[I].ConditionScope = (UINT64)(UINTN)Stream.data();
    }
  }
  // Offset is what the writer returned for the opcode, so writing the opcode and noting it fit in
  // one expression. Opcodes written without Add, such as options and ends, are in the stream but
  // get no record.
  void Add(size_t Offset, UINT16 Type) {
    At.push_back(Offset);
    Types.push_back(Type);
  }
};

class GuiItemTreeTest : public PlatformTest {
 protected:
  // The platform comes up first because the library setup runs on top of it. The access level is a
  // global, so it is put back to 0 for each test.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    UserAccessLevel = 0;
  }
  // Tears down in reverse: items first, then the focus list, and the platform last. The list
  // leaves the UI manager before it is destroyed, so the manager keeps no pointer to a dead
  // listener; Focus is null in tests that never call Screen.
  void TearDown() override {
    FreeGuiItemTrees(&Trees);
    if (Focus != nullptr) {
      GetUiManager()->RemoveKeyListener(Focus);
      DestroyGuiFocusList(&Focus);
    }
    PlatformTest::TearDown();
  }

  // Makes an item with its own data that starts out dirty. With a parent it is appended there and
  // reached through that parent at the end; only an item without one goes into Trees, so no item
  // is listed for freeing twice.
  GuiItem *Item(UINT32 Kind, UINT32 ItemId, GuiItem *Parent, UINT32 Role = 0x10015) {
    GuiItem *I = NewGuiItem();
    I->WidgetKind = Kind;
    I->ItemId = ItemId;
    I->DirtyLevel = GuiDirtyValues;
    I->Data = NewGuiItemData(GuiSourceOwn, Role, nullptr);
    if (Parent != nullptr) {
      AppendGuiItem(Parent, I);
    } else {
      Trees.push_back(I);
    }
    return I;
  }
  // Unlike the items from Item, this root has engine-sourced data and the form root role, and
  // control rows are appended below it. It goes into Trees, so the fixture frees it along with the
  // rows.
  GuiItem *EngineRoot() {
    GuiItem *Root = NewGuiItem();
    Root->WidgetKind = GuiKindPageContainer;
    Root->Data = NewGuiItemData(GuiSourceEngine, GuiRoleFormRoot, nullptr);
    Trees.push_back(Root);
    return Root;
  }
  // The application root with a desktop, one focus list and the widget factory.
  void Screen() {
    // Two nested views of the same size: the screen root, and a desktop inside it that has the
    // application as its handler. That link is why the tests can ask the application for its view
    // and get the parent of the pages shown.
    CGuiApplication *App = GetGuiApplication();
    App->ScreenWidth = 1024;
    App->ScreenHeight = 768;
    App->ScreenRoot = CView::Create(nullptr);
    App->ScreenRoot->SetWidth(1024);
    App->ScreenRoot->SetHeight(768);
    CView *Desktop = CView::Create(App->ScreenRoot);
    Desktop->SetWidth(1024);
    Desktop->SetHeight(768);
    Desktop->SetHandler(App);
    Focus = CreateGuiFocusList();
    ASSERT_NE(Focus, nullptr);
    ASSERT_GE(GetUiManager()->AddKeyListener(Focus), 0);
    RegisterGuiWidgets();
  }

  // Holds root items only; their children are freed through them.
  std::vector<GuiItem *> Trees;
  // Null until Screen creates it, which TearDown uses to tell whether there is anything to remove.
  CKeyListener *Focus = nullptr;
};

// The expected row for one control. A WidgetKind of 0 means the row has a prompt and no value
// item, and then only PromptId is compared.
struct RowCase {
  const char *Name;
  UINT32 ValueType, DataKind, WidgetKind, ItemId;
  UINT8 Interactive;
  UINT32 PromptId;
};

// Builds one row per control type and compares it with a table. Each row is a placement panel
// whose first child is the prompt and whose second child, if present, is the value.
TEST_F(GuiItemTreeTest, EachControlTypeGivesItsRowOfItems) {
  DemoForm Form;
  IfrWriter W;
  // The order of these Add calls has to match the order of the Values table below, since the two
  // are paired by index alone.
  Form.Add(W.Subtitle(0x10), ControlTypeSubtitle);
  Form.Add(W.Text(0x11, 0x12, 0x13), ControlTypeText);
  Form.Add(W.Ref(Q(1), 2), ControlTypeRef);
  Form.Add(W.OneOf(Q(2), EFI_IFR_NUMERIC_SIZE_1), ControlTypeOneOf);
  // The options sit between the one-of and its end, so they belong to that question and are found
  // by walking the stream from its opcode; they get no record and no row of their own.
  W.OneOfOption(0x20, 0, IfrValue::U8(1));
  W.OneOfOption(0x21, 0, IfrValue::U8(2));
  W.End();
  Form.Add(W.CheckBox(Q(3), 0), ControlTypeCheckbox);
  // The size bits and the display bits of the flags together choose the value type: 2 bytes with
  // 0x20 gives an unsigned 16-bit value shown in hexadecimal, while the next numeric, 4 bytes with
  // 0x00, gives a signed 32-bit one.
  Form.Add(W.Numeric(Q(4), EFI_IFR_NUMERIC_SIZE_2 | 0x20, 0, 0x100, 1), ControlTypeNumeric);
  W.End();
  Form.Add(W.Numeric(Q(5), EFI_IFR_NUMERIC_SIZE_4 | 0x00, 0, 100, 1), ControlTypeNumeric);
  W.End();
  Form.Add(W.Password(Q(6), 2, 8), ControlTypePassword);
  Form.Add(W.String(Q(7), 1, 10), ControlTypeString);
  Form.Add(W.Date(Q(8), 0), ControlTypeDate);
  Form.Add(W.Time(Q(9), 0), ControlTypeTime);
  Form.Add(W.Action(Q(10)), ControlTypeAction);
  Form.Finish(W);

  const std::vector<RowCase> Values = {
      {"subtitle", 0, 0, 0, 0, 0, GuiIdSubtitlePrompt},
      {"text", GuiValueText, 0, GuiKindTextLabel, GuiIdTextValue, 0, GuiIdTextPrompt},
      {"ref", 0, 0, 0, 0, 0, GuiIdRefPrompt},
      {"one of", GuiValueText2, GuiDataOptionTable, GuiKindDropDown, GuiIdOneOfValue, 1, GuiIdOneOfPrompt},
      {"checkbox", GuiValueBool, 0, GuiKindToggleSwitch, GuiIdCheckboxValue, 1, GuiIdCheckboxPrompt},
      {"numeric hex 2", GuiValueU16, GuiDataUnsigned16, GuiKindEditBox, GuiIdEditValue, 1, GuiIdPrompt},
      {"numeric signed 4", GuiValueS32, GuiDataSigned32, GuiKindEditBox, GuiIdEditValue, 1, GuiIdPrompt},
      {"password", GuiValueKeyText, GuiDataText, GuiKindEditBox, GuiIdPasswordValue, 1, GuiIdPrompt},
      {"string", GuiValueText, GuiDataText, GuiKindEditBox, GuiIdEditValue, 1, GuiIdPrompt},
      {"date", GuiValueDate, GuiDataText, GuiKindDatePicker, GuiIdDateValue, 1, GuiIdPrompt},
      {"time", GuiValueTime, GuiDataText, GuiKindTimePicker, GuiIdTimeValue, 1, GuiIdPrompt},
      {"action", GuiValueText, GuiDataText, GuiKindTextLabel, GuiIdRefPrompt, 1, GuiIdPrompt},
  };
  // Stops here when a control was added without its table line or the other way round, because the
  // loop would otherwise index past the shorter list.
  ASSERT_EQ(Values.size(), Form.Records.size());
  GuiItem *Root = EngineRoot();
  for (size_t I = 0; I < Values.size(); I++) {
    const RowCase &Case = Values[I];
    SetupControl *Control = &Form.Records[I];
    // The call has two results: the finished row is appended to Root, and the return value is the
    // separate help item, or the prompt itself for a subtitle.
    GuiItem *Returned = BuildControlRowItems(Root, Control);
    // Rows are appended, so the one just built is the last child of Root.
    GuiItem *Row = Root->FirstChild;
    while (Row->NextSibling != nullptr) Row = Row->NextSibling;
    EXPECT_EQ(Row->WidgetKind, GuiKindPlacementPanel) << Case.Name;
    EXPECT_EQ(Row->ItemId, GuiIdRow) << Case.Name;
    EXPECT_TRUE(Row->Interactive) << Case.Name;
    EXPECT_EQ(GuiItemDataOf(Row)->Role, GuiRoleControlRow) << Case.Name;
    GuiItem *Prompt = Row->FirstChild;
    ASSERT_NE(Prompt, nullptr) << Case.Name;
    EXPECT_EQ(Prompt->ItemId, Case.PromptId) << Case.Name;
    EXPECT_EQ(Prompt->ValueType, GuiValueText) << Case.Name;
    EXPECT_EQ(Prompt->WidgetKind, Control->Type == ControlTypeRef ? GuiKindPushButton : GuiKindTextLabel) << Case.Name;
    GuiItem *Value = Prompt->NextSibling;
    // Subtitles and references stop at the prompt, so the prompt must have no sibling.
    if (Case.WidgetKind == 0) {
      EXPECT_EQ(Value, nullptr) << Case.Name;
    } else {
      ASSERT_NE(Value, nullptr) << Case.Name;
      EXPECT_EQ(GuiItemDataOf(Value)->Role, GuiRoleValue) << Case.Name;
      EXPECT_EQ(Value->ValueType, Case.ValueType) << Case.Name;
      EXPECT_EQ(Value->DataKind, Case.DataKind) << Case.Name;
      EXPECT_EQ(Value->WidgetKind, Case.WidgetKind) << Case.Name;
      EXPECT_EQ(Value->ItemId, Case.ItemId) << Case.Name;
      EXPECT_EQ(Value->Interactive, Case.Interactive) << Case.Name;
    }
    if (Control->Type == ControlTypeSubtitle) {
      EXPECT_EQ(Returned, Prompt);  // a subtitle returns its prompt
    } else {
      ASSERT_NE(Returned, nullptr) << Case.Name;
      EXPECT_EQ(Returned->ItemId, GuiIdHelp) << Case.Name;
      EXPECT_EQ(Returned->Parent, nullptr) << Case.Name;  // not appended
      // The help item has no parent and is not in Trees, so the caller owns it. Its data is
      // released first, while the item that leads to it still exists.
      FreeAllGuiItemData(Returned);
      FreeGuiItemTree(Returned);
    }
  }
  // The one-of value carries its two options.
  GuiItem *OneOf = FindGuiItemById(Root, GuiIdOneOfValue);
  ASSERT_NE(OneOf, nullptr);
  ASSERT_NE(GuiItemDataOf(OneOf)->Options, nullptr);
  EXPECT_EQ(GuiItemDataOf(OneOf)->Options->Count, 2);
  // Entry 1 is the second option written, 0x21 with value 2, so the entries keep the order of the
  // stream.
  EXPECT_EQ(GuiItemDataOf(OneOf)->Options->Entries[1].Value, 2u);
  // A numeric's limits: 2-byte values, hexadecimal display, the step in one byte.
  GuiItem *Hex = FindGuiItemById(Root, GuiIdEditValue);
  // Both numerics and the string share GuiIdEditValue. The search gives the one whose row was
  // added first, the 2-byte hexadecimal numeric, and the numbers below are its limits.
  VOID *Limits = nullptr;
  // The call returns the size of a block it allocates. Of its 12 bytes the test reads the data
  // kind at 0, the maximum 0x100 as two bytes at 6, the step at 8 and the number base at 9.
  ASSERT_EQ(BuildGuiItemOptions(Hex, &Limits), 12);
  const UINT8 *L = static_cast<const UINT8 *>(Limits);
  EXPECT_EQ(*reinterpret_cast<const UINT32 *>(L), GuiDataUnsigned16);
  EXPECT_EQ(*reinterpret_cast<const UINT16 *>(L + 6), 0x100);
  EXPECT_EQ(L[8], 1);
  EXPECT_EQ(L[9], GuiBaseHex);
  // The limits block belongs to the caller.
  FreeAndNull(&Limits);
}

// Checks the state twice: first asked for directly from the prompt's data, then as stored in the
// value's data and applied to its view once the page is shown.
TEST_F(GuiItemTreeTest, GrayoutGivesStateOneAndSuppressHidesTheRowsViews) {
  // GRAYOUT_IF TRUE { CHECKBOX } SUPPRESS_IF TRUE { CHECKBOX } CHECKBOX
  DemoForm Form;
  IfrWriter W;
  W.GrayOutIf();
  W.Op(EFI_IFR_TRUE_OP);
  Form.Add(W.CheckBox(Q(1), 0), ControlTypeCheckbox);
  W.End();
  W.SuppressIf();
  W.Op(EFI_IFR_TRUE_OP);
  Form.Add(W.CheckBox(Q(2), 0), ControlTypeCheckbox);
  W.End();
  Form.Add(W.CheckBox(Q(3), 0), ControlTypeCheckbox);
  Form.Finish(W);
  Form.Records[0].ConditionScope = (UINT64)(UINTN)Form.Stream.data();
  // This scope begins at the first checkbox, past the opening of the grayout, so that condition
  // does not count for the second checkbox and only the suppress does. The third keeps the whole
  // stream, where both scopes are closed before it is reached, and comes out normal.
  Form.Records[1].ConditionScope = (UINT64)(UINTN)(Form.Stream.data() + Form.At[0] + 0);
  Screen();
  GuiItem *Root = EngineRoot();
  for (SetupControl &Control : Form.Records) {
    GuiItem *HelpItem = BuildControlRowItems(Root, &Control);
    FreeAllGuiItemData(HelpItem);
    FreeGuiItemTree(HelpItem);
  }
  // In the order of the records, which is also the order of the rows under Root.
  const UINT8 Expected[] = {GuiStateGrayed, GuiStateSuppressed, GuiStateNormal};
  size_t Index = 0;
  for (GuiItem *Row = Root->FirstChild; Row != nullptr; Row = Row->NextSibling, Index++) {
    UINT8 State = 0xFF;
    // The prompt carries the control's condition just as the value does, so either one can be
    // asked.
    GetGuiItemState(&State, GuiItemDataOf(Row->FirstChild));
    EXPECT_EQ(State, EvaluateControlCondition(&Form.Records[Index]) == CONDITION_GRAYED_OUT ? GuiStateGrayed
                     : EvaluateControlCondition(&Form.Records[Index]) == CONDITION_SUPPRESSED ? GuiStateSuppressed
                                                                                               : GuiStateNormal);
    EXPECT_EQ(State, Expected[Index]) << Index;
  }
  // Showing the page creates the views and stores the evaluated state in each item's data, which
  // the loop below reads back.
  ShowGuiPage(Root, nullptr);
  Index = 0;
  for (GuiItem *Row = Root->FirstChild; Row != nullptr; Row = Row->NextSibling, Index++) {
    GuiItem *Value = Row->FirstChild->NextSibling;
    ASSERT_NE(GuiItemView(Value), nullptr);
    EXPECT_EQ(GuiItemDataOf(Value)->State, Expected[Index]) << Index;
    // A grayed control stays visible but cannot be navigated to; a suppressed one is neither
    // visible nor navigable.
    EXPECT_EQ(GuiItemView(Value)->GetVisible() != 0, Expected[Index] != GuiStateSuppressed) << Index;
    EXPECT_EQ(GuiItemView(Value)->GetNavigable() != 0, Expected[Index] == GuiStateNormal) << Index;
  }
}

// Walks one table through scaling, dropped properties, a group without an end row and an item
// without rows, then applies the same table again at another scale.
TEST_F(GuiItemTreeTest, StyleRowsAreScaledToTheScreenAndUnknownIdsDropped) {
  GuiSetStyleScale(1920, 1080);
  static const GuiStyleRow Table[] = {
      // ItemId  PropertyId  Value
      {7,        301,        {100}},
      {7,        302,        {100}},
      {7,        303,        {100}},
      {7,        322,        {static_cast<UINT32>(-10)}},
      {7,        307,        {5}},
      {7,        305,        {0xFF112233}},
      {7,        312,        {2}},
      {7,        0,          {0}},
      {8,        304,        {768}},  // no end row: runs on into item 9's rows
      {9,        301,        {1024}},
      {0,        0,          {0}},
  };
  GuiItem *Root = Item(GuiKindBareView, 1, nullptr);
  GuiItem *Seven = Item(GuiKindTextLabel, 7, Root);
  GuiItem *Eight = Item(GuiKindTextLabel, 8, Root);
  GuiItem *Other = Item(GuiKindTextLabel, 99, Root);
  // Clears the levels set by Item, so the checks at the end see what ApplyStyleTable raised. It
  // raises them even for item 99, which has no rows in the table.
  Root->DirtyLevel = Seven->DirtyLevel = Other->DirtyLevel = 0;
  ApplyStyleTable(Root, Table);
  struct Expect { UINT32 Id; UINT16 Length; UINT32 Value; };
  // Scaling is against 1024 by 768 and drops the fraction: 100 * 1920 / 1024 = 187.5 gives 187,
  // 100 * 1080 / 768 = 140.6 gives 140, and -10 * 1920 / 1024 = -18.75 gives -18. So 301, 303 and
  // 322 follow the width and 302 the height, while the color and the one-byte 312 are copied as
  // they are.
  const std::vector<Expect> SevenList = {{301, 4, 187}, {302, 4, 140}, {303, 4, 187},
                                         {322, 4, static_cast<UINT32>(-18)}, {305, 4, 0xFF112233}, {312, 1, 2}};
  size_t N = 0;
  for (GuiProperty *P = Seven->Properties; P != nullptr; P = P->Next, N++) {
    ASSERT_LT(N, SevenList.size());
    EXPECT_EQ(P->Id, SevenList[N].Id);
    EXPECT_EQ(P->Length, SevenList[N].Length);
    UINT32 V = 0;
    // Properties differ in length, so only Length bytes are copied into a zeroed number; the
    // one-byte property 312 then compares as plain 2.
    memcpy(&V, P->Value, P->Length);
    EXPECT_EQ(V, SevenList[N].Value) << P->Id;
  }
  EXPECT_EQ(N, SevenList.size());  // 307 never reaches the widget
  // The group of 8 runs into 9's rows and stops at the table's end row.
  ASSERT_NE(Eight->Properties, nullptr);
  EXPECT_EQ(Eight->Properties->Id, 304u);
  ASSERT_NE(Eight->Properties->Next, nullptr);
  EXPECT_EQ(Eight->Properties->Next->Id, 301u);
  EXPECT_EQ(Eight->Properties->Next->Next, nullptr);
  EXPECT_EQ(Other->Properties, nullptr);
  EXPECT_EQ(Other->DirtyLevel, GuiDirtyValues);
  EXPECT_EQ(Root->DirtyLevel, GuiDirtyValues);
  // At the design size every value stays.
  GuiSetStyleScale(1024, 768);
  // The table itself still holds unscaled values, which is what makes a second pass at another
  // scale possible. The first property now reads 100 instead of 187.
  ApplyStyleTable(Root, Table);
  EXPECT_EQ(*reinterpret_cast<INT32 *>(Seven->Properties->Value), 100);
}

// A group's list is one pool block whatever its value sizes; a node appended to it later
// has its own block, and freeing the list frees both.
TEST_F(GuiItemTreeTest, AGroupsPropertyListIsOneBlockThatFreesWithNodesAppendedLater) {
  // The sizes are mixed on purpose: a 1-byte and a 2-byte value each come before another node, so
  // packing the nodes without padding would put the next header at an odd or half-aligned address.
  GuiStyleRow Table[] = {
      // ItemId  PropertyId  Value
      {3,        312,        {0}},  // 1 byte
      {3,        309,        {0}},  // 16 bytes
      {3,        372,        {0}},  // 2 bytes
      {3,        356,        {0}},  // 8 bytes
      {3,        305,        {0}},  // 4 bytes
      {3,        0,          {0}},
      {0,        0,          {0}},
  };
  // Each byte gets its own value, so a copy that is cut short or shifted fails the comparison.
  // Setting only the last byte of the 8-byte value below serves the same end.
  for (UINT8 Index = 0; Index < 16; Index++) {
    Table[1].Value.Bytes[Index] = static_cast<UINT8>(0xA0 + Index);
  }
  Table[0].Value.Byte = 0x5C;
  Table[2].Value.Word = 0x1234;
  Table[3].Value.Bytes[7] = 0x77;
  Table[4].Value.Number = 0xFF00FF00;
  // Counts are compared with this baseline, since the platform and the driver library may already
  // hold blocks of their own.
  const size_t Before = P().LiveAllocationCount();
  GuiProperty *List = nullptr;
  // Takes the address of the group's first row and reads on to the row with property id 0.
  BuildGuiPropertyList(&List, Table);
  EXPECT_EQ(P().LiveAllocationCount(), Before + 1);
  const UINT32 Ids[] = {312, 309, 372, 356, 305};
  const UINT16 Lengths[] = {1, 16, 2, 8, 4};
  size_t N = 0;
  for (GuiProperty *Node = List; Node != nullptr; Node = Node->Next, N++) {
    ASSERT_LT(N, 5u);
    EXPECT_EQ(Node->Id, Ids[N]);
    EXPECT_EQ(Node->Length, Lengths[N]);
    EXPECT_EQ(reinterpret_cast<UINTN>(Node) % sizeof(VOID *), 0u) << "node headers stay aligned";
    EXPECT_EQ(memcmp(Node->Value, Table[N].Value.Bytes, Node->Length), 0) << Node->Id;
  }
  EXPECT_EQ(N, 5u);
  const UINT32 Extra = 7;
  // The list is already one block, so the added node cannot be part of it and costs a second
  // allocation.
  ASSERT_EQ(AddGuiProperty(&List, 301, sizeof(Extra), &Extra), EFI_SUCCESS);
  EXPECT_EQ(P().LiveAllocationCount(), Before + 2);
  FreeGuiPropertyList(&List);
  EXPECT_EQ(List, nullptr);
  EXPECT_EQ(P().LiveAllocationCount(), Before);
  // Out of memory: no list at all, nothing kept.
  P().FailAllocationNumber(1);
  BuildGuiPropertyList(&List, Table);
  EXPECT_EQ(List, nullptr);
  EXPECT_EQ(P().LiveAllocationCount(), Before);
}

// A page repeats a few item ids in many items and has more ids than a lookup keeps at hand:
// every item still gets the first group of its id, and ids without rows get nothing.
TEST_F(GuiItemTreeTest, EveryItemGetsTheFirstGroupOfItsIdHoweverOftenAndLateItComes) {
  // The value encodes the id, for example 0xFF000005 for id 5, so an item given another id's group
  // shows up at once, and so does one given the later group of 5 with 0xFFFFFFFF.
  std::vector<GuiStyleRow> Table;
  for (UINT32 Id = 1; Id <= 40; Id++) {
    Table.push_back({Id, 305, {0xFF000000u + Id}});
    Table.push_back({Id, 0, {0}});
  }
  Table.push_back({5, 305, {0xFFFFFFFFu}});  // a later group of 5 is never used
  Table.push_back({5, 0, {0}});
  Table.push_back({0, 0, {0}});
  GuiItem *Root = Item(GuiKindBareView, 1, nullptr);
  std::vector<GuiItem *> Items;
  for (int Round = 0; Round < 3; Round++) {
    // Steps by one from 40 down to 20, then by three through 17, 14, 11, 8, 5 and 2. Id has to be
    // signed, because the last step takes it to -1 to end the loop.
    for (int Id = 40; Id >= 2; Id -= (Id > 20 ? 1 : 3)) {
      Items.push_back(Item(GuiKindTextLabel, static_cast<UINT32>(Id), Root));
    }
    // Id 5 was already used in the loop above, so it appears twice in each round and six times in
    // all.
    Items.push_back(Item(GuiKindTextLabel, 5, Root));
    Items.push_back(Item(GuiKindTextLabel, 77, Root));  // no rows
  }
  ApplyStyleTable(Root, Table.data());
  for (GuiItem *I : Items) {
    if (I->ItemId == 77) {
      EXPECT_EQ(I->Properties, nullptr);
      continue;
    }
    ASSERT_NE(I->Properties, nullptr) << I->ItemId;
    UINT32 V = 0;
    memcpy(&V, I->Properties->Value, sizeof(V));
    EXPECT_EQ(V, 0xFF000000u + I->ItemId) << I->ItemId;
    // Each group has one property, so a second node would mean that groups were merged or that an
    // item was styled twice.
    EXPECT_EQ(I->Properties->Next, nullptr) << I->ItemId;
  }
}

// The on-screen input panel shows with the ordinary pages until one of the pages that keep
// it to themselves (here the confirm page) was shown; from then on that page hides it, and
// other pages keep it in front while it is shown.
TEST_F(GuiItemTreeTest, TheInputPanelFollowsThePagesShown) {
  // The output has the same size as the views Screen sets up.
  P().AddGraphicsOutput(1024, 768, false);
  Screen();
  emu::PointerPanel Panel{100, 200, 40, 30};
  Panel.Install(P());
  GuiItem *Page = Item(GuiKindPageContainer, 1, nullptr);
  Item(GuiKindPushButton, 2, Page);
  GuiItem *Confirm = Item(GuiKindPageContainer, 3, nullptr);
  Item(GuiKindPushButton, 4, Confirm);
  GuiItem *Other = Item(GuiKindPageContainer, 5, nullptr);
  UINTN Count = 0;
  const GuiResidentPageRow *Rows = GuiResidentPages(&Count);
  ASSERT_GT(Count, static_cast<UINTN>(GuiResidentConfirmPage));
  ASSERT_NE(Rows[GuiResidentConfirmPage].Slot, nullptr);
  // The slot is the place where the pointer to the confirm page is kept. Putting the test's own
  // page there makes ShowGuiPage treat it as the confirm page.
  GuiItem **ConfirmSlot = Rows[GuiResidentConfirmPage].Slot();
  ASSERT_NE(ConfirmSlot, nullptr);
  // Kept so that the slot can be restored at the end; Confirm is freed in TearDown, and the slot
  // would otherwise point at a freed item.
  GuiItem *Kept = *ConfirmSlot;
  *ConfirmSlot = Confirm;

  ShowGuiPage(Page, nullptr);
  EXPECT_TRUE(Panel.Shown());
  EXPECT_TRUE(MousePointerPanelInFront());
  EXPECT_EQ(GuiItemTreeView()->PanelOnPage, 0);
  ShowGuiPage(Confirm, nullptr);
  // The flag stays set after this page is left, which is why the ordinary page shown next no
  // longer brings the panel up.
  EXPECT_EQ(GuiItemTreeView()->PanelOnPage, 1);
  EXPECT_FALSE(Panel.Shown()) << "the confirm page keeps the panel to itself";
  EXPECT_FALSE(MousePointerPanelInFront());
  // Compares call counts and not only visibility, so a hide followed by a show, or a repeated
  // hide, would be noticed too.
  const size_t Shows = Panel.MemberCalls(3);
  ShowGuiPage(Page, nullptr);
  EXPECT_FALSE(Panel.Shown()) << "no longer toggled by the ordinary pages";
  EXPECT_EQ(Panel.MemberCalls(3), Shows);
  // Shown again by its hot key: a new page comes up behind it.
  ASSERT_EQ(ShowMousePointer(), EFI_SUCCESS);
  ShowGuiPage(Other, nullptr);
  EXPECT_TRUE(Panel.Shown());
  CView *Desktop = GetGuiApplication()->GetView();
  ASSERT_NE(GuiItemView(Other), nullptr);
  // The last child of the desktop is the one in front. The new page is on the desktop but not
  // last, so the panel still covers it.
  EXPECT_NE(Desktop->GetLastChild(), GuiItemView(Other));
  EXPECT_EQ(GuiItemView(Other)->GetParent(), Desktop);
  ShowGuiPage(Confirm, nullptr);
  EXPECT_FALSE(Panel.Shown());
  *ConfirmSlot = Kept;
  // Panel is a local of this test, so the driver lets go of it before it goes out of scope.
  UnhookMousePointerDriver();
}

// Follows focus, stacking order and the refresh timer while two pages take turns on the desktop.
TEST_F(GuiItemTreeTest, ShowingAPageTwiceKeepsItsFocus) {
  Screen();
  GuiItem *Page = Item(GuiKindPageContainer, 1, nullptr);
  Item(GuiKindPushButton, 2, Page);
  GuiItem *Second = Item(GuiKindPushButton, 3, Page);
  GuiItem *Other = Item(GuiKindPageContainer, 4, nullptr);
  GuiItem *OtherButton = Item(GuiKindPushButton, 5, Other);

  // The second argument is the data of the item that should get the focus. With null, a page shown
  // for the first time picks for itself, as Other does below with its only button.
  ShowGuiPage(Page, Second->Data);
  EXPECT_EQ(CurrentGuiPage, Page);
  ASSERT_NE(GuiItemView(Second), nullptr);
  EXPECT_EQ(GuiItemView(Page)->GetParent(), GetGuiApplication()->GetView());
  EXPECT_EQ(Focus->FocusedView(), GuiItemView(Second));
  CView *FirstView = GuiItemView(Page);

  ShowGuiPage(Page, nullptr);
  EXPECT_EQ(GuiItemView(Page), FirstView);  // reused, not rebuilt
  EXPECT_EQ(Focus->FocusedView(), GuiItemView(Second));

  ShowGuiPage(Other, nullptr);
  EXPECT_EQ(Focus->FocusedView(), GuiItemView(OtherButton));
  EXPECT_EQ(GetGuiApplication()->GetView()->GetLastChild(), GuiItemView(Other));
  ShowGuiPage(Page, nullptr);
  EXPECT_EQ(GetGuiApplication()->GetView()->GetLastChild(), FirstView);  // brought to the front
  EXPECT_NE(Focus->FocusedView(), GuiItemView(OtherButton));
  // One page refresh timer follows the page shown.
  ASSERT_GE(GuiItemTreeView()->RefreshTimer, 0);
  // RefreshTimer is an index into the timer manager's table, which is why a negative value is
  // ruled out first. The timer's target is the view of the page now in front.
  UiObjectTimer &Timer = GetTimerManager()->ObjectTimers[GuiItemTreeView()->RefreshTimer];
  EXPECT_TRUE(Timer.Active);
  EXPECT_EQ(Timer.Target, FirstView);
  EXPECT_EQ(Timer.Reload, 10);
}

// The item event callback of the next test: rebuilds the page the clicked widget is on.
GuiItem *RebuiltPage = nullptr;
// The callback is a plain function without access to the fixture, so the page and the count are
// passed through globals.
INT32 RebuildEvents = 0;
// Raising the level only marks the page; the update call does the rebuild, at once and while the
// clicked widget's own method is still on the stack.
VOID RebuildOnClick(UINT64, INT32 *Event, VOID *) {
  RebuildEvents += Event[0] == GuiEventLabelClick ? 1 : 0;
  RaiseGuiItemDirty(RebuiltPage, GuiDirtyRebuild);
  UpdateGuiItemWidgets(RebuiltPage);
}

// Clicks a label whose callback rebuilds the page around it, then checks that the label has a
// widget again and that both views are back in their places.
TEST_F(GuiItemTreeTest, APageRebuiltFromAWidgetsOwnCallbackFreesThatWidgetOnlyAfterItReturns) {
  Screen();
  GuiSetItemEventCallback(RebuildOnClick);
  GuiItem *Page = Item(GuiKindPageContainer, 1, nullptr);
  GuiItem *Label = Item(GuiKindTextLabel, 2, Page);
  Label->Interactive = 1;
  RebuiltPage = Page;
  RebuildEvents = 0;
  ShowGuiPage(Page, nullptr);
  CTextLabel *Widget = static_cast<CTextLabel *>(GuiItemWidget(Label));
  ASSERT_NE(Widget, nullptr);
  // Fetched before the click, since the rebuild replaces the label's view.
  CView *OldView = Widget->GetView();
  // The sanitizer run catches a widget freed under its own click.
  Widget->OnClick(1, 1, 0, OldView);
  EXPECT_EQ(RebuildEvents, 1);
  ASSERT_NE(GuiItemWidget(Label), nullptr);
  EXPECT_EQ(GuiItemView(Label)->GetParent(), GuiItemWidget(Page)->GetContentView());
  EXPECT_EQ(GuiItemView(Page)->GetParent(), GetGuiApplication()->GetView());
  // The page is freed in TearDown, so the global must not keep pointing at it.
  RebuiltPage = nullptr;
}

// A ONE_OF whose stored value matches no option shows the smallest option and writes it
// over the question's whole width (a 2-byte write left the upper half of a 4-byte value).
TEST_F(GuiItemTreeTest, AOneOfMatchingNoOptionWritesTheSmallestOptionOverItsWholeWidth) {
  // A variable table with a single entry, built by hand: the count 1 in the first four bytes, the
  // entry's offset 8 in the next four, and the variable record right behind them.
  std::vector<UINT8> Variables(4 + 4 + sizeof(SetupVariable), 0);
  UINT32 One = 1, Offset = 8;
  memcpy(Variables.data(), &One, 4);
  memcpy(Variables.data() + 4, &Offset, 4);
  SetupVariable *Var = reinterpret_cast<SetupVariable *>(Variables.data() + Offset);
  Var->Guid = {0x5EED0001, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Ten bytes are the four UTF-16 characters and their terminator.
  memcpy(Var->Name, u"Test", 10);
  Var->Attributes = 7;
  Var->Flags = SETUP_VARIABLE_EFI;
  Var->Size = 16;
  VariableTable = reinterpret_cast<OffsetTable *>(Variables.data());
  CurrentValues = AllocVarCacheArray(1);
  ASSERT_NE(CurrentValues, nullptr);
  // Chosen so that a narrow access shows: the low byte equals option 7, so comparing one byte
  // would find a match, and writing only two bytes of the value 3 would leave 0xAAAA0003.
  UINT32 Stored = 0xAAAA0107;
  ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, 0, 4, 4, &Stored), EFI_SUCCESS);

  DemoForm Form;
  IfrWriter W;
  Form.Add(W.OneOf(Q(4), EFI_IFR_NUMERIC_SIZE_4), ControlTypeOneOf);
  // The smallest value comes second, so the expected index 1 tells the smallest option from merely
  // the first one.
  W.OneOfOption(0x20, 0, IfrValue::U32(7));
  W.OneOfOption(0x21, 0, IfrValue::U32(3));
  W.End();
  Form.Finish(W);
  GuiItem *Root = EngineRoot();
  GuiItem *HelpItem = BuildControlRowItems(Root, &Form.Records[0]);
  FreeAllGuiItemData(HelpItem);
  FreeGuiItemTree(HelpItem);
  GuiItem *Value = FindGuiItemById(Root, GuiIdOneOfValue);
  ASSERT_NE(Value, nullptr);
  VOID *Text = nullptr;
  UINT32 Length = 0;
  // For a one-of the text is not a string but the index of the chosen option, as an 8-byte number.
  // Asking for it is also what writes the replacement value.
  ASSERT_EQ(GetGuiItemText(GuiItemDataOf(Value), &Text, &Length), EFI_SUCCESS);
  ASSERT_EQ(Length, 8u);
  EXPECT_EQ(*static_cast<UINT64 *>(Text), 1u);  // the option of value 3
  FreeAndNull(&Text);
  UINT32 Now = 0;
  // Reads the value back from offset 4 with width 4, the same place the stored value was put.
  ASSERT_EQ(GetVariableValue(0, 4, 4, &Now, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Now, 3u);
  // The item data goes while the cache and the variable table still exist; the empty items stay in
  // Trees for TearDown.
  FreeAllGuiItemData(Root);
  FreeVarCacheArray(&CurrentValues);
  // The table lives in a local vector, so the global is cleared before that vector goes away.
  VariableTable = nullptr;
}

TEST_F(GuiItemTreeTest, ADateWithRefreshByteFiveIsReadAgainAtEveryTick) {
  DemoForm Form;
  IfrWriter W;
  Form.Add(W.Date(Q(8), 0), ControlTypeDate);
  Form.Finish(W);
  // The refresh setting is one field inside the control's flags, hence the shift. It is set before
  // the row is built.
  Form.Records[0].Flags = 5u << CONTROL_FLAG_REFRESH_SHIFT;
  GuiItem *Root = EngineRoot();
  GuiItem *HelpItem = BuildControlRowItems(Root, &Form.Records[0]);
  FreeAllGuiItemData(HelpItem);
  FreeGuiItemTree(HelpItem);
  GuiItem *Value = FindGuiItemById(Root, GuiIdDateValue);
  ASSERT_NE(Value, nullptr);
  // One tick from being due. The countdown is back at 1 after each tick and not at 5, so every
  // tick reports a change.
  GuiItemDataOf(Value)->RefreshCountdown = 1;
  for (int Tick = 0; Tick < 3; Tick++) {
    BOOLEAN Changed = FALSE;
    TickGuiItemRefresh(Root, &Changed);
    EXPECT_TRUE(Changed) << Tick;
    EXPECT_EQ(GuiItemDataOf(Value)->RefreshCountdown, 1) << Tick;
  }
  // A page transition holds the refresh.
  NoTransitionRunning = 0;
  // The flag reads the other way round: 0 means a transition is running, and then the tick leaves
  // Changed as it was.
  BOOLEAN Changed = FALSE;
  TickGuiItemRefresh(Root, &Changed);
  EXPECT_FALSE(Changed);
  // A global, so it is set back for the tests that follow.
  NoTransitionRunning = 1;
  FreeAllGuiItemData(Root);
}

// The benchmark of the main loop relies on this: an idle pass over a shown page takes
// nothing from the pool, even when the page refresh timer fires.
TEST_F(GuiItemTreeTest, IdlePassesOverAShownPageAllocateNothing) {
  Screen();
  GuiItem *Page = Item(GuiKindPageContainer, 1, nullptr);
  Item(GuiKindTextLabel, 2, Page);
  Item(GuiKindPushButton, 3, Page);
  ShowGuiPage(Page, nullptr);
  CUiManager *Ui = GetUiManager();
  // Lets the work left over from showing the page finish before the call record is cleared, so
  // only idle passes are counted.
  for (int Pass = 0; Pass < 3; Pass++) Ui->MainLoopPass();
  P().ClearCalls();
  UiObjectTimer &Timer = GetTimerManager()->ObjectTimers[GuiItemTreeView()->RefreshTimer];
  INT32 Before = Timer.Countdown;
  for (int Pass = 0; Pass < 15; Pass++) {
    // The clock counts in units of 100 ns, so fifteen passes cover 1.5 seconds.
    P().AdvanceClock(1000000);  // 100 ms of virtual time
    Ui->MainLoopPass();
  }
  size_t Allocations = 0;
  for (const emu::CallRecord &Call : P().Calls()) Allocations += Call.Service == "AllocatePool" ? 1 : 0;
  EXPECT_EQ(Allocations, 0u);
  EXPECT_NE(Timer.Countdown, Before);  // 1.5 s: the timer has fired
}

// Counts through a global because the refresh hook takes no arguments.
INT32 ModePageRefreshes = 0;
VOID CountModePageRefresh(VOID) { ModePageRefreshes++; }

// Follows the dirty levels through the two halves of a text refresh: RefreshGuiItemTexts raises
// them, and RefreshCurrentPage applies them to the widgets and sets them back to none.
TEST_F(GuiItemTreeTest, ALanguageChangeRefreshesTheMainPagesTextsAndRaisesTheirLevels) {
  Screen();
  GuiItem *Start = Item(GuiKindPageContainer, 1, nullptr);
  GuiItem *Title = Item(GuiKindTextLabel, 2, Start, 0x10080);  // the fixed text "Setup"
  Title->ValueType = GuiValueText;
  GuiItem *Panel = Item(GuiKindPlacementPanel, 3, Start);
  GuiItem *Empty = Item(GuiKindTextLabel, 4, Start, 0x1001E);  // an empty text keeps its level
  Empty->ValueType = GuiValueText;
  ShowGuiPage(Start, nullptr);
  // Showing the page has already fetched the text and applied it, so the levels start from none
  // and any rise below comes from the refresh.
  EXPECT_EQ(Title->DirtyLevel, GuiDirtyNone);
  ASSERT_NE(GuiItemDataOf(Title)->Text, nullptr);
  EXPECT_EQ(std::u16string(static_cast<char16_t *>(GuiItemDataOf(Title)->Text)), u"Setup");
  CTextLabel *Label = static_cast<CTextLabel *>(GuiItemWidget(Title));
  ASSERT_NE(Label->DisplayText, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Label->DisplayText)), u"Setup");

  SetGuiMainPage(0, Start);
  SetGuiModePageTextsRefresh(CountModePageRefresh);
  ModePageRefreshes = 0;
  MainPagesRefreshFlag = 1;
  // Called directly so that the raised levels can be seen; the page refresh below clears them. An
  // item with text goes to the text level, one without a text type to the values level.
  RefreshGuiItemTexts(Start);
  EXPECT_EQ(Title->DirtyLevel, GuiDirtyText);
  EXPECT_EQ(Panel->DirtyLevel, GuiDirtyValues);
  EXPECT_EQ(Empty->DirtyLevel, GuiDirtyNone);
  // With the flag set, this calls the mode page hook once and clears the flag, so the main pages
  // are not refreshed again at the next call.
  RefreshCurrentPage();
  EXPECT_EQ(MainPagesRefreshFlag, 0);
  EXPECT_EQ(ModePageRefreshes, 1);
  EXPECT_EQ(Title->DirtyLevel, GuiDirtyNone);  // applied to the widgets
  EXPECT_EQ(Panel->DirtyLevel, GuiDirtyNone);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Label->DisplayText)), u"Setup");
}

}  // namespace
