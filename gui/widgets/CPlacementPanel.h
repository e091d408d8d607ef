// CPlacementPanel (kind 2004): a container that places its child widgets with a placement
// layout and acts as one selectable row. When a child takes the key focus or the pointer the
// row lights up (a highlight bar behind the children, or the focused image), reports event
// 3 to its callback (detail null on focus-in, a pointer to the INT32 3 on focus-out) and
// records the focused child as its view's focus target. In placement mode 1 or above Left
// and Right move the focus round its own children (mode 1 also Tab) instead of passing the
// keys up. With an auto-height view it follows the height its layout computes.
#ifndef GUI_WIDGETS_CPLACEMENT_PANEL_H
#define GUI_WIDGETS_CPLACEMENT_PANEL_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CPlacementLayout;
class CPlacementPanel;

// The update node that brings an auto-height panel to its layout's height each time the
// layout view is laid out again (listener mask 0x12).
class CHeightRelayNode : public CUpdateNode {
 public:
  GUI_POOL_OBJECT

  explicit CHeightRelayNode(CPlacementPanel *Owner);
  // The owner's OnHeightChanged; nothing once the owner is gone.
  VOID Update() override;

  CPlacementPanel *Panel;  // cleared by the panel's destructor
};

class CPlacementPanel : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CPlacementPanel(CView *Parent);
  ~CPlacementPanel() override;

  // Never handled: the panel's keys go to its ancestors (navigation arrives as messages).
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnYChanged() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnMessage(UINT32 Code) override;
  VOID SetProperties(GuiProperty *List) override;
  // Visible unless suppressed.
  VOID SetState(INT32 NewState) override;
  // The layout view.
  CView *GetContentView() override { return LayoutView; }

  CView *LayoutView;     // child of the content view; holds the child widgets
  CView *HighlightView;  // child of the content view, behind the layout view
  CPlacementLayout *Layout;  // held by the layout view
  INT32 LastLayoutHeight;    // -1: none applied yet
  INT32 PlacementMode;       // 0: navigation is passed up
  UINT8 Hovered;
  UINT8 RowFocused;
  CHeightRelayNode *Relay;   // the one relay node (a reference held), null until auto height

 private:
  BOOLEAN FocusedImageConfigured() const;
  // The focused image on the row, or the highlight colour (hover: the hover colour first).
  VOID ShowRowHighlight(BOOLEAN ForHover);
  VOID HideRowImage();
  // Moves the focus to the next (previous) focusable view of the row, going round once.
  VOID CycleFocus(BOOLEAN Forward);
};

#endif  // GUI_WIDGETS_CPLACEMENT_PANEL_H
