/*
 * Shows progress as a coloured fill over a white track. A value block set through SetValueText is
 * read as a percentage, while SetProgress takes its own total; both store the value through the
 * base class and then call ShowFill. ShowFill gets the width from FillWidth, which works in whole
 * per cent.
 */
#include "gui/widgets/CProgressBar.h"

#include "gui/core/GuiItem.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetValues.h"
#include "setup_model/HelperLib.h"

#define PROGRESS_TRACK_COLOR 0xFFFFFFFFu
#define PROGRESS_DEFAULT_TOTAL 100

CProgressBar::CProgressBar(CView *Parent) : CWidgetBase(Parent), FillView(nullptr) {
  FillView = CView::Create(ContentView);
  if (FillView != nullptr) {
    FillView->SetX(1);
    FillView->SetY(1);
    FillView->SetWidth(2);
    FillView->SetVisible(1);
  }
  if (GetView() != nullptr) {
    GetView()->SetBackgroundColor(PROGRESS_TRACK_COLOR);
  }
}

VOID CProgressBar::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  if (FillView != nullptr) {
    FillView->SetWidth(ContentView->GetWidth() - 1);
  }
}

VOID CProgressBar::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  if (FillView != nullptr) {
    // The fill starts at Y 1, so taking off 2 leaves one pixel free above and below: 20 becomes
    // 18.
    FillView->SetHeight(ContentView->GetHeight() - 2);
  }
}

VOID CProgressBar::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  if (FillView != nullptr && BackgroundColors[GuiLookNormal] != 0) {
    FillView->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
  }
}

// The value of the block: the integer of an integer type (a negative one counts as 0),
// otherwise the first 32 bits (fewer when the block is shorter).
static UINT64 BlockProgress(const VOID *Block, UINT32 Size, UINT32 ValueType) {
  INT64 Value = 0;
  if (IsGuiIntegerType(ValueType) && ReadGuiInteger(Block, Size, ValueType, &Value)) {
    // An unsigned 64-bit value above the signed range looks negative in Value, so it is cast back
    // before the negative test.
    if (ValueType == GuiValueU64) {
      return static_cast<UINT64>(Value);
    }
    return Value < 0 ? 0 : static_cast<UINT64>(Value);
  }
  // Starting from 0 keeps the missing bytes clear: a one-byte block holding 42 gives 42.
  UINT32 First = 0;
  CopyBytes(&First, Block, Size < sizeof(First) ? Size : sizeof(First));
  return First;
}

VOID CProgressBar::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  if (Value == nullptr) {
    return;
  }
  // The stored Value and ValueSize are read here, since the block was handed to the base class.
  ShowFill(BlockProgress(Value, ValueSize, ValueType), PROGRESS_DEFAULT_TOTAL);
}

BOOLEAN CProgressBar::SetProgress(UINT64 Done, UINT64 Total) {
  UINT64 *Block = static_cast<UINT64 *>(PoolAlloc(sizeof(UINT64)));
  if (Block == nullptr) {
    return FALSE;
  }
  *Block = Done;
  // Calling the base version directly avoids the override above, which would draw the fill against
  // a total of 100. The block is handed over and not freed here.
  CWidgetBase::SetValueText(Block, sizeof(UINT64));
  ShowFill(Done, Total);
  return TRUE;
}

INT32 CProgressBar::FillWidth(INT32 Width, UINT64 Done, UINT64 Total) {
  if (Total == 0) {
    Total = PROGRESS_DEFAULT_TOTAL;
  }
  // Below 2 the subtraction at the end would go negative and turn into a huge unsigned number.
  if (Width < 2) {
    return 0;
  }
  // Whole per cent reached, exactly and without overflow for any pair: 100 times Done is
  // added up modulo Total (the remainder stays below Total, and each addition that reaches
  // Total counts one per cent).
  UINT64 Percent = 100;
  if (Done < Total) {
    Percent = 0;
    UINT64 Remainder = 0;
    for (UINT32 Step = 0; Step < 100; Step++) {
      // Comparing with Total - Done avoids a sum that could overflow. For 1 of 3 the remainder
      // runs 1, 2, 0, so every third step counts and 100 steps give 33; a width of 202 then yields
      // 66.
      if (Remainder >= Total - Done) {
        Remainder -= Total - Done;
        Percent++;
      } else {
        Remainder += Done;
      }
    }
  }
  return static_cast<INT32>(static_cast<UINT64>(Width - 2) * Percent / 100);
}

VOID CProgressBar::ShowFill(UINT64 Done, UINT64 Total) {
  if (FillView == nullptr || GetView() == nullptr) {
    return;
  }
  FillView->SetVisible(1);
  FillView->SetWidth(FillWidth(GetView()->GetWidth(), Done, Total));
  FillView->SetBackgroundColor(PROGRESS_FILL_COLOR);
}

VOID CProgressBar::SetState(INT32 NewState) {
  CWidgetBase::SetState(NewState);
  if (GetView() == nullptr) {
    return;
  }
  if (NewState == GuiStateSuppressed) {
    GetView()->SetVisible(0);
  } else if (NewState == GuiStateGrayed && FillView != nullptr && BackgroundColors[GuiLookDisabled] != 0) {
    // Graying recolours the fill without changing its width; a disabled colour of 0 leaves the
    // current one.
    FillView->SetBackgroundColor(BackgroundColors[GuiLookDisabled]);
  }
}
