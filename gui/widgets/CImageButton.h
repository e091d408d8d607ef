// CImageButton (kind 1021): a button drawn with images of one image package, one per
// appearance, with a selected variant for buttons that stand for an on/off choice (the
// owning page sets Selected). Enter or a click reports event 9 through the activate handler.
//
// Images, all from the package of the normal image (property 367) by the package ids of the
// widget base:
//   appearance                        not selected        selected
//   normal or dimmed (state 1, flag)  normal (372)        hover (375)
//   pointer over (hover images only)  focused (373)       hover-focused (376)
//   focused, pointer not over         focused (373)       hover (375), overlay focused (373)
// The overlay view above the image shows its image only in the last case.
//
// Its select action, focus-in, pointer-over and activation report are shared with the toggle
// switch, the clock display and the option rows (the static helpers below).
#ifndef GUI_WIDGETS_CIMAGE_BUTTON_H
#define GUI_WIDGETS_CIMAGE_BUTTON_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

// Subclass flags of the widget base used by the image widgets.
enum : UINT32 {
  GuiFlagHasDisabledImages = 1,  // SubclassFlags[1]
  GuiFlagHasHoverImages = 2,     // SubclassFlags[2]
};

class CImageButton : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CImageButton(CView *Parent);
  ~CImageButton() override;

  // Nothing in states 1 and 2, else Activate.
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // 9 (select) activates and is handled; others go to the widget base.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // The activate handler's report, then the appearance. The selected flag is not changed.
  VOID Activate() override;
  // The base's properties; then the disabled and hover image flags and the image view's
  // background. A button without a hover image keeps its overlay transparent.
  VOID SetProperties(GuiProperty *List) override;
  // Suppressed hides the view; any other state redraws the images.
  VOID SetState(INT32 NewState) override;
  CView *GetContentView() override { return ImageView; }
  VOID UpdateAppearance() override;

  // Shared operations. ActionSelectActivates: 9 calls the widget's Activate and is handled,
  // any other code goes to CWidgetBase::OnAction.
  static BOOLEAN ActionSelectActivates(CWidgetBase *Widget, ActionCode Action);
  // CWidgetBase::OnFocusIn, then the widget's UpdateAppearance.
  static VOID FocusInAndUpdate(CWidgetBase *Widget);
  // Nothing in states 1 and 2 or while hovered; else CWidgetBase::OnPointerOver, hover set,
  // the widget's UpdateAppearance.
  static VOID PointerOverAndUpdate(CWidgetBase *Widget, INT32 X, INT32 Y, UINT32 State, CView *Target);
  // Event 9 without detail when the callback is set, the context is neither 0 nor -1 and
  // the view is focusable.
  static VOID ReportActivated(CWidgetBase *Widget);
  // After CWidgetBase::SetProperties (the image button, the picture widgets): the disabled
  // and hover image flags from the images given, a transparent overlay without hover image,
  // and the normal background colour on the image view. Views may be null.
  static VOID ApplyImageFlags(CWidgetBase *Widget, CView *ImageView, CView *OverlayView);
  // A new functor (one reference for the caller) whose Invoke reports Widget's activation.
  static CFunctor *NewActivateReporter(CWidgetBase *Widget);

  // The view under the pointer's image and the one above it.
  CView *ImageView;    // child of the content view
  CView *OverlayView;  // child of the content view, above the image view
  CFunctor *ActivateHandler;  // one reference held
  UINT8 Selected;             // set by the owning page
};

#endif  // GUI_WIDGETS_CIMAGE_BUTTON_H
