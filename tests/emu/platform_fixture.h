// The fixture of the platform's own tests: a fresh platform per case that fails the case
// when a pool block leaked or a free was invalid, and a recording notify function.
#ifndef TESTS_EMU_PLATFORM_FIXTURE_H
#define TESTS_EMU_PLATFORM_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Uefi.h"
#include "emu/Platform.h"

class EmuPlatformTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(P.LiveAllocationCount(), 0u) << "pool blocks leaked:\n" << P.LeakReport();
    EXPECT_EQ(P.InvalidFreeCount(), ExpectedInvalidFrees) << "invalid FreePool calls";
    EXPECT_EQ(P.GuardOverwriteCount(), ExpectedGuardOverwrites) << "pool blocks written past their end";
  }

  size_t ExpectedInvalidFrees = 0;     // a case that frees badly on purpose sets it
  size_t ExpectedGuardOverwrites = 0;  // a case that overruns a block on purpose sets it

  emu::Platform P;
  EFI_BOOT_SERVICES *BS = P.BootServices();
  EFI_RUNTIME_SERVICES *RT = P.RuntimeServices();
};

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

#endif  // TESTS_EMU_PLATFORM_FIXTURE_H
