// Status Code Runtime protocol and status-code types.
#ifndef EFI_PROTOCOL_STATUS_CODE_H
#define EFI_PROTOCOL_STATUS_CODE_H

#include "efi/Uefi.h"

// Defines how progress, error and debug events are reported through one function pointer, with a
// type, a value and optional data behind a sized header.
typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

#define EFI_PROGRESS_CODE        0x00000001U
#define EFI_ERROR_CODE           0x00000002U
#define EFI_DEBUG_CODE           0x00000003U
// Selects the class and drops the severity bits: 0x80000002, a major error, masks to
// EFI_ERROR_CODE.
#define EFI_STATUS_CODE_TYPE_MASK 0x000000FFU
#define EFI_ERROR_MINOR          0x40000000U
#define EFI_ERROR_MAJOR          0x80000000U
#define EFI_ERROR_UNRECOVERED    0x90000000U

struct EFI_STATUS_CODE_DATA {
  UINT16   HeaderSize;
  UINT16   Size;
  EFI_GUID Type;
};
// The 4-byte alignment of EFI_GUID lets Type sit at offset 4 without padding.
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "status code data header");

typedef EFI_STATUS (EFIAPI *EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                    UINT32 Instance, const EFI_GUID *CallerId,
                                                    const EFI_STATUS_CODE_DATA *Data);

struct EFI_STATUS_CODE_PROTOCOL {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
};

#endif  // EFI_PROTOCOL_STATUS_CODE_H
