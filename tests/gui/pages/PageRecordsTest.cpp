// Page records and the page builder: rows become a tree of own items linked by their parent
// ids in table order, styled, and freed again without leaving a block behind.
#include <gtest/gtest.h>

#include <vector>

#include "boot/DriverState.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiStyle.h"
#include "gui/pages/GuiPageRecords.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/common/PlatformTest.h"

namespace {

EFI_STATUS RowHandler(GuiItemData *) { return EFI_SUCCESS; }
EFI_STATUS ListFill(GuiItemData *, INT32 *, UINT32, UINT32) { return EFI_SUCCESS; }

// A dialog: root 10, a list 11, two pictures sharing LocalId 12, an orphan (parent 99), two
// rows that only name each other (30 and 31), and an Ok button with a handler.
const GuiPageRecord kDialog[] = {
    // Handler                          TextId  ValueType  WidgetKind             Parent  LocalId  ItemId
    {0,                                 0,      0,         GuiKindSlidingPage,    0,      10,      0xA000},
    {0,                                 0,      0,         GuiKindVerticalList,   10,     11,      0xA001},
    {0,                                 7,      0,         GuiKindPicture,        10,     12,      0xA002},
    {0,                                 8,      0,         GuiKindPicture,        10,     12,      0xA002},
    {0,                                 9,      105,       GuiKindTextLabel,      99,     13,      0xA003},
    {0,                                 0,      0,         GuiKindTextLabel,      31,     30,      0xA004},
    {0,                                 0,      0,         GuiKindTextLabel,      30,     31,      0xA005},
    {GUI_PAGE_HANDLER(RowHandler),      5,      105,       GuiKindPushButton,     10,     14,      0xA006},
};
const GuiRoleMapRow kDialogRoles[] = {
    {10, GuiRoleDialogRoot},
    {11, GuiRoleList},
    {12, GuiRoleLabel},
    {14, GuiRoleActivate},
};
const GuiStyleRow kDialogStyle[] = {
    {0xA002, PropWidth, {100}},
    {0xA002, 0, {0}},
    {0xB000, PropWidth, {50}},  // no row has this id
    {0xB000, 0, {0}},
    {0, 0, {0}},
};

class PageRecordsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  void TearDown() override {
    ResetDriverGlobals();
    PlatformTest::TearDown();
  }
  GuiPageDesc Desc(const GuiPageRecord *Rows, UINTN Count) {
    return {Rows, Count, kDialogRoles, sizeof(kDialogRoles) / sizeof(kDialogRoles[0]), kDialogStyle, GuiOwnShort,
            ListFill};
  }
  static std::vector<UINT32> Children(const GuiItem *Parent) {
    std::vector<UINT32> Ids;
    for (const GuiItem *C = Parent->FirstChild; C != nullptr; C = C->NextSibling) {
      Ids.push_back(C->LocalId);
    }
    return Ids;
  }
};

TEST(PageRecordLayout, ARowIsThirtyTwoPackedBytes) {
  EXPECT_EQ(sizeof(GuiPageRecord), 32u);
  EXPECT_EQ(__builtin_offsetof(GuiPageRecord, TextId), 8u);
  EXPECT_EQ(__builtin_offsetof(GuiPageRecord, ItemId), 28u);
}

TEST_F(PageRecordsTest, RowsBecomeATreeInTableOrderAndRowsWithoutAPathToTheRootAreLeftOut) {
  size_t Live = P().LiveAllocationCount();
  GuiPageDesc S = Desc(kDialog, sizeof(kDialog) / sizeof(kDialog[0]));
  GuiItem *Items = nullptr;
  ASSERT_EQ(BuildPageItems(&S, &Items), EFI_SUCCESS);
  GuiItem *Root = &Items[0];
  // Both pictures of LocalId 12 are children, in table order, with one role; the orphan and
  // the two rows that only name each other are not in the tree.
  EXPECT_EQ(Children(Root), (std::vector<UINT32>{11, 12, 12, 14}));
  EXPECT_EQ(FindGuiItemById(Root, 0xA003), nullptr);
  EXPECT_EQ(FindGuiItemById(Root, 0xA004), nullptr);
  EXPECT_EQ(GuiItemDataOf(&Items[4]), nullptr) << "the orphan keeps no data";
  EXPECT_EQ(GuiItemDataOf(&Items[2])->Role, GuiRoleLabel);
  EXPECT_EQ(GuiItemDataOf(&Items[3])->Role, GuiRoleLabel);
  EXPECT_EQ(GuiItemDataOf(Root)->Role, GuiRoleDialogRoot);
  EXPECT_EQ(GuiItemDataOf(Root)->Source, GuiSourceOwn);

  // Own records: text ids of text roles, the handler in the short form's activate callback.
  const GuiOwnItem *Picture = static_cast<const GuiOwnItem *>(GuiItemDataOf(&Items[3])->Target);
  EXPECT_EQ(Picture->TextId, 8);
  const GuiOwnItem *Ok = static_cast<const GuiOwnItem *>(GuiItemDataOf(&Items[7])->Target);
  EXPECT_EQ(Ok->TextId, 5);
  EXPECT_EQ(Ok->ActivateCallback, &RowHandler);
  EXPECT_EQ(Items[7].Interactive, 1);
  EXPECT_EQ(Items[2].Interactive, 0);
  // The list row gets a list source with the page's callback, and is interactive.
  const GuiListSource *List = static_cast<const GuiListSource *>(GuiItemDataOf(&Items[1])->Target);
  EXPECT_EQ(List->ListCallback, &ListFill);
  EXPECT_EQ(Items[1].Interactive, 1);
  // Every item is fully dirty; the style group of 0xA002 styled both pictures.
  EXPECT_EQ(Items[1].DirtyLevel, GuiDirtyValues);
  ASSERT_NE(Items[2].Properties, nullptr);
  ASSERT_NE(Items[3].Properties, nullptr);
  EXPECT_EQ(Items[2].Properties->Id, static_cast<UINT32>(PropWidth));
  EXPECT_EQ(Items[7].Properties, nullptr);

  FreePageItems(Root);
  FreeAndNull(reinterpret_cast<VOID **>(&Items));
  EXPECT_EQ(P().LiveAllocationCount(), Live) << "data, own records and properties were freed";
}

TEST_F(PageRecordsTest, ALongFormPageKeepsTheHandlerAsItsEventCallback) {
  GuiPageDesc S = Desc(kDialog, sizeof(kDialog) / sizeof(kDialog[0]));
  S.Form = GuiOwnLong;
  GuiItem *Items = nullptr;
  ASSERT_EQ(BuildPageItems(&S, &Items), EFI_SUCCESS);
  const GuiOwnItem *Ok = static_cast<const GuiOwnItem *>(GuiItemDataOf(&Items[7])->Target);
  EXPECT_EQ(Ok->ActivateCallback, nullptr);
  EXPECT_EQ(reinterpret_cast<UINTN>(Ok->EventCallback), reinterpret_cast<UINTN>(&RowHandler));
  FreePageItems(&Items[0]);
  FreeAndNull(reinterpret_cast<VOID **>(&Items));
}

TEST_F(PageRecordsTest, ATableWithoutARootFirstIsRefused) {
  GuiItem *Items = reinterpret_cast<GuiItem *>(1);
  GuiPageDesc S = Desc(kDialog + 1, 3);  // starts with the list, whose parent is 10
  EXPECT_EQ(BuildPageItems(&S, &Items), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Items, nullptr);
  S = Desc(kDialog, 0);
  EXPECT_EQ(BuildPageItems(&S, &Items), EFI_INVALID_PARAMETER);
}

TEST_F(PageRecordsTest, OnARootOfLocalIdZeroEveryRowOfParentZeroIsItsChild) {
  const GuiPageRecord Popup[] = {
      {0, 0, 0, GuiKindPageContainer, 0, 0, 2},
      {0, 4, 0, GuiKindTextLabel,     0, 1, 3},
  };
  GuiPageDesc S = Desc(Popup, 2);
  GuiItem *Items = nullptr;
  ASSERT_EQ(BuildPageItems(&S, &Items), EFI_SUCCESS);
  EXPECT_EQ(Children(&Items[0]), (std::vector<UINT32>{1}));
  FreePageItems(&Items[0]);
  FreeAndNull(reinterpret_cast<VOID **>(&Items));
}

TEST_F(PageRecordsTest, RemovingRowsByIdMovesTheLaterRowsUpAndASecondRemovalRemovesNothing) {
  GuiPageRecord Rows[4] = {kDialog[0], kDialog[1], kDialog[2], kDialog[7]};
  UINTN Count = 4;
  const UINT32 Ids[] = {12};
  ASSERT_EQ(RemovePageRecordsById(Rows, &Count, Ids, 1), EFI_SUCCESS);
  ASSERT_EQ(Count, 3u);
  EXPECT_EQ(Rows[2].LocalId, 14u);
  ASSERT_EQ(RemovePageRecordsById(Rows, &Count, Ids, 1), EFI_SUCCESS);
  EXPECT_EQ(Count, 3u);
  EXPECT_EQ(RemovePageRecordsById(Rows, &Count, Ids, 0), EFI_INVALID_PARAMETER);
  UINTN None = 0;
  EXPECT_EQ(RemovePageRecordsById(Rows, &None, Ids, 1), EFI_INVALID_PARAMETER);
}

}  // namespace
