// CPicture (kind 1005): an image that follows the appearance. A base layer shows the normal
// image (and the disabled one while grayed, when there is one); a hover layer above it
// shows the hover image under the pointer. A picture without hover image never changes
// under the pointer (its hover layer stays transparent). Focus does not change a picture.
#ifndef GUI_WIDGETS_CPICTURE_H
#define GUI_WIDGETS_CPICTURE_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

// The subclass flags a picture uses.
enum : UINT32 {
  PictureFlagDisabledImage = 0,  // a disabled file or package image is set
  PictureFlagHoverImage = 1,     // a hover file or package image is set
};

class CPicture : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CPicture(CView *Parent);

  // Only while normal: hover starts (once) and ends, and the look follows.
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Both layers take the content view's size.
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // Notes which images exist (a picture without hover image makes its hover layer
  // transparent); a normal background other than 0 colours the base layer.
  VOID SetProperties(GuiProperty *List) override;
  // Suppressed hides the picture; any other state re-selects the image.
  VOID SetState(INT32 NewState) override;
  // The base layer.
  CView *GetContentView() override { return BaseView; }
  // Grayed: the disabled image (when there is one). Hovered: the hover image, or only a
  // white hover layer without one. Otherwise the hover image is put away and the base
  // layer shows the normal image (nothing changes without one).
  VOID UpdateAppearance() override;

  CView *BaseView;   // child of the content view (the view tree owns it)
  CView *HoverView;  // child of the content view, above the base view

 protected:
  // Shows the file image of the appearance on the view, else its package image when the
  // id is not 0; FALSE when the appearance has neither.
  BOOLEAN ShowImageOf(CView *Layer, UINT32 Look);
  VOID FitLayers();
};

#endif  // GUI_WIDGETS_CPICTURE_H
