// The view layers on a busy 1080p page, each measured beside a bare reference in one run:
//
//   BM_ViewPageOurs          300 tiles (rounded plate, border, two strokes and a text label
//                            "Item N" at 14 px in DejaVu Sans) as views whose handlers draw
//                            through the graphics layer and the text layout; every
//                            tile dirty, then the compositor's render (each handler draws
//                            into its view's cache) and flush (the caches painted into the
//                            framebuffer; the dirty list overflows to the whole screen).
//   BM_ViewPageBareCairo     the same drawing calls made with Cairo straight into a
//                            1920x1080 surface (cleared first), with no views or caches; the
//                            labels as glyph runs of a FreeType face (cairo-ft), their
//                            advances cached per glyph as the layers cache them.
//   BM_FocusMoveTwoRows      a focus move on a 40-row list page: the old and the new row
//                            change colour, then one render and flush (two rows painted and
//                            copied to an emulated screen by Blt). Reports pool allocations
//                            per move (the steady loop should make none).
//   BM_TeardownTree2000      a 2000-view page (40 rows of 24 cells, each cell with a label
//                            view; the page points at its focused cell) removed from the
//                            screen root and freed; only the removal is timed.
//
// Targets: ours at most 1.5x the bare page; a focus move under 1 ms; a teardown that grows
// with the number of views, not with its square.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "emu/GraphicsOutput.h"
#include "emu/Platform.h"
#include "gui/core/Compositor.h"
#include "gui/core/FocusList.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/TextBox.h"
#include "gui/core/View.h"
#include "gui/core/gfx/Gfx.h"

namespace {

constexpr INT32 ScreenW = 1920;
constexpr INT32 ScreenH = 1080;
constexpr INT32 Columns = 15;
constexpr INT32 Rows = 20;
constexpr INT32 TileW = 120;
constexpr INT32 TileH = 48;
constexpr INT32 Gap = 8;

UINT32 TileColor(INT32 Index) { return 0xFF203040u + (UINT32)((Index * 37) % 160) * 0x010101u; }

constexpr float LabelSize = 14.0f;
const char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<UINT8> &FontBytes() {
  static std::vector<UINT8> Bytes = [] {
    std::ifstream In(kFontPath, std::ios::binary);
    return std::vector<UINT8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }();
  return Bytes;
}

std::u16string Label(INT32 Index) {
  std::string Text = "Item " + std::to_string(Index);
  return std::u16string(Text.begin(), Text.end());
}

// The text paint of every tile's label (set up by the page benchmark).
GuiTextPaint gLabelPaint = {};

// What one tile draws, in its own coordinates (0, 0)-(W, H).
class TilePainter : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  TilePainter(UINT32 Fill, INT32 Index) : FillColor(Fill), Text(Label(Index)) {}
  VOID Draw(GfxCanvas *Canvas) override {
    INT32 W = View->GetWidth();
    INT32 H = View->GetHeight();
    GfxPaint Paint;
    GfxPaintInitColor(&Paint, FillColor);
    GfxRect Plate = {1.0f, 1.0f, (float)W - 1.0f, (float)H - 1.0f};
    GfxCanvasDrawRoundRect(Canvas, &Plate, 8.0f, 8.0f, &Paint);
    GfxPaintInitColor(&Paint, 0xFFE0E0E0u);
    Paint.Style = GfxStyleStroke;
    Paint.StrokeWidth = 1.5f;
    GfxCanvasDrawRoundRect(Canvas, &Plate, 8.0f, 8.0f, &Paint);
    GfxPaintInitColor(&Paint, 0xFFFFFFFFu);
    Paint.StrokeWidth = 2.0f;
    for (INT32 Line = 1; Line < 3; Line++) {
      float Y = 12.0f + 12.0f * (float)Line;
      GfxCanvasDrawLine(Canvas, 10.0f, Y, (float)W - 10.0f - 15.0f * (float)Line, Y, &Paint);
    }
    CTextBox Box;
    TextBoxInit(&Box);
    Box.Mode = TextBoxOneLineWords;
    Box.Box = {10.0f, 2.0f, (float)W - 10.0f, 20.0f};
    if (!EFI_ERROR(SetWrappedText(&Box, Text.data(), Text.size(), &gLabelPaint))) {
      DrawWrappedText(&Box, Canvas, Box.Stripped, Box.StrippedLength, &gLabelPaint);
    }
    TextBoxFinish(&Box);
  }
  UINT32 FillColor;
  std::u16string Text;
};

// Advances by glyph (unhinted, rounded to whole pixels, as the layers measure them), loaded
// from FreeType on first use: the same cache the layers keep (glyph advances are not loaded again on every frame).
struct BareAdvances {
  FT_Face Face = nullptr;
  std::vector<double> Advance;  // pixels; negative: not loaded yet

  double Of(FT_UInt Glyph) {
    if (Glyph >= Advance.size()) {
      return 0;
    }
    if (Advance[Glyph] < 0) {
      Advance[Glyph] =
          FT_Load_Glyph(Face, Glyph, FT_LOAD_NO_HINTING) == 0 ? (double)((Face->glyph->advance.x + 32) & ~63) / 64.0 : 0;
    }
    return Advance[Glyph];
  }
};

// The label as a glyph run, bare: FreeType's glyphs and cached advances, one show call.
void BareLabel(cairo_t *Cr, BareAdvances *Advances, cairo_font_face_t *FontFace, double X, double Y, INT32 Index) {
  std::u16string Text = Label(Index);
  std::vector<cairo_glyph_t> Glyphs(Text.size());
  double Pen = X;
  for (size_t I = 0; I < Text.size(); I++) {
    FT_UInt G = FT_Get_Char_Index(Advances->Face, Text[I]);
    Glyphs[I] = {G, Pen, Y};
    Pen += Advances->Of(G);
  }
  cairo_set_font_face(Cr, FontFace);
  cairo_set_font_size(Cr, LabelSize);
  cairo_show_glyphs(Cr, Glyphs.data(), (int)Glyphs.size());
}

// The same drawing with Cairo, at (X, Y) on the bare surface.
void BareTile(cairo_t *Cr, double X, double Y, double W, double H, UINT32 Fill, BareAdvances *Advances,
              cairo_font_face_t *FontFace, INT32 Index) {
  auto SetColor = [Cr](UINT32 C) {
    cairo_set_source_rgba(Cr, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0, (C & 0xFF) / 255.0,
                          (C >> 24) / 255.0);
  };
  auto RoundRect = [Cr](double L, double T, double R, double B, double Radius) {
    cairo_new_sub_path(Cr);
    cairo_arc(Cr, R - Radius, T + Radius, Radius, -M_PI / 2, 0);
    cairo_arc(Cr, R - Radius, B - Radius, Radius, 0, M_PI / 2);
    cairo_arc(Cr, L + Radius, B - Radius, Radius, M_PI / 2, M_PI);
    cairo_arc(Cr, L + Radius, T + Radius, Radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(Cr);
  };
  RoundRect(X + 1, Y + 1, X + W - 1, Y + H - 1, 8);
  SetColor(Fill);
  cairo_fill_preserve(Cr);
  SetColor(0xFFE0E0E0u);
  cairo_set_line_width(Cr, 1.5);
  cairo_stroke(Cr);
  SetColor(0xFFFFFFFFu);
  cairo_set_line_width(Cr, 2.0);
  for (int Line = 1; Line < 3; Line++) {
    double Ly = Y + 12.0 + 12.0 * Line;
    cairo_move_to(Cr, X + 10, Ly);
    cairo_line_to(Cr, X + W - 10 - 15.0 * Line, Ly);
    cairo_stroke(Cr);
  }
  BareLabel(Cr, Advances, FontFace, X + 10, Y + 2 + 13, Index);  // baseline one ascent below the top
}

// A platform, the driver library and a 1080p screen root attached to the compositor.
struct Screen {
  emu::Platform P;
  CView *Root = nullptr;
  CCompositor *Comp = nullptr;
  Screen() {
    DriverLibraryInit(nullptr, P.SystemTable());
    Root = CView::Create(nullptr);
    Root->SetWidth(ScreenW);
    Root->SetHeight(ScreenH);
    Comp = GetCompositor();
    Comp->Attach(Root, nullptr, nullptr);
  }
  ~Screen() {
    Comp->Detach();
    Root->Release();
    ResetDriverGlobals();
  }
  void Pass() {
    Comp->OnLoopEvent(GuiLoopRepaint, 0);
    Comp->OnLoopEvent(GuiLoopFlush, 1);
  }
};

void BM_ViewPageOurs(benchmark::State &State) {
  Screen S;
  if (FontBytes().empty() ||
      EFI_ERROR(GfxTypefaceCreate(FontBytes().data(), FontBytes().size(), 0, &gLabelPaint.Typeface))) {
    State.SkipWithError("no font");
    return;
  }
  gLabelPaint.Size = LabelSize;
  GfxPaintInitColor(&gLabelPaint.Paint, 0xFFFFFFFFu);
  CView *Page = CView::Create(S.Root);
  Page->SetWidth(ScreenW);
  Page->SetHeight(ScreenH);
  Page->SetBackgroundColor(0xFF101820u);
  std::vector<CView *> Tiles;
  for (INT32 I = 0; I < Columns * Rows; I++) {
    CView *Tile = CView::Create(Page);
    Tile->SetX(Gap + (I % Columns) * (TileW + Gap + 1));
    Tile->SetY(Gap + (I / Columns) * (TileH + 5));
    Tile->SetWidth(TileW);
    Tile->SetHeight(TileH);
    Tile->SetContentDirty(1);
    Tile->SetHandler(GuiDropCreatorReference(GuiNew<TilePainter>(TileColor(I), I)));
    Tiles.push_back(Tile);
  }
  S.Pass();
  for (auto _ : State) {
    Page->RequestRedraw();
    for (CView *Tile : Tiles) {
      Tile->RequestRedraw();
    }
    S.Pass();
  }
  benchmark::DoNotOptimize(GfxBitmapGetPixel(&S.Comp->Framebuffer, 20, 20));
  State.counters["views"] = (double)Tiles.size() + 1;
  // The views go with the screen; nothing draws with the typeface after the loop.
  GfxTypefaceDestroy(&gLabelPaint.Typeface);
}
BENCHMARK(BM_ViewPageOurs)->Unit(benchmark::kMillisecond);

void BM_ViewPageBareCairo(benchmark::State &State) {
  std::vector<UINT32> Pixels((size_t)ScreenW * ScreenH);
  cairo_surface_t *Surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(Pixels.data()), CAIRO_FORMAT_ARGB32, ScreenW, ScreenH, ScreenW * 4);
  cairo_t *Cr = cairo_create(Surface);
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  if (FontBytes().empty() || FT_Init_FreeType(&Library) != 0 ||
      FT_New_Memory_Face(Library, FontBytes().data(), (FT_Long)FontBytes().size(), 0, &Face) != 0) {
    State.SkipWithError("no font");
    return;
  }
  FT_Set_Char_Size(Face, 0, (FT_F26Dot6)(LabelSize * 64), 72, 72);
  cairo_font_face_t *FontFace = cairo_ft_font_face_create_for_ft_face(Face, FT_LOAD_NO_HINTING);
  BareAdvances Advances;
  Advances.Face = Face;
  Advances.Advance.assign((size_t)Face->num_glyphs, -1.0);
  for (auto _ : State) {
    cairo_set_operator(Cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(Cr, 0, 0, 0, 1);
    cairo_paint(Cr);
    cairo_set_operator(Cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(Cr, 0x10 / 255.0, 0x18 / 255.0, 0x20 / 255.0, 1);
    cairo_paint(Cr);
    for (INT32 I = 0; I < Columns * Rows; I++) {
      BareTile(Cr, Gap + (I % Columns) * (TileW + Gap + 1), Gap + (I / Columns) * (TileH + 5), TileW, TileH,
               TileColor(I), &Advances, FontFace, I);
    }
    cairo_surface_flush(Surface);
    benchmark::DoNotOptimize(Pixels[20 * ScreenW + 20]);
  }
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
  cairo_font_face_destroy(FontFace);
  FT_Done_Face(Face);
  FT_Done_FreeType(Library);
}
BENCHMARK(BM_ViewPageBareCairo)->Unit(benchmark::kMillisecond);

// A list row that paints its plate in one of two colours.
class RowPainter : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  VOID OnFocusIn() override { SetFocused(TRUE); }
  VOID OnFocusOut() override { SetFocused(FALSE); }
  VOID SetFocused(BOOLEAN On) {
    Focused = On;
    View->RequestRedraw();
  }
  VOID Draw(GfxCanvas *Canvas) override {
    GfxPaint Paint;
    GfxPaintInitColor(&Paint, Focused ? 0xFF3060C0u : 0xFF202830u);
    GfxRect Plate = {2.0f, 1.0f, (float)View->GetWidth() - 2.0f, (float)View->GetHeight() - 1.0f};
    GfxCanvasDrawRoundRect(Canvas, &Plate, 6.0f, 6.0f, &Paint);
  }
  BOOLEAN Focused = FALSE;
};

void BM_FocusMoveTwoRows(benchmark::State &State) {
  Screen S;
  emu::GraphicsOutput Gop(ScreenW, ScreenH);
  GetScreenBuffer()->SetGraphicsOutput(Gop.Protocol());
  CView *Page = CView::Create(S.Root);
  Page->SetWidth(ScreenW);
  Page->SetHeight(ScreenH);
  Page->SetBackgroundColor(0xFF101820u);
  CFocusList *List = static_cast<CFocusList *>(CreateGuiFocusList());
  std::vector<CView *> RowViews;
  for (INT32 I = 0; I < 40; I++) {
    CView *Row = CView::Create(Page);
    Row->SetX(200);
    Row->SetY(40 + I * 25);
    Row->SetWidth(1000);
    Row->SetHeight(24);
    Row->SetContentDirty(1);
    Row->SetHandler(GuiDropCreatorReference(GuiNew<RowPainter>()));
    Row->SetFocusable(1);
    List->Register(Row, TRUE);
    RowViews.push_back(Row);
  }
  List->FocusFirst();
  S.Pass();
  S.Pass();
  size_t Index = 0;
  size_t AllocationsBefore = S.P.TotalAllocations();
  for (auto _ : State) {
    Index = (Index + 1) % RowViews.size();
    List->SetFocus(RowViews[Index]);
    S.Pass();
    Gop.ClearBltLog();
  }
  size_t Allocations = S.P.TotalAllocations() - AllocationsBefore;
  State.counters["pool_allocs_per_move"] =
      benchmark::Counter((double)Allocations / (double)State.iterations(), benchmark::Counter::kDefaults);
  CKeyListener *Listener = List;
  DestroyGuiFocusList(&Listener);
  GetScreenBuffer()->SetGraphicsOutput(nullptr);
}
BENCHMARK(BM_FocusMoveTwoRows)->Unit(benchmark::kMicrosecond);

// 1 page + 40 rows + 40 x 24 cells + 40 x 24 labels = 1961 views, with the row strip and
// a second level of nesting: 2001 views in all.
CView *BuildTeardownPage(CView *Screen) {
  CView *Page = CView::Create(Screen);
  Page->SetWidth(ScreenW);
  Page->SetHeight(ScreenH);
  CView *Strip = CView::Create(Page);
  for (INT32 Row = 0; Row < 40; Row++) {
    CView *RowView = CView::Create(Strip);
    RowView->SetY(Row * 26);
    for (INT32 Cell = 0; Cell < 24; Cell++) {
      CView *CellView = CView::Create(RowView);
      CellView->SetX(Cell * 80);
      CView *LabelView = CView::Create(CellView);
      if (Row == 20 && Cell == 12) {
        Page->SetFocusTarget(CellView);
        Screen->SetHighlightedChild(LabelView);
      }
    }
  }
  CView::Create(Page);  // a footer
  return Page;
}

void BM_TeardownTree2000(benchmark::State &State) {
  Screen S;
  for (auto _ : State) {
    State.PauseTiming();
    CView *Page = BuildTeardownPage(S.Root);
    State.ResumeTiming();
    S.Root->RemoveChild(Page);
  }
  State.counters["views"] = 2001;
}
BENCHMARK(BM_TeardownTree2000)->Unit(benchmark::kMicrosecond);

}  // namespace
