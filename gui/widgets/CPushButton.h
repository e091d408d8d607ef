// CPushButton (kind 1002): the clickable button of the front end (engine REF prompts, the
// pages' and dialogs' own buttons, tabs, the buttons inside pickers and drop-downs). Its face
// shows a title and an image per appearance (normal, focused, grayed or selected, hover,
// hover-focused); an optional side icon sits left of, right of or above the title. It
// reports activation (9), focus in and out (26, 27) and, when asked, pointer enter and leave
// (28, 29) to its callback.
//
// Events reach the callback only when it is set, the context is neither 0 nor -1 and the
// view is focusable; event 9 also reaches it from a view that is not focusable when
// ReportWhenNotFocusable is set. Details are pointers to an INT32: 0 for 27 and 28, 1 for
// 26 and 29.
//
// Subclass flags of the widget base: SubclassFlags[0..3] = has a focused, grayed, hover,
// hover-focused image; SubclassFlag = selected (set by pages, who then call
// UpdateAppearance). A selected button looks grayed but stays focusable and clickable.
#ifndef GUI_WIDGETS_CPUSH_BUTTON_H
#define GUI_WIDGETS_CPUSH_BUTTON_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CTextView;

// Side icon placement (PropIconPlacement).
enum : INT32 {
  ButtonIconNone = 0,
  ButtonIconLeft = 1,
  ButtonIconRight = 2,
  ButtonIconAbove = 3,
};

class CPushButton : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CPushButton(CView *Parent);
  ~CPushButton() override;

  // Nothing while grayed, suppressed or activating on focus; else Activate.
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Enter activates; every other action as the widget base.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnHighlightChanged() override;
  // The click report (29 first when pointer reports are on, then 9), then UpdateAppearance.
  VOID Activate() override;
  VOID SetProperties(GuiProperty *List) override;
  // The bound value, formatted as signed decimal, becomes the title (title layout).
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  VOID SetState(INT32 NewState) override;
  // The face view.
  CView *GetContentView() override { return FaceView; }
  VOID UpdateAppearance() override;

  // Image of the hover (focused) appearance as CWidgetBase::SetImageHover (SetImageFocused),
  // and the matching has-image flag.
  VOID SetHoverImage(UINT16 Length, const VOID *Bytes, UINT16 Id);
  VOID SetFocusedImage(UINT16 Length, const VOID *Bytes, UINT16 Id);
  // A title without a bound value (the pickers); the text is copied.
  VOID SetTitleText(const CHAR16 *Text);

  // The click report: what the click functor runs.
  VOID ReportClick();

  CHAR16 *TitleText;  // owned
  CTextView *Title;   // inside the face view (the view tree owns it)
  CView *FaceView;    // child of the content view
  CView *IconView;    // child of the content view, made before the face view
  INT32 SideIconMode;
  INT32 NominalWidth;
  UINT8 ActivateOnFocus;
  UINT32 FocusedTitleBackground;  // 0: unchanged
  UINT32 TitleBackground;
  UINT16 FaceAlpha;  // restored on every appearance change
  UINT8 ReportWhenNotFocusable;
  UINT8 ReportPointer;
  CFunctor *ClickFunctor;  // owned (one reference)

 private:
  BOOLEAN RaiseButtonEvent(INT32 Event, INT32 DetailValue, BOOLEAN WithDetail);
  BOOLEAN HasSideIcons() const;
  // The title layout of the side icon mode; FromValue: SetValueText, else SetTitleText.
  VOID LayOutTitle(const CHAR16 *Text, BOOLEAN FromValue);
  VOID ShowFaceImage(UINT32 Look);
  VOID ShowSideIcon(UINT32 IconIndex);
};

#endif  // GUI_WIDGETS_CPUSH_BUTTON_H
