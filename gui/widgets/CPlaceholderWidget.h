// CPlaceholderWidget: the widget of every kind whose own class is not built yet: a text
// label that shows the item's text (its prompt) as plain text, so that a page made of such
// kinds still shows what it holds.
#ifndef GUI_WIDGETS_CPLACEHOLDER_WIDGET_H
#define GUI_WIDGETS_CPLACEHOLDER_WIDGET_H

#include "efi/Uefi.h"
#include "gui/widgets/CTextLabel.h"

class CPlaceholderWidget : public CTextLabel {
 public:
  GUI_POOL_OBJECT

  explicit CPlaceholderWidget(CView *Parent);
  // Integers, dates and times as text; texts as they are; a one-of as its option's text;
  // a password as nothing.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  // Children of the item are placed in the widget's content view.
  CView *GetContentView() override { return ContentView; }
};

#endif  // GUI_WIDGETS_CPLACEHOLDER_WIDGET_H
