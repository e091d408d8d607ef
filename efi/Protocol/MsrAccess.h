// Model-specific register access (a protocol of the platform layer): the platform reads and
// writes the processor's model-specific registers for the driver, so that the driver's code
// never runs RDMSR or WRMSR itself and a host platform can model the registers.
#ifndef EFI_PROTOCOL_MSR_ACCESS_H
#define EFI_PROTOCOL_MSR_ACCESS_H

#include "efi/Uefi.h"

struct MSR_ACCESS_PROTOCOL;

// Reads register Index into *Value. EFI_INVALID_PARAMETER for a null pointer, EFI_UNSUPPORTED
// for a register the processor does not have (*Value untouched).
typedef EFI_STATUS (EFIAPI *MSR_ACCESS_READ)(MSR_ACCESS_PROTOCOL *This, UINT32 Index, UINT64 *Value);
// Writes Value to register Index. EFI_UNSUPPORTED for a register the processor does not have.
typedef EFI_STATUS (EFIAPI *MSR_ACCESS_WRITE)(MSR_ACCESS_PROTOCOL *This, UINT32 Index, UINT64 Value);

struct MSR_ACCESS_PROTOCOL {
  MSR_ACCESS_READ Read;
  MSR_ACCESS_WRITE Write;
};

#endif  // EFI_PROTOCOL_MSR_ACCESS_H
