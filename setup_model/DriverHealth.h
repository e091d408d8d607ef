// The setup's driver-health list: one entry per driver that publishes the Driver Health
// protocol, and for the chosen driver one entry per controller (and child) it reports on,
// each with its health status; choosing a controller runs the repair flow its status asks
// for (show the driver's messages, repair, open its configuration form, reconnect the
// controller or reboot).
//
// Drivers are numbered in the order of the handle array taken when the driver list is read
// from its start (GetDriverHealthEntryText(0)); later entries and the controller list use
// that array, so a driver that arrives or leaves in between does not shift the numbers.
#ifndef SETUP_MODEL_DRIVER_HEALTH_H
#define SETUP_MODEL_DRIVER_HEALTH_H

#include "efi/Uefi.h"
#include "efi/Protocol/DriverHealth.h"
#include "setup_model/SetupData.h"

extern EFI_GUID gDriverHealthCountGuid;  // "DrvHealthCtrlCnt"

// Texts of at most this many messages are shown.
#define HEALTH_MESSAGES_MAX 16

// One controller (Child null) or child of the selected driver, in creation order.
struct HealthControllerNode {
  EFI_HANDLE Controller;
  EFI_HANDLE Child;
  UINT32 Status;
  HealthControllerNode *Next;
};

// The status word of a health status ("Healthy" ... "Reboot Required"), or null.
const CHAR16 *HealthStatusText(UINT32 Status);

// A new text for the n-th driver (from 0): "name     status", the device path's short text
// (with the status when known) or "Driver At Handle %x"; null past the last driver.
CHAR16 *GetDriverHealthEntryText(UINTN N);

// Builds the controller list of the n-th driver (it becomes the selected driver) and writes
// its entry count to "DrvHealthCtrlCnt" (64 bits, attributes 2); SetVariable's status, or
// EFI_NOT_FOUND without such a driver.
EFI_STATUS SaveHealthControllerCount(UINTN N);
UINT16 BuildHealthControllerList(UINTN N);
HealthControllerNode *NewHealthControllerNode(EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Status);
// The n-th node of the list, or null.
HealthControllerNode *GetHealthControllerNode(UINTN N);

// A new text for the node ("name     status" or "Controller %x Child %x     status") after
// its status was read again; null when that fails.
CHAR16 *GetControllerHealthText(HealthControllerNode *Node);

// The messages of the list (up to the entry with a null HII handle, at most 16) in one box
// titled "Driver Health".
VOID ShowHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE *Messages);

// The repair flow of the n-th list entry for the control that shows the list.
VOID RepairHealthController(SetupControl *Control, UINTN N);

// Frees the lists and returns the unit's state to the load-time values.
VOID DriverHealthResetGlobals(VOID);

#endif  // SETUP_MODEL_DRIVER_HEALTH_H
