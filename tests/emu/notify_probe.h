// Helpers of the platform's own tests (their fixture is PlatformTest): a recording notify
// function and test GUIDs.
#ifndef TESTS_EMU_NOTIFY_PROBE_H
#define TESTS_EMU_NOTIFY_PROBE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Uefi.h"
#include "emu/Platform.h"
#include "tests/common/PlatformTest.h"

// A notify context: each call appends Name to Log and runs Action (when set).
struct NotifyProbe {
  NotifyProbe(std::vector<std::string> *Log, std::string Name, std::function<void(EFI_EVENT)> Action = {})
      : Log(Log), Name(std::move(Name)), Action(std::move(Action)) {}
  std::vector<std::string> *Log;
  std::string Name;
  std::function<void(EFI_EVENT)> Action;
  int Calls = 0;
};

inline VOID EFIAPI ProbeNotify(EFI_EVENT Event, VOID *Context) {
  auto *Probe = static_cast<NotifyProbe *>(Context);
  Probe->Calls++;
  if (Probe->Log != nullptr) {
    Probe->Log->push_back(Probe->Name);
  }
  if (Probe->Action) {
    Probe->Action(Event);
  }
}

// Test GUIDs of no meaning.
inline EFI_GUID TestGuid(UINT8 N) { return EFI_GUID{0x11111111U * N, 0x2222, 0x3333, {N, 1, 2, 3, 4, 5, 6, 7}}; }

#endif  // TESTS_EMU_NOTIFY_PROBE_H
