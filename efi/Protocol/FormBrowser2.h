// Form Browser2 protocol.
#ifndef EFI_PROTOCOL_FORM_BROWSER2_H
#define EFI_PROTOCOL_FORM_BROWSER2_H

#include "efi/Uefi.h"

// Shows HII forms to the user and lets form code exchange uncommitted question values with the
// running browser. The screen descriptor bounds the area, in text columns and rows, that SendForm
// may use.
struct EFI_SCREEN_DESCRIPTOR {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_STATUS (EFIAPI *SendForm)(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handle, UINTN HandleCount,
                                EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                EFI_BROWSER_ACTION_REQUEST *ActionRequest);
  // RetrieveData sets the direction: TRUE copies browser state into ResultsData, FALSE updates the
  // browser from it.
  EFI_STATUS (EFIAPI *BrowserCallback)(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                       EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                       const CHAR16 *VariableName);
};

#endif  // EFI_PROTOCOL_FORM_BROWSER2_H
