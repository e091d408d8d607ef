// The formset policy of the graphical setup's start: top-level and hidden pages, and the
// order list built from a sectioned order table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot/FormSetPolicy.h"
#include "setup_model/SetupData.h"
#include "tests/common/OffsetTables.h"
#include "tests/common/PlatformTest.h"

namespace {

const EFI_GUID kBoard = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
const EFI_GUID kOther = {0x0B0A0D00, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// A row with this GUID opens a section of the order table, and its FormId then holds the boot flow
// value that the section is for.
const EFI_GUID kMarker = {0x9204ECBE, 0xA665, 0x49D3, {0x86, 0xDE, 0x08, 0x12, 0x99, 0xE2, 0x23, 0xEF}};

// Keeps the page and class tables in two byte vectors and points the driver's globals at them, so
// the policy runs without a setup data section being loaded.
class FormSetPolicyTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  void TearDown() override {
    // The tables lie in vectors owned by the fixture, so the globals must not keep pointing at
    // them once it is gone.
    PageTable = nullptr;
    PageClassTable = nullptr;
    SetupDataBase = nullptr;
    PlatformTest::TearDown();
  }
  struct PageDesc {
    UINT16 Class, FormId, Parent;
    UINT32 Flags;
  };
  // Fills both tables before pointing the globals at them. Class 0 is the board's formset and
  // class 1 another one, which is what the first number of each description selects.
  void Pages(const std::vector<PageDesc> &Descs) {
    const UINT32 Count = static_cast<UINT32>(Descs.size());
    SetupPage *Records = LayOutOffsetTable<SetupPage>(&Data, Count);
    for (UINT32 I = 0; I < Count; I++) {
      SetupPage *P = &Records[I];
      P->PageClassIndex = Descs[I].Class;
      P->FormId = Descs[I].FormId;
      P->ParentPage = Descs[I].Parent;
      P->Flags = Descs[I].Flags;
      // Gives each page a handle of its own: 0x1000, 0x1001 and so on.
      P->HiiHandle = 0x1000 + I;
    }
    SetupDataBase = Data.data();
    PageTable = reinterpret_cast<OffsetTable *>(Data.data());
    const EFI_GUID Guids[2] = {kBoard, kOther};
    PageClassEntry *Entries = LayOutOffsetTable<PageClassEntry>(&Classes, 2);
    for (UINT32 I = 0; I < 2; I++) Entries[I].FormSetGuid = Guids[I];
    PageClassTable = reinterpret_cast<OffsetTable *>(Classes.data());
  }
  SetupPage *Page(UINT32 N) {
    SetupPage *P = nullptr;
    EXPECT_EQ(GetPageRecord(N, &P), EFI_SUCCESS);
    return P;
  }
  std::vector<UINT8> Data, Classes;
};

TEST_F(FormSetPolicyTest, TheBoardsTabsComeToTheTopAndItsContainerGoesOffIt) {
  // Pages 0 and 2 share form id and parent and differ just in class, which shows that the policy
  // matches the formset too. Page 3 has the right class but a form id the policy leaves alone.
  Pages({{0, 0x2714, 5, 0}, {0, 0x2711, 0, PAGE_FLAG_DYNAMIC_TOP}, {1, 0x2714, 5, 0}, {0, 0x2799, 5, 0}});
  ApplyFormSetPolicy();
  EXPECT_EQ(Page(0)->ParentPage, 0);
  // An exact comparison: the flag the page started with must be gone, not merely joined by the new
  // one.
  EXPECT_EQ(Page(1)->Flags, PAGE_FLAG_NOT_TOP_LEVEL);
  EXPECT_EQ(Page(2)->ParentPage, 5) << "another formset's form of the same id";
  EXPECT_EQ(Page(3)->ParentPage, 5);
  EXPECT_EQ(FormSetOrderList, nullptr) << "this board's order table is empty";
}

TEST_F(FormSetPolicyTest, TheOrderListTakesTheBootFlowsSectionOrTheDefaultOne) {
  auto Row = [](const EFI_GUID &G, UINT16 Id) {
    FormSetPolicyRow R{};
    R.FormSetGuid = G;
    R.FormId = Id;
    return R;
  };
  // Two sections, forms 1 and 2 for boot flow 0 and form 3 for boot flow 4, closed by a row with a
  // zero GUID. Flow 7 has no section, so it falls back to the forms of flow 0.
  const FormSetPolicyRow Table[] = {Row(kMarker, 0), Row(kBoard, 1), Row(kOther, 2), Row(kMarker, 4),
                                    Row(kOther, 3), Row({}, 0)};
  struct {
    UINT32 BootFlow;
    std::vector<UINT16> Forms;
  } Cases[] = {{4, {3}}, {0, {1, 2}}, {7, {1, 2}}};
  for (const auto &C : Cases) {
    // Drops the list of the previous round, so each comparison sees the result of one build.
    FormSetPolicyResetGlobals();
    BuildFormSetOrderList(Table, 6, C.BootFlow);
    std::vector<UINT16> Forms;
    for (UINTN I = 0; I < FormSetOrderCount; I++) Forms.push_back(FormSetOrderList[I].FormId);
    EXPECT_EQ(Forms, C.Forms) << "boot flow " << C.BootFlow;
  }
  FormSetPolicyResetGlobals();
  // Starts at the closing row, so the table holds no form and no list is made.
  BuildFormSetOrderList(Table + 5, 1, 0);
  EXPECT_EQ(FormSetOrderList, nullptr);
}

}  // namespace
