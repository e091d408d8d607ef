// CDropDown (kind 1008): the current choice of a one-of question as a text with a button
// beside it. Enter, a click or the button opens the option list (a COptionListPopup) below
// the widget, or above it when it does not fit below; choosing a row closes the list and
// reports event 9 (detail: the 32-bit index) to the drop-down's callback. Plus and minus
// cycle the value through the list even while it is closed; Left and Right close an open
// list without choosing.
//
// The value (value type 106: the first 16 bits are the option index) and the option table
// belong to the list: the drop-down hands both on and reads them from there.
//
// Option texts may carry markup (GuiOptionMarkup.h): a status token in the third of three
// options turns the drop-down into a coloured, read-only status text without button,
// shadow or outline; a colour markup in the current option colours its text and border.
#ifndef GUI_WIDGETS_CDROP_DOWN_H
#define GUI_WIDGETS_CDROP_DOWN_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CTextView;
class CPushButton;
class COptionListPopup;

// Property ids of the drop-down (1010-1023 are the list's, see COptionListPopup.h).
enum : UINT32 {
  PropDropDownFlag391 = 391,  // open above the widget when the list does not fit below
  PropDropButtonHeight = 512,
  PropDropButtonWidth = 513,
};

class CDropDown : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CDropDown(CView *Parent);
  ~CDropDown() override;

  // A release outside the button and the list closes an open list.
  VOID OnPointerUpOutside(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Opens or closes the list (normal state only).
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Closed: Enter opens, plus and minus go to the list, others to the widget base. Open:
  // Left and Right close, every other key goes to the list.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
  // Also closes an open list.
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // Messages from the list and the button stop here.
  VOID OnMessage(UINT32 Code) override { (void)Code; }
  VOID SetProperties(GuiProperty *List) override;
  VOID SetValueType(UINT32 Type) override;
  VOID SetDataKind(UINT32 Kind) override;
  // The block goes to the list; the shown text follows the option it names.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  VOID SetState(INT32 NewState) override;
  // The table goes to the list.
  VOID SetItemData(VOID *Block) override;
  // The text view's view.
  CView *GetContentView() override;
  VOID UpdateAppearance() override;

  VOID OpenList();
  VOID CloseList();
  // The button's callback (context: the drop-down): event 9 toggles the list.
  static VOID OnButtonEvent(UINT64 Context, INT32 *Event, VOID *Detail);
  // The list's callback: event 9 closes and passes the event on; 13 closes.
  static VOID OnListEvent(UINT64 Context, INT32 *Event, VOID *Detail);

  CTextView *Text;         // the current option's text; child of the content view
  CPushButton *Button;     // child of the content view
  COptionListPopup *List;  // its view is a child of the drop-down's view
  CHAR16 *DisplayText;     // owned
  UINT8 Open;
  UINT8 StatusMode;        // a status token of the third option is in force
  UINT32 SavedTextColors[4];  // normal, focused, disabled, hover after SetProperties
  UINT8 FlipWhenShort;

 private:
  VOID ShowOption();
  VOID SetPlate(BOOLEAN On);
  VOID ApplyPlateColors(UINT32 Look);
};

#endif  // GUI_WIDGETS_CDROP_DOWN_H
