// COptionItem: one row of an option list popup, a text label that can be activated. A click
// or Activate invokes its activate handler with its argument (the row index); its focus-in
// only draws the highlight (the focused colours): unlike other widgets it neither records
// the focus nor tells the containers above, so moving the highlight inside a popup stays
// inside it.
#ifndef GUI_WIDGETS_COPTION_ITEM_H
#define GUI_WIDGETS_COPTION_ITEM_H

#include "efi/Uefi.h"
#include "gui/widgets/CTextLabel.h"

class COptionItem : public CTextLabel {
 public:
  GUI_POOL_OBJECT

  // At (0, 0), Width wide and 0 high; white text with a wrap inset of 10; hit-testable and
  // focusable. No activate handler.
  COptionItem(CView *Parent, INT32 Width);
  ~COptionItem() override;

  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnFocusIn() override;
  VOID Activate() override;
  // The label's properties; the text view sizes its height and takes the parent's width.
  VOID SetProperties(GuiProperty *List) override;
  // Keeps the functor (one reference taken) and the argument Invoke receives; returns it.
  virtual CFunctor *SetActivateHandler(CFunctor *Handler, INT32 Argument);

  CFunctor *ActivateHandler;  // one reference held, or null
  INT32 ActivateArgument;
};

#endif  // GUI_WIDGETS_COPTION_ITEM_H
