// Setup entry's model work: every formset parsed, the setup data built, the variable cache
// caches and the variable cache built (emu::RunSetupEntryModel, in the graphical setup's
// order), on the demo board and on generated boards.
//
//   am4bench [--benchmark_filter=...]
//
// BM_DemoBoard: the demo board as the emulator program runs it (its formsets are described
// by the driver's setup data section). BM_GeneratedBoard/N: the demo board plus generated
// platform drivers (tools/board's form builder on tools/hiibuild) holding N times as many
// questions as the demo board's controls, all of them parsed from their packages; N = 1
// and 10 show how the work grows with the size of the forms. The demo board's fixed cost
// dominates a small board, so each run reports "us_per_control" (its time over all its
// controls) and, for generated boards, "us_per_added_control": the time beyond the demo
// board's (measured in the same run) over the controls actually added beyond its own.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/Platform.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "tools/board/FormBuilder.h"

namespace {

// This thread's CPU time in seconds: the machine may be shared, so counters use CPU time.
double CpuNow() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return (double)T.tv_sec + (double)T.tv_nsec * 1e-9;
}

std::u16string Wide(const std::string &Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// Controls of every page the builder made.
UINT64 ControlCount() {
  UINT64 Count = 0;
  for (UINT32 P = 0; PageTable != nullptr && P < PageTable->Count; P++) {
    SetupPage *Page = nullptr;
    if (GetPageRecord(P, &Page) == EFI_SUCCESS) {
      Count += Page->ControlCount;
    }
  }
  return Count;
}

// One generated driver: a formset of Questions questions in forms of 24, a third of them
// under a SUPPRESS_IF on the form's first question, in a buffer store of its own.
board::PlatformDriver GeneratedDriver(UINT32 Index, UINT32 Questions) {
  EFI_GUID FormSet = {0x6E000000U + Index, 0xB0A4, 0x4D21, {0x9A, 0x11, 0x42, 0x6F, 0x61, 0x72, 0x64, 0x00}};
  EFI_GUID StoreGuid = FormSet;
  StoreGuid.Data2 = 0x5707;
  EFI_GUID Device = FormSet;
  Device.Data2 = 0xDE71;
  std::string Name = "Generated" + std::to_string(Index);
  board::FormSetBuilder B(FormSet, Name.c_str(), "Generated forms");
  UINT16 Size = static_cast<UINT16>(Questions * 2 + 2);
  EFI_VARSTORE_ID Store = B.BufferStore(1, StoreGuid, "GenStore", Size, false, 7);
  UINT16 Offset = 0;
  UINT32 Made = 0;
  EFI_FORM_ID Form = 0x100;
  while (Made < Questions) {
    B.BeginForm(Form++, "Generated page");
    EFI_QUESTION_ID First =
        B.OneOf({"Mode", "Mode help", Store, Offset}, 1, {{"Auto", 0}, {"Manual", 1}}, 0, 1);
    Offset += 1;
    Made++;
    for (UINT32 I = 1; I < 24 && Made < Questions; I++, Made++) {
      auto Question = [&] {
        switch (I % 3) {
          case 0:
            B.CheckBox({"Enable", "Enable help", Store, Offset}, true, false);
            Offset += 1;
            break;
          case 1:
            B.Numeric({"Level", "Level help", Store, Offset}, 2, 0, 1000, 1, 10, 20);
            Offset += 2;
            break;
          default:
            B.OneOf({"Choice", "Choice help", Store, Offset}, 1, {{"One", 1}, {"Two", 2}, {"Three", 3}}, 1, 2);
            Offset += 1;
            break;
        }
      };
      if (I % 3 == 0) {
        B.SuppressIf([&] { B.W().EqIdVal(First, 0); }, Question);
      } else {
        Question();
      }
    }
    B.EndForm();
  }
  return B.Finish(Name, Device);
}

// The demo board with the driver started, plus optional generated drivers.
struct Session {
  emu::Platform P;
  emu::DemoSession Demo;
  std::vector<std::unique_ptr<emu::EmuConfigDriver>> Extra;
  bool Ready = false;

  explicit Session(UINT64 GeneratedQuestions) {
    std::string Error;
    if (!emu::BuildDemoSession(P, AM4_BOARD_FV, DriverEntryPoint, &Demo, &Error)) {
      return;
    }
    UINT32 Index = 0;
    while (GeneratedQuestions > 0) {
      UINT32 Questions = GeneratedQuestions > 120 ? 120 : static_cast<UINT32>(GeneratedQuestions);
      GeneratedQuestions -= Questions;
      board::PlatformDriver Data = GeneratedDriver(Index++, Questions);
      auto Driver = std::make_unique<emu::EmuConfigDriver>(Demo.Board->Hii(), Data.DeviceGuid);
      for (const board::BoardVarStore &Store : Data.VarStores) {
        Driver->AddBufferStore(Store.Guid, Wide(Store.Name), Store.Initial);
      }
      if (EFI_ERROR(Driver->RegisterPackageList(Data.PackageList))) {
        return;
      }
      Extra.push_back(std::move(Driver));
    }
    EFI_HANDLE Image = nullptr;
    Ready = P.LoadAndStartImage(Demo.DriverRegistration, &Image) == EFI_SUCCESS;
  }
  ~Session() { ResetDriverGlobals(); }
};

// Seconds per setup entry on Session, over Rounds rounds; negative on failure.
double TimeEntries(int Rounds) {
  double Start = CpuNow();
  for (int I = 0; I < Rounds; I++) {
    if (EFI_ERROR(emu::RunSetupEntryModel())) {
      return -1;
    }
  }
  return (CpuNow() - Start) / Rounds;
}

// The demo board's seconds per entry and its controls, measured once per run.
struct DemoCost {
  double Seconds = -1;
  UINT64 Controls = 0;
};

const DemoCost &Demo() {
  static DemoCost Cost = [] {
    DemoCost C;
    Session S(0);
    if (S.Ready && emu::RunSetupEntryModel() == EFI_SUCCESS) {
      C.Controls = ControlCount();
      C.Seconds = TimeEntries(20);
    }
    return C;
  }();
  return Cost;
}

void Run(benchmark::State &State, UINT64 GeneratedQuestions) {
  Session S(GeneratedQuestions);
  if (!S.Ready) {
    State.SkipWithError("the demo session did not start");
    return;
  }
  double Seconds = 0;
  int64_t Count = 0;
  for (auto _ : State) {
    double Start = CpuNow();
    EFI_STATUS Status = emu::RunSetupEntryModel();
    Seconds += (CpuNow() - Start);
    Count++;
    if (EFI_ERROR(Status)) {
      State.SkipWithError("setup entry's model work failed");
      return;
    }
  }
  UINT64 Controls = ControlCount();
  double PerEntry = Count > 0 ? Seconds / (double)Count : 0;
  State.counters["pages"] = PageTable != nullptr ? PageTable->Count : 0;
  State.counters["controls"] = static_cast<double>(Controls);
  State.counters["us_per_control"] = Controls > 0 ? PerEntry * 1e6 / (double)Controls : 0;
  if (GeneratedQuestions > 0) {
    const DemoCost &Base = Demo();
    if (Base.Seconds >= 0 && Controls > Base.Controls) {
      State.counters["added_controls"] = static_cast<double>(Controls - Base.Controls);
      State.counters["us_per_added_control"] = (PerEntry - Base.Seconds) * 1e6 / (double)(Controls - Base.Controls);
    }
  }
}

void BM_DemoBoard(benchmark::State &State) { Run(State, 0); }

void BM_GeneratedBoard(benchmark::State &State) {
  Run(State, Demo().Controls * static_cast<UINT64>(State.range(0)));
}

}  // namespace

BENCHMARK(BM_DemoBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedBoard)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
