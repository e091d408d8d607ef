// The advanced mode at 1920 x 1080 on the demo board, key to flushed frame:
//   BM_AdvancedFocusMove      Down and Up in turn on the OC Tweak form: the key goes through
//                             the focus lists and the row list, the old and the new row change
//                             their look, the update list is flushed, the screen repainted
//                             and flushed to the emulated display.
//   BM_AdvancedTabSwitch      Right and Left in turn: the tab strip moves, the next form's tab
//                             page is shown (its texts read again), repainted and flushed.
//   BM_AdvancedRowsBareCairo  the same screen drawn with Cairo straight into a 1920 x 1080
//                             surface: the frame's bands, the form's rows (prompt and value
//                             texts) and the help line, with no views, caches or item tree.
// The emulated pool's fill patterns are off (Platform::SetPoolPatterns): they cost a memory
// pass per allocation and per free that a board's pool does not make.
// Targets: a focus move under 2 ms; a tab switch under 16 ms and at most 2x the bare draw.
//
// The setup GUI runs in the emulator as on the board; the timed loops run inside the main
// loop (from the emulated console's shot handler) once setup's page is shown and flushed.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "boot/SetupEntry.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "emu/GraphicsOutput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/board/DemoSession.h"
#include "engine_ui/Password.h"
#include "gui/core/Compositor.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/UiManager.h"
#include "gui/pages/AdvancedPage.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Board {
  emu::Platform P;
  emu::DemoSession Demo;
  bool Ready = false;
  Board() {
    std::string Error;
    // Timed as on a board: the emulated pool's pattern fill and free quarantine are off.
    P.SetPoolPatterns(false);
    const std::vector<emu::GopModeSize> Modes = {{1920, 1080}};
    if (!emu::BuildDemoSession(P, AM4_BOARD_FV, DriverEntryPoint, &Demo, &Error, &Modes)) {
      return;
    }
    EFI_HANDLE Image = nullptr;
    Ready = P.LoadAndStartImage(Demo.DriverRegistration, &Image) == EFI_SUCCESS;
    UserAccessLevel = POST_PASSWORD_ADMIN;
  }
  ~Board() { ResetDriverGlobals(); }
};

// One key as the keyboard would give it, then what the main loop does before the next key:
// the update list flushed, the screen repainted and flushed.
void KeyToFrame(UINT16 Scan) {
  CUiManager *Ui = GetUiManager();
  Ui->LastKey = KeyStroke{};
  Ui->LastKey.ScanCode = Scan;
  Ui->DispatchKey();
  CUpdateList *List = GetUpdateList();
  if (List != nullptr) {
    List->Flush();
  }
  CCompositor *Comp = FindCompositor();
  Comp->OnLoopEvent(GuiLoopRepaint, 0);
  Comp->OnLoopEvent(GuiLoopFlush, 1);
}

// Runs setup until its page is shown, then Body inside the main loop.
template <class Body>
void InSetup(benchmark::State &State, Body Run) {
  Board B;
  if (!B.Ready) {
    State.SkipWithError("the demo session did not start");
    return;
  }
  State.SetLabel("emulated pool fill off");
  bool Ran = false;
  B.Demo.Console->SetShotHandler([&](unsigned) {
    CCompositor *Comp = FindCompositor();
    if (Ran || SetupScreenRoot() == nullptr || GuiItemTreeView()->LastShownRoot != SetupScreenRoot() || Comp == nullptr) {
      return;
    }
    Ran = true;
    Run(B);
    GetUiManager()->Quit = 1;
  });
  std::string Script;
  for (int I = 0; I < 100; I++) {
    Script += "wait:5 shot ";
  }
  B.Demo.Console->QueueKeys(Script);
  try {
    (void)RunSetupGui();
  } catch (const std::exception &) {
    State.SkipWithError("setup ended in a reset or the key script ended");
    return;
  }
  if (!Ran) {
    State.SkipWithError("setup's page was never shown");
  }
}

void BM_AdvancedFocusMove(benchmark::State &State) {
  InSetup(State, [&](Board &) {
    SelectTab(0x2719);  // OC Tweak: a form of value rows
    KeyToFrame(SCAN_DOWN);
    bool Down = false;
    for (auto _ : State) {
      KeyToFrame(Down ? SCAN_DOWN : SCAN_UP);
      Down = !Down;
    }
  });
}

void BM_AdvancedTabSwitch(benchmark::State &State) {
  InSetup(State, [&](Board &) {
    bool Right = true;
    for (auto _ : State) {
      KeyToFrame(Right ? SCAN_RIGHT : SCAN_LEFT);
      Right = !Right;
    }
  });
}

void BM_AdvancedRowsBareCairo(benchmark::State &State) {
  const double Sx = 1920.0 / 1024.0, Sy = 1080.0 / 768.0;
  cairo_surface_t *Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
  cairo_t *Cr = cairo_create(Surface);
  cairo_select_font_face(Cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  const std::vector<std::string> Prompts = {"Overclock Mode", "CPU Ratio", "Core Performance Boost",
                                            "Boost Limit Override", "CPU Core Voltage", "SOC Voltage",
                                            "DRAM Frequency", "DRAM Voltage", "Memory Profile",
                                            "Power Phase Control", "DRAM Timing Control"};
  const char *Tabs[] = {"My Favorites", "Main", "OC Tweak", "Advanced", "Monitor"};
  auto Rect = [&](double X, double Y, double W, double H, double R, double G, double Bl, double A) {
    cairo_set_source_rgba(Cr, R, G, Bl, A);
    cairo_rectangle(Cr, X * Sx, Y * Sy, W * Sx, H * Sy);
    cairo_fill(Cr);
  };
  auto Text = [&](double X, double Y, double Size, const char *S) {
    cairo_set_source_rgb(Cr, 1, 1, 1);
    cairo_set_font_size(Cr, Size * Sy);
    cairo_move_to(Cr, X * Sx, Y * Sy);
    cairo_show_text(Cr, S);
  };
  int Focus = 0;
  for (auto _ : State) {
    Rect(0, 0, 1024, 768, 0.06, 0.09, 0.13, 1);
    Rect(0, 0, 1024, 81, 0.04, 0.07, 0.09, 1);
    Rect(44, 81, 749, 29, 0.10, 0.15, 0.20, 1);
    for (int T = 0; T < 5; T++) Text(44 + T * 150, 102, 18, Tabs[T]);
    Rect(0, 111, 837, 466, 0.09, 0.13, 0.17, 1);
    for (size_t I = 0; I < Prompts.size(); I++) {
      double Y = 116 + I * 30.0;
      if ((int)I == Focus) Rect(50, Y, 787, 28, 1, 1, 1, 0.33);
      Text(50, Y + 19, 14, Prompts[I].c_str());
      Text(570, Y + 19, 14, "Auto");
    }
    Text(50, 607, 13, "Let the processor raise its clock above the base clock.");
    Rect(0, 708, 1024, 29, 0.04, 0.07, 0.09, 1);
    Text(380, 752, 14, "Version 2.17.1246. Copyright (C) 2021");
    cairo_surface_flush(Surface);
    Focus = (Focus + 1) % 2;
  }
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
}

}  // namespace

BENCHMARK(BM_AdvancedFocusMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvancedTabSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvancedRowsBareCairo)->Unit(benchmark::kMillisecond);
