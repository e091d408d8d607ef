// CProgressBar (kind 1012): a white track with an orange fill whose width shows how far a
// value has come towards a total. The fill never leaves the track: a value past its total
// shows a full bar, and the arithmetic is 64-bit throughout, so totals and values of any
// size (byte counts of a flash image, for instance) fill the bar by their true proportion.
#ifndef GUI_WIDGETS_CPROGRESS_BAR_H
#define GUI_WIDGETS_CPROGRESS_BAR_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

// The fill colour a value gives the bar.
#define PROGRESS_FILL_COLOR 0xFFF08040u

class CProgressBar : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CProgressBar(CView *Parent);

  // The fill follows the track: content width less 1, content height less 2.
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // A normal background colour other than 0 also colours the fill.
  VOID SetProperties(GuiProperty *List) override;
  // The item tree's value: a percentage (the integer of the block, read by the value type;
  // a block without a type gives its first 32 bits). Size is the block's length, not a total.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  // Suppressed hides the bar; grayed gives the fill the disabled background colour (when set).
  VOID SetState(INT32 NewState) override;
  // The widget's own view.
  CView *GetContentView() override { return GetView(); }

  // Shows Done out of Total (a total of 0 counts as 100); the value is kept as the widget's
  // bound value (8 bytes). FALSE when there was no memory for it (the bar is unchanged).
  BOOLEAN SetProgress(UINT64 Done, UINT64 Total);
  // Pixels of fill for Done out of Total on a bar Width pixels wide: (Width - 2) times the
  // whole per cent reached (at most 100) over 100; 0 for a bar narrower than 2.
  static INT32 FillWidth(INT32 Width, UINT64 Done, UINT64 Total);

  CView *FillView;  // child of the content view (the view tree owns it)

 private:
  VOID ShowFill(UINT64 Done, UINT64 Total);
};

#endif  // GUI_WIDGETS_CPROGRESS_BAR_H
