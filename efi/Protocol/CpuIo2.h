// CPU I/O 2 protocol: processor I/O-port and memory access.
#ifndef EFI_PROTOCOL_CPU_IO2_H
#define EFI_PROTOCOL_CPU_IO2_H

#include "efi/Uefi.h"

// Gives drivers one calling pattern for processor memory space and I/O ports: choose Mem or Io,
// then Read or Write, and pass a width that sets the element size.
enum EFI_CPU_IO_PROTOCOL_WIDTH : UINT32 {
  EfiCpuIoWidthUint8,
  EfiCpuIoWidthUint16,
  EfiCpuIoWidthUint32,
  EfiCpuIoWidthUint64,
  // Fifo widths hold the address still while the buffer advances; Fill widths advance the address
  // and reuse one buffer element.
  EfiCpuIoWidthFifoUint8,
  EfiCpuIoWidthFifoUint16,
  EfiCpuIoWidthFifoUint32,
  EfiCpuIoWidthFifoUint64,
  EfiCpuIoWidthFillUint8,
  EfiCpuIoWidthFillUint16,
  EfiCpuIoWidthFillUint32,
  EfiCpuIoWidthFillUint64,
  EfiCpuIoWidthMaximum
};

struct EFI_CPU_IO2_PROTOCOL;
typedef EFI_STATUS (EFIAPI *EFI_CPU_IO_PROTOCOL_IO_MEM)(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width,
                                                        UINT64 Address, UINTN Count, VOID *Buffer);

struct EFI_CPU_IO_PROTOCOL_ACCESS {
  EFI_CPU_IO_PROTOCOL_IO_MEM Read;
  EFI_CPU_IO_PROTOCOL_IO_MEM Write;
};

struct EFI_CPU_IO2_PROTOCOL {
  EFI_CPU_IO_PROTOCOL_ACCESS Mem;
  EFI_CPU_IO_PROTOCOL_ACCESS Io;
};

#endif  // EFI_PROTOCOL_CPU_IO2_H
