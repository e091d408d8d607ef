// The CPU I/O 2 protocol over a port map: CMOS and extended CMOS behind their index and
// data ports, the reset control port 0xCF9, and a sparse byte memory.
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Carries out port and memory accesses of the CPU I/O protocol against maps and arrays in the
// platform state. The four protocol functions differ only in two flags and meet in IoAccess, which
// checks the request, splits it into single bytes and passes port bytes to PortIn or PortOut.
// PortOut reports a requested reset instead of raising it, so IoAccess can finish the transfer
// first. The Platform members at the end reach the same state from the host side. Unset plain
// ports and memory bytes read as 0xFF.
constexpr UINT16 kCmosIndex = 0x70;
constexpr UINT16 kCmosData = 0x71;
constexpr UINT16 kExtCmosIndex = 0x72;
constexpr UINT16 kExtCmosData = 0x73;
constexpr UINT16 kResetControl = 0xCF9;
constexpr UINT8 kResetCpu = 0x04;

// Byte width of a CPU I/O access width, and whether the address and the buffer step
// (FIFO widths keep the address, fill widths keep the buffer item).
bool DecodeWidth(EFI_CPU_IO_PROTOCOL_WIDTH Width, size_t *Bytes, bool *AddressSteps, bool *BufferSteps) {
  // The low two bits of the width give the item size: EfiCpuIoWidthFifoUint16 is 5, 5 & 3 is 1, so
  // an item has 2 bytes.
  if (Width >= EfiCpuIoWidthMaximum) {
    return false;
  }
  *Bytes = size_t(1) << (Width & 3);
  *AddressSteps = !(Width >= EfiCpuIoWidthFifoUint8 && Width <= EfiCpuIoWidthFifoUint64);
  *BufferSteps = Width < EfiCpuIoWidthFillUint8;
  return true;
}

}  // namespace

// Reading an index port falls to the default case and gives back the last value written there,
// since PortOut keeps a copy of every write in Ports.
UINT8 Platform::Impl::PortIn(UINT16 Port) {
  switch (Port) {
    case kCmosData:
      // Bit 7 of the index does not select a byte: 0x8F reads byte 0x0F.
      return CmosBytes[CmosIndex & 0x7F];
    case kExtCmosData:
      return ExtCmosBytes[ExtCmosIndex];
    default: {
      auto It = Ports.find(Port);
      return It != Ports.end() ? It->second : 0xFF;
    }
  }
}

bool Platform::Impl::PortOut(UINT16 Port, UINT8 Value) {
  switch (Port) {
    case kCmosIndex:
      CmosIndex = Value;
      break;
    case kCmosData:
      CmosBytes[CmosIndex & 0x7F] = Value;
      break;
    case kExtCmosIndex:
      ExtCmosIndex = Value;
      break;
    case kExtCmosData:
      ExtCmosBytes[ExtCmosIndex] = Value;
      break;
    default:
      break;
  }
  Ports[Port] = Value;
  // Every write is listed, but only bit 2 asks for a reset: 0x06 does, 0x02 does not.
  if (Port == kResetControl) {
    Cf9Writes.push_back(Value);
    return (Value & kResetCpu) != 0;
  }
  return false;
}

static EFI_STATUS EFIAPI IoAccess(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                  UINTN Count, VOID *Buffer, bool Write, bool IsIo) {
  auto &I = Services::Cur();
  I.Log(IsIo ? (Write ? "CpuIo.Io.Write" : "CpuIo.Io.Read") : (Write ? "CpuIo.Mem.Write" : "CpuIo.Mem.Read"),
        Hex(Address) + " width " + std::to_string(Width) + " count " + std::to_string(Count));
  size_t Bytes = 0;
  bool AddressSteps = false;
  bool BufferSteps = false;
  if (This == nullptr || Buffer == nullptr || !DecodeWidth(Width, &Bytes, &AddressSteps, &BufferSteps)) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsIo && Bytes == 8) {
    return EFI_INVALID_PARAMETER;  // there are no 64-bit port accesses
  }
  const UINT64 Limit = IsIo ? 0xFFFF : UINT64_MAX;
  const UINT64 Span = AddressSteps ? static_cast<UINT64>(Count) * Bytes : Bytes;
  // The order of the tests matters. Count is compared by division before Span is used, so a
  // wrapped product is never relied on, and Span - 1 is not reached with a zero Count. A 2-byte
  // access at port 0xFFFF has Span 2, and 1 > 0 refuses it.
  if (Count == 0 || (AddressSteps && Count > Limit / Bytes) || Address > Limit || Span - 1 > Limit - Address) {
    return Count == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  }
  auto *Data = static_cast<UINT8 *>(Buffer);
  bool ResetWanted = false;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT64 At = Address + (AddressSteps ? Index * Bytes : 0);
    UINT8 *Item = Data + (BufferSteps ? Index * Bytes : 0);
    for (size_t B = 0; B < Bytes; B++) {
      if (IsIo) {
        // A wide access runs over neighbouring ports in ascending order: the bytes 0F 55 written
        // as one 16-bit item at 0x70 select CMOS byte 0x0F and then store 0x55 in it.
        UINT16 Port = static_cast<UINT16>(At + B);
        if (Write) {
          // PortOut stands first so that it still runs once ResetWanted is true.
          ResetWanted = I.PortOut(Port, Item[B]) || ResetWanted;
        } else {
          Item[B] = I.PortIn(Port);
        }
      } else if (Write) {
        // A byte that is not writable is skipped silently, and the call still succeeds.
        if (I.MemoryWritable(At + B)) {
          I.Memory[At + B] = Item[B];
        }
      } else {
        auto It = I.Memory.find(At + B);
        Item[B] = It != I.Memory.end() ? It->second : 0xFF;
      }
    }
  }
  if (ResetWanted) {
    I.Reset(EfiResetCold, EFI_SUCCESS);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI IoRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                UINTN Count, VOID *Buffer) {
  return IoAccess(This, Width, Address, Count, Buffer, false, true);
}

static EFI_STATUS EFIAPI IoWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                 UINTN Count, VOID *Buffer) {
  return IoAccess(This, Width, Address, Count, Buffer, true, true);
}

static EFI_STATUS EFIAPI MemRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                 UINTN Count, VOID *Buffer) {
  return IoAccess(This, Width, Address, Count, Buffer, false, false);
}

static EFI_STATUS EFIAPI MemWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                  UINTN Count, VOID *Buffer) {
  return IoAccess(This, Width, Address, Count, Buffer, true, false);
}

void FillCpuIoProtocol(EFI_CPU_IO2_PROTOCOL *Proto) {
  Proto->Io.Read = IoRead;
  Proto->Io.Write = IoWrite;
  Proto->Mem.Read = MemRead;
  Proto->Mem.Write = MemWrite;
}

// --- Platform members (host side: no reset is raised from here)

UINT8 Platform::ReadPort(UINT16 Port) const { return impl_->PortIn(Port); }
void Platform::WritePort(UINT16 Port, UINT8 Value) {
  impl_->PortOut(Port, Value);
  if (Port == kResetControl) {
    impl_->Cf9Writes.pop_back();  // only the driver's writes are listed
  }
}
UINT8 Platform::Cmos(UINT8 Index) const { return impl_->CmosBytes[Index & 0x7F]; }
void Platform::SetCmos(UINT8 Index, UINT8 Value) { impl_->CmosBytes[Index & 0x7F] = Value; }
UINT8 Platform::ExtendedCmos(UINT8 Index) const { return impl_->ExtCmosBytes[Index]; }
void Platform::SetExtendedCmos(UINT8 Index, UINT8 Value) { impl_->ExtCmosBytes[Index] = Value; }
const std::vector<UINT8> &Platform::ResetPortWrites() const { return impl_->Cf9Writes; }
UINT8 Platform::ReadMemory(UINT64 Address) const {
  auto It = impl_->Memory.find(Address);
  return It != impl_->Memory.end() ? It->second : 0xFF;
}
// Host writes skip the MemoryWritable check that the protocol path makes.
void Platform::WriteMemory(UINT64 Address, UINT8 Value) { impl_->Memory[Address] = Value; }

}  // namespace emu
