/*
 * Splits a fuzz input into body and failure choice, and brackets each run with a baseline and a
 * check of the pool counters of one process-wide emulated platform. SplitInput feeds Run, whose
 * constructor and destructor both put the driver through the same reset and setup, so the counts
 * taken there compare. The byte writers store values low byte first.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include "boot/DriverState.h"
#include "emu/hii/EmuHii.h"

namespace fuzz {

Input SplitInput(const uint8_t *Data, size_t Size) {
  Input In;
  if (Size == 0) return In;
  UINT8 Choice = Data[Size - 1];
  In.Body.assign(Data, Data + Size - 1);
  // A last byte of 5 fails allocation 5; 0 and 64 to 255 become 0, which fails none.
  In.FailNumber = (Choice >= 1 && Choice <= FUZZ_FAIL_CHOICES) ? Choice : 0;
  return In;
}

emu::Platform &SharedPlatform() {
  static emu::Platform *Shared = [] {
    ResetDriverGlobals();
    emu::Platform *P = new emu::Platform();
    P->SetCallLogEnabled(false);
    DriverLibraryInit(nullptr, P->SystemTable());
    return P;
  }();
  return *Shared;
}

emu::HiiServices &SharedHii() {
  static emu::HiiServices *Hii = new emu::HiiServices(SharedPlatform());
  return *Hii;
}

std::u16string TextOf(const UINT8 *Data, size_t Size) {
  std::u16string Text;
  for (size_t I = 0; I + 1 < Size; I += 2) Text.push_back((char16_t)(Data[I] | (Data[I + 1] << 8)));
  return Text;
}

Run::Run(const Input &In, bool CheckLeaks)
    : P_(SharedPlatform()),
      FailNumber_(In.FailNumber),
      LiveBefore_(0),
      InvalidBefore_(0),
      GuardBefore_(0),
      CheckLeaks_(CheckLeaks) {
  ResetDriverGlobals();
  DriverLibraryInit(nullptr, P_.SystemTable());
  // Counted after the library's setup, so blocks that setup holds belong to the baseline; arming
  // comes last so that setup does not meet the injected failure.
  LiveBefore_ = P_.LiveAllocationCount();
  InvalidBefore_ = P_.InvalidFreeCount();
  GuardBefore_ = P_.GuardOverwriteCount();
  Arm();
}

void Run::Arm() { P_.FailAllocationNumber(FailNumber_); }
void Run::Disarm() { P_.FailAllocationNumber(0); }

Run::~Run() {
  // Disarmed first, so the reset and setup below run without an injected failure.
  Disarm();
  ResetDriverGlobals();
  DriverLibraryInit(nullptr, P_.SystemTable());
  bool Bad = false;
  if (CheckLeaks_ && P_.LiveAllocationCount() != LiveBefore_) {
    std::fprintf(stderr, "fuzz: %zu pool blocks leaked\n%s", P_.LiveAllocationCount() - LiveBefore_,
                 P_.LeakReport().c_str());
    Bad = true;
  }
  if (P_.InvalidFreeCount() != InvalidBefore_) {
    std::fprintf(stderr, "fuzz: invalid FreePool\n");
    Bad = true;
  }
  if (P_.GuardOverwriteCount() != GuardBefore_) {
    std::fprintf(stderr, "fuzz: a pool block was written past its end\n");
    Bad = true;
  }
  // Aborting last lets one run report all three kinds of damage.
  if (Bad) std::abort();
}

void Put16(Bytes &B, UINT16 V) {
  B.push_back((UINT8)V);
  B.push_back((UINT8)(V >> 8));
}

void Put32(Bytes &B, UINT32 V) {
  for (int I = 0; I < 4; I++) B.push_back((UINT8)(V >> (8 * I)));
}

Bytes Utf16(const std::u16string &S, bool Terminated) {
  Bytes B;
  for (char16_t C : S) Put16(B, (UINT16)C);
  if (Terminated) Put16(B, 0);
  return B;
}

}  // namespace fuzz
