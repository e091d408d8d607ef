/*
 * Turns an option table into a vertical list of selectable text rows. A table that arrives as item
 * data is built into rows at once, or only noted as pending while a hidden list was never built;
 * Row and EnsureRows make up for that before a row is touched. Keys move the highlight by playing
 * focus-out and focus-in on the rows, and a row's activation comes back through its reporter to
 * OnRowActivated. The geometry handlers keep the row view and the scroll bar fitted to the content
 * view.
 */
#include "gui/widgets/COptionListPopup.h"

#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/Layout.h"
#include "gui/core/TextView.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/COptionItem.h"
#include "gui/widgets/CScrollBar.h"
#include "gui/widgets/GuiOptionMarkup.h"
#include "gui/widgets/GuiWidgetProperties.h"

namespace {

// A row's activate handler: tells the popup which row was chosen.
class CRowReporter : public CFunctor {
 public:
  explicit CRowReporter(CGuiObject *Owner) : CFunctor(Owner) {}
  VOID Invoke(UINT64 Index, UINT64, UINT64) override {
    static_cast<COptionListPopup *>(Owner)->OnRowActivated(static_cast<INT32>(Index));
  }
};

// The downcast holds because the setters below are reached through PopupRows, which SetProperties
// applies to the popup itself.
COptionListPopup *Popup(CWidgetBase *Widget) { return static_cast<COptionListPopup *>(Widget); }

VOID SetAutoHeight(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  CView *Rows = Popup(Widget)->RowView;
  if (Rows != nullptr) {
    Rows->SetAutoHeight(Node->Value[0] != 0);
    Rows->SetAutoSize(Node->Value[0] != 0);
  }
}

VOID SetDismiss(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  Popup(Widget)->DismissOnOutsideRelease = Node->Value[0] != 0 ? 1 : 0;
}

// 1010-1015 are the widget's own appearance colours, which the rows take.
VOID SetPopupColor(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  UINT32 Color = GuiPropertyNumber(Node);
  // PopupRows admits 1010 to 1015, so the default branch stands for a difference of 5. Only the
  // popup's own fields change here; ConfigureNewRow copies them into rows as they are created.
  switch (Id - PropRowColor) {
    case 0: Widget->TextColors[GuiLookNormal] = Color; break;
    case 1: Widget->BackgroundColors[GuiLookNormal] = Color; break;
    case 2: Widget->TextColors[GuiLookFocused] = Color; break;
    case 3: Widget->BackgroundColors[GuiLookFocused] = Color; break;
    case 4: Widget->TextColors[GuiLookHover] = Color; break;
    default: Widget->BackgroundColors[GuiLookHover] = Color; break;
  }
}

VOID SetRowOverride(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  // The range in PopupRows keeps the index inside the array: 1016 gives slot 0 and 1023 slot 7.
  Popup(Widget)->RowOverrides[Id - PropRowOverride] = GuiPropertyNumber(Node);
}

const GuiPropertyRow PopupRows[] = {
    // FirstId                  LastId                         Size  Setter
    {PropListAutoHeight,        PropListAutoHeight,            1,    SetAutoHeight},
    {PropReleaseOutsideCloses,           PropReleaseOutsideCloses,               1,    SetDismiss},
    {PropRowColor,              PropRowColor + 5,              4,    SetPopupColor},
    {PropRowOverride,           PropRowOverride + 7,           4,    SetRowOverride},
};

// The view of a row's text.
CView *RowText(COptionItem *Item) { return Item != nullptr ? Item->GetContentView() : nullptr; }

// A pool copy of Length characters of Text (or of all of it), with its size in bytes.
CHAR16 *CopyText(const CHAR16 *Text, UINTN Length, UINT32 *Size) {
  // One character more than Length is allocated and stays zero as the terminator, and the size
  // counts it: 5 characters give 12 bytes. When the allocation fails the result is null with size
  // 0, so callers test the pointer first.
  CHAR16 *Copy = static_cast<CHAR16 *>(PoolAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    CopyBytes(Copy, Text, Length * sizeof(CHAR16));
  }
  *Size = Copy != nullptr ? static_cast<UINT32>((Length + 1) * sizeof(CHAR16)) : 0;
  return Copy;
}

}  // namespace

// A failed creation returns at once and leaves the members after it null, so the other methods
// test RowView, Bar and the bar's view before using them.
COptionListPopup::COptionListPopup(CView *Parent)
    : CWidgetBase(Parent),
      SelectedIndex(0),
      HighlightedIndex(0),
      VisibleRowLimit(OPTION_LIST_VISIBLE_ROWS),
      RowCount(0),
      RowView(nullptr),
      Bar(nullptr),
      Rows(nullptr),
      RowOverrides{},
      DismissOnOutsideRelease(0),
      RowsOnDemand(0),
      RowsPending(0),
      PendingFocusOut(-1),
      PendingRowWidth(0) {
  BorderColor = 0xFF000000;
  FillColor = 0xFFFFFFFF;
  CView *Own = GetView();
  if (Own == nullptr || ContentView == nullptr) {
    return;
  }
  Own->SetDrawBorder(1);
  Own->SetFillBackground(1);
  Own->SetShadow(1);
  Bar = GuiDropCreatorReference(GuiNew<CScrollBar>(ContentView, 1));
  if (Bar == nullptr || Bar->GetView() == nullptr) {
    return;
  }
  RowView = CView::Create(Bar->GetView());
  if (RowView == nullptr) {
    return;
  }
  RowView->SetAutoSize(1);
  RowView->SetAutoHeight(1);
  CLinearLayout *Layout = CreateLinearLayout();
  if (Layout != nullptr) {
    Layout->SetParam7(1);
    RowView->SetLayout(Layout);
    Layout->Release();
  }
  Bar->Attach(RowView);
}

// Frees the pointer array only; the row objects belong to the view tree.
COptionListPopup::~COptionListPopup() { FreeAndClear(reinterpret_cast<VOID **>(&Rows)); }

const GuiOptionTable *COptionListPopup::Table() const {
  const GuiOptionTable *Options = static_cast<const GuiOptionTable *>(ItemData);
  // ItemData is untyped, so both the kind noted on the widget and the one stored in the block must
  // match before its fields are used. A table without entries counts as none.
  if (Options == nullptr || DataKind != GuiDataOptionTable || Options->Kind != GuiDataOptionTable ||
      Options->Entries == nullptr) {
    return nullptr;
  }
  return Options;
}

INT32 COptionListPopup::HiddenOptions() const {
  const GuiOptionTable *Options = Table();
  // Callers subtract the result from Count: 3 options with a token in entry 2 give 2 rows, while 4
  // options give 4 whatever their texts. Testing the count first also keeps entry 2 in range.
  return Options != nullptr && Options->Count == 3 && IsOptionToken(Options->Entries[2].Text) ? 1 : 0;
}

// An index outside the list gives null, so callers may pass -1 or a selection that is no row and
// just test the result. A lookup can build pending rows; PlannedRowCount does not.
COptionItem *COptionListPopup::Row(INT32 Index) {
  EnsureRows();
  return Rows != nullptr && Index >= 0 && Index < RowCount ? Rows[Index] : nullptr;
}

INT32 COptionListPopup::PlannedRowCount() const {
  if (!RowsPending) {
    return RowCount;
  }
  const GuiOptionTable *Options = Table();
  INT32 Count = Options != nullptr ? Options->Count - HiddenOptions() : 0;
  return Count > 0 ? Count : 0;
}

VOID COptionListPopup::LeaveRow(INT32 K) {
  if (K < 0 || K >= PlannedRowCount()) {
    return;
  }
  // Only one focus-out can be noted. A call for a different row falls through to Row, which makes
  // the rows and plays the noted focus-out, and then the new one follows: with 2 noted, a call for
  // 5 runs 2 and then 5, in the order asked for.
  if (RowsPending && (PendingFocusOut < 0 || PendingFocusOut == K)) {
    PendingFocusOut = static_cast<INT16>(K);
    return;
  }
  if (Row(K) != nullptr) {
    Row(K)->OnFocusOut();
  }
}

VOID COptionListPopup::EnsureRows() {
  if (!RowsPending) {
    return;
  }
  // Cleared first because Row, called at the end, comes back into this method; with the flag still
  // set it would build again without end.
  RowsPending = 0;
  const GuiOptionTable *Options = Table();
  if (Options != nullptr) {
    // The empty row view has since been fitted to no children: the rows get the width it
    // had when the table came.
    if (RowView->GetFirstChild() == nullptr) {
      RowView->SetWidth(PendingRowWidth);
    }
    BuildRows(Options);
  }
  INT32 Leave = PendingFocusOut;
  PendingFocusOut = -1;
  if (Row(Leave) != nullptr) {
    Row(Leave)->OnFocusOut();
  }
}

INT32 COptionListPopup::ScrollMargin() const { return static_cast<INT32>(PlateInset * GuiScaleY); }

// --- Properties, value and rows

VOID COptionListPopup::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  ApplyGuiPropertyRows(this, List, PopupRows, sizeof(PopupRows) / sizeof(PopupRows[0]));
}

VOID COptionListPopup::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  if (Value == nullptr || ValueType != GuiValueText2 || ValueSize < sizeof(UINT16)) {
    return;
  }
  UINT16 Index = 0;
  // Copying the bytes out asks no alignment of the block. The index is then taken as signed, so
  // 0xFFFF becomes -1, which is no row.
  CopyBytes(&Index, Value, sizeof(Index));
  SelectedIndex = static_cast<INT16>(Index);
  // PlannedRowCount checks the index without building pending rows. An index out of range is kept
  // as the selection but leaves the highlight alone. The new row's focus-in is not played here;
  // HighlightSelected or OnFocusIn draws it.
  if (SelectedIndex >= 0 && SelectedIndex < PlannedRowCount()) {
    LeaveRow(HighlightedIndex);
    HighlightedIndex = SelectedIndex;
  }
}

VOID COptionListPopup::SetItemData(VOID *Block) {
  if (RowsPending) {
    // Rows still to be made for a table that is about to go: data that is no table would
    // leave the rows of that table, so they are made from it now.
    const GuiOptionTable *Next = static_cast<const GuiOptionTable *>(Block);
    if (Next == nullptr || DataKind != GuiDataOptionTable || Next->Kind != GuiDataOptionTable ||
        Next->Entries == nullptr) {
      EnsureRows();
    }
  }
  CWidgetBase::SetItemData(Block);
  const GuiOptionTable *Options = Table();
  if (Options == nullptr || RowView == nullptr) {
    return;
  }
  // A hidden list that never had rows (a closed drop-down's) makes them when first needed.
  BOOLEAN NeverBuilt = Rows == nullptr && RowView->GetFirstChild() == nullptr;
  if (RowsOnDemand && NeverBuilt && GetView() != nullptr && !GetView()->GetVisible()) {
    // A second table that comes before the rows are made keeps the width noted for the first, as
    // the row view may have shrunk in between.
    if (!RowsPending) {
      PendingRowWidth = RowView->GetWidth();  // later, the empty row view fits to nothing
    }
    RowsPending = 1;
    return;
  }
  RowsPending = 0;
  BuildRows(Options);
}

// Runs once for a row object, when BuildRows creates it. Reused rows keep their reporter, whose
// index stays right because rows are reused by position.
VOID COptionListPopup::ConfigureNewRow(COptionItem *Item, INT32 Index) {
  // The override when there is one, else the popup's colour; a 0 leaves the row's own.
  struct Pick {
    UINT32 *Field;
    UINT32 Override;
    UINT32 Own;
  };
  const Pick Picks[] = {
      {&Item->TextColors[GuiLookNormal], RowOverrides[RowTextNormal], TextColors[GuiLookNormal]},
      {&Item->BackgroundColors[GuiLookNormal], RowOverrides[RowBackgroundNormal], BackgroundColors[GuiLookNormal]},
      {&Item->TextColors[GuiLookFocused], RowOverrides[RowTextFocused], TextColors[GuiLookFocused]},
      {&Item->BackgroundColors[GuiLookFocused], RowOverrides[RowBackgroundFocused], BackgroundColors[GuiLookFocused]},
      {&Item->TextColors[GuiLookHover], RowOverrides[RowTextHover], TextColors[GuiLookHover]},
      {&Item->BackgroundColors[GuiLookHover], RowOverrides[RowBackgroundHover], BackgroundColors[GuiLookHover]},
      {&Item->TextColors[GuiLookHoverFocused], RowOverrides[RowTextHoverFocused], TextColors[GuiLookHoverFocused]},
      {&Item->BackgroundColors[GuiLookHoverFocused], RowOverrides[RowBackgroundHoverFocused],
       BackgroundColors[GuiLookHoverFocused]},
      {&Item->TextColors[GuiLookDisabled], 0, TextColors[GuiLookDisabled]},
  };
  for (const Pick &P : Picks) {
    // With an override of 0 the popup's colour is taken, and with both 0 the field is not touched,
    // so 0 cannot be given to a row as a colour here.
    UINT32 Color = P.Override != 0 ? P.Override : P.Own;
    if (Color != 0) {
      *P.Field = Color;
    }
  }
  if (Item->Text != nullptr) {
    if (FontSize != 0) {
      Item->FontSize = FontSize;
      Item->Text->FontSize = FontSize;
      RowText(Item)->RequestRedraw();
    }
    if (FontFile != nullptr) {
      Item->Text->SetFont(FontFile);
    }
  }
  CFunctor *Reporter = GuiNew<CRowReporter>(this);
  if (Reporter != nullptr) {
    Item->SetActivateHandler(Reporter, Index);
    // The row took its own reference in SetActivateHandler, so the creator's is given back.
    Reporter->Release();
  }
}

VOID COptionListPopup::SetRowText(COptionItem *Item, const CHAR16 *Text) {
  UINT32 Size = 0;
  GuiColorMarkup Markup;
  if (ParseColorMarkup(Text, &Markup)) {
    if (Markup.VisibleLength == 0) {
      return;  // the row keeps its text
    }
    CHAR16 *Visible = CopyText(Markup.Visible, Markup.VisibleLength, &Size);
    if (Visible == nullptr) {
      return;
    }
    Item->SetValueText(Visible, Size);
    Item->TextColors[GuiLookNormal] = Markup.TextColor;
    Item->BackgroundColors[GuiLookNormal] = Markup.SecondColor;
    // The colours above were only stored. A focus-in followed by a focus-out takes the row through
    // its highlight and back, which leaves it unhighlighted with the new normal pair.
    Item->OnFocusIn();
    Item->OnFocusOut();
    return;
  }
  const CHAR16 *Shown = Text != nullptr ? Text : u"";
  CHAR16 *Copy = CopyText(Shown, WideStrLen(Shown), &Size);
  if (Copy != nullptr) {
    Item->SetValueText(Copy, Size);
  }
}

// Fills rows by position: existing ones are shown again and reused, missing ones created, surplus
// ones hidden. Going from 5 options to 3 refills rows 0 to 2 and hides the other two; a later
// table of 6 shows those again and creates one more.
VOID COptionListPopup::BuildRows(const GuiOptionTable *Options) {
  if (RowView == nullptr) {
    return;
  }
  VisibleRowLimit = OPTION_LIST_VISIBLE_ROWS;
  INT32 Count = Options->Count - HiddenOptions();
  // Only the array goes; the row objects stay in the row view and are found again through its
  // children. RowCount drops to 0 with it, so a failed allocation below leaves an empty list and
  // not a count without an array.
  FreeAndClear(reinterpret_cast<VOID **>(&Rows));
  RowCount = 0;
  if (Count > 0) {
    Rows = static_cast<COptionItem **>(PoolAllocZeroed(static_cast<UINTN>(Count) * sizeof(COptionItem *)));
    if (Rows == nullptr) {
      return;
    }
  }
  RowCount = Count;
  if (RowCount < VisibleRowLimit) {
    VisibleRowLimit = static_cast<INT16>(RowCount);
  }
  INT32 Total = 0;
  CView *Child = RowView->GetFirstChild();
  for (INT32 Index = 0; Index < RowCount; Index++) {
    COptionItem *Item = nullptr;
    if (Child != nullptr) {
      // Only rows live in the row view.
      Item = static_cast<COptionItem *>(Child->GetHandler());
      Child->SetVisible(1);
      // Child moves on before the row is filled, so after the loop it stands at the first unused
      // row, where the hiding below starts.
      Child = Child->GetNextSibling();
      if (Item == nullptr) {
        break;
      }
    } else {
      Item = GuiDropCreatorReference(GuiNew<COptionItem>(RowView, RowView->GetWidth()));
      if (Item == nullptr || Item->GetView() == nullptr) {
        break;  // the pool is exhausted: fewer rows
      }
      ConfigureNewRow(Item, Index);
    }
    Rows[Index] = Item;
    const GuiOptionEntry *Entry = &Options->Entries[Index];
    Item->SetValueType(Entry->ValueType != 0 ? Entry->ValueType : GuiValueText);  // the entries hold texts
    CView *TextOwn = RowText(Item);
    if (TextOwn != nullptr) {
      TextOwn->SetAutoHeight(1);
      // Set before the text, so that the height read below belongs to the text at this width. The
      // 10 taken off make room for the indent: a row view of 300 gives a text of 290 at x 10.
      TextOwn->SetWidth(RowView->GetWidth() - 10);
    }
    SetRowText(Item, Entry->Text);
    if (TextOwn != nullptr) {
      if (Index < VisibleRowLimit) {
        // Rows beyond the limit do not count: 12 rows of 20 give a total of 200 and a popup height
        // of 208, and the last two are reached by scrolling.
        Total += TextOwn->GetHeight();
      }
      TextOwn->SetX(10);
    }
  }
  // Rows that could not be made are no rows.
  while (RowCount > 0 && Rows[RowCount - 1] == nullptr) {
    // A loop left early leaves null entries at the end of the zeroed array; they are counted off
    // here.
    RowCount--;
  }
  // Rows of an earlier, longer table stay in the row view, hidden.
  for (; Child != nullptr; Child = Child->GetNextSibling()) {
    Child->SetVisible(0);
  }
  if (RowView->GetAutoHeight() && Total > 0 && GetView() != nullptr) {
    GetView()->SetHeight(Total + 8);
  }
}

// --- Keys

VOID COptionListPopup::Highlight(INT32 K) {
  // Focus-out comes before focus-in, so highlighting the row that is already highlighted leaves it
  // drawn. K is stored without a check, so callers limit it first.
  if (Row(HighlightedIndex) != nullptr) {
    Row(HighlightedIndex)->OnFocusOut();
  }
  if (Row(K) != nullptr) {
    Row(K)->OnFocusIn();
  }
  HighlightedIndex = static_cast<INT16>(K);
}

VOID COptionListPopup::HighlightSelected() {
  EnsureRows();
  if (Row(SelectedIndex) != nullptr) {
    Highlight(SelectedIndex);
  }
}

VOID COptionListPopup::RefocusRow(INT32 K) {
  if (Row(K) != nullptr) {
    Row(K)->OnFocusIn();
  }
}

VOID COptionListPopup::BringUp(INT32 K) {
  CView *Text = RowText(Row(K));
  if (Text != nullptr && ContentView != nullptr && Text->GetScreenY() < ContentView->GetScreenY()) {
    AnimateScrollTo(RowView, Text, ContentView, ScrollMargin(), 0, 1);
  }
}

VOID COptionListPopup::BringDown(INT32 K) {
  CView *Text = RowText(Row(K));
  // The mirror of BringUp for the lower edge: in a content view ending at 200, a text at 190 that
  // is 20 high ends at 210 and is scrolled, while one at 180 stays where it is.
  if (Text != nullptr && ContentView != nullptr &&
      Text->GetScreenY() + Text->GetHeight() > ContentView->GetScreenY() + ContentView->GetHeight()) {
    AnimateScrollTo(RowView, Text, ContentView, ScrollMargin(), 0, 2);
  }
}

VOID COptionListPopup::CycleTo(INT32 K) {
  if (Row(HighlightedIndex) != nullptr) {
    Row(HighlightedIndex)->OnFocusOut();
  }
  HighlightedIndex = static_cast<INT16>(K);
  SelectedIndex = static_cast<INT16>(K);
  // Without the focus only the indices change and the choice is reported; no highlight is drawn on
  // the new row.
  if (Focused) {
    RefocusRow(K);
  }
  // The report needs a focusable view: a closed drop-down's list is made focusable for it,
  // and a popup that was focusable stays so.
  CView *Own = GetView();
  UINT8 WasFocusable = Own->GetFocusable();
  // Activate can run the owner's callback, which may let go of the popup. The hold keeps the
  // object alive, and the view is asked for again before its flag is put back.
  GuiHold<COptionListPopup> Self(this);
  Own->SetFocusable(1);
  if (Row(K) != nullptr) {
    Row(K)->Activate();
  }
  if (GetView() != nullptr) {
    GetView()->SetFocusable(WasFocusable);
  }
}

BOOLEAN COptionListPopup::OnAction(ActionCode Action) {
  // Tab goes to the base class before EnsureRows could build any rows for it.
  if (Action == ActionTab) {
    return CWidgetBase::OnAction(Action);
  }
  EnsureRows();
  const GuiOptionTable *Options = Table();
  if (Options == nullptr || Rows == nullptr || RowCount == 0 || GetView() == nullptr) {
    return FALSE;
  }
  INT32 C = Options->Count;
  INT32 D = HiddenOptions();
  INT32 H = HighlightedIndex;
  INT32 R = RowCount;
  switch (Action) {
    case ActionUp:
      if (H < 0) {
        return TRUE;
      }
      if (H > 0) {
        Highlight(H - 1);
      } else {
        RefocusRow(0);
      }
      BringUp(HighlightedIndex);
      return TRUE;
    case ActionDown:
      if (H >= C) {
        return TRUE;
      }
      // C - 1 - D is the last row shown. With 3 options and one hidden it is 1, so Down on row 1
      // only redraws its highlight and does not reach the hidden option.
      if (H < C - 1 - D) {
        Highlight(H + 1);
      } else {
        RefocusRow(H);
      }
      BringDown(HighlightedIndex);
      return TRUE;
    case ActionPageUp: {
      if (D == 1 || H < 1) {
        return TRUE;
      }
      // Searches from the highlighted row towards the first for the nearest one that starts above
      // the visible area, and goes a page less one row up from there. With a limit of 10, finding
      // row 15 gives 6, and finding row 4 gives -5, which becomes 0. When no row lies above,
      // nothing moves.
      for (INT32 I = H < R ? H : R - 1; I >= 0; I--) {
        CView *Text = RowText(Row(I));
        if (Text != nullptr && ContentView != nullptr && Text->GetScreenY() < ContentView->GetScreenY()) {
          INT32 K = I - VisibleRowLimit + 1;
          Highlight(K < 0 ? 0 : K);
          BringUp(HighlightedIndex);
          break;
        }
      }
      return TRUE;
    }
    case ActionPageDown: {
      if (D == 1) {
        return TRUE;
      }
      // The same search downwards, for a row that ends below the visible area. With a limit of 10,
      // finding row 10 gives 19, or 14 in a table of 15 options.
      for (INT32 I = H < 0 ? 0 : H; I < C && I < R; I++) {
        CView *Text = RowText(Row(I));
        if (Text != nullptr && ContentView != nullptr &&
            Text->GetScreenY() + Text->GetHeight() > ContentView->GetScreenY() + ContentView->GetHeight()) {
          INT32 K = I + VisibleRowLimit - 1;
          Highlight(K < C ? K : C - 1);
          BringDown(HighlightedIndex);
          break;
        }
      }
      return TRUE;
    }
    case ActionSelect:
      if (Row(H) != nullptr) {
        Row(H)->Activate();
      }
      return TRUE;
    case ActionPlus:
      // Past the last shown row the cycle returns to 0, and minus on row 0 goes to C - D - 1. With
      // 3 options and one hidden, both keys swap rows 0 and 1.
      CycleTo(H < C - 1 - D ? H + 1 : 0);
      return TRUE;
    case ActionMinus:
      CycleTo(H >= 1 ? H - 1 : C - D - 1);
      return TRUE;
    case ActionAbort: {
      // The callback may release the popup while the rows are still needed below, so it is held. A
      // zero result from RaiseEvent ends the key before any row is touched.
      GuiHold<COptionListPopup> Self(this);
      if (Callback != nullptr && GetView()->GetFocusable()) {
        if (!RaiseEvent(GuiEventPopupClosed, nullptr)) {
          return TRUE;
        }
      }
      if (Row(HighlightedIndex) != nullptr) {
        Row(HighlightedIndex)->OnFocusOut();
      }
      RefocusRow(SelectedIndex);
      return TRUE;
    }
    case ActionHome:
      Highlight(0);
      BringUp(0);
      return TRUE;
    case ActionEnd:
      Highlight(R - 1);
      BringDown(R - 1);
      return TRUE;
    default:
      return FALSE;
  }
}

VOID COptionListPopup::OnRowActivated(INT32 Index) {
  // These conditions guard the modal path too, although it does not call the callback. They are
  // also why CycleTo makes the view focusable for the length of the call.
  if (Callback == nullptr || GetView() == nullptr || !GetView()->GetFocusable()) {
    return;
  }
  DialogSelectedIndex = static_cast<UINT16>(Index);
  if (DialogSelectMode == 1) {
    ModalDone = 1;
    CUiManager *Ui = FindUiManager();
    if (Ui != nullptr) {
      Ui->ModalQuit = 1;
    }
    return;
  }
  // Detail lives on the stack, so a receiver has to read the index during the event and must not
  // keep the pointer.
  UINT32 Detail = static_cast<UINT32>(Index);
  RaiseEvent(GuiEventActivate, &Detail);
}

// --- Pointer, focus and geometry

VOID COptionListPopup::OnPointerUpOutside(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  if (DismissOnOutsideRelease && Callback != nullptr && GetView() != nullptr && GetView()->GetFocusable()) {
    RaiseEvent(GuiEventPopupClosed, nullptr);
  }
}

VOID COptionListPopup::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
}

VOID COptionListPopup::OnFocusIn() {
  EnsureRows();
  CWidgetBase::OnFocusIn();
  // HighlightedIndex survives the loss of focus, so the highlight returns to the row it was on.
  RefocusRow(HighlightedIndex);
}

VOID COptionListPopup::OnFocusOut() {
  EnsureRows();
  CWidgetBase::OnFocusOut();
  if (Row(HighlightedIndex) != nullptr) {
    Row(HighlightedIndex)->OnFocusOut();
  }
}

VOID COptionListPopup::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  // Sizes go from the outside in: a popup 200 wide with a PaddingX of 3 gives a content view of
  // 194, and 190 for the bar and for a row view that does not size its own width.
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  if (RowView != nullptr && !RowView->GetAutoWidth()) {
    RowView->SetWidth(ContentView->GetWidth() - 4);
  }
  if (Bar != nullptr && Bar->GetView() != nullptr) {
    Bar->GetView()->SetWidth(ContentView->GetWidth() - 4);
  }
}

VOID COptionListPopup::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  if (RowView != nullptr && !RowView->GetAutoHeight()) {
    RowView->SetHeight(ContentView->GetHeight());
  }
  if (Bar != nullptr && Bar->GetView() != nullptr) {
    // Shorter by the inset at both ends, while OnYChanged moves the bar down by one inset: a
    // content height of 100 with an inset of 2 gives a bar of 96 with 2 left above and below.
    Bar->GetView()->SetHeight(ContentView->GetHeight() - 2 * PlateInset);
  }
}

VOID COptionListPopup::OnXChanged() {
  if (ContentView == nullptr) {
    return;
  }
  if (Bar != nullptr && Bar->GetView() != nullptr) {
    Bar->GetView()->SetX(ContentView->GetX() + 1);
  }
  if (RowView != nullptr) {
    RowView->SetX(ContentView->GetX() + 1);
  }
}

VOID COptionListPopup::OnYChanged() {
  if (ContentView == nullptr) {
    return;
  }
  if (RowView != nullptr) {
    RowView->SetY(ContentView->GetY());
  }
  if (Bar != nullptr && Bar->GetView() != nullptr) {
    Bar->GetView()->SetY(ContentView->GetY() + PlateInset);
  }
}
