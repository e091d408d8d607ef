/*
 * Paints a view's line, bar or glow as a single stroked line. Draw reads the size and foreground
 * colour from the owning view and picks a method by Mode. Bars and glows share one stroke as thick
 * as the view, and a glow adds a radial gradient whose centre and radius depend on the mode.
 * Nothing is kept between draws, so a changed size or colour shows at the next one.
 */
#include "gui/core/MotionBarRenderer.h"

#include "gui/core/View.h"
#include "gui/core/gfx/Gfx.h"

// Lines and bars are drawn without anti-aliasing, on whole pixels: a one-pixel line at
// pixel row (column) N runs through the centre of that row.
static VOID StrokeLine(GfxCanvas *Canvas, float X0, float Y0, float X1, float Y1, float Width, UINT32 Color,
                       const GfxShader *Shader) {
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, Color);
  Paint.Style = GfxStyleStroke;
  Paint.AntiAlias = FALSE;
  Paint.StrokeWidth = Width;
  Paint.Shader = Shader;
  GfxCanvasDrawLine(Canvas, X0, Y0, X1, Y1, &Paint);
}

VOID CBarRenderer::Draw(GfxCanvas *Canvas) {
  CView *Owner = GetView();
  if (Canvas == nullptr || Owner == nullptr) {
    return;
  }
  INT32 W = Owner->GetWidth(), H = Owner->GetHeight();
  UINT32 Color = Owner->GetForegroundColor();
  // Mode is not checked when it is set; a value without a case, such as 2 or 3, draws nothing.
  switch (Mode) {
    case BarModeLine: DrawLine(Canvas, W, H, Color); break;
    case BarModeBar: DrawBar(Canvas, W, H, Color); break;
    case BarModeGlowRight: DrawGlowRight(Canvas, W, H, Color); break;
    case BarModeGlowLeft: DrawGlowLeft(Canvas, W, H, Color); break;
    case BarModeGlowCentre: DrawGlowCentre(Canvas, W, H, Color); break;
    default: break;
  }
}

VOID CBarRenderer::DrawLine(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color) {
  if (Vertical) {
    // For a width of 200 the line runs at 199.5 and covers 199 to 200, the last column.
    StrokeLine(Canvas, W - 1 + 0.5f, 0, W - 1 + 0.5f, static_cast<float>(H), 1.0f, Color, nullptr);
  } else {
    StrokeLine(Canvas, 0, H - 1 + 0.5f, static_cast<float>(W), H - 1 + 0.5f, 1.0f, Color, nullptr);
  }
}

static VOID BarStroke(GfxCanvas *Canvas, UINT32 Vertical, INT32 W, INT32 H, UINT32 Color, const GfxShader *Shader) {
  if (Vertical) {
    // A stroke spreads evenly to both sides of its line: a width of 40 puts it at 20 and covers 0
    // to 40.
    StrokeLine(Canvas, static_cast<float>(W / 2), 0, static_cast<float>(W / 2), static_cast<float>(H),
               static_cast<float>(W), Color, Shader);
  } else {
    StrokeLine(Canvas, 0, static_cast<float>(H / 2), static_cast<float>(W), static_cast<float>(H / 2),
               static_cast<float>(H), Color, Shader);
  }
}

VOID CBarRenderer::DrawBar(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color) {
  BarStroke(Canvas, Vertical, W, H, Color, nullptr);
}

// The bar painted with a two-colour radial gradient (nothing for a radius of 0 or less).
static VOID GlowBar(GfxCanvas *Canvas, UINT32 Vertical, INT32 W, INT32 H, float Cx, float Cy, INT32 Radius,
                    UINT32 Inner, UINT32 Outer) {
  // The centre glow gets here with radius 0 when the view is one pixel wide, since 1 / 2 is 0.
  if (Radius <= 0) {
    return;
  }
  GfxColor Colors[2] = {Inner, Outer};
  GfxShader *Shader = GfxShaderCreateRadial(Cx, Cy, static_cast<float>(Radius), Colors, nullptr, 2, GfxTileClamp);
  if (Shader == nullptr) {
    return;
  }
  BarStroke(Canvas, Vertical, W, H, 0xFF000000U, Shader);
  // The paint only points to the shader, so it must live until the stroke is drawn.
  GfxShaderDestroy(&Shader);
}

VOID CBarRenderer::DrawGlowRight(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color) {
  // The radius is the full width, so the gradient reaches its transparent end at the left edge at
  // mid-height.
  GlowBar(Canvas, Vertical, W, H, static_cast<float>(W), static_cast<float>(H / 2), W, Color, 0x00000000U);
}

VOID CBarRenderer::DrawGlowLeft(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color) {
  // The outer colour keeps the red, green and blue of Color and drops only its alpha: 0xFF3366CC
  // fades to 0x003366CC.
  GlowBar(Canvas, Vertical, W, H, 0.0f, static_cast<float>(H / 2), W, Color, Color & 0x00FFFFFFU);
}

VOID CBarRenderer::DrawGlowCentre(GfxCanvas *Canvas, INT32 W, INT32 H, UINT32 Color) {
  // Half the width as radius takes the gradient from the middle to both side edges, for vertical
  // and horizontal bars alike.
  GlowBar(Canvas, Vertical, W, H, static_cast<float>(W / 2), static_cast<float>(H / 2), W / 2, Color, 0x00000000U);
}
