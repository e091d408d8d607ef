// COptionListPopup (kind 1004): the choices of a one-of question or of a list dialog as a
// vertical list of option rows (COptionItem) on a black plate with a white outline and a
// shadow. The drop-down opens one below itself; list pages place one directly and hand it
// an option table (GuiOptionTable, data kind 202) as item data.
//
// It keeps the selected index (the option that is the value) and the highlighted index (the
// row the keyboard is on). Arrow, page, Home and End keys move the highlight without
// wrapping and scroll the highlighted row into view; plus and minus cycle the value with
// wrap-around and report it at once, even while the popup is closed; Enter reports the
// highlighted row; Esc reports event 13 and puts the highlight back on the selected row.
//
// A chosen row reports event 9 with a pointer to its 32-bit index and leaves the index in
// DialogSelectedIndex; while a modal list dialog runs (DialogSelectMode 1) it ends the
// dialog's loop instead (ModalDone) and the callback is not called.
//
// A list of exactly three options whose third text is a status token (GuiOptionMarkup.h)
// shows two rows: the third option only tells the drop-down how to look.
#ifndef GUI_WIDGETS_COPTION_LIST_POPUP_H
#define GUI_WIDGETS_COPTION_LIST_POPUP_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class COptionItem;
class CScrollBar;
struct GuiOptionTable;

// Property ids of the popup.
enum : UINT32 {
  PropListAutoHeight = 390,  // the row view (and so the popup) sizes its height to the rows
  PropReleaseOutsideCloses = 408,     // a release outside the popup reports event 13
  PropRowColor = 1010,       // 1010-1015: the popup's text and background colours, passed to its rows
  PropRowOverride = 1016,    // 1016-1023: row colours that win over the popup's
};

// Rows that count for the automatic height.
#define OPTION_LIST_VISIBLE_ROWS 10

// Row colour overrides, in the order of properties 1016-1023.
enum : UINT32 {
  RowTextNormal = 0,
  RowBackgroundNormal,
  RowTextFocused,
  RowBackgroundFocused,
  RowTextHover,
  RowBackgroundHover,
  RowTextHoverFocused,
  RowBackgroundHoverFocused,
  RowOverrideCount,
};

class COptionListPopup : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit COptionListPopup(CView *Parent);
  ~COptionListPopup() override;

  // Event 13 when property 408 was set, the callback is set and the view is focusable.
  VOID OnPointerUpOutside(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // A click on the plate itself neither acts nor bubbles.
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // TRUE when the key was handled (see the comment above the class).
  BOOLEAN OnAction(ActionCode Action) override;
  // The widget's focus, and the highlighted row's highlight with it.
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnXChanged() override;
  VOID OnYChanged() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID Activate() override {}
  VOID SetProperties(GuiProperty *List) override;
  // Value type 106: the first 16 bits are the selected index; an index that is a row also
  // becomes the highlighted one.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  // An option table with entries (re)builds the rows, reusing the row objects by position;
  // other data leaves them as they are. A hidden list with RowsOnDemand that has no rows yet
  // makes them when something first needs them (opening, keys, focus, Row()), from the table
  // it holds then.
  VOID SetItemData(VOID *Block) override;
  CView *GetContentView() override { return RowView; }

  // What a row's activate handler calls (see the comment above the class).
  VOID OnRowActivated(INT32 Index);
  // Moves the drawn highlight to the selected option when it is a row (a list that opens).
  VOID HighlightSelected();

  // The option table of the item data, or null.
  const GuiOptionTable *Table() const;
  // 1 when the status-token rule hides the third option, else 0.
  INT32 HiddenOptions() const;
  // Row Index, or null when it does not exist (the rows of the table are made first).
  COptionItem *Row(INT32 Index);
  // Makes the rows of the table when they are still to be made.
  VOID EnsureRows();

  INT16 SelectedIndex;
  INT16 HighlightedIndex;
  INT16 VisibleRowLimit;
  INT32 RowCount;           // rows made so far (see EnsureRows)
  CView *RowView;         // child of the scroll bar's view; holds the rows
  CScrollBar *Bar;        // vertical, in the content view (the view tree owns it)
  COptionItem **Rows;     // owned array of RowCount; the rows live in the row view
  UINT32 RowOverrides[RowOverrideCount];  // 0 = none
  UINT8 DismissOnOutsideRelease;
  // Set by an owner that shows the list only through HighlightSelected (the drop-down):
  // the rows of a list that was never shown wait until they are needed.
  UINT8 RowsOnDemand;

 private:
  // The rows of the held table are still to be made.
  UINT8 RowsPending;
  // The row a value set before the rows existed took the highlight from (its focus-out is
  // played once the rows are made), or -1.
  INT16 PendingFocusOut;
  // The row view's width when the table came (the width the rows are made at).
  INT32 PendingRowWidth;
  // The rows the held table gives, made or not.
  INT32 PlannedRowCount() const;
  // Row K's focus-out, noted instead while the rows are still to be made.
  VOID LeaveRow(INT32 K);
  VOID BuildRows(const GuiOptionTable *Options);
  VOID ConfigureNewRow(COptionItem *Item, INT32 Index);
  VOID SetRowText(COptionItem *Item, const CHAR16 *Text);
  // Focus-out on the old highlighted row, focus-in on row K, K highlighted.
  VOID Highlight(INT32 K);
  VOID RefocusRow(INT32 K);
  VOID BringUp(INT32 K);
  VOID BringDown(INT32 K);
  // Plus and minus: the new index is highlighted, selected and reported.
  VOID CycleTo(INT32 K);
  INT32 ScrollMargin() const;
};

#endif  // GUI_WIDGETS_COPTION_LIST_POPUP_H
