// The processor's time-stamp counter of the emulated platform: it follows the virtual clock.
#include "efi/Cpu.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

UINT64 ReadEmulatedTsc() {
  Platform *Current = Platform::Current();
  return Current != nullptr ? Current->TimeStampCounter() : 0;
}

}  // namespace

void InstallTimeStampCounter() { SetTimeStampCounterReader(ReadEmulatedTsc); }

UINT64 Platform::TimeStampCounter() const { return impl_->TimeStampCounter(); }

void Platform::SetTimeStampCounter(UINT64 Value) {
  impl_->TscOffset = Value - impl_->Clock * impl_->TscPer100ns;  // wraps like the counter
}

void Platform::AdvanceTimeStampCounter(UINT64 Ticks) { impl_->TscOffset += Ticks; }

void Platform::SetTimeStampFrequency(UINT64 TicksPerSecond) {
  UINT64 Value = impl_->TimeStampCounter();
  UINT64 Per100ns = TicksPerSecond / 10000000ULL;
  impl_->TscPer100ns = Per100ns == 0 ? 1 : Per100ns;
  SetTimeStampCounter(Value);
}

UINT64 Platform::TimeStampFrequency() const { return impl_->TscPer100ns * 10000000ULL; }

}  // namespace emu
