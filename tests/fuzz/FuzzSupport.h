// Shared support of the fuzz targets (tests/fuzz/fuzz_*.cpp).
//
// Every target is one LLVMFuzzerTestOneInput. Built for fuzzing (AM4_FUZZ) libFuzzer calls
// it; in the normal and sanitizer builds ReplayMain.cpp calls it for every file of the
// folders and files named on the command line, so a finding replays without the fuzzer.
//
// The input's last byte chooses an allocation to fail: 1..63 fails that pool allocation of
// the run (counted from the target's first call into the driver), any other value none.
// The body is the input without that byte. Seeds end in 0.
//
// A run starts from a driver whose globals are as at load, on one emulated platform kept
// for the life of the process; at the end every pool block the driver allocated must be
// freed again and no free may be invalid, or the run aborts (a finding).
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "emu/Platform.h"

namespace emu {
class HiiServices;
}

namespace fuzz {

using Bytes = std::vector<UINT8>;

#define FUZZ_FAIL_CHOICES 63

// The input without its trailing failure choice, in a block of its own (so reads past the
// body are caught by the address sanitizer), and the chosen allocation number (0: none).
struct Input {
  Bytes Body;
  size_t FailNumber = 0;
};
Input SplitInput(const uint8_t *Data, size_t Size);

// The process's platform, with the driver's helper library set up over it.
emu::Platform &SharedPlatform();
// The emulated HII services (database, strings, fonts, config routing) on that platform.
emu::HiiServices &SharedHii();

// One run of a target: resets the driver's globals, arms the allocation failure and
// records the pool's state; the destructor resets the driver again and aborts on a leak,
// an invalid free or an overwritten guard.
class Run {
 public:
  explicit Run(const Input &In, bool CheckLeaks = true);
  ~Run();
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;
  emu::Platform &P() { return P_; }
  // Stops injecting failures (for the target's own cleanup or setup calls).
  void Disarm();
  void Arm();

 private:
  emu::Platform &P_;
  size_t FailNumber_;
  size_t LiveBefore_;
  size_t InvalidBefore_;
  size_t GuardBefore_;
  bool CheckLeaks_;
};

// Little helpers for the seed maker and the targets.
void Put16(Bytes &B, UINT16 V);
void Put32(Bytes &B, UINT32 V);
Bytes Utf16(const std::u16string &S, bool Terminated = true);
// The body as UCS-2 text (an odd byte dropped) with a terminator added.
std::u16string TextOf(const UINT8 *Data, size_t Size);

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_SUPPORT_H
