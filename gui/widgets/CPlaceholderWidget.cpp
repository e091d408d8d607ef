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
  // A one-of's value is the index of its option: the option's text is shown.
  if (Block != nullptr && Size >= sizeof(UINT64) && DataKind == GuiDataOptionTable && ItemData != nullptr) {
    UINT64 Index = 0;
    CopyBytes(&Index, Block, sizeof(Index));
    const GuiOptionTable *Table = static_cast<const GuiOptionTable *>(ItemData);
    const CHAR16 *Text = Index < Table->Count && Table->Entries != nullptr ? Table->Entries[Index].Text : nullptr;
    FreeAndNull(&Block);
    Block = WideStrDup(Text != nullptr ? Text : u"");
    Size = Block != nullptr ? static_cast<UINT32>((WideStrLen(static_cast<CHAR16 *>(Block)) + 1) * sizeof(CHAR16)) : 0;
  }
  CTextLabel::SetValueText(Block, Size);
}
