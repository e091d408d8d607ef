// CToggleSwitch (kind 1003): the two-state switch of checkbox questions. It shows one image
// for its state and appearance (ten slots: on and off for each of five appearances) and,
// with a label style, two short labels over the left and the right quarter of the image
// ("On" and "Off", or "PWM" and "DC").
//
// Activating it does not change it: it reports the opposite value (event 9, detail a 32-bit
// value) and the value comes back through SetValueText once the owner has applied it.
//
// Image slots by appearance (GUID property / package property / image id property):
//   normal          on 501 / 539 / 549   off 502 / 540 / 550
//   disabled        on 503 / 541 / 551   off 504 / 542 / 552
//   hover           on 505 / 543 / 555   off 506 / 544 / 556
//   focused         on 507 / 547 / 557   off 508 / 548 / 558
//   hover-focused   on 509 / 545 / 553   off 510 / 546 / 554
// A GUID slot is a firmware-volume file given by a property; a package slot starts as the
// GUI image package and is never empty; the ids start at 0.
#ifndef GUI_WIDGETS_CTOGGLE_SWITCH_H
#define GUI_WIDGETS_CTOGGLE_SWITCH_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CTextView;

// The ten image slots, in the order of the GUID properties 501-510.
enum : UINT32 {
  ToggleSlotNormalOn = 0,
  ToggleSlotNormalOff,
  ToggleSlotDisabledOn,
  ToggleSlotDisabledOff,
  ToggleSlotHoverOn,
  ToggleSlotHoverOff,
  ToggleSlotFocusedOn,
  ToggleSlotFocusedOff,
  ToggleSlotHoverFocusedOn,
  ToggleSlotHoverFocusedOff,
  ToggleSlotCount,
};

// Property ids of the switch.
enum : UINT32 {
  PropToggleStyle = 398,      // 0 no labels, 1 "On"/"Off", other "PWM"/"DC"
  PropToggleImageFile = 501,  // 501-510: GUID slots
  PropToggleImagePackage = 539,  // 539-548: package slots
  PropToggleImageId = 549,       // 549-558: image ids
};

// Bytes of each label text buffer.
#define TOGGLE_LABEL_BYTES 100

class CToggleSwitch : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CToggleSwitch(CView *Parent);
  ~CToggleSwitch() override;

  // In the normal state: a click in the half that would change the value (right half while
  // on, left half while off; the exact middle does nothing) activates.
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Hover on and off with the appearance; events 28 and 29 (detail 0 and 1) when the widget
  // reports events.
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // 9 (select) activates and is handled; others go to the widget base.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnXChanged() override;
  VOID OnYChanged() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // Reports the opposite of the current value through the toggle handler.
  VOID Activate() override;
  VOID SetProperties(GuiProperty *List) override;
  // On = the first byte is not 0; with a label style the labels get their texts. The image
  // is redrawn by the SetState that follows.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  VOID SetState(INT32 NewState) override;
  CView *GetContentView() override { return ImageView; }
  VOID UpdateAppearance() override;

  // Event 9 with a pointer to the 32-bit value when the callback is set and the view is
  // focusable.
  VOID ReportToggled(UINT32 NewValue);

  INT32 LabelStyle;
  CView *ImageView;        // child of the content view
  CTextView *FirstLabel;   // child of the image view
  CTextView *SecondLabel;
  CHAR16 *FirstLabelText;   // owned, TOGGLE_LABEL_BYTES; null until made
  CHAR16 *SecondLabelText;
  UINT8 On;
  EFI_GUID *FileImages[ToggleSlotCount];     // owned; null when not given
  EFI_GUID *PackageImages[ToggleSlotCount];  // owned; the GUI image package at first
  UINT16 ImageIds[ToggleSlotCount];
  CFunctor *ToggleHandler;  // owned (one reference)

 private:
  VOID MakeLabelTexts();
  // Shows slot On or Off of a pair (by the current value) from the GUID slots when both
  // exist; else from the package slots when Ids say so. FALSE when neither applies.
  BOOLEAN ShowPair(UINT32 OnSlot, UINT32 OffSlot, BOOLEAN PackageNeedsIds);
  VOID ShowImage(const EFI_GUID *Guid, UINT16 Id);
  VOID SetLabelColor(UINT32 Color);
};

#endif  // GUI_WIDGETS_CTOGGLE_SWITCH_H
