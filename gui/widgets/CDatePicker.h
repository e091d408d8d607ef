// CDatePicker (kind 1010): a date value (value type 108: year 16-bit, month, day; the first
// four bytes of an EFI_TIME). Closed, it shows the formatted date as its title. Enter opens
// a panel in place of the title: three fields (day, month, year), an up button above and a
// down button below each, and "Set" and "Cancel". Left and Right move between the fields,
// Up and Down (or the buttons) step the focused field with wrap-around; Enter or "Set"
// writes the date into the bound value and reports it (event 9, detail the value record);
// Esc, "Cancel" or a release outside the panel close it without a change. Opening and
// closing are reported as event 23 with the details 3001 and 3002.
//
// Days wrap at the month's length (February by the Gregorian leap rule), months at 1 and
// 12, years between 1990 and 2100. A day that a month or year step leaves past the month's
// end is brought back to the month's last day when the date is set, so that the owner is
// never handed a date that does not exist.
//
// CTimePicker (CTimePicker.h) shares this class's panel, keys, layout, properties and
// appearance; it differs in its three fields and their ranges (the virtual field hooks).
#ifndef GUI_WIDGETS_CDATE_PICKER_H
#define GUI_WIDGETS_CDATE_PICKER_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CTextView;
class CPushButton;
class CPlacementLayout;
class CPickerHeightRelay;

// Event 23 details.
enum : INT32 {
  PickerOpened = 3001,
  PickerClosed = 3002,
};

// Property ids of the pickers (date and time alike).
enum : UINT32 {
  PropPickerUpImageFile = 519,       // 519 normal, 521 hover, 522 focused
  PropPickerDownImageFile = 523,     // 523, 525, 526
  PropPickerFieldWidth = 527,
  PropPickerFieldHeight = 528,
  PropPickerSetImageFile = 529,      // 529, 531, 532
  PropPickerCancelImageFile = 533,   // 533, 535, 536
  PropPickerUpPackage = 565,         // 565, 567, 568
  PropPickerDownPackage = 569,       // 569, 571, 573
  PropPickerSetPackage = 574,        // 574, 576, 577
  PropPickerCancelPackage = 578,     // 578, 580, 581
  PropPickerUpImageId = 582,         // 582, 584, 585
  PropPickerDownImageId = 586,       // 586, 588, 589
  PropPickerSetImageId = 590,        // 590, 592, 593
  PropPickerCancelImageId = 594,     // 594, 596, 597
};

// The three fields and the button groups of the panel.
enum : UINT32 {
  PickerFieldCount = 3,
  PickerGroupUp = 0,
  PickerGroupDown = 1,
  PickerGroupSet = 2,
  PickerGroupCancel = 3,
  PickerGroupCount = 4,
  PickerImageNormal = 0,
  PickerImageHover = 1,
  PickerImageFocused = 2,
  PickerImageSlots = 12,  // group x 3 + image
};

// Characters of each field text buffer (" %02d " and its terminator fit).
#define PICKER_FIELD_CHARS 6

class CDatePicker : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CDatePicker(CView *Parent);
  ~CDatePicker() override;

  // Closes an open panel unless the release is over the picker, its panel or one of its
  // buttons and fields (nothing while grayed or suppressed).
  VOID OnPointerUpOutside(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // The picker opens by key only; the pointer has no look on it.
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Closed: Enter opens (not in the grayed or suppressed state), Esc is not handled, the
  // others go to the widget base. Open: see the header comment.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID Activate() override {}
  VOID SetProperties(GuiProperty *List) override;
  // The title shows the formatted value; a title that sizes itself sizes the widget.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  // Suppressed hides the view; otherwise it is shown and the appearance applied.
  VOID SetState(INT32 NewState) override;
  CView *GetContentView() override;
  // Closed only: the text colour of the appearance to the title and the fields.
  VOID UpdateAppearance() override;

  // The button callbacks (context: the picker): event 9 acts, 13 closes.
  static VOID OnSetButton(UINT64 Context, INT32 *Event, VOID *Detail);
  static VOID OnCancelButton(UINT64 Context, INT32 *Event, VOID *Detail);
  // Steps one field as its up or down button does.
  VOID StepUp(UINT32 Field);
  VOID StepDown(UINT32 Field);
  // Applies an image (normal, hover or focused) to the buttons of a group.
  VOID ApplyGroupImage(UINT32 Group, UINT32 Image);

  CTextView *Title;            // child of the content view
  CHAR16 *TitleText;           // owned
  UINT8 Open;
  CView *Panel;                // child of the content view, hidden while closed
  CPlacementLayout *PanelLayout;  // held by the panel
  INT32 LastPanelHeight;       // -1: none applied yet
  CPushButton *UpButtons[PickerFieldCount];
  CPushButton *DownButtons[PickerFieldCount];
  CPushButton *SetButton;
  CPushButton *CancelButton;
  CTextView *Fields[PickerFieldCount];
  CHAR16 *FieldTexts[PickerFieldCount];  // owned, PICKER_FIELD_CHARS each
  INT32 Working[PickerFieldCount];       // the values being edited while open
  CView *FieldRun[PickerFieldCount];     // the field views in the focus lists while open
  CHAR16 *SetText;                       // owned
  CHAR16 *CancelText;                    // owned
  UINT16 ImageIds[PickerImageSlots];
  EFI_GUID *ImageFiles[PickerImageSlots];  // owned, the GUI image package at construction
  CPickerHeightRelay *Relay;               // a reference held, null until the height follows the panel

 protected:
  // The field hooks of the date (day, month, year); the time picker overrides them.
  // The working values from the bound value; FALSE when the value holds no record.
  virtual BOOLEAN ReadWorking();
  // The working values into the bound value.
  virtual VOID WriteWorking();
  virtual VOID StepField(UINT32 Field, BOOLEAN Up);
  // The field's text (at most PICKER_FIELD_CHARS with the terminator).
  virtual VOID FormatField(UINT32 Field, CHAR16 *Buffer);

  // The field whose view is Focused (PickerFieldCount for none).
  UINT32 FieldOf(const CView *Focused) const;
  VOID ShowField(UINT32 Field);
  VOID MarkField(UINT32 Field, BOOLEAN Current);
  VOID OpenPanel();
  VOID ClosePanel();
  // Open cleared, the panel closed, the title shown, event 23 / 3002 reported. FALSE when the
  // picker lost its view in the report.
  BOOLEAN CloseAndReport();
  // Writes and reports (event 9 with the value), then closes. FALSE when the view went.
  BOOLEAN SetAndClose();
  BOOLEAN IsOwnView(const CView *View);
};

#endif  // GUI_WIDGETS_CDATE_PICKER_H
