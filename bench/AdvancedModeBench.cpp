// The advanced mode at 1920 x 1080 on the demo board, key to flushed frame:
//   BM_AdvancedFocusMove      Down and Up in turn on the OC Tweak form: the key goes through
//                             the focus lists and the row list, the old and the new row change
//                             their look, the update list is flushed, the screen repainted
//                             and flushed to the emulated display.
//   BM_AdvancedTabSwitch      Right and Left in turn: the tab strip moves, the next form's tab
//                             page is shown (its texts read again), repainted and flushed.
//   BM_AdvancedRowsBareCairo  the same screen drawn with Cairo straight into a 1920 x 1080
//                             surface: the frame's bands with their key texts, the tab
//                             strip, the form's plate and rows (prompts, the value plates
//                             with their blurred outer shadows, borders and fills, value
//                             texts), the focus bar, the help line and the version line,
//                             with no views, caches or item tree.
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

// An outer shadow as the value plates have it: the plate's coverage in an A8 mask with
// 5 pixels to spare, the two box passes of radius 1 across and down that the plates' blur
// (radius 1) makes, the inside taken out, black painted through it. Inside and Line are
// work buffers kept by the caller.
void BareOuterShadow(cairo_t *Cr, int X, int Y, int W, int H, std::vector<unsigned char> &Inside,
                     std::vector<unsigned char> &Line) {
  const int Pad = 5;
  const int Mw = W + 2 * Pad, Mh = H + 2 * Pad;
  cairo_surface_t *Mask = cairo_image_surface_create(CAIRO_FORMAT_A8, Mw, Mh);
  cairo_t *Mcr = cairo_create(Mask);
  cairo_rectangle(Mcr, Pad, Pad, W, H);
  cairo_fill(Mcr);
  cairo_destroy(Mcr);
  cairo_surface_flush(Mask);
  unsigned char *Data = cairo_image_surface_get_data(Mask);
  const int Stride = cairo_image_surface_get_stride(Mask);
  Inside.assign(Data, Data + (size_t)Stride * Mh);
  Line.resize((size_t)(Mw > Mh ? Mw : Mh));
  auto Pass = [&](unsigned char *P, int Count, int Step) {
    for (int I = 0; I < Count; I++) Line[I] = P[I * Step];
    unsigned Sum = Line[0] + (Count > 1 ? Line[1] : 0);
    for (int I = 0; I < Count; I++) {
      P[I * Step] = (unsigned char)((Sum + 1) / 3);
      if (I + 2 < Count) Sum += Line[I + 2];
      if (I >= 1) Sum -= Line[I - 1];
    }
  };
  for (int Round = 0; Round < 2; Round++) {
    for (int Row = 0; Row < Mh; Row++) Pass(Data + Row * Stride, Mw, 1);
    for (int Col = 0; Col < Mw; Col++) Pass(Data + Col, Mh, Stride);
  }
  for (size_t I = 0; I < Inside.size(); I++) Data[I] = (unsigned char)((Data[I] * (255 - Inside[I]) + 127) / 255);
  cairo_surface_mark_dirty(Mask);
  cairo_set_source_rgb(Cr, 0, 0, 0);
  cairo_mask_surface(Cr, Mask, X - Pad, Y - Pad);
  cairo_surface_destroy(Mask);
}

void BM_AdvancedRowsBareCairo(benchmark::State &State) {
  const double Sx = 1920.0 / 1024.0, Sy = 1080.0 / 768.0;
  cairo_surface_t *Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
  cairo_t *Cr = cairo_create(Surface);
  cairo_select_font_face(Cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The OC Tweak form as the page shows it: prompts, and the value of each row (a plate
  // for the rows with a choice, plain text for the two information rows, none for the link).
  struct Row {
    const char *Prompt;
    const char *Value;
    bool Plate;
  };
  const std::vector<Row> Rows = {{"Target CPU Speed", "3700MHz", false},
                                 {"Target DRAM Frequency", "2133MHz", false},
                                 {"Overclock Mode", "Auto", true},
                                 {"Memory Frequency", "Auto", true},
                                 {"Core Performance Boost", "Auto", true},
                                 {"Boost Limit Override", "Auto", true},
                                 {"CPU Core Voltage", "Auto", true},
                                 {"DRAM Voltage", "1200", true},
                                 {"VDDSOC Voltage", "900", true},
                                 {"DRAM Timing Control", nullptr, false}};
  const char *Tabs[] = {"My Favorites", "Main", "OC Tweak", "Advanced", "Monitor"};
  const char *TopKeys[] = {"English", "MyFavorite(F3)", "Wispfan Control(F6)", "Hot Keys"};
  const char *BottomKeys[] = {"Last Modified", "LumoMode(F7)", "Search on FAQ"};
  auto Rect = [&](double X, double Y, double W, double H, double R, double G, double Bl, double A) {
    cairo_set_source_rgba(Cr, R, G, Bl, A);
    cairo_rectangle(Cr, X * Sx, Y * Sy, W * Sx, H * Sy);
    cairo_fill(Cr);
  };
  auto Text = [&](double X, double Y, double Size, const char *S, double R = 1, double G = 1, double Bl = 1) {
    cairo_set_source_rgb(Cr, R, G, Bl);
    cairo_set_font_size(Cr, Size * Sy);
    cairo_move_to(Cr, X * Sx, Y * Sy);
    cairo_show_text(Cr, S);
  };
  std::vector<unsigned char> Inside, Line;
  int Focus = 0;
  for (auto _ : State) {
    Rect(0, 0, 1024, 768, 0.06, 0.09, 0.13, 1);
    Rect(0, 0, 1024, 81, 0.04, 0.07, 0.09, 1);
    for (int K = 0; K < 4; K++) Text(155 + K * 164, 45, 12, TopKeys[K]);
    Rect(33, 61, 760, 22, 0.10, 0.15, 0.20, 1);
    for (int T = 0; T < 5; T++) Text(46 + T * 112, 77, 16, Tabs[T], T == 2 ? 0.11 : 1, T == 2 ? 0.93 : 1, 1);
    Text(843, 71, 12, "Hardware Monitor", 0.11, 0.93, 1);
    Rect(0, 84, 837, 466, 0.09, 0.13, 0.17, 1);
    for (size_t I = 0; I < Rows.size(); I++) {
      double Y = 115 + I * 29.9;
      if ((int)I == 2 + Focus) Rect(50, Y, 787, 23, 1, 1, 1, 0.33);
      Text(50, Y + 17, 14, Rows[I].Prompt);
      if (Rows[I].Value == nullptr) continue;
      if (Rows[I].Plate) {
        // The plate's box in whole pixels, as the value box has it, 3 pixels inside.
        const int Px = (int)(549 * Sx) + 3, Py = (int)(Y * Sy) + 3, Pw = (int)(250 * Sx) - 6, Ph = (int)(25 * Sy) - 6;
        BareOuterShadow(Cr, Px, Py, Pw, Ph, Inside, Line);
        cairo_set_source_rgba(Cr, 1, 1, 1, 0.5);
        cairo_set_line_width(Cr, 1);
        cairo_rectangle(Cr, Px + 0.5, Py + 0.5, Pw - 1, Ph - 1);
        cairo_stroke(Cr);
        cairo_set_source_rgba(Cr, 0.27, 0.28, 0.29, 1);
        cairo_rectangle(Cr, Px + 1, Py + 1, Pw - 2, Ph - 2);
        cairo_fill(Cr);
      }
      Text(550, Y + 17, 14, Rows[I].Value);
    }
    Text(50, 583, 13, "Raise the power limits of the boost algorithm.");
    Rect(0, 708, 1024, 29, 0.04, 0.07, 0.09, 1);
    for (int K = 0; K < 3; K++) Text(K * 205, 728, 13, BottomKeys[K]);
    Text(415, 752, 14, "Version 2.17.1246. Copyright (C) 2021");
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
