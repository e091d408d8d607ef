// The text application's frame: a rectangle of the page holding control objects, with the
// window of controls shown, focus moves and the items frame's scroll bar.
#include "setup_model/HookPoints.h"
#include "engine_ui/PasswordControl.h"
#include "engine_ui/Popup.h"
#include "engine_ui/PopupStringControl.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "setup_model/Condition.h"
#include "setup_model/HelperLib.h"

// DrawScrollBar paints every cell of the bar with this one attribute, whatever the frame's colours
// are; ClearScrollBar goes back to the frame's own attribute when it blanks the column.
#define SCROLL_BAR_ATTRIBUTE 0x71
#define GLYPH_BAR_UP    0x25B2
#define GLYPH_BAR_DOWN  0x25BC
#define GLYPH_BAR_THUMB 0x2588
#define GLYPH_BAR_TRACK 0x2591

// ---------------------------------------------------------------------------
// Control type map

// The callback records the frames' controls hand to the application, one per kind; a
// control fills in what it reports before each call.
struct TextFrameState {
  ControlCallbackData PageSelect;
  ControlCallbackData PageLink;
  // One record serves five rows of ControlTypeMap: string, one-of, checkbox, numeric and ordered
  // list.
  ControlCallbackData ValueChange;
  ControlCallbackData PasswordChange;
};

// Only the kind and size of each record are set here; the remaining members start empty. This
// constant copy is what TextFrameResetGlobals restores from.
static constexpr TextFrameState FramesAtLoad = {
    {CallbackKindPageSelect, CALLBACK_SIZE_PAGE_SELECT, {}, 0},
    {CallbackKindPageLink, CALLBACK_SIZE_PAGE_LINK, {}, 0},
    {CallbackKindValueChange, CALLBACK_SIZE_VALUE_CHANGE, {}, 0},
    {CallbackKindPasswordChange, CALLBACK_SIZE_PASSWORD_CHANGE, {}, 0},
};

// The working copy. ControlTypeMap holds the addresses of its members, so it has to stay at one
// place for the life of the module.
static TextFrameState Frames = FramesAtLoad;

VOID TextFrameResetGlobals(VOID) {
  // Overwriting in place keeps the pointers in ControlTypeMap valid while dropping whatever the
  // last callbacks left in the records.
  CopyBytes(&Frames, &FramesAtLoad, sizeof(Frames));
  TextLayoutResetGlobals();
}

// Fills the callback slot of label, action and reset-button rows, whose HasCallback is 1 and which
// therefore hand a function to SetCallback, but which have nothing to report through it.
static VOID EmptyCallback(VOID *Container, VOID *Control, VOID *Data) {
  (VOID)Container;
  (VOID)Control;
  (VOID)Data;
}

// clang-format off
const ControlTypeEntry ControlTypeMap[] = {
  {ControlTypePageTabs,     &PageTabControlTable.Control.Base, 1, SelectPageCallback,      &Frames.PageSelect},
  {ControlTypeRef,          &SubmenuControlTable.Base,         1, GotoPageCallback,        &Frames.PageLink},
  {ControlTypeLabel,        &LabelControlTable.Base,           1, EmptyCallback,           NULL},
  {ControlTypeText,         &TextControlTable.Control.Base,    0, NULL,                    NULL},
  {ControlTypeString,       &StringControlTable.Base,          1, ValueChangedCallback,    &Frames.ValueChange},
  {ControlTypeDate,         &DateControlTable.Base,            0, NULL,                    NULL},
  {ControlTypeTime,         &TimeControlTable.Base,            0, NULL,                    NULL},
  {ControlTypeOneOf,        &OptionControlTable.Base,          1, ValueChangedCallback,    &Frames.ValueChange},
  {ControlTypeCheckbox,     &OptionControlTable.Base,          1, ValueChangedCallback,    &Frames.ValueChange},
  {ControlTypeSubtitle,     &MemoControlTable.Control.Base,    0, NULL,                    NULL},
  {ControlTypeNumeric,      &NumericControlTable.Base,         1, ValueChangedCallback,    &Frames.ValueChange},
  {ControlTypeOrderedList,  &OrderedListControlTable.Base,     1, ValueChangedCallback,    &Frames.ValueChange},
  {ControlTypePassword,     &PasswordControlTable.Base,        1, PasswordChangedCallback, &Frames.PasswordChange},
  {ControlTypeAction,       &ActionControlTable.Base,          1, EmptyCallback,           NULL},
  {ControlTypeResetButton,  &ResetButtonControlTable.Base,     1, EmptyCallback,           NULL},
  {0,                       NULL,                              0, NULL,                    NULL},
};
// clang-format on

// ---------------------------------------------------------------------------
// Helpers

static ControlMethods *MethodsOf(ControlBase *Control) { return reinterpret_cast<ControlMethods *>(Control->Object.Methods); }

// The condition is asked for anew at each call, so a control can appear or vanish between two
// draws. A grayed-out control still counts as shown and takes up rows; EngineFrameDraw decides
// separately whether it may keep the focus.
BOOLEAN IsControlShown(const ControlBase *Control) {
  UINT8 Condition = ControlCondition(Control);
  return Condition == CONDITION_NORMAL || Condition == CONDITION_GRAYED_OUT;
}

// Rows the frame gives its controls.
static UINT32 FrameRows(const EngineFrame *Frame) {
  UINT32 Rows = Frame->Layout.Height;
  // A border costs the first and last row: a bordered height of 20 leaves 18. Heights of 2 or less
  // would wrap the unsigned subtraction, so they give 0 here and become 1 below.
  if (Frame->Layout.Bordered) {
    Rows = Rows > 2 ? Rows - 2 : 0;
  }
  // Callers compute Rows - 1 without a check of their own, which relies on the result being at
  // least 1.
  return Rows == 0 ? 1 : Rows;
}
static UINT32 FrameTop(const EngineFrame *Frame) { return (UINT32)Frame->Layout.Top + (Frame->Layout.Bordered ? 1 : 0); }
static UINT16 ControlColumn(const EngineFrame *Frame) { return (UINT16)(Frame->Layout.Left + LayoutLeftMargin()); }
// Computed in signed arithmetic so that a frame narrower than its margin yields 1 instead of a
// huge unsigned width. With a layout width of 60 and a left margin of 2 the controls get 56
// columns.
static UINT16 ControlWidth(const EngineFrame *Frame) {
  INTN Width = (INTN)Frame->Layout.Width - (INTN)LayoutLeftMargin() - 2;
  return Width > 0 ? (UINT16)Width : 1;
}

// The rows control Index takes: on the items frame its GetHeight (at least 1, at most the
// frame's rows, so that no control is drawn past the frame), elsewhere its height.
static UINT32 ControlRows(EngineFrame *Frame, UINT32 Index, BOOLEAN Resize) {
  ControlBase *Control = Frame->Controls[Index];
  UINT32 Rows = Control->Height;
  if (Frame->Layout.Type == FrameTypeItems) {
    UINT16 Height = 1;
    // A control that cannot tell its height, or says 0, still gets one row, so that a shown
    // control always moves the layout down.
    if (EFI_ERROR(MethodsOf(Control)->GetHeight(Control, &Frame->Layout, &Height)) || Height == 0) {
      Height = 1;
    }
    Rows = Height;
    if (Rows > FrameRows(Frame)) {
      Rows = FrameRows(Frame);
    }
    // With Resize FALSE this is a pure measurement, which the window computations use; only the
    // layout and placement steps of a draw pass TRUE and give the control its new size.
    if (Resize) {
      (VOID)MethodsOf(Control)->SetDimensions(Control, ControlWidth(Frame), (UINT16)Rows);
    }
  }
  return Rows == 0 ? 1 : Rows;
}

// The address passed in, not the value behind it, selects the direction: &FirstVisible fills
// downwards and sets LastVisible, anything else is taken as &LastVisible and fills upwards. With
// 10 rows and three controls of 4 rows each, starting at first = 0 gives 0..1 (8 rows, a third
// would make 12), and starting at last = 2 gives 1..2. An index past the end is pulled back to the
// last control.
VOID ComputeVisibleRange(EngineFrame *Frame, UINT32 *Index) {
  if (Frame == NULL || Frame->ControlCount == 0 || Index == NULL) {
    return;
  }
  UINT32 Rows = FrameRows(Frame);
  UINT32 Total = 0;
  if (Index == &Frame->FirstVisible) {
    UINT32 Start = Frame->FirstVisible < Frame->ControlCount ? Frame->FirstVisible : Frame->ControlCount - 1;
    Frame->FirstVisible = Start;
    Frame->LastVisible = Start;
    for (UINT32 Walk = Start; Walk < Frame->ControlCount; Walk++) {
      if (IsControlShown(Frame->Controls[Walk])) {
        UINT32 Height = ControlRows(Frame, Walk, FALSE);
        // The starting control is accepted whatever its height, so the window is never empty.
        // Hidden controls skip this test, take no rows and simply extend the range.
        if (Total + Height > Rows && Walk != Start) {
          break;
        }
        Total += Height;
      }
      Frame->LastVisible = Walk;
    }
    return;
  }
  UINT32 Start = Frame->LastVisible < Frame->ControlCount ? Frame->LastVisible : Frame->ControlCount - 1;
  Frame->LastVisible = Start;
  Frame->FirstVisible = Start;
  // Counts steps instead of decrementing Walk, because an unsigned index could not fall below 0 to
  // end the loop.
  for (UINT32 Step = 0; Step <= Start; Step++) {
    UINT32 Walk = Start - Step;
    if (IsControlShown(Frame->Controls[Walk])) {
      UINT32 Height = ControlRows(Frame, Walk, FALSE);
      if (Total + Height > Rows && Walk != Start) {
        break;
      }
      Total += Height;
    }
    Frame->FirstVisible = Walk;
  }
}

// The new control is asked first. If it refuses, nothing has changed and the old focus stands;
// only after it accepts do the others lose theirs, so callers can try one candidate after another.
BOOLEAN FocusControl(EngineFrame *Frame, UINT32 Index) {
  if (Frame == NULL || Index >= Frame->ControlCount) {
    return FALSE;
  }
  ControlBase *Control = Frame->Controls[Index];
  if (EFI_ERROR(MethodsOf(Control)->SetFocus(Control, 1))) {
    return FALSE;
  }
  for (UINT32 Other = 0; Other < Frame->ControlCount; Other++) {
    if (Other != Index) {
      (VOID)MethodsOf(Frame->Controls[Other])->SetFocus(Frame->Controls[Other], 0);
    }
  }
  Frame->Focused = Index;
  return TRUE;
}

static VOID ClearFocus(EngineFrame *Frame) {
  for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
    (VOID)MethodsOf(Frame->Controls[Index])->SetFocus(Frame->Controls[Index], 0);
  }
  Frame->Focused = FRAME_NO_FOCUS;
}

// The first control from First to Last (in that direction) that takes the focus.
static BOOLEAN FocusFirstIn(EngineFrame *Frame, UINT32 First, UINT32 Last) {
  if (Frame->ControlCount == 0) {
    return FALSE;
  }
  // Both ends are clamped because callers pass window indexes that may be stale after the control
  // list has changed.
  if (First >= Frame->ControlCount) {
    First = Frame->ControlCount - 1;
  }
  if (Last >= Frame->ControlCount) {
    Last = Frame->ControlCount - 1;
  }
  if (First <= Last) {
    for (UINT32 Index = First; Index <= Last; Index++) {
      if (FocusControl(Frame, Index)) {
        return TRUE;
      }
    }
  } else {
    // Visits First down to Last inclusive and also ends correctly at Last = 0: for First = 3 and
    // Last = 1 the body sees 3, 2, 1. The test compares before the decrement, so no wrapped index
    // reaches the body.
    for (UINT32 Index = First + 1; Index-- > Last;) {
      if (FocusControl(Frame, Index)) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Focus moves and paging

EFI_STATUS MoveFocus(EngineFrame *Frame, BOOLEAN Up) {
  if (Frame == NULL || Frame->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Count = Frame->ControlCount;
  // Count itself serves as the "none found" value, since no valid index can equal it.
  UINT32 FirstShown = Count;
  UINT32 LastShown = Count;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (IsControlShown(Frame->Controls[Index])) {
      if (FirstShown == Count) {
        FirstShown = Index;
      }
      LastShown = Index;
    }
  }
  if (FirstShown == Count) {
    Frame->FirstVisible = 0;
    Frame->LastVisible = 0;
    return EFI_UNSUPPORTED;
  }
  // The window may be left over from a different state of the list, so it is repaired before the
  // walks below rely on FirstVisible <= LastVisible < Count.
  if (Frame->FirstVisible >= Count) {
    Frame->FirstVisible = 0;
  }
  if (Frame->LastVisible >= Count || Frame->LastVisible < Frame->FirstVisible) {
    ComputeVisibleRange(Frame, &Frame->FirstVisible);
  }
  BOOLEAN Moved = FALSE;
  if (Up) {
    // Without a focus, or with one above the window, the start equals FirstVisible; the walk then
    // does nothing and the move goes straight to scrolling.
    UINT32 Start = Frame->Focused == FRAME_NO_FOCUS || Frame->Focused < Frame->FirstVisible ? Frame->FirstVisible
                                                                                            : Frame->Focused;
    for (UINT32 Index = Start; Index > Frame->FirstVisible && !Moved;) {
      Index--;
      Moved = FocusControl(Frame, Index);
    }
    if (!Moved) {
      UINT32 Before = Count;
      for (UINT32 Index = Frame->FirstVisible; Index > 0;) {
        Index--;
        if (IsControlShown(Frame->Controls[Index])) {
          Before = Index;
          break;
        }
      }
      // The shown control just above becomes the top of the window and the bottom is recomputed
      // from it. It may refuse the focus, as a plain text might; the window has scrolled all the
      // same.
      if (Before != Count) {
        Frame->FirstVisible = Before;
        ComputeVisibleRange(Frame, &Frame->FirstVisible);
        (VOID)FocusControl(Frame, Before);
      } else {
        // Nothing is shown above the window, so Up wraps: the window is built upwards from the
        // last shown control, and the focus goes to the lowest control that accepts it.
        Frame->LastVisible = LastShown;
        ComputeVisibleRange(Frame, &Frame->LastVisible);
        (VOID)FocusFirstIn(Frame, Frame->LastVisible, Frame->FirstVisible);
      }
    }
  } else {
    UINT32 Start = Frame->Focused == FRAME_NO_FOCUS || Frame->Focused > Frame->LastVisible ? Frame->LastVisible
                                                                                           : Frame->Focused;
    if (Frame->Focused == FRAME_NO_FOCUS) {
      // Without a focus the window's own first control is the first candidate.
      Moved = FocusFirstIn(Frame, Frame->FirstVisible, Frame->LastVisible);
    }
    for (UINT32 Index = Start; Index < Frame->LastVisible && !Moved;) {
      Index++;
      Moved = FocusControl(Frame, Index);
    }
    if (!Moved) {
      UINT32 After = Count;
      for (UINT32 Index = Frame->LastVisible + 1; Index < Count; Index++) {
        if (IsControlShown(Frame->Controls[Index])) {
          After = Index;
          break;
        }
      }
      // The next shown control becomes the bottom and the top follows from it. With ten rows and
      // one-row controls, Down from the end of window 0..9 gives 1..10.
      if (After != Count) {
        Frame->LastVisible = After;
        ComputeVisibleRange(Frame, &Frame->LastVisible);
        (VOID)FocusControl(Frame, After);
      } else {
        // Past the last shown control, Down wraps to the top of the list and searches for the
        // focus from the first shown control downwards.
        Frame->FirstVisible = 0;
        ComputeVisibleRange(Frame, &Frame->FirstVisible);
        (VOID)FocusFirstIn(Frame, FirstShown, Frame->LastVisible);
      }
    }
  }
  // After scrolling to a control that refused the focus, the old focus can lie outside the window.
  // It is dropped so that keys do not go to a control nobody sees; the next draw then looks for a
  // new one among the visible controls.
  if (Frame->Focused != FRAME_NO_FOCUS &&
      (Frame->Focused < Frame->FirstVisible || Frame->Focused > Frame->LastVisible)) {
    ClearFocus(Frame);
  }
  return EFI_SUCCESS;
}

EFI_STATUS PageUpFrame(EngineFrame *Frame) {
  if (Frame == NULL || Frame->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  if (Frame->FirstVisible > 0 && Frame->FirstVisible < Frame->ControlCount) {
    // The new page ends just above the old one and is filled upwards.
    Frame->LastVisible = Frame->FirstVisible - 1;
    ComputeVisibleRange(Frame, &Frame->LastVisible);
    // Reaching the top can leave the page partly empty, so it is refilled downwards from 0. With
    // ten rows and one-row controls, window 5..14 first becomes 0..4 and then 0..9.
    if (Frame->FirstVisible == 0) {
      ComputeVisibleRange(Frame, &Frame->FirstVisible);
    }
  }
  if (!FocusFirstIn(Frame, Frame->FirstVisible, Frame->LastVisible)) {
    ClearFocus(Frame);
  }
  return EFI_SUCCESS;
}

// The mirror of PageUpFrame: the new page starts just below the old one, and the focus is searched
// from its bottom. When the page is already the last one, only the focus moves.
EFI_STATUS PageDownFrame(EngineFrame *Frame) {
  if (Frame == NULL || Frame->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  if (Frame->LastVisible + 1 < Frame->ControlCount) {
    Frame->FirstVisible = Frame->LastVisible + 1;
    ComputeVisibleRange(Frame, &Frame->FirstVisible);
    // A short last page is refilled from the end upwards. With 25 one-row controls and ten rows,
    // window 10..19 first becomes 20..24 and then 15..24.
    if (Frame->LastVisible + 1 >= Frame->ControlCount) {
      ComputeVisibleRange(Frame, &Frame->LastVisible);
    }
  }
  if (!FocusFirstIn(Frame, Frame->LastVisible, Frame->FirstVisible)) {
    ClearFocus(Frame);
  }
  return EFI_SUCCESS;
}

// Gives every shown control its size, including those outside the window. FALSE means that a
// scroll bar is up although all shown controls now fit in the frame's rows; EngineFrameDraw
// answers it by moving the window back to the top.
BOOLEAN LayoutFrameControls(EngineFrame *Frame) {
  UINT32 Sum = 0;
  for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
    if (IsControlShown(Frame->Controls[Index])) {
      Sum += ControlRows(Frame, Index, TRUE);
    }
  }
  if (!Frame->ScrollBar) {
    return TRUE;
  }
  return Sum > FrameRows(Frame);
}

// ---------------------------------------------------------------------------
// Class

static EFI_STATUS EngineFrameAddControlSlot(VOID *Object, VOID *Item) { return EngineFrameAddControl(Object, Item); }

// The base methods come first, so that &EngineFrameTable.Base can stand wherever a plain object
// table is expected; AddControl follows them.
EngineFrameMethods EngineFrameTable = {
    {EngineFrameCreate, EngineFrameDestroy, EngineFrameInitialize, EngineFrameDraw, EngineFrameHandleAction,
     CallBaseSetCallback},
    EngineFrameAddControlSlot,
};

EFI_STATUS EngineFrameCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(EngineFrame), &EngineObjectTable, &EngineFrameTable.Base);
}

EFI_STATUS EngineFrameDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  EngineFrame *Frame = static_cast<EngineFrame *>(Object);
  // The controls go before the arrays that hold the only pointers to them. Each slot is nulled and
  // the count set to 0, so nothing can reach a destroyed control through the frame.
  for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
    (VOID)CallDestroy(Frame->Controls[Index], TRUE);
    Frame->Controls[Index] = NULL;
  }
  Frame->ControlCount = 0;
  Frame->Focused = FRAME_NO_FOCUS;
  FreeAndNull((VOID **)&Frame->Controls);
  FreeAndNull((VOID **)&Frame->BlankLine);
  FreeAndNull((VOID **)&Frame->Cells);
  FreeAndNull((VOID **)&Frame->Scratch);
  // The base class is told not to free the object, because the memory is released just below when
  // FreeObject asks for it. The caller's own pointer is not cleared.
  EFI_STATUS Status = EngineObjectTable.Destroy(Object, FALSE);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return Status;
}

// PageNumber must be set before this call, since it decides whether a blank line is built. The
// layout is copied, so the caller's row is not needed afterwards.
EFI_STATUS EngineFrameInitialize(VOID *Object, VOID *Layout) {
  EngineFrame *Frame = static_cast<EngineFrame *>(Object);
  if (Frame == NULL || Layout == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CopyBytes(&Frame->Layout, Layout, sizeof(FrameLayout));
  Frame->Focused = FRAME_NO_FOCUS;
  Frame->FirstVisible = 0;
  Frame->LastVisible = 0;
  // Releases the line of an earlier call, so that initializing a frame again does not leak it.
  FreeAndNull((VOID **)&Frame->BlankLine);
  if (Frame->PageNumber != 0) {
    // One character more than the width, left zero by the allocation, ends the string: a width of
    // 60 takes 61 characters.
    Frame->BlankLine = static_cast<CHAR16 *>(PoolAllocZeroed(((UINTN)Frame->Layout.Width + 1) * sizeof(CHAR16)));
    if (Frame->BlankLine == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN Index = 0; Index < Frame->Layout.Width; Index++) {
      Frame->BlankLine[Index] = u' ';
    }
  }
  return EFI_SUCCESS;
}

// Grows a pool array of Count elements of Size bytes by one element.
static BOOLEAN GrowArray(VOID **Array, UINTN Count, UINTN Size) {
  UINTN Bytes = 0;
  // Checks the larger product; once it fits, the Count * Size used for the copy below fits as
  // well.
  if (!SafeMulUintn(Count + 1, Size, &Bytes)) {
    return FALSE;
  }
  VOID *Grown = PoolAllocZeroed(Bytes);
  if (Grown == NULL) {
    return FALSE;
  }
  // The old array is released only after the new one exists, so a failed allocation leaves the
  // caller's array as it was.
  if (*Array != NULL) {
    CopyBytes(Grown, *Array, Count * Size);
    FreeAndNull(Array);
  }
  *Array = Grown;
  return TRUE;
}

// ControlCount is raised only at the very end. Every earlier return therefore leaves the frame
// with its former controls, and at most a spare slot beyond the count that the next call drops
// when it grows the array again.
EFI_STATUS EngineFrameAddControl(VOID *Object, VOID *ControlRecord) {
  EngineFrame *Frame = static_cast<EngineFrame *>(Object);
  const SetupControl *Record = static_cast<const SetupControl *>(ControlRecord);
  if (Frame == NULL || Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Count = Frame->ControlCount;
  if (!GrowArray((VOID **)&Frame->Controls, Count, sizeof(ControlBase *))) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Created = NULL;
  const ControlTypeEntry *Row = NULL;
  for (const ControlTypeEntry *Entry = ControlTypeMap; Entry->ControlType != 0; Entry++) {
    if (Entry->ControlType == Record->Type) {
      Row = Entry;
      break;
    }
  }
  if (Row == NULL) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Row->Methods->Create(&Created);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The callback is installed before Initialize, so it is already in place when the control reads
  // its record.
  if (Row->HasCallback) {
    (VOID)Row->Methods->SetCallback(Created, Frame, Row->Callback, Row->Template);
  }
  Status = Row->Methods->Initialize(Created, const_cast<SetupControl *>(Record));
  if (EFI_ERROR(Status)) {
    (VOID)CallDestroy(Created, TRUE);
    return Status;
  }
  ControlBase *Control = static_cast<ControlBase *>(Created);
  if (Frame->Layout.Type == FrameTypePageTabs) {
    (VOID)MethodsOf(Control)->SetDimensions(Control, Frame->Layout.Width, 1);
  } else {
    (VOID)MethodsOf(Control)->SetDimensions(Control, ControlWidth(Frame), 1);
  }
  Control->FrameType = Frame->Layout.Type;
  // A provisional row that assumes one row per control; it can lie below the frame, and
  // EngineFrameDraw sets the real row for the controls it shows.
  UINT16 Row16 = (UINT16)(FrameTop(Frame) + Count);
  // The tab bar spans the whole frame; the others start at the left margin.
  UINT16 Column = Frame->Layout.Type == FrameTypePageTabs ? Frame->Layout.Left : ControlColumn(Frame);
  (VOID)MethodsOf(Control)->SetPosition(Control, Column, Row16);
  if (!GrowArray((VOID **)&Frame->Cells, Count, sizeof(FrameCell))) {
    (VOID)CallDestroy(Created, TRUE);
    return EFI_OUT_OF_RESOURCES;
  }
  // Scratch is replaced rather than grown, so its contents do not survive adding a control.
  FreeAndNull((VOID **)&Frame->Scratch);
  Frame->Scratch = static_cast<UINT32 *>(PoolAllocZeroed(((UINTN)Count + 1) * sizeof(UINT32)));
  if (Frame->Scratch == NULL) {
    (VOID)CallDestroy(Created, TRUE);
    return EFI_OUT_OF_RESOURCES;
  }
  Frame->Cells[Count].Row = Row16;
  Frame->Cells[Count].Column = Column;
  Frame->Controls[Count] = Control;
  Frame->ControlCount = Count + 1;
  // Heights are all 1 until the first draw sizes them.
  UINT32 Rows = FrameRows(Frame);
  // With ten rows, the twelfth control leaves LastVisible at 9, while the fourth sets it to 3.
  Frame->LastVisible = Frame->ControlCount <= Rows ? Frame->ControlCount - 1 : Rows - 1;
  return EFI_SUCCESS;
}

// What the scroll bar is drawn from: Total the rows of every shown control, Above those
// before the first visible one, Before those before the last visible one; LastShown when
// the last visible control is the last shown one, More when shown controls follow it.
struct ScrollBarMetrics {
  UINT32 Total;
  UINT32 Above;
  UINT32 Before;
  BOOLEAN LastShown;
  BOOLEAN More;
};

// The thumb rows of the bar: those strictly between *Start and *End (screen rows).
static VOID ScrollThumb(const EngineFrame *Frame, const ScrollBarMetrics *M, UINT32 *Start, UINT32 *End) {
  // Needs at least 4 rows, which DrawScrollBar ensures; below that H - 3 would wrap or leave no
  // thumb. Example with Top = 2, H = 10, 20 rows in total and the window at the start (Above 0,
  // Before 9): Begin = 2, Finish = 2 + 81 / 20 = 6, and a length of 4 then moves Finish to 7, so
  // the thumb covers rows 3 to 6.
  UINT64 Top = FrameTop(Frame);
  UINT64 H = FrameRows(Frame);
  UINT64 S = M->Total;
  // When the controls fill the frame exactly, the divisor is made one larger. For Top = 2, H = 10
  // and Total = 10 the branch further down then yields rows 3 to 9, a thumb that fills the whole
  // track.
  BOOLEAN Adjusted = S == H;
  if (Adjusted) {
    S = H + 1;
  }
  UINT64 Begin = Top + (H - 1) * M->Above / S;
  UINT64 Finish = Top + (H - 1) * M->Before / S;
  // The length is the visible share of the bar, and any remainder adds a row: for H = 10 and 20
  // rows in total, 72 / 20 gives 3 with a remainder, hence 4.
  UINT64 Track = (H - 1) * (H - 2);
  UINT64 Length = Track / S;
  if (Length == 0) {
    Length = 1;
  }
  if ((Track % S) * (H - 2) > (H - 2) / 2) {
    Length++;
  }
  if (Adjusted && Top + M->Above < H - 2 &&
      (M->LastShown || (Frame->FirstVisible > 0 && Begin == Top) || (M->More && Begin > Top + H - 2))) {
    Begin = Top + M->Above;
    Finish = Begin + Length + 1;
  }
  if (Finish < Begin + 2 || Length == 0) {
    Length = 1;
  }
  // The thumb stays inside the bar, between its arrows.
  if (Length > H - 3) {
    Length = H - 3;
  }
  // The two ends and the length are rounded separately and may disagree; the length wins. Finish
  // is set from Begin, and Begin is first pulled up if the thumb would run over the down arrow. At
  // the end of the 20-row example, Begin 6 and Finish 10 leave 3 rows, so Begin becomes 5 and the
  // thumb covers rows 6 to 9.
  if (Finish < Begin || Finish - Begin - 1 != Length) {
    if (Begin + Length + 1 > Top + H - 2) {
      Begin = Top + H - 2 - Length - 1;
    }
    Finish = Begin + Length + 1;
  }
  *Start = (UINT32)Begin;
  *End = (UINT32)Finish;
}

// The scroll bar right of the items frame: rows top to top + height - 2, the arrows at its
// ends and the thumb over the part of the controls the window shows.
static VOID DrawScrollBar(EngineFrame *Frame, const ScrollBarMetrics *Metrics) {
  // The bar stands one column right of the frame's rectangle, where the frame's blank lines do not
  // reach.
  INTN Column = (INTN)Frame->Layout.Left + Frame->Layout.Width;
  UINT32 Top = FrameTop(Frame);
  UINT32 Rows = FrameRows(Frame);
  if (Rows < 2 || Metrics->Total == 0) {
    return;
  }
  // A bar of fewer than four rows has no room for a thumb between its arrows.
  UINT32 Start = 0;
  UINT32 End = 0;
  if (Rows >= 4) {
    ScrollThumb(Frame, Metrics, &Start, &End);
  }
  CHAR16 Cell[2] = {0, 0};
  for (UINT32 Row = Top; Row <= Top + Rows - 2; Row++) {
    if (Row == Top) {
      Cell[0] = GLYPH_BAR_UP;
    } else if (Row == Top + Rows - 2) {
      Cell[0] = GLYPH_BAR_DOWN;
    } else if (Row > Start && Row < End) {
      Cell[0] = GLYPH_BAR_THUMB;
    } else {
      Cell[0] = GLYPH_BAR_TRACK;
    }
    DrawString(Column, (INTN)Row, Cell, SCROLL_BAR_ATTRIBUTE);
  }
}

// Blanks the same rows DrawScrollBar paints, top to top + rows - 2. This has to be done separately
// because clearing the frame does not touch the bar's column.
static VOID ClearScrollBar(EngineFrame *Frame) {
  INTN Column = (INTN)Frame->Layout.Left + Frame->Layout.Width;
  UINT8 Attribute = (UINT8)(Frame->Layout.Foreground | Frame->Layout.Background);
  for (UINT32 Row = 0; Row + 1 < FrameRows(Frame); Row++) {
    DrawString(Column, (INTN)(FrameTop(Frame) + Row), u" ", Attribute);
  }
}

// Settles the window and the focus before anything is drawn: sizes the controls, places them row
// by row, replaces a lost focus, then draws controls and scroll bar. It changes FirstVisible,
// LastVisible, Focused and ScrollBar, so key handling works on what the last draw left.
EFI_STATUS EngineFrameDraw(VOID *Object) {
  EngineFrame *Frame = static_cast<EngineFrame *>(Object);
  if (Frame == NULL || !Frame->Layout.Active || Frame->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Count = Frame->ControlCount;
  // While the focused control holds the input, it alone is drawn; repainting the frame would cover
  // what it has put on the screen.
  if (Frame->Focused < Count && Frame->Controls[Frame->Focused]->State == 1) {
    return CallDraw(Frame->Controls[Frame->Focused]);
  }
  BOOLEAN FocusLost = Frame->Focused >= Count;
  // A control that is no longer normal is offered the focus again and loses it if it refuses. The
  // item-help frame is exempt, here and in the placement loop.
  if (!FocusLost && Frame->Layout.Type != FrameTypeItemHelp) {
    ControlBase *Focused = Frame->Controls[Frame->Focused];
    if (ControlCondition(Focused) != CONDITION_NORMAL && EFI_ERROR(MethodsOf(Focused)->SetFocus(Focused, 1))) {
      FocusLost = TRUE;
    }
  }
  UINT32 Top = FrameTop(Frame);
  UINT32 Rows = FrameRows(Frame);
  UINT8 FrameAttribute = (UINT8)(Frame->Layout.Foreground | Frame->Layout.Background);
  if (Frame->BlankLine != NULL) {
    for (UINT32 Row = 0; Row < Frame->Layout.Height; Row++) {
      DrawString(Frame->Layout.Left, (INTN)Frame->Layout.Top + Row, Frame->BlankLine, FrameAttribute);
    }
  }
  if (!LayoutFrameControls(Frame)) {
    Frame->FirstVisible = 0;
  }
  if (Frame->FirstVisible >= Count) {
    Frame->FirstVisible = 0;
  }
  // Place the shown controls from the first visible one down to the frame's last row.
  UINT32 Row = Top;
  UINT32 Above = 0;
  UINT32 Total = 0;
  UINT32 ShownRows = 0;
  UINT32 LastHeight = 0;
  // Totals cover the whole list, not just the window, because the scroll bar shows the window's
  // share of all shown rows.
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (IsControlShown(Frame->Controls[Index])) {
      UINT32 Height = ControlRows(Frame, Index, FALSE);
      Total += Height;
      if (Index < Frame->FirstVisible) {
        Above += Height;
      }
    }
  }
  Frame->LastVisible = Frame->FirstVisible;
  for (UINT32 Index = Frame->FirstVisible; Index < Count; Index++) {
    ControlBase *Control = Frame->Controls[Index];
    UINT32 Height = 0;
    if (IsControlShown(Control)) {
      Height = ControlRows(Frame, Index, TRUE);
      // Stops at the first control that would not fit completely; the first visible one is placed
      // regardless, so the window always holds something.
      if (Row + Height > Top + Rows && Index != Frame->FirstVisible) {
        break;
      }
    } else if (Index == Frame->Focused) {
      (VOID)MethodsOf(Control)->SetFocus(Control, 0);
      FocusLost = TRUE;
    }
    if (Index == Frame->Focused && Height != 0 && ControlCondition(Control) != CONDITION_NORMAL &&
        Frame->Layout.Type != FrameTypeItemHelp) {
      (VOID)MethodsOf(Control)->SetFocus(Control, 0);
      FocusLost = TRUE;
    }
    (VOID)MethodsOf(Control)->SetPosition(Control, Control->Column, (UINT16)Row);
    Row += Height;
    ShownRows += Height;
    LastHeight = Height;
    Frame->LastVisible = Index;
  }
  // Scrolling or changed heights can push the focused control out of the window even though it
  // would still accept the focus.
  if (Frame->Focused < Count && (Frame->Focused < Frame->FirstVisible || Frame->Focused > Frame->LastVisible)) {
    FocusLost = TRUE;
  }
  if (FocusLost) {
    if (!FocusFirstIn(Frame, Frame->FirstVisible, Frame->LastVisible)) {
      ClearFocus(Frame);
    }
  }
  for (UINT32 Index = Frame->FirstVisible; Index <= Frame->LastVisible && Index < Count; Index++) {
    if (IsControlShown(Frame->Controls[Index])) {
      (VOID)CallDraw(Frame->Controls[Index]);
    }
  }
  if (Frame->Layout.Type == FrameTypeItems) {
    // The bar also appears when the controls fill the frame exactly, not only when they exceed it.
    if (Count > 1 && Total >= Rows) {
      // Before leaves out the last visible control: with 5 rows above the window and visible
      // heights 2, 3 and 1, it is 5 + 6 - 1 = 10.
      ScrollBarMetrics Metrics = {Total, Above, Above + ShownRows - LastHeight, TRUE, FALSE};
      for (UINT32 Index = Frame->LastVisible + 1; Index < Count; Index++) {
        if (IsControlShown(Frame->Controls[Index])) {
          Metrics.LastShown = FALSE;
          Metrics.More = TRUE;
          break;
        }
      }
      Frame->ScrollBar = 1;
      DrawScrollBar(Frame, &Metrics);
    } else if (Frame->ScrollBar) {
      Frame->ScrollBar = 0;
      ClearScrollBar(Frame);
    }
  }
  // Covers the full layout height, border rows included, rather than only the rows given to
  // controls.
  MarkRowsDirty(Frame->Layout.Top, (UINT64)Frame->Layout.Top + Frame->Layout.Height - 1);
  return EFI_SUCCESS;
}

EFI_STATUS EngineFrameHandleAction(VOID *Object, InputAction *Action) {
  EngineFrame *Frame = static_cast<EngineFrame *>(Object);
  if (Frame == NULL || Action == NULL || Frame->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  // A tick goes to every control, with no stop at the first that uses it, so that each can count
  // its own refresh interval. One taker is enough to report the action as consumed.
  if (Action->Kind == InputKindTimer) {
    BOOLEAN Any = FALSE;
    for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
      if (!EFI_ERROR(CallHandleAction(Frame->Controls[Index], Action))) {
        Any = TRUE;
      }
    }
    return Any ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (Action->Kind != InputKindKey) {
    return EFI_UNSUPPORTED;
  }
  // The focused control has first claim on a key, so an arrow key it uses itself never moves the
  // focus.
  if (Frame->Focused < Frame->ControlCount) {
    // The control may rebuild the page through its callback: nothing of it is used after.
    if (!EFI_ERROR(CallHandleAction(Frame->Controls[Frame->Focused], Action))) {
      return EFI_SUCCESS;
    }
  }
  ActionCode Code = MapKeyToAction(&Action->Payload.Key);
  BOOLEAN Moves = Code == ActionUp || Code == ActionDown || Code == ActionPageUp || Code == ActionPageDown ||
                  Code == ActionHome || Code == ActionEnd;
  if (!Moves) {
    return EFI_UNSUPPORTED;
  }
  // While the page's inconsistency check reports a hit, a movement key is cleared and counted as
  // consumed, so the focus stays where it is and no later handler acts on the key.
  if (Frame->Layout.Type == FrameTypeItems && CheckInconsistentIf(Frame->PageNumber)) {
    Action->Methods->ClearAction(Action);
    return EFI_SUCCESS;
  }
  switch (Code) {
    case ActionUp:
      return MoveFocus(Frame, TRUE);
    case ActionDown:
      return MoveFocus(Frame, FALSE);
    case ActionPageUp:
      return PageUpFrame(Frame);
    case ActionPageDown:
      return PageDownFrame(Frame);
    case ActionHome:
      // Pages up until the window starts at 0. The control count bounds the loop, since
      // PageUpFrame leaves the window unchanged when FirstVisible is out of range.
      for (UINT32 Step = 0; Step < Frame->ControlCount && Frame->FirstVisible != 0; Step++) {
        (VOID)PageUpFrame(Frame);
      }
      return EFI_SUCCESS;
    case ActionEnd:
      // The same downwards: it ends once the window reaches the last control, with the focus on
      // the lowest visible control that accepts it.
      for (UINT32 Step = 0; Step < Frame->ControlCount && Frame->LastVisible + 1 < Frame->ControlCount; Step++) {
        (VOID)PageDownFrame(Frame);
      }
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}
