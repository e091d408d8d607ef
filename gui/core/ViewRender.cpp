// How views turn into pixels: Render re-draws the content of dirty views into their own
// offscreen caches; Paint copies the caches (or a flattened picture of a subtree) into the
// framebuffer canvas for the dirty rectangles, with clipping, rotation, opacity, the colour
// matrix and the frosted background. Views never draw into the framebuffer directly.
#include <math.h>

#include "gui/core/Compositor.h"
#include "gui/core/OffscreenCanvas.h"
#include "gui/core/View.h"
#include "gui/core/View_private.h"
#include "setup_model/HelperLib.h"

VOID CView::Invalidate() { ViewCompositorInvalidate(this); }

VOID CView::RequestRedraw() {
  Dirty = 1;
  ViewCompositorRequestRedraw(this);
}

VOID CView::MarkDirty() {
  NotifyListeners(ViewEventDirty);
  Dirty = 1;
}

VOID CView::InvalidatePictureChain(CView *View) {
  if (!ViewAnyPictureCache()) {
    return;  // no picture anywhere to make stale
  }
  for (CView *V = View; V != nullptr; V = V->Parent) {
    if (V->PictureCache != 0) {
      V->PictureValid = 0;
    }
  }
}

VOID CView::GetScreenRect(GfxRect *Out) const {
  Out->Left = (float)ScreenX;
  Out->Top = (float)ScreenY;
  Out->Right = (float)ScreenX + (float)Width;
  Out->Bottom = (float)ScreenY + (float)Height;
}

BOOLEAN CView::IntersectsScreen() const {
  CView *Root = ViewCompositorScreenRoot();
  if (Root == nullptr) {
    return FALSE;
  }
  GfxRect Mine;
  GfxRect Screen;
  GetScreenRect(&Mine);
  Root->GetScreenRect(&Screen);
  return GfxRectIntersects(&Mine, &Screen);
}

UINT8 CView::GetEffectiveAlpha() const {
  UINT32 Value = Alpha;
  for (const CView *A = Parent; A != nullptr; A = A->Parent) {
    Value = Value * A->Alpha / 255;
  }
  return (UINT8)Value;
}

BOOLEAN ViewCacheEnsure(CView *View, BOOLEAN Erased) {
  if (View->Cache == nullptr) {
    View->Cache = COffscreenCanvas::Create(View->GetWidth(), View->GetHeight(), Erased);
    if (View->Cache == nullptr) {
      return FALSE;
    }
    ViewCompositorCountCache((INTN)((UINTN)View->Cache->Width * (UINTN)View->Cache->Height * 4));
    GfxBitmapSetOpaque(&View->Cache->Bitmap, View->Opaque != 0);
  }
  return TRUE;
}

VOID ViewCacheDestroy(CView *View) {
  if (View->Cache != nullptr) {
    ViewCompositorCountCache(-(INTN)((UINTN)View->Cache->Width * (UINTN)View->Cache->Height * 4));
    COffscreenCanvas::Destroy(&View->Cache);
  }
}

// A view whose only content is its background colour needs no cache: Paint fills its parts
// with the colour (the same pixels as a cache filled with it, without the memory).
static BOOLEAN IsPlainFill(const CView *View) {
  return View->ContentDirty != 0 && View->Handler == nullptr && (View->GetImageVisible() == 0 || View->Image == nullptr) &&
         View->GetBackgroundColor() != 0 && (View->KeepContents == 0 || GFX_COLOR_A(View->GetBackgroundColor()) == 0xFF);
}

// A view with nothing of its own to draw (no handler, no image, a transparent background, no
// colour matrix that could turn transparent pixels into colour) needs no cache: its cache
// would stay transparent, and painting it would change no pixel. Its children still paint.
static BOOLEAN IsEmptyView(const CView *View) {
  return View->Handler == nullptr && (View->GetImageVisible() == 0 || View->Image == nullptr) &&
         View->GetBackgroundColor() == 0 && View->GetColorMatrixEnabled() == 0 && View->KeepContents == 0;
}

static UINT32 ClampChannel(float Value) {
  return Value <= 0.0f ? 0 : Value >= 255.0f ? 255 : (UINT32)(Value + 0.5f);
}

// The view's background as it is painted: through the colour matrix when enabled, then at
// the view's effective alpha.
static GfxColor PlainFillColor(const CView *View, BOOLEAN UseColorMatrix, BOOLEAN UseEffectiveAlpha) {
  GfxColor Color = View->GetBackgroundColor();
  if (UseColorMatrix) {
    const float *M = View->GetColorMatrix()->M;
    float In[4] = {(float)GFX_COLOR_R(Color), (float)GFX_COLOR_G(Color), (float)GFX_COLOR_B(Color),
                   (float)GFX_COLOR_A(Color)};
    UINT32 Out[4];
    for (UINTN Row = 0; Row < 4; Row++) {
      const float *R = M + Row * 5;
      Out[Row] = ClampChannel(R[0] * In[0] + R[1] * In[1] + R[2] * In[2] + R[3] * In[3] + R[4]);
    }
    Color = GFX_COLOR_ARGB(Out[3], Out[0], Out[1], Out[2]);
  }
  if (UseEffectiveAlpha) {
    UINT32 Alpha = GFX_COLOR_A(Color) * View->GetEffectiveAlpha() / 255;
    Color = (Color & 0x00FFFFFFu) | (Alpha << 24);
  }
  return Color;
}

static VOID FillRect(GfxCanvas *Canvas, const GfxRect *Rect, GfxColor Color) {
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, Color);
  GfxCanvasDrawRect(Canvas, Rect, &Paint);
}

UINT32 *CView::LockPixels() {
  ContentDirty = 1;
  if (!ViewCacheEnsure(this, TRUE)) {
    return nullptr;
  }
  // The caller may read and write anywhere.
  Cache->FillOutside();
  Cache->Content = GfxIRect{0, 0, Cache->Width, Cache->Height};
  return Cache->PixelBuffer;
}

VOID CView::ReleaseCaches() {
  if (Cache != nullptr) {
    Dirty = 1;
    ViewCacheDestroy(this);
  }
  if (Picture != nullptr) {
    PictureValid = 0;
    GfxBitmapDestroy(&Picture);
  }
  for (CView *C = FirstChild; C != nullptr; C = C->NextSibling) {
    C->ReleaseCaches();
  }
}

BOOLEAN CView::IsOffscreen() {
  if (Visible == 0) {
    ReleaseCaches();  // a hidden view gives up its cache memory at once
    return TRUE;
  }
  CView *Root = ViewCompositorScreenRoot();
  if (Root == nullptr) {
    return FALSE;
  }
  if ((ScreenX < 0 && ScreenX + Width < 0) || ScreenX > Root->Width || (ScreenY < 0 && ScreenY + Height < 0) ||
      ScreenY > Root->Height) {
    ReleaseCaches();
    return TRUE;
  }
  return FALSE;
}

// --- Render

// Whether the view's own paint, after the render now due for it, replaces every pixel of its
// box with an opaque one at a full effective alpha (OwnPaintIsOpaque, for the view as the
// render will leave it).
static BOOLEAN OwnPaintIsOpaque(const CView *View);
// Strict: a view whose cache is still to be made counts only as a plain fill (the render
// just before the paint, which must not count on memory a render may not get).
static BOOLEAN WillPaintOwnOpaque(const CView *View, BOOLEAN Strict) {
  if (View->IsDirty() == 0 || View->GetContentDirty() == 0) {
    return OwnPaintIsOpaque(View);
  }
  if (View->GetColorMatrixEnabled() != 0) {
    return FALSE;
  }
  const GfxColor Background = View->GetBackgroundColor();
  if (View->GetCacheBitmap() == nullptr && (Strict || IsPlainFill(View) || IsEmptyView(View))) {
    // An empty view's background is transparent.
    return IsPlainFill(View) && GFX_COLOR_A(Background) == 0xFF;
  }
  return View->GetOpaque() != 0 || (View->GetScale() == 1.0f && GFX_COLOR_A(Background) == 0xFF);
}

// Whether painting View's subtree fills Box (within the screen, whole pixels) with opaque
// pixels, as OpaqueParts would find once the render has run.
static BOOLEAN WillPaintOver(const CView *View, const GfxRect *Box, UINT32 Depth, BOOLEAN Strict) {
  if (View->GetVisible() == 0 || View->GetRotation() != 0 || View->GetBlurBehind() != 0 ||
      View->GetPictureCache() != 0) {
    return FALSE;
  }
  GfxRect Mine;
  View->GetScreenRect(&Mine);
  if (Box->Left < Mine.Left || Box->Top < Mine.Top || Box->Right > Mine.Right || Box->Bottom > Mine.Bottom) {
    return FALSE;
  }
  if (WillPaintOwnOpaque(View, Strict) && View->GetEffectiveAlpha() == 255) {
    return TRUE;
  }
  for (const CView *C = Depth > 0 ? View->GetLastChild() : nullptr; C != nullptr; C = C->GetPrevSibling()) {
    if (WillPaintOver(C, Box, Depth - 1, Strict)) {
      return TRUE;
    }
  }
  return FALSE;
}

// A view painted after View (a later sibling of it or of an ancestor) that paints Box over,
// or null. Hint, a view painted after View, is tried first.
static const CView *FindLaterCover(const CView *View, const GfxRect *Box, const CView *Hint, BOOLEAN Strict) {
  if (Hint != nullptr && WillPaintOver(Hint, Box, CView::CoverSearchDepth, Strict)) {
    return Hint;
  }
  for (const CView *A = View; A->GetParent() != nullptr; A = A->GetParent()) {
    for (const CView *S = A->GetNextSibling(); S != nullptr; S = S->GetNextSibling()) {
      if (WillPaintOver(S, Box, CView::CoverSearchDepth, Strict)) {
        return S;
      }
    }
  }
  return nullptr;
}

// Whether a shown view of the subtree blurs what lies behind it (it reads the pixels of
// views painted before it, covered or not).
static BOOLEAN SubtreeBlursBehind(const CView *View) {
  if (View->GetVisible() == 0) {
    return FALSE;
  }
  if (View->GetBlurBehind() != 0) {
    return TRUE;
  }
  for (const CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    if (SubtreeBlursBehind(C)) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID CView::Render(BOOLEAN BeforePaint) {
  GfxRect Screen;
  GetScreenRect(&Screen);
  CView *Root = ViewCompositorScreenRoot();
  if (Root != nullptr) {
    Root->GetScreenRect(&Screen);
  }
  // A blur behind carries pixels out of a covered box into its surroundings.
  const UINT8 Mode = SubtreeBlursBehind(Root != nullptr ? Root : this) ? RenderAll
                     : BeforePaint                                     ? RenderLeaveStrict
                                                                       : RenderLeave;
  RenderWithin(&Screen, nullptr, Mode);
}

VOID CView::RenderWithin(const GfxRect *Clip, const CView *Cover, UINT8 Mode) {
  if (IsOffscreen()) {
    return;
  }
  GfxRect Mine;
  GetScreenRect(&Mine);
  GfxRect Box = {0, 0, 0, 0};
  const BOOLEAN Shown = GfxRectIntersect(&Mine, Clip, &Box) && Box.Right > Box.Left && Box.Bottom > Box.Top;
  // An unturned view whose visible box a later view paints over shows none of its pixels:
  // it stays dirty (and gets no cache) until a render finds it in sight.
  // So is one that its ancestors' clips hide whole.
  // A container looks for its cover too: its children try that one first.
  BOOLEAN Leave = FALSE;
  const BOOLEAN Due = Dirty != 0 && ContentDirty != 0;
  if (Mode != RenderAll && (Due || (FirstChild != nullptr && Cover == nullptr)) && Rotation == 0 &&
      Overhang == 0 && Width > 0 && Height > 0) {
    const CView *Found = Shown ? FindLaterCover(this, &Box, Cover, Mode == RenderLeaveStrict) : nullptr;
    Leave = Due && (!Shown || Found != nullptr);
    Cover = Found != nullptr ? Found : Cover;
  }
  // Its area needs no repaint for the change: the cover's own change of place, size,
  // opacity or visibility repaints the area it leaves free, and the render that then finds
  // the view in sight invalidates it.
  if (Leave) {
    ViewCompositorRenderLeft();
  } else {
    RenderOwn();
  }
  // A clipping or flattened view shows its children only within its box; a turned one
  // shows them turned, where screen boxes say nothing.
  const BOOLEAN Clips = ClipChildren != 0 || PictureCache != 0;
  const GfxRect Nothing = {0, 0, 0, 0};
  const GfxRect *Inner = !Clips ? Clip : Shown ? &Box : &Nothing;
  for (CView *C = FirstChild; C != nullptr;) {
    CView *Next = C->NextSibling;
    C->RenderWithin(Inner, Cover, Rotation == 0 ? Mode : (UINT8)RenderAll);
    C = Next;
  }
}

VOID CView::RenderOwn() {
  // An opaque background at scale 1 covers every pixel: the cache is drawn onto it (not onto
  // transparent black) and is known to be opaque (so Paint may copy it).
  const BOOLEAN Covered = Scale == 1.0f && GFX_COLOR_A(BackgroundColor) == 0xFF;
  // A cache made now is filled with the background or erased below (whole, or lazily where
  // it is drawn), so its pixels need not come zeroed first.
  const BOOLEAN ErasedBelow = Covered || KeepContents == 0;
  // A view whose cache cannot be made (no memory yet) stays dirty, so a later pass draws it.
  if (Dirty == 0 || ContentDirty == 0 ||
      !((Cache == nullptr && (IsPlainFill(this) || IsEmptyView(this))) || ViewCacheEnsure(this, !ErasedBelow))) {
    return;
  }
  if (Cache == nullptr) {
    Invalidate();
  } else {
    GfxCanvas *Canvas = &Cache->Canvas;
    GfxBitmapSetOpaque(&Cache->Bitmap, Opaque != 0 || Covered);
    // Drawn afresh onto transparent black or its opaque background, the cache is erased (or
    // filled) only where the drawing reaches (a handler with nothing to show writes no
    // pixel, text on a wide row only its line): that part is its content, and Paint copies
    // only it (filling the rest of an opaque background like a plain fill). Over transparent
    // black, a colour matrix (which could turn transparent pixels into colour) and a
    // declared-opaque view (copied whole) keep the whole erase; KeepContents draws over the
    // last pixels. The cache's canvas holds no clip or transform between renders: the erase
    // can write the pixels directly.
    const BOOLEAN Lazy = Covered || (KeepContents == 0 && ColorMatrixEnabled == 0 && Opaque == 0);
    if (Lazy) {
      Cache->BeginLazyErase(Covered ? BackgroundColor : 0);
    } else if (KeepContents != 0) {
      Cache->FillOutside();
    } else {
      Cache->EraseAll();
    }
    GfxCanvasSave(Canvas);
    if (Scale != 1.0f) {
      GfxCanvasScale(Canvas, Scale, Scale);
    }
    if (!Covered && BackgroundColor != 0) {
      GfxCanvasDrawColor(Canvas, BackgroundColor);
    }
    if (ImageVisible != 0 && Image != nullptr) {
      GfxIRect Source = {0, 0, ImageWidth, ImageHeight};
      GfxRect Dest = {0.0f, 0.0f, (float)Width, (float)Height};
      GfxCanvasDrawBitmapRect(Canvas, Image, &Source, &Dest, nullptr);
    }
    if (Handler != nullptr) {
      GuiHold<CGuiObject> Hold(Handler);
      Handler->Draw(Canvas);
    }
    GfxCanvasRestore(Canvas);
    Invalidate();
    if (Lazy) {
      // The cache is kept when empty (a page shown again draws into it without a new buffer).
      Cache->EndLazyErase();
    } else {
      Cache->Content = GfxIRect{0, 0, Cache->Width, Cache->Height};
      Cache->OutsideFilled = TRUE;
    }
  }
  Dirty = 0;
  InvalidatePictureChain(this);
}

// --- Paint

static BOOLEAN IsWholePixels(const GfxRect *R);

// Fills the part of Part (screen, whole pixels) outside Inside (screen; may be empty) with
// the colour, shifted by the offsets.
static VOID FillAround(GfxCanvas *Canvas, const GfxRect *Part, const GfxRect *Inside, GfxColor Color, float OffsetX,
                       float OffsetY) {
  GfxRect Bands[4];
  UINT32 Count = 0;
  if (GfxRectIsEmpty(Inside)) {
    Bands[Count++] = *Part;
  } else {
    Bands[Count++] = GfxRect{Part->Left, Part->Top, Part->Right, Inside->Top};
    Bands[Count++] = GfxRect{Part->Left, Inside->Bottom, Part->Right, Part->Bottom};
    Bands[Count++] = GfxRect{Part->Left, Inside->Top, Inside->Left, Inside->Bottom};
    Bands[Count++] = GfxRect{Inside->Right, Inside->Top, Part->Right, Inside->Bottom};
  }
  for (UINT32 I = 0; I < Count; I++) {
    if (!GfxRectIsEmpty(&Bands[I])) {
      GfxRect Dest = {Bands[I].Left - OffsetX, Bands[I].Top - OffsetY, Bands[I].Right - OffsetX,
                      Bands[I].Bottom - OffsetY};
      FillRect(Canvas, &Dest, Color);
    }
  }
}

// Copies Source's part that lies in each listed rectangle (within ViewRect) to the canvas.
static VOID PaintBitmapParts(CView *View, GfxCanvas *Canvas, GfxBitmap *Source, INT32 RectCount,
                             const GfxRect *Rects, const GfxRect *ViewRect, float OffsetX, float OffsetY,
                             BOOLEAN UseColorMatrix) {
  UINT8 Alpha = View->GetEffectiveAlpha();
  // Outside its content a view's cache stands for its Background. Transparent black there
  // changes nothing when blended: only the content part is copied. An opaque background
  // copied at full opacity onto whole pixels is filled there instead (the same pixels).
  // Otherwise (a colour matrix could turn transparent pixels into colour, an opaque cache is
  // copied rather than blended, a turned or scaled canvas samples across the content's edge)
  // the pixels outside the content are first set to what they stand for.
  COffscreenCanvas *Cache = View->GetCacheBitmap();
  BOOLEAN Narrow = FALSE;
  BOOLEAN Around = FALSE;
  GfxRect Content = {0, 0, 0, 0};
  if (Cache != nullptr && Source == &Cache->Bitmap) {
    const UINT32 BackAlpha = GFX_COLOR_A(Cache->Background);
    const BOOLEAN Straight = GfxCanvasMapsWholePixels(Canvas);
    Narrow = BackAlpha == 0 && !UseColorMatrix && !Source->Opaque;
    Around = BackAlpha == 0xFF && !UseColorMatrix && Alpha == 255 && Straight;
    if ((!Narrow && !Around) || !Straight) {
      Cache->FillOutside();
    }
    if (Cache->Content.Width > 0 && Cache->Content.Height > 0) {
      Content = GfxRect{(float)(View->GetScreenX() + Cache->Content.X), (float)(View->GetScreenY() + Cache->Content.Y),
                        (float)(View->GetScreenX() + Cache->Content.X + Cache->Content.Width),
                        (float)(View->GetScreenY() + Cache->Content.Y + Cache->Content.Height)};
    }
  }
  GfxPaint Paint;
  const GfxPaint *UsePaint = nullptr;
  if (Alpha != 255 || UseColorMatrix) {
    GfxPaintInitColor(&Paint, (GfxColor)Alpha << 24);
    if (UseColorMatrix) {
      Paint.ColorMatrix = View->GetColorMatrix();
    }
    UsePaint = &Paint;
  } else if (Source->Opaque) {
    // An opaque bitmap at full opacity is copied rather than blended (the same pixels).
    GfxPaintInitColor(&Paint, 0xFF000000u);
    Paint.Blend = GfxBlendSrc;
    UsePaint = &Paint;
  }
  for (INT32 I = 0; I < RectCount; I++) {
    if (!(Rects[I].Right - Rects[I].Left > 0.0f)) {
      continue;
    }
    GfxRect Part;
    if (!GfxRectIntersect(&Rects[I], ViewRect, &Part)) {
      continue;
    }
    if (Narrow && !GfxRectIntersect(&Part, &Content, &Part)) {
      continue;
    }
    if (Around) {
      const GfxRect Shifted = {Part.Left - OffsetX, Part.Top - OffsetY, Part.Right - OffsetX, Part.Bottom - OffsetY};
      if (IsWholePixels(&Part) && IsWholePixels(&Shifted)) {
        GfxRect Inside;
        (VOID)GfxRectIntersect(&Part, &Content, &Inside);
        FillAround(Canvas, &Part, &Inside, Cache->Background, OffsetX, OffsetY);
        if (GfxRectIsEmpty(&Inside)) {
          continue;
        }
        Part = Inside;
      } else {
        Cache->FillOutside();
      }
    }
    GfxIRect Src = {(INT32)(Part.Left - (float)View->GetScreenX()), (INT32)(Part.Top - (float)View->GetScreenY()),
                    (INT32)(Part.Right - Part.Left), (INT32)(Part.Bottom - Part.Top)};
    if (Src.Width <= 0 || Src.Height <= 0) {
      continue;
    }
    GfxRect Dest = {Part.Left - OffsetX, Part.Top - OffsetY, Part.Left - OffsetX + (float)Src.Width,
                    Part.Top - OffsetY + (float)Src.Height};
    GfxCanvasDrawBitmapRect(Canvas, Source, &Src, &Dest, UsePaint);
  }
}

// The screen bounds of the view turned by its rotation about its pivot, one pixel to spare.
static GfxRect RotatedBounds(const CView *View) {
  double Angle = (double)View->GetRotation() * M_PI / 180.0;
  double Cos = cos(Angle);
  double Sin = sin(Angle);
  double Px = (double)View->GetScreenX() + View->GetPivotX();
  double Py = (double)View->GetScreenY() + View->GetPivotY();
  const double Xs[2] = {(double)View->GetScreenX(), (double)View->GetScreenX() + View->GetWidth()};
  const double Ys[2] = {(double)View->GetScreenY(), (double)View->GetScreenY() + View->GetHeight()};
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  for (int I = 0; I < 4; I++) {
    double Dx = Xs[I & 1] - Px;
    double Dy = Ys[I >> 1] - Py;
    double X = Px + Dx * Cos - Dy * Sin;
    double Y = Py + Dx * Sin + Dy * Cos;
    if (I == 0 || X < MinX) MinX = X;
    if (I == 0 || Y < MinY) MinY = Y;
    if (I == 0 || X > MaxX) MaxX = X;
    if (I == 0 || Y > MaxY) MaxY = Y;
  }
  GfxRect R = {(float)floor(MinX) - 1.0f, (float)floor(MinY) - 1.0f, (float)ceil(MaxX) + 1.0f,
               (float)ceil(MaxY) + 1.0f};
  return R;
}

// The whole of Source drawn at the view's place (the canvas is turned already).
static VOID DrawWhole(CView *View, GfxCanvas *Canvas, GfxBitmap *Source, float OffsetX, float OffsetY,
                      BOOLEAN UseColorMatrix) {
  UINT8 Alpha = View->GetEffectiveAlpha();
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, (GfxColor)Alpha << 24);
  if (UseColorMatrix) {
    Paint.ColorMatrix = View->GetColorMatrix();
  }
  GfxRect Dest = {(float)View->GetScreenX() - OffsetX, (float)View->GetScreenY() - OffsetY,
                  (float)View->GetScreenX() - OffsetX + (float)Source->Width,
                  (float)View->GetScreenY() - OffsetY + (float)Source->Height};
  GfxCanvasDrawBitmapRect(Canvas, Source, nullptr, &Dest, Alpha != 255 || UseColorMatrix ? &Paint : nullptr);
}

// A rotated view covers more (or other) screen than its box: for every dirty rectangle that
// meets its turned bounds, the canvas is clipped to the rectangle and the view's whole cache
// (or picture) and its whole subtree are drawn turned, so that no turned part outside the
// unturned box is left out.
static VOID PaintRotated(CView *View, GfxCanvas *Canvas, INT32 RectCount, const GfxRect *Rects, const GfxRect *Clip,
                         float OffsetX, float OffsetY) {
  GfxRect Bounds = RotatedBounds(View);
  GfxRect Area;
  if (!GfxRectIntersect(&Bounds, Clip, &Area)) {
    return;
  }
  GfxRect Mine;
  View->GetScreenRect(&Mine);
  for (INT32 I = 0; I < RectCount; I++) {
    GfxRect Part;
    if (!(Rects[I].Right - Rects[I].Left > 0.0f) || !GfxRectIntersect(&Rects[I], &Area, &Part)) {
      continue;
    }
    GfxCanvasSave(Canvas);
    GfxRect Shifted = {Part.Left - OffsetX, Part.Top - OffsetY, Part.Right - OffsetX, Part.Bottom - OffsetY};
    GfxCanvasClipRect(Canvas, &Shifted);
    if (View->GetClipChildren() != 0) {
      GfxRect Box;
      if (GfxRectIntersect(&Mine, Clip, &Box)) {
        GfxRect BoxShifted = {Box.Left - OffsetX, Box.Top - OffsetY, Box.Right - OffsetX, Box.Bottom - OffsetY};
        GfxCanvasClipRect(Canvas, &BoxShifted);
      }
    }
    GfxCanvasRotateAbout(Canvas, (float)View->GetRotation(), (float)(View->GetPivotX() + View->GetScreenX()) - OffsetX,
                         (float)(View->GetPivotY() + View->GetScreenY()) - OffsetY);
    if (View->GetPictureCache() != 0) {
      if (View->PictureValid == 0) {
        View->RecordPicture();
      }
      if (View->Picture != nullptr && View->PictureValid != 0) {
        DrawWhole(View, Canvas, View->Picture, OffsetX, OffsetY, FALSE);
      }
    } else {
      if (View->Cache != nullptr) {
        View->Cache->FillOutside();  // drawn whole
        DrawWhole(View, Canvas, &View->Cache->Bitmap, OffsetX, OffsetY, View->GetColorMatrixEnabled() != 0);
      } else if (IsPlainFill(View)) {
        GfxRect Box = {Mine.Left - OffsetX, Mine.Top - OffsetY, Mine.Right - OffsetX, Mine.Bottom - OffsetY};
        FillRect(Canvas, &Box, PlainFillColor(View, View->GetColorMatrixEnabled() != 0, TRUE));
      }
      // In the turned frame the children's boxes are not screen areas: they are painted
      // whole, and the canvas clip limits the drawing to the part.
      const GfxRect Everything = {-1.0e7f, -1.0e7f, 1.0e7f, 1.0e7f};
      for (CView *C = View->FirstChild; C != nullptr; C = C->NextSibling) {
        GfxRect List = Everything;  // a child may rewrite its list
        C->Paint(Canvas, 1, &List, &Everything, OffsetX, OffsetY);
      }
    }
    GfxCanvasRestore(Canvas);
  }
}

// The plain-fill counterpart of PaintBitmapParts.
static VOID FillParts(CView *View, GfxCanvas *Canvas, INT32 RectCount, const GfxRect *Rects, const GfxRect *ViewRect,
                      float OffsetX, float OffsetY) {
  GfxColor Color = PlainFillColor(View, View->GetColorMatrixEnabled() != 0, TRUE);
  if (GFX_COLOR_A(Color) == 0) {
    return;
  }
  for (INT32 I = 0; I < RectCount; I++) {
    GfxRect Part;
    if (!(Rects[I].Right - Rects[I].Left > 0.0f) || !GfxRectIntersect(&Rects[I], ViewRect, &Part)) {
      continue;
    }
    GfxRect Dest = {(float)(INT32)Part.Left - OffsetX, (float)(INT32)Part.Top - OffsetY,
                    (float)(INT32)Part.Left - OffsetX + (float)(INT32)(Part.Right - Part.Left),
                    (float)(INT32)Part.Top - OffsetY + (float)(INT32)(Part.Bottom - Part.Top)};
    FillRect(Canvas, &Dest, Color);
  }
}

// --- Parts painted over

// Whether the view's own paint (its cache, or its plain fill) replaces every pixel of its box
// with an opaque one when its effective alpha is 255: an opaque cache is copied, not blended.
static BOOLEAN OwnPaintIsOpaque(const CView *View) {
  if (View->GetColorMatrixEnabled() != 0) {
    return FALSE;
  }
  const COffscreenCanvas *Cache = View->GetCacheBitmap();
  if (Cache != nullptr) {
    return Cache->Bitmap.Opaque && Cache->Width == View->GetWidth() && Cache->Height == View->GetHeight();
  }
  return IsPlainFill(View) && GFX_COLOR_A(View->GetBackgroundColor()) == 0xFF;
}

// Screen rectangles lie well within the integer range: a whole value survives the cast.
static BOOLEAN IsWholePixels(const GfxRect *R) {
  return R->Left == (float)(INT32)R->Left && R->Top == (float)(INT32)R->Top && R->Right == (float)(INT32)R->Right &&
         R->Bottom == (float)(INT32)R->Bottom;
}

// Bit i of the listed rectangles (up to 64) whose part within the clip is not empty.
static UINT64 LiveParts(INT32 RectCount, const GfxRect *Rects, const GfxRect *Clip) {
  UINT64 Live = 0;
  for (INT32 I = 0; I < RectCount && I < 64; I++) {
    GfxRect Part;
    if (Rects[I].Right - Rects[I].Left > 0.0f && GfxRectIntersect(&Rects[I], Clip, &Part) &&
        Part.Right > Part.Left && Part.Bottom > Part.Top) {
      Live |= 1ull << I;
    }
  }
  return Live;
}

UINT64 CView::OpaqueParts(INT32 RectCount, const GfxRect *Rects, const GfxRect *Clip, UINT64 Wanted,
                          UINT32 Depth) const {
  if (Wanted == 0 || Visible == 0 || Rotation != 0 || BlurBehind != 0 || PictureCache != 0) {
    return 0;
  }
  GfxRect Mine;
  GetScreenRect(&Mine);
  UINT64 Inside = 0;
  for (INT32 I = 0; I < RectCount && I < 64; I++) {
    if ((Wanted & (1ull << I)) == 0) {
      continue;
    }
    // The part within the clip; none when they do not meet.
    const GfxRect &R = Rects[I];
    const GfxRect Part = {R.Left > Clip->Left ? R.Left : Clip->Left, R.Top > Clip->Top ? R.Top : Clip->Top,
                          R.Right < Clip->Right ? R.Right : Clip->Right,
                          R.Bottom < Clip->Bottom ? R.Bottom : Clip->Bottom};
    if (Part.Right > Part.Left && Part.Bottom > Part.Top && Part.Left >= Mine.Left && Part.Top >= Mine.Top &&
        Part.Right <= Mine.Right && Part.Bottom <= Mine.Bottom && IsWholePixels(&Part)) {
      Inside |= 1ull << I;
    }
  }
  if (Inside == 0) {
    return 0;
  }
  if (OwnPaintIsOpaque(this) && GetEffectiveAlpha() == 255) {
    return Inside;
  }
  UINT64 Found = 0;
  for (const CView *C = Depth > 0 ? LastChild : nullptr; C != nullptr && (Inside & ~Found) != 0; C = C->PrevSibling) {
    Found |= C->OpaqueParts(RectCount, Rects, Clip, Inside & ~Found, Depth - 1);
  }
  return Found;
}

// Turns the masked rectangles of the list inside out (left and right swapped), so that the
// paint skips them as empty; a second call with the same mask turns them back.
static VOID TurnParts(GfxRect *Rects, UINT64 Mask) {
  for (INT32 I = 0; Mask != 0; I++, Mask >>= 1) {
    if ((Mask & 1) != 0) {
      float Left = Rects[I].Left;
      Rects[I].Left = Rects[I].Right;
      Rects[I].Right = Left;
    }
  }
}

// Paints the view's own content and its children, leaving out of each the parts that a later
// child paints over with opaque pixels: a part's pixels before that child's paint are lost
// under it, so the result is the same. A blur behind reads pixels beyond the part it is
// painted over, but it makes the dirty list the whole screen (Paint and the compositor's
// flush): a part painted over is then the whole screen, and nothing the blur carried is left.
static VOID PaintContentAndChildren(CView *View, GfxCanvas *Canvas, INT32 RectCount, GfxRect *Rects,
                                    const GfxRect *Clip, const GfxRect *ViewRect, float OffsetX, float OffsetY);

VOID CView::Paint(GfxCanvas *Canvas, INT32 RectCount, GfxRect *Rects, const GfxRect *Clip, float OffsetX,
                  float OffsetY) {
  if (Visible == 0 || Canvas == nullptr || Rects == nullptr || Clip == nullptr) {
    return;
  }
  if (BlurBehind != 0) {
    GfxBitmap *Framebuffer = ViewCompositorFramebuffer();
    CView *Root = ViewCompositorScreenRoot();
    if (Framebuffer != nullptr && Root != nullptr) {
      GfxCanvasFlush(Canvas);
      (void)BoxBlur21(Framebuffer, 10, Root->Width, Root->Height);
      Root->GetScreenRect(&Rects[0]);
      RectCount = 1;
    }
  }
  if (Rotation != 0) {
    PaintRotated(this, Canvas, RectCount, Rects, Clip, OffsetX, OffsetY);
    return;
  }
  GfxRect Mine;
  GfxRect ViewRect;
  GetScreenRect(&Mine);
  if (!GfxRectIntersect(&Mine, Clip, &ViewRect)) {
    return;
  }
  // An unturned view paints its own content only within its box, and a clipping or flattened
  // one its whole subtree: when no part meets the box, only the children of the others may
  // have something to paint.
  if (RectCount <= 64 && LiveParts(RectCount, Rects, &ViewRect) == 0) {
    if (ClipChildren == 0 && PictureCache == 0) {
      for (CView *C = FirstChild; C != nullptr; C = C->NextSibling) {
        C->Paint(Canvas, RectCount, Rects, Clip, OffsetX, OffsetY);
      }
    }
    return;
  }
  // Only a clip changes the canvas state for the subtree.
  BOOLEAN Saved = ClipChildren != 0;
  if (Saved) {
    GfxCanvasSave(Canvas);
  }
  if (ClipChildren != 0) {
    GfxRect Shifted = {ViewRect.Left - OffsetX, ViewRect.Top - OffsetY, ViewRect.Right - OffsetX,
                       ViewRect.Bottom - OffsetY};
    GfxCanvasClipRect(Canvas, &Shifted);
  }
  if (PictureCache != 0) {
    if (PictureValid == 0) {
      RecordPicture();
    }
    if (Picture != nullptr && PictureValid != 0) {
      PaintBitmapParts(this, Canvas, Picture, RectCount, Rects, &ViewRect, OffsetX, OffsetY, FALSE);
    }
  } else {
    PaintContentAndChildren(this, Canvas, RectCount, Rects, Clip, &ViewRect, OffsetX, OffsetY);
  }
  if (Saved) {
    GfxCanvasRestore(Canvas);
  }
}

static VOID PaintOwnParts(CView *View, GfxCanvas *Canvas, INT32 RectCount, GfxRect *Rects, const GfxRect *ViewRect,
                          float OffsetX, float OffsetY) {
  COffscreenCanvas *Cache = View->GetCacheBitmap();
  if (Cache != nullptr) {
    PaintBitmapParts(View, Canvas, &Cache->Bitmap, RectCount, Rects, ViewRect, OffsetX, OffsetY,
                     View->GetColorMatrixEnabled() != 0);
  } else if (IsPlainFill(View)) {
    FillParts(View, Canvas, RectCount, Rects, ViewRect, OffsetX, OffsetY);
  }
}

// The largest box of whole pixels within Part (screen, whole pixels) that a child of the
// view, or a child of one, paints over with opaque pixels after the view's own content; an
// empty box when none covers enough to be worth leaving out.
static GfxRect FindChildCover(const CView *View, const GfxRect *Part, const GfxRect *Clip) {
  GfxRect Best = {0, 0, 0, 0};
  float BestArea = 4096.0f;  // a smaller cover saves less than the extra calls cost
  if ((Part->Right - Part->Left) * (Part->Bottom - Part->Top) <= BestArea) {
    return Best;  // no cover within the part can be larger
  }
  for (const CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    if (C->GetVisible() == 0) {
      continue;
    }
    const CView *Candidate = C;
    const CView *Below = C->GetFirstChild();
    while (Candidate != nullptr) {
      GfxRect Box;
      Candidate->GetScreenRect(&Box);
      Box = GfxRect{(float)ceil(Box.Left), (float)ceil(Box.Top), (float)floor(Box.Right), (float)floor(Box.Bottom)};
      if (GfxRectIntersect(&Box, Part, &Box)) {
        const float Area = (Box.Right - Box.Left) * (Box.Bottom - Box.Top);
        if (Area > BestArea && C->OpaqueParts(1, &Box, Clip, 1, CView::CoverSearchDepth) != 0) {
          Best = Box;
          BestArea = Area;
        }
      }
      Candidate = Below;
      Below = Below != nullptr ? Below->GetNextSibling() : nullptr;
    }
  }
  return Best;
}

// How many times a band left around a cover is searched for another cover.
static const UINT32 OwnCoverSplits = 3;

// Paints the view's own content in Part (screen, whole pixels), leaving out the box a child
// covers and then, Splits more times, the boxes children cover in the bands left around it.
static VOID PaintOwnAround(CView *View, GfxCanvas *Canvas, const GfxRect *Part, const GfxRect *ViewRect,
                           const GfxRect *Clip, float OffsetX, float OffsetY, UINT32 Splits) {
  GfxRect Whole = *Part;
  const GfxRect Cover = FindChildCover(View, Part, Clip);
  if (GfxRectIsEmpty(&Cover)) {
    PaintOwnParts(View, Canvas, 1, &Whole, ViewRect, OffsetX, OffsetY);
    return;
  }
  GfxRect Bands[4] = {
      {Part->Left, Part->Top, Part->Right, Cover.Top},
      {Part->Left, Cover.Top, Cover.Left, Cover.Bottom},
      {Cover.Right, Cover.Top, Part->Right, Cover.Bottom},
      {Part->Left, Cover.Bottom, Part->Right, Part->Bottom},
  };
  INT32 Count = 0;
  for (INT32 B = 0; B < 4; B++) {
    if (Bands[B].Right > Bands[B].Left && Bands[B].Bottom > Bands[B].Top) {
      Bands[Count++] = Bands[B];
    }
  }
  if (Splits == 0) {
    PaintOwnParts(View, Canvas, Count, Bands, ViewRect, OffsetX, OffsetY);
    return;
  }
  for (INT32 B = 0; B < Count; B++) {
    PaintOwnAround(View, Canvas, &Bands[B], ViewRect, Clip, OffsetX, OffsetY, Splits - 1);
  }
}

// Paints the view's own content in the listed parts. On a canvas that maps whole pixels, the
// box that a child paints over opaquely later is left out of each part: the part is painted
// as the bands around it, which give the same pixels there (every pixel is painted on its
// own), and the pixels under the box are replaced by the child's.
static VOID PaintOwnContent(CView *View, GfxCanvas *Canvas, INT32 RectCount, GfxRect *Rects, const GfxRect *ViewRect,
                            const GfxRect *Clip, float OffsetX, float OffsetY) {
  if (View->GetCacheBitmap() == nullptr && !IsPlainFill(View)) {
    return;
  }
  // A child that blurs what lies behind it reads pixels around the part it is painted over:
  // with one among the children nothing is left out.
  BOOLEAN Blurs = FALSE;
  for (const CView *C = View->GetFirstChild(); C != nullptr && !Blurs && !ViewCompositorPaintsUnblurred();
       C = C->GetNextSibling()) {
    Blurs = SubtreeBlursBehind(C);
  }
  if (Blurs || View->GetFirstChild() == nullptr || OffsetX != (float)(INT32)OffsetX ||
      OffsetY != (float)(INT32)OffsetY || !GfxCanvasMapsWholePixels(Canvas)) {
    PaintOwnParts(View, Canvas, RectCount, Rects, ViewRect, OffsetX, OffsetY);
    return;
  }
  for (INT32 I = 0; I < RectCount; I++) {
    GfxRect Part;
    if (!(Rects[I].Right - Rects[I].Left > 0.0f) || !GfxRectIntersect(&Rects[I], ViewRect, &Part)) {
      continue;
    }
    if (IsWholePixels(&Part)) {
      PaintOwnAround(View, Canvas, &Part, ViewRect, Clip, OffsetX, OffsetY, OwnCoverSplits);
    } else {
      PaintOwnParts(View, Canvas, 1, &Rects[I], ViewRect, OffsetX, OffsetY);
    }
  }
}

static VOID PaintContentAndChildren(CView *View, GfxCanvas *Canvas, INT32 RectCount, GfxRect *Rects,
                                    const GfxRect *Clip, const GfxRect *ViewRect, float OffsetX, float OffsetY) {
  // Which child paints each part over last (its place among the children, from 1); 0: none.
  UINT16 LastCover[COMPOSITOR_MAX_DIRTY];
  UINT64 Covered = 0;
  UINT64 Live = 0;
  if (View->GetFirstChild() != nullptr && RectCount <= COMPOSITOR_MAX_DIRTY) {
    Live = LiveParts(RectCount, Rects, Clip);
    UINT32 Count = 0;
    for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
      Count++;
    }
    UINT32 Place = Count;
    for (CView *C = View->GetLastChild(); C != nullptr && (Live & ~Covered) != 0; C = C->GetPrevSibling(), Place--) {
      UINT64 Found = C->OpaqueParts(RectCount, Rects, Clip, Live & ~Covered, CView::CoverSearchDepth);
      for (INT32 I = 0; I < RectCount; I++) {
        if ((Found & (1ull << I)) != 0) {
          LastCover[I] = (UINT16)Place;
        }
      }
      Covered |= Found;
    }
  }
  // The parts still left out: those whose last cover is still to come.
  UINT64 Hidden = Covered;
  TurnParts(Rects, Hidden);
  PaintOwnContent(View, Canvas, RectCount, Rects, ViewRect, Clip, OffsetX, OffsetY);
  UINT32 Place = 1;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling(), Place++) {
    if (Hidden != 0) {
      UINT64 Shown = 0;
      for (INT32 I = 0; I < RectCount; I++) {
        if ((Hidden & (1ull << I)) != 0 && LastCover[I] == Place) {
          Shown |= 1ull << I;
        }
      }
      TurnParts(Rects, Shown);
      Hidden &= ~Shown;
      if (Hidden == Live) {
        continue;  // all of this child's parts are painted over later
      }
    }
    C->Paint(Canvas, RectCount, Rects, Clip, OffsetX, OffsetY);
  }
  TurnParts(Rects, Hidden);
}

VOID CView::RecordPicture() {
  GfxBitmapDestroy(&Picture);
  PictureValid = 0;
  Picture = GfxBitmapCreate(Width, Height);
  if (Picture == nullptr) {
    return;
  }
  GfxCanvas *Temporary = GfxCanvasCreate(Picture);
  if (Temporary == nullptr) {
    GfxBitmapDestroy(&Picture);
    return;
  }
  if (Cache != nullptr && Cache->Background != 0) {
    Cache->FillOutside();
    GfxCanvasDrawBitmap(Temporary, &Cache->Bitmap, 0.0f, 0.0f, nullptr);
  } else if (Cache != nullptr && Cache->Content.Width > 0 && Cache->Content.Height > 0) {
    // The picture starts transparent: the cache's content part is all it needs.
    const GfxIRect &C = Cache->Content;
    GfxRect Dest = {(float)C.X, (float)C.Y, (float)(C.X + C.Width), (float)(C.Y + C.Height)};
    GfxCanvasDrawBitmapRect(Temporary, &Cache->Bitmap, &C, &Dest, nullptr);
  } else if (Cache == nullptr && IsPlainFill(this)) {
    GfxRect Box = {0.0f, 0.0f, (float)Width, (float)Height};
    FillRect(Temporary, &Box, PlainFillColor(this, FALSE, FALSE));
  }
  GfxRect Mine;
  GetScreenRect(&Mine);
  for (CView *C = FirstChild; C != nullptr; C = C->NextSibling) {
    GfxRect Rect = Mine;  // a child may rewrite its list
    C->Paint(Temporary, 1, &Rect, &Mine, (float)ScreenX, (float)ScreenY);
  }
  GfxCanvasFlush(Temporary);
  PictureValid = 1;
  GfxCanvasDestroy(&Temporary);
}
