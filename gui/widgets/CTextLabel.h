// CTextLabel (kind 1001): one line or paragraph of text, the bound value formatted as
// signed-decimal text when it is a number. It sizes itself to its text when its text view's
// view is auto-sized, changes its text and background colours with the appearance, and
// reports a click (event 32) to its callback.
#ifndef GUI_WIDGETS_CTEXT_LABEL_H
#define GUI_WIDGETS_CTEXT_LABEL_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CTextView;

class CTextLabel : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CTextLabel(CView *Parent);
  ~CTextLabel() override;

  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID SetProperties(GuiProperty *List) override;
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  VOID SetState(INT32 NewState) override;
  // The text view's view.
  CView *GetContentView() override;
  // Text and background colours from the appearance.
  VOID UpdateAppearance() override;

  CHAR16 *DisplayText;  // owned
  UINT16 DisplayLength;
  CTextView *Text;      // owned through the view tree
  UINT16 MinimumHeight;

 private:
  VOID ApplyAutoSize();
};

#endif  // GUI_WIDGETS_CTEXT_LABEL_H
