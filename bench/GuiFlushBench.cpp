// The compositor's copy of a full 1920x1080 frame to the screen, beside a plain memcpy of
// the same frame in the same run.
//
//   am4bench --benchmark_filter=Flush
//
// BM_FlushMemcpyReference: one memcpy of the 1920x1080x4-byte frame (the floor).
// BM_FlushFullScreen: CScreenBuffer::FlushRects with the whole screen as its one rectangle,
// through the emulated Graphics Output's Blt (BufferToVideo, Delta = width x 4).
// BM_FlushFullScreenPass: the whole flush step of a pass (loop event 2) for a screen whose
// one opaque full-screen view is already rendered: the dirty rectangle cleared to black,
// the cache painted into the framebuffer, then the Blt.
// The ratio of the first two is reported as "vs_memcpy" on BM_FlushFullScreen.
#include <benchmark/benchmark.h>

#include <chrono>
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

// Seconds per memcpy of the frame, measured here so the flush can be put beside it.
double MemcpySeconds(const std::vector<UINT32> &From, std::vector<UINT32> &To) {
  const int Rounds = 50;
  auto Start = std::chrono::steady_clock::now();
  for (int I = 0; I < Rounds; I++) {
    std::memcpy(To.data(), From.data(), From.size() * 4);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / Rounds;
}

void BM_FlushMemcpyReference(benchmark::State &State) {
  std::vector<UINT32> Frame(kWidth * kHeight, 0xFF204060u), Screen(kWidth * kHeight);
  for (auto _ : State) {
    std::memcpy(Screen.data(), Frame.data(), Frame.size() * 4);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlushMemcpyReference)->Unit(benchmark::kMillisecond);

void BM_FlushFullScreen(benchmark::State &State) {
  Screen S;
  std::vector<UINT32> Frame(kWidth * kHeight, 0xFF204060u), Copy(kWidth * kHeight);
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
    auto Start = std::chrono::steady_clock::now();
    Buffer->FlushRects(1, &Whole, &Bitmap);
    benchmark::ClobberMemory();
    Flush += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Count++;
    State.PauseTiming();
    S.Gop->ClearBltLog();
    State.ResumeTiming();
  }
  GfxBitmapFinish(&Bitmap);
  double Reference = MemcpySeconds(Frame, Copy);
  State.counters["vs_memcpy"] = Count > 0 && Reference > 0 ? (Flush / Count) / Reference : 0;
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
  for (auto _ : State) {
    Root->Invalidate();
    C->OnLoopEvent(GuiLoopFlush, 1);
    State.PauseTiming();
    S.Gop->ClearBltLog();
    State.ResumeTiming();
  }
  CompositorResetGlobals();
  Root->Release();
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlushFullScreenPass)->Unit(benchmark::kMillisecond);

}  // namespace
