#include "gui/widgets/CPlaceholderWidget.h"

#include "gui/core/GuiItem.h"
#include "gui/core/View.h"

CPlaceholderWidget::CPlaceholderWidget(CView *Parent) : CTextLabel(Parent) {
  // The item's children show through: the content view does not clip them.
  if (ContentView != nullptr) {
    ContentView->SetClipChildren(0);
  }
}

VOID CPlaceholderWidget::SetValueText(VOID *Block, UINT32 Size) {
  // Option tables, key texts and other forms the real widget would interpret show nothing.
  if (ValueType == GuiValueKeyText) {
    FreeAndNull(&Block);
    Block = nullptr;
    Size = 0;
  }
  CTextLabel::SetValueText(Block, Size);
}

VOID CPlaceholderWidget::SetFocusable(UINT8 Flag) {
  (void)Flag;
  CTextLabel::SetFocusable(0);
}
