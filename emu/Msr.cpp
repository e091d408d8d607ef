// The MSR access protocol over the board processor's registers: SYSCFG and the fixed-range
// MTRRs, with the rule that the fixed ranges' DRAM bits change only while SYSCFG allows it,
// and the legacy region's memory that takes writes only where those bits send them to DRAM.
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

constexpr UINT32 kSysCfg = 0xC0010010;
constexpr UINT64 kSysCfgFixDramModEn = 1ULL << 19;
constexpr UINT64 kFixedDramBits = 0x1818181818181818ULL;  // RdDram and WrDram of every range
constexpr UINT64 kAllDram = 0x1818181818181818ULL;
constexpr UINT64 kWriteProtected = 0x0505050505050505ULL;
constexpr UINT32 kFixed64K = 0x250;
constexpr UINT32 kFixed16K[] = {0x258, 0x259};
constexpr UINT32 kFixed4KFirst = 0x268;
constexpr UINT32 kFixed4KLast = 0x26F;
constexpr UINT64 kFixed4KBase = 0xC0000;
constexpr UINT64 kFixed4KEnd = 0x100000;
constexpr UINT8 kWriteToDram = 0x10;

bool IsFixedRange(UINT32 Index) {
  return Index == kFixed64K || Index == kFixed16K[0] || Index == kFixed16K[1] ||
         (Index >= kFixed4KFirst && Index <= kFixed4KLast);
}

EFI_STATUS EFIAPI MsrRead(MSR_ACCESS_PROTOCOL *This, UINT32 Index, UINT64 *Value) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("MsrAccess.Read", Hex(Index));
  }
  if (This == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = I.Msrs.find(Index);
  if (It == I.Msrs.end()) {
    return EFI_UNSUPPORTED;
  }
  *Value = It->second;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MsrWrite(MSR_ACCESS_PROTOCOL *This, UINT32 Index, UINT64 Value) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("MsrAccess.Write", Hex(Index) + " = " + Hex(Value));
  }
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!I.WriteMsr(Index, Value)) {
    return EFI_UNSUPPORTED;
  }
  I.MsrWriteLog.push_back({Index, Value});
  return EFI_SUCCESS;
}

}  // namespace

bool Platform::Impl::WriteMsr(UINT32 Index, UINT64 Value) {
  auto It = Msrs.find(Index);
  if (It == Msrs.end()) {
    return false;
  }
  if (IsFixedRange(Index) && (Msrs[kSysCfg] & kSysCfgFixDramModEn) == 0) {
    Value = (Value & ~kFixedDramBits) | (It->second & kFixedDramBits);
  }
  It->second = Value;
  return true;
}

bool Platform::Impl::MemoryWritable(UINT64 Address) const {
  if (Address < kFixed4KBase || Address >= kFixed4KEnd) {
    return true;
  }
  const UINT64 Offset = Address - kFixed4KBase;
  const UINT32 Index = kFixed4KFirst + static_cast<UINT32>(Offset / 0x8000);
  const unsigned Byte = static_cast<unsigned>((Offset % 0x8000) / 0x1000);
  auto It = Msrs.find(Index);
  return It != Msrs.end() && ((It->second >> (8 * Byte)) & kWriteToDram) != 0;
}

void Platform::Impl::InitMsrs() {
  Impl &I = *this;
  I.MsrAccess.Read = MsrRead;
  I.MsrAccess.Write = MsrWrite;
  I.Msrs.clear();
  I.Msrs[kSysCfg] = 0x00700600ULL;  // variable MTRRs and top of memory on; fixed-range DRAM bits off
  I.Msrs[kFixed64K] = kAllDram;
  I.Msrs[kFixed16K[0]] = kAllDram;
  I.Msrs[kFixed16K[1]] = 0;  // A0000-BFFFF: the VGA window
  for (UINT32 Index = kFixed4KFirst; Index <= kFixed4KLast; Index++) {
    I.Msrs[Index] = Index < 0x26C ? kAllDram : kWriteProtected;
  }
}

UINT64 Platform::Msr(UINT32 Index) const {
  auto It = impl_->Msrs.find(Index);
  return It != impl_->Msrs.end() ? It->second : 0;
}
void Platform::SetMsr(UINT32 Index, UINT64 Value) { impl_->Msrs[Index] = Value; }
const std::vector<MsrWriteRecord> &Platform::MsrWrites() const { return impl_->MsrWriteLog; }

}  // namespace emu
