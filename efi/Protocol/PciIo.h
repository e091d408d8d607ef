// PCI I/O protocol: a PCI function's configuration space, memory and I/O BARs.
#ifndef EFI_PROTOCOL_PCI_IO_H
#define EFI_PROTOCOL_PCI_IO_H

#include "efi/Uefi.h"


// Gives a driver access to one PCI function through a table of calls: memory and I/O go by BAR
// index and offset, configuration space by offset alone. The width passed to an access sets both
// the element size and how the addresses advance. For DMA, a buffer from AllocateBuffer is mapped,
// used by the device, then unmapped before FreeBuffer.
enum EFI_PCI_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciIoWidthUint8 = 0,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  // Fifo widths keep the device offset fixed while the buffer advances, as a data port needs. The
  // low two bits still give the size: FifoUint32 is 6, 6 & 3 = 2, so 1 << 2 = 4 bytes.
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  // Fill widths do the reverse: the offset advances and the same buffer element is repeated.
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum
};

struct EFI_PCI_IO_PROTOCOL;

// Reads repeatedly until the value ANDed with Mask equals Value or Delay, in 100 ns units, runs
// out; *Result holds the last value read.
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_POLL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This,
                                                            EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                                            UINT64 Offset, UINT64 Mask, UINT64 Value,
                                                            UINT64 Delay, UINT64 *Result);
// Count is in elements, so Uint32 with Count 4 moves 16 bytes, and Buffer must hold that much.
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT8 BarIndex, UINT64 Offset, UINTN Count, VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID *Buffer);

struct EFI_PCI_IO_PROTOCOL_ACCESS {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
};

struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
};

struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  EFI_STATUS (EFIAPI *CopyMem)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 DestBarIndex,
                               UINT64 DestOffset, UINT8 SrcBarIndex, UINT64 SrcOffset, UINTN Count);
  // NumberOfBytes may come back smaller than asked, so a long transfer may need several mappings.
  // Give the device *DeviceAddress, not HostAddress, and keep *Mapping for Unmap.
  EFI_STATUS (EFIAPI *Map)(EFI_PCI_IO_PROTOCOL *This, UINT32 Operation, VOID *HostAddress, UINTN *NumberOfBytes,
                           EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
  EFI_STATUS (EFIAPI *Unmap)(EFI_PCI_IO_PROTOCOL *This, VOID *Mapping);
  EFI_STATUS (EFIAPI *AllocateBuffer)(EFI_PCI_IO_PROTOCOL *This, UINT32 Type, UINT32 MemoryType, UINTN Pages,
                                      VOID **HostAddress, UINT64 Attributes);
  EFI_STATUS (EFIAPI *FreeBuffer)(EFI_PCI_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress);
  EFI_STATUS (EFIAPI *Flush)(EFI_PCI_IO_PROTOCOL *This);
  EFI_STATUS (EFIAPI *GetLocation)(EFI_PCI_IO_PROTOCOL *This, UINTN *SegmentNumber, UINTN *BusNumber,
                                   UINTN *DeviceNumber, UINTN *FunctionNumber);
  EFI_STATUS (EFIAPI *Attributes)(EFI_PCI_IO_PROTOCOL *This, UINT32 Operation, UINT64 Attributes, UINT64 *Result);
  EFI_STATUS (EFIAPI *GetBarAttributes)(EFI_PCI_IO_PROTOCOL *This, UINT8 BarIndex, UINT64 *Supports,
                                        VOID **Resources);
  EFI_STATUS (EFIAPI *SetBarAttributes)(EFI_PCI_IO_PROTOCOL *This, UINT64 Attributes, UINT8 BarIndex,
                                        UINT64 *Offset, UINT64 *Length);
  UINT64 RomSize;
  VOID *RomImage;
};
static_assert(__builtin_offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 48, "PCI I/O layout");
// 48 plus the two configuration pointers is 64, and the ten calls from CopyMem on add 80, giving
// 144.
static_assert(__builtin_offsetof(EFI_PCI_IO_PROTOCOL, RomSize) == 144, "PCI I/O layout");

#endif  // EFI_PROTOCOL_PCI_IO_H
