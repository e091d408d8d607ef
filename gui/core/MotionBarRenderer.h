// CBarRenderer: a handler object that draws a line, a bar or a glow across its view in the
// view's foreground colour.
#ifndef GUI_CORE_MOTION_BAR_RENDERER_H
#define GUI_CORE_MOTION_BAR_RENDERER_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"

enum : INT32 {
  BarModeLine = 0,        // a one-pixel line along the right (vertical) or bottom edge
  BarModeBar = 1,         // a stroke as thick as the view, through its middle
  BarModeGlowRight = 4,   // the bar with a radial glow from the right edge
  BarModeGlowLeft = 5,    // the bar with a radial glow from the left edge
  BarModeGlowCentre = 6,  // the bar with a radial glow from the centre
};

class CBarRenderer : public CGuiObject {
 public:
  CBarRenderer(INT32 Mode, UINT32 Vertical) : Mode(Mode), Vertical(Vertical) {}
  VOID Draw(GfxCanvas *Canvas) override;

  VOID DrawLine(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color);
  VOID DrawBar(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color);
  VOID DrawGlowRight(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color);
  VOID DrawGlowLeft(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color);
  VOID DrawGlowCentre(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color);

  INT32 Mode;
  UINT32 Vertical;
};

#endif  // GUI_CORE_MOTION_BAR_RENDERER_H
