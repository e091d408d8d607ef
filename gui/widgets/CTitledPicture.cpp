/*
 * Lays a text view over a picture and uses the bound value as its text. SetProperties stores the
 * offsets and styles the title, and SetValueText formats the value, hands it over and places the
 * title. The styling and offsets therefore have to be applied before the value.
 */
#include "gui/widgets/CTitledPicture.h"

#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/TextView.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"
#include "setup_model/HelperLib.h"

#define TITLE_COLOR 0xFFFFFFFFu
#define TITLE_DEFAULT_FONT_SIZE 9.0f
#define TITLE_EMPTY_WIDTH 50

CTitledPicture::CTitledPicture(CView *Parent)
    : CPicture(Parent), Title(nullptr), TitleX(TITLE_OFFSET_NONE), TitleY(TITLE_OFFSET_NONE) {
  // Title stays null without a base view or without memory, and the other methods test for that.
  if (BaseView != nullptr) {
    Title = GuiDropCreatorReference(CTextView::Create(BaseView));
  }
}

VOID CTitledPicture::SetProperties(GuiProperty *List) {
  CPicture::SetProperties(List);
  for (const GuiProperty *Node = List; Node != nullptr; Node = Node->Next) {
    if ((Node->Id == PropTitleX || Node->Id == PropTitleY) && Node->Length >= 4) {
      INT32 Offset = static_cast<INT32>(GuiPropertyNumber(Node));
      (Node->Id == PropTitleX ? TitleX : TitleY) = Offset;
    }
  }
  CView *TitleOwn = Title != nullptr ? Title->GetView() : nullptr;
  if (TitleOwn == nullptr) {
    return;
  }
  if (BackgroundColors[GuiLookNormal] != 0) {
    TitleOwn->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
  }
  // The cast cuts off the fraction: at a vertical scale of 1.5, a font size of 12 gives 18 and the
  // default 9 gives 13.
  Title->FontSize = FontSize != 0 ? static_cast<INT32>(static_cast<float>(FontSize) * GuiScaleY)
                                  : static_cast<INT32>(TITLE_DEFAULT_FONT_SIZE * GuiScaleY);
  Title->HorizontalAlignment = 1;
  TitleOwn->SetAutoSize(1);
  TitleOwn->SetWidth(TITLE_EMPTY_WIDTH);
  TitleOwn->SetForegroundColor(TITLE_COLOR);
  TitleOwn->RequestRedraw();
}

VOID CTitledPicture::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  CView *TitleOwn = Title != nullptr ? Title->GetView() : nullptr;
  if (Value == nullptr || ValueSize == 0 || TitleOwn == nullptr) {
    return;
  }
  CHAR16 *Text = nullptr;
  // A value type of 0 is formatted as text.
  FormatGuiValue(Value, ValueSize, &Text, ValueType != 0 ? ValueType : GuiValueText, GuiBaseSigned);
  if (Text == nullptr || Text[0] == 0) {
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    return;
  }
  Title->SetText(Text, 0);  // the title keeps its own copy
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  if (TitleX != TITLE_OFFSET_NONE || TitleY != TITLE_OFFSET_NONE) {
    TitleOwn->SetX(TitleX);
    TitleOwn->SetY(TitleY);
  } else if (ContentView != nullptr) {
    // The title is measured after SetText, as its view sizes itself to the text. With a content
    // area of 203 by 100 and a title of 60 by 20, x is 200 / 2 - 30 = 70 and y is 50 - 10 = 40.
    TitleOwn->SetX((ContentView->GetWidth() - 3) / 2 - TitleOwn->GetWidth() / 2);
    TitleOwn->SetY(ContentView->GetHeight() / 2 - TitleOwn->GetHeight() / 2);
  }
}

VOID CTitledPicture::SetState(INT32 NewState) {
  CPicture::SetState(NewState);
  CView *TitleOwn = Title != nullptr ? Title->GetView() : nullptr;
  if (TitleOwn != nullptr && NewState != GuiStateSuppressed) {
    TitleOwn->SetVisible(1);
  }
}
