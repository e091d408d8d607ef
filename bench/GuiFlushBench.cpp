// The compositor's copy of a full 1920x1080 frame to the screen, each beside a bare
// reference doing the same work in the same run:
//
//   am4bench --benchmark_filter=Flush
//
// BM_FlushRowCopyReference: the frame copied row by row (one memcpy of 1920 x 4 bytes a
// row) into the emulated screen's framebuffer: the copy the Blt makes, with nothing else.
// BM_FlushFullScreen: CScreenBuffer::FlushRects with the whole screen as its one rectangle,
// through the emulated Graphics Output's Blt (BufferToVideo, Delta = width x 4); its
// "vs_rowcopy" counter is its time over the row copy's, measured in the same run.
// BM_FlushFullScreenPass: the whole flush step of a pass (loop event 2) for a screen whose
// one opaque full-screen view is already rendered: the dirty rectangle cleared to black,
// the cache painted into the framebuffer, then the Blt.
// BM_FlushBareCairoPass: the same pass made bare: Cairo clears a 1920x1080 surface, paints
// the view's cached pixels over the same dirty area, and the rows are copied into the
// screen's framebuffer; BM_FlushFullScreenPass's "vs_bare" counter is the ratio.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <time.h>

#include <cstring>
#include <memory>
#include <vector>

#include "boot/DriverState.h"
#include "emu/GraphicsOutput.h"
#include "emu/Platform.h"
#include "gui/core/Compositor.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"

namespace {

// This thread's CPU time in seconds: the machine may be shared, so counters use CPU time.
double CpuNow() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return (double)T.tv_sec + (double)T.tv_nsec * 1e-9;
}

constexpr UINT32 kWidth = 1920;
constexpr UINT32 kHeight = 1080;

// A platform with a 1920x1080 screen and the driver's library on it.
struct Screen {
  Screen() {
    ResetDriverGlobals();
    Platform = std::make_unique<emu::Platform>();
    DriverLibraryInit(nullptr, Platform->SystemTable());
    Platform->AddGraphicsOutput(kWidth, kHeight, false);
    Gop = Platform->Graphics(0);
    GetScreenBuffer()->SetGraphicsOutput(Gop->Protocol());
  }
  ~Screen() {
    ResetDriverGlobals();
    Platform.reset();
  }
  std::unique_ptr<emu::Platform> Platform;
  emu::GraphicsOutput *Gop = nullptr;
};

// The row copy into a Width x Height framebuffer.
void CopyRows(const UINT32 *From, UINT32 *To) {
  for (UINT32 Y = 0; Y < kHeight; Y++) {
    std::memcpy(To + (size_t)Y * kWidth, From + (size_t)Y * kWidth, kWidth * 4);
  }
}

UINT32 *Framebuffer(emu::GraphicsOutput *Gop) { return const_cast<UINT32 *>(Gop->Pixels().data()); }

// Seconds per row copy of the frame into the screen's framebuffer, measured here so the
// flush can be put beside it.
double RowCopySeconds(const std::vector<UINT32> &From, UINT32 *To) {
  const int Rounds = 50;
  double Start = CpuNow();
  for (int I = 0; I < Rounds; I++) {
    CopyRows(From.data(), To);
    benchmark::ClobberMemory();
  }
  return (CpuNow() - Start) / Rounds;
}

void BM_FlushRowCopyReference(benchmark::State &State) {
  Screen S;
  std::vector<UINT32> Frame(kWidth * kHeight, 0xFF204060u);
  UINT32 *To = Framebuffer(S.Gop);
  for (auto _ : State) {
    CopyRows(Frame.data(), To);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlushRowCopyReference)->Unit(benchmark::kMillisecond);

// One bare pass: clear, paint the cached pixels, row copy.
void BarePass(cairo_t *Cr, cairo_surface_t *Frame, cairo_surface_t *Cache, UINT32 *To) {
  cairo_set_operator(Cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(Cr, 0, 0, 0, 1);
  cairo_rectangle(Cr, 0, 0, kWidth, kHeight);
  cairo_fill(Cr);
  cairo_set_operator(Cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(Cr, Cache, 0, 0);
  cairo_rectangle(Cr, 0, 0, kWidth, kHeight);
  cairo_fill(Cr);
  cairo_surface_flush(Frame);
  CopyRows(reinterpret_cast<const UINT32 *>(cairo_image_surface_get_data(Frame)), To);
  benchmark::ClobberMemory();
}

struct BareSurfaces {
  BareSurfaces() {
    Frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    Cache = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t *Fill = cairo_create(Cache);
    cairo_set_source_rgb(Fill, 0x20 / 255.0, 0x40 / 255.0, 0x60 / 255.0);
    cairo_paint(Fill);
    cairo_destroy(Fill);
    Cr = cairo_create(Frame);
  }
  ~BareSurfaces() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Cache);
    cairo_surface_destroy(Frame);
  }
  cairo_surface_t *Frame;
  cairo_surface_t *Cache;
  cairo_t *Cr;
};

void BM_FlushBareCairoPass(benchmark::State &State) {
  Screen S;
  BareSurfaces Bare;
  UINT32 *To = Framebuffer(S.Gop);
  for (auto _ : State) {
    BarePass(Bare.Cr, Bare.Frame, Bare.Cache, To);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlushBareCairoPass)->Unit(benchmark::kMillisecond);

void BM_FlushFullScreen(benchmark::State &State) {
  Screen S;
  std::vector<UINT32> Frame(kWidth * kHeight, 0xFF204060u);
  GfxRect Whole = {0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)};
  CScreenBuffer *Buffer = GetScreenBuffer();
  GfxBitmap Bitmap;
  if (GfxBitmapInit(&Bitmap, kWidth, kHeight, Frame.data()) != EFI_SUCCESS) {
    State.SkipWithError("no bitmap");
    return;
  }
  double Flush = 0;
  int64_t Count = 0;
  for (auto _ : State) {
    double Start = CpuNow();
    Buffer->FlushRects(1, &Whole, &Bitmap);
    benchmark::ClobberMemory();
    Flush += (CpuNow() - Start);
    Count++;
    State.PauseTiming();
    S.Gop->ClearBltLog();
    State.ResumeTiming();
  }
  GfxBitmapFinish(&Bitmap);
  double Reference = RowCopySeconds(Frame, Framebuffer(S.Gop));
  State.counters["vs_rowcopy"] = Count > 0 && Reference > 0 ? (Flush / Count) / Reference : 0;
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlushFullScreen)->Unit(benchmark::kMillisecond);

void BM_FlushFullScreenPass(benchmark::State &State) {
  Screen S;
  CView *Root = CView::Create(nullptr);
  Root->SetWidth(kWidth);
  Root->SetHeight(kHeight);
  CView *Page = CView::Create(Root);
  Page->SetWidth(kWidth);
  Page->SetHeight(kHeight);
  Page->SetBackgroundColor(0xFF204060u);
  Page->SetContentDirty(1);
  Page->RequestRedraw();
  CCompositor *C = GetCompositor();
  if (C->Attach(Root, nullptr, nullptr) != EFI_SUCCESS) {
    State.SkipWithError("no compositor");
    Root->Release();
    return;
  }
  C->OnLoopEvent(GuiLoopRepaint, 0);
  double Pass = 0;
  int64_t Count = 0;
  for (auto _ : State) {
    double Start = CpuNow();
    Root->Invalidate();
    C->OnLoopEvent(GuiLoopFlush, 1);
    Pass += (CpuNow() - Start);
    Count++;
    State.PauseTiming();
    S.Gop->ClearBltLog();
    State.ResumeTiming();
  }
  // The bare pass over the same area, timed here too so that the ratio is like for like.
  BareSurfaces Bare;
  const int Rounds = 20;
  double Start = CpuNow();
  for (int I = 0; I < Rounds; I++) {
    BarePass(Bare.Cr, Bare.Frame, Bare.Cache, Framebuffer(S.Gop));
  }
  double Reference = (CpuNow() - Start) / Rounds;
  State.counters["vs_bare"] = Count > 0 && Reference > 0 ? (Pass / Count) / Reference : 0;
  CompositorResetGlobals();
  Root->Release();
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlushFullScreenPass)->Unit(benchmark::kMillisecond);

}  // namespace
