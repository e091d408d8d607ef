// A fixture for the widget tests: the small screen of the view tests, property lists built
// node by node, an event log that a widget's callback writes (its context points at the
// log), and solid pictures of the GUI image package by id so that a test can tell which
// image a view shows.
#ifndef TESTS_GUI_WIDGETS_WIDGET_TEST_FIXTURE_H
#define TESTS_GUI_WIDGETS_WIDGET_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/Guids.h"
#include "emu/GuiImages.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/ImageCache.h"
#include "gui/core/View.h"
#include "gui/widgets/CWidgetBase.h"
#include "setup_model/HelperLib.h"
#include "tests/gui/core/ViewTestScreen.h"

// What a widget reported: the event code and the first 32-bit integer of the detail (-1
// without detail).
struct ReportedEvent {
  INT32 Code;
  INT64 Detail;
  bool operator==(const ReportedEvent &Other) const { return Code == Other.Code && Detail == Other.Detail; }
};

inline std::ostream &operator<<(std::ostream &Out, const ReportedEvent &E) {
  return Out << "{" << E.Code << ", " << E.Detail << "}";
}

class WidgetTest : public ViewScreenTest {
 protected:
  void SetUp() override {
    ScreenWidth = 400;
    ScreenHeight = 300;
    ViewScreenTest::SetUp();
  }
  void TearDown() override {
    FreeGuiPropertyList(&List);
    ViewScreenTest::TearDown();
  }

  template <class T>
  T *Make(INT32 X, INT32 Y, INT32 W, INT32 H, CView *Parent = nullptr) {
    T *Widget = GuiDropCreatorReference(GuiNew<T>(Parent != nullptr ? Parent : Root));
    EXPECT_NE(Widget, nullptr);
    Widget->GetView()->SetX(X);
    Widget->GetView()->SetY(Y);
    Widget->GetView()->SetWidth(W);
    Widget->GetView()->SetHeight(H);
    return Widget;
  }

  // --- Property lists
  void Add(UINT32 Id, UINT32 Value, UINT16 Length = 4) { ASSERT_EQ(AddGuiProperty(&List, Id, Length, &Value), EFI_SUCCESS); }
  void AddByte(UINT32 Id, UINT8 Value) { ASSERT_EQ(AddGuiProperty(&List, Id, 1, &Value), EFI_SUCCESS); }
  void AddWord(UINT32 Id, UINT16 Value) { ASSERT_EQ(AddGuiProperty(&List, Id, 2, &Value), EFI_SUCCESS); }
  void AddGuid(UINT32 Id, const EFI_GUID &Guid) { ASSERT_EQ(AddGuiProperty(&List, Id, 16, &Guid), EFI_SUCCESS); }
  void ClearList() { FreeGuiPropertyList(&List); }

  // --- Events: the widget's callback records into Events.
  static VOID Record(UINT64 Context, INT32 *Event, VOID *Detail) {
    auto *Log = reinterpret_cast<std::vector<ReportedEvent> *>(Context);
    Log->push_back({Event[0], Detail != nullptr ? *static_cast<INT32 *>(Detail) : -1});
  }
  void Listen(CWidgetBase *Widget) {
    Widget->SetCallbackContext(reinterpret_cast<UINT64>(&Events));
    Widget->SetCallback(Record);
    Widget->SetFocusable(1);
  }

  // --- Values
  static VOID *Bool(UINT8 On) {
    UINT8 *Block = static_cast<UINT8 *>(PoolAlloc(1));
    *Block = On;
    return Block;
  }
  static VOID *Index16(UINT16 Index) {
    UINT16 *Block = static_cast<UINT16 *>(PoolAllocZeroed(8));
    *Block = Index;
    return Block;
  }
  // An option table of the texts (a null text for nullptr entries), as the item tree builds it.
  static GuiOptionTable *Options(const std::vector<const char16_t *> &Texts, const char16_t *Title = nullptr) {
    auto *Table = static_cast<GuiOptionTable *>(PoolAllocZeroed(sizeof(GuiOptionTable)));
    Table->Kind = GuiDataOptionTable;
    Table->Count = static_cast<UINT8>(Texts.size());
    Table->Entries = static_cast<GuiOptionEntry *>(PoolAllocZeroed(Texts.size() * sizeof(GuiOptionEntry) + 1));
    for (size_t I = 0; I < Texts.size(); I++) {
      Table->Entries[I].Kind = GuiDataOptionEntry;
      Table->Entries[I].ValueType = GuiValueText;
      Table->Entries[I].Text = Texts[I] != nullptr ? WideStrDup(reinterpret_cast<const CHAR16 *>(Texts[I])) : nullptr;
    }
    Table->Title = Title != nullptr ? WideStrDup(reinterpret_cast<const CHAR16 *>(Title)) : nullptr;
    return Table;
  }
  static std::u16string Text(const CHAR16 *Chars) {
    return Chars != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(Chars)) : std::u16string(u"<null>");
  }

  // --- Pictures: a 4 x 4 picture of one colour per id of the GUI image package.
  void AddPictures(std::initializer_list<UINT16> Ids) {
    emu::EmulatedGuiImages &Images = emu::AddGuiImages(P());
    for (UINT16 Id : Ids) {
      Images.Add(gGuiImagePackageGuid, Id, emu::EncodePng(4, 4, std::vector<UINT32>(16, 0xFF000000u | Id)));
      Pictures.push_back(Id);
    }
  }
  // The id of the picture the view shows: 0 for none, -1 for one that is not a test picture.
  INT32 Shown(CView *View) {
    if (View->GetImage() == nullptr) {
      return 0;
    }
    for (UINT16 Id : Pictures) {
      if (View->GetImage() == GetImageCache()->GetById(&gGuiImagePackageGuid, Id)) {
        return Id;
      }
    }
    return -1;
  }

  GuiProperty *List = nullptr;
  std::vector<ReportedEvent> Events;
  std::vector<UINT16> Pictures;
};

#endif  // TESTS_GUI_WIDGETS_WIDGET_TEST_FIXTURE_H
