// From DEL to setup's first full frame on the demo board: the whole graphical setup entry
// (forms parsed, the setup data and caches built, the GUI built, the first page rendered and
// flushed to the screen) at 1024 x 768 and at 1920 x 1080, beside the setup-entry model work
// alone in the same run; and the pool allocations of idle main-loop passes (there must be
// none: counter idle_allocs).
//
// The emulated pool's fill patterns and the platform's call log are off in all three (a board
// fills no pool and logs no call), and the host keeps freed memory mapped (a board's memory
// needs no fresh pages).
//
// Under callgrind (--instr-atstart=no) only the timed part of each iteration is counted.
//
// Each iteration starts the driver afresh on a fresh platform (not counted: manual time) and times
// RunSetupGui from its call until setup's page is shown and flushed (seen within 5 ms of
// virtual time, a few idle passes).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "boot/SetupEntry.h"
#include "emu/GraphicsOutput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "engine_ui/Password.h"
#include "gui/core/Compositor.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/UiManager.h"
#include "gui/core/GuiPageCalls.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

// Under `perf record --control fifo:CTL,ACK -D -1`, AM4_PERF_CTL=CTL AM4_PERF_ACK=ACK make perf sample only the
// timed part, as callgrind counts it.
struct PerfControl {
  FILE *Fifo = nullptr;
  FILE *Ack = nullptr;
  PerfControl() {
    const char *Path = std::getenv("AM4_PERF_CTL");
    const char *AckPath = std::getenv("AM4_PERF_ACK");
    if (Path != nullptr && AckPath != nullptr) {
      Fifo = std::fopen(Path, "w");
      Ack = std::fopen(AckPath, "r");
    }
  }
  void Say(const char *Word) {
    if (Fifo != nullptr && Ack != nullptr) {
      std::fputs(Word, Fifo);
      std::fflush(Fifo);
      char Reply[8];
      (void)std::fgets(Reply, sizeof(Reply), Ack);  // perf's "ack": it has switched
    }
  }
};
PerfControl &Perf() {
  static PerfControl Control;
  return Control;
}
#define PROFILE_START() do { CALLGRIND_START_INSTRUMENTATION; Perf().Say("enable\n"); } while (0)
#define PROFILE_STOP() do { CALLGRIND_STOP_INSTRUMENTATION; Perf().Say("disable\n"); } while (0)

using Clock = std::chrono::steady_clock;

struct Board {
  emu::Platform P;
  emu::DemoSession Demo;
  bool Ready = false;
  explicit Board(const std::vector<emu::GopModeSize> &Modes) {
    std::string Error;
    // Timed as on a board: the emulated pool's pattern fill and free quarantine are off.
    P.SetPoolPatterns(false);
    P.SetCallLogEnabled(false);
    // A board's memory is there before the driver runs: the host keeps what the pool freed
    // mapped, so that no iteration pays the host kernel for fresh pages.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the host allows
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (!emu::BuildDemoSession(P, AM4_BOARD_FV, DriverEntryPoint, &Demo, &Error, &Modes)) {
      return;
    }
    EFI_HANDLE Image = nullptr;
    Ready = P.LoadAndStartImage(Demo.DriverRegistration, &Image) == EFI_SUCCESS;
    UserAccessLevel = POST_PASSWORD_ADMIN;  // as after the handshake's login
  }
  ~Board() { ResetDriverGlobals(); }
};

void RunToFirstFrame(benchmark::State &State, const std::vector<emu::GopModeSize> &Modes) {
  double IdleAllocations = 0;
  for (auto _ : State) {
    Board B(Modes);
    if (!B.Ready) {
      State.SkipWithError("the demo session did not start");
      return;
    }
    // Shots every 5 ms of virtual time (the clock moves only with stalls and polls): the
    // first that finds setup's page shown and flushed times the first frame; ten shots later
    // the allocations of the idle passes between them are counted and the loop ends.
    Clock::time_point FirstFrame{};
    size_t Before = 0;
    unsigned SeenAt = 0;
    B.Demo.Console->SetShotHandler([&](unsigned Number) {
      CCompositor *Compositor = FindCompositor();
      bool Shown = SetupScreenRoot() != nullptr && GuiItemTreeView()->LastShownRoot == SetupScreenRoot() &&
                   Compositor != nullptr && Compositor->DirtyCount == 0 && GetUiManager()->ModalDepth == 0;
      if (SeenAt == 0 && Shown) {
        FirstFrame = Clock::now();
        PROFILE_STOP();
        SeenAt = Number;
        Before = B.P.TotalAllocations();
      } else if (SeenAt != 0 && Number == SeenAt + 10) {
        IdleAllocations = static_cast<double>(B.P.TotalAllocations() - Before);
        GetUiManager()->Quit = 1;
      }
    });
    std::string Script;
    for (int I = 0; I < 100; I++) {
      Script += "wait:5 shot ";
    }
    B.Demo.Console->QueueKeys(Script);
    Clock::time_point Start = Clock::now();
    PROFILE_START();
    try {
      (void)RunSetupGui();
    } catch (const std::exception &) {
      State.SkipWithError("setup ended in a reset or the key script ended");
      return;
    }
    if (SeenAt == 0) {
      State.SkipWithError("setup's page was never shown");
      return;
    }
    State.SetIterationTime(std::chrono::duration<double>(FirstFrame - Start).count());
  }
  State.counters["idle_allocs"] = IdleAllocations;
  State.SetLabel("emulated pool fill off");
}

void BM_SetupFirstFrame1024(benchmark::State &State) { RunToFirstFrame(State, {{1024, 768}}); }
void BM_SetupFirstFrame1080p(benchmark::State &State) { RunToFirstFrame(State, {{1920, 1080}}); }

// The model work alone (what the GUI entry does before it builds a page), for comparison,
// timed as the first frame is: each iteration on a fresh platform with the driver just
// started (not counted), so that both start from the same state of the host's caches.
void BM_SetupEntryModelBeside(benchmark::State &State) {
  State.SetLabel("emulated pool fill off");
  for (auto _ : State) {
    Board B({{1024, 768}});
    if (!B.Ready) {
      State.SkipWithError("the demo session did not start");
      return;
    }
    Clock::time_point Start = Clock::now();
    PROFILE_START();
    EFI_STATUS Status = emu::RunSetupEntryModel();
    PROFILE_STOP();
    State.SetIterationTime(std::chrono::duration<double>(Clock::now() - Start).count());
    if (EFI_ERROR(Status)) {
      State.SkipWithError("setup entry's model work failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_SetupFirstFrame1024)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupFirstFrame1080p)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupEntryModelBeside)->UseManualTime()->Unit(benchmark::kMillisecond);
