// The boot flow: a reason for this boot that overrides the normal wait for hot keys and boot
// of BootOrder (the F8 boot menu, a Key#### hot key, fast boot, the firmware-update utility,
// OsIndications asking for the firmware user interface, a few platform conditions). The
// current value is "BootFlow", replaced by a volatile, non-zero "TPMBootFlow" when the
// platform set one; the static BootFlowTable says per value what the handshake does.
#ifndef BOOT_BOOT_FLOW_H
#define BOOT_BOOT_FLOW_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

#pragma pack(push, 1)
// One static row of the boot-flow table (40 bytes).
struct BootFlowEntry {
  UINT32 Value;              // BOOT_FLOW_END ends the table
  UINT16 PageClass;          // class of the start page; 0: no start page
  UINT16 PageSubClass;
  UINT16 FormId;
  UINT8  Reserved10[6];
  UINT16 MessageId;          // engine string shown in a box; 0: none
  UINT16 MessageSeconds;     // after which the box closes; 0: it stays
  UINT8  SelectStartPage;    // 1: RunBootFlow opens setup on the start page
  UINT8  KeepResult;         // 1: RunBootFlow returns the callback's status; 0: EFI_UNSUPPORTED
  UINT8  FallbackWaits;      // 1: RunBootFlowFallback returns EFI_NOT_STARTED; 0: EFI_UNSUPPORTED
  UINT8  FallbackRemovable;  // 1: the fall-back boots removable media and the shell
  UINT8  Hold;               // 1: RunBootFlow clears the setup request, EFI_NOT_STARTED
  UINT8  Reserved25[7];
  EFI_STATUS (*Callback)(const BootFlowEntry *Row);  // or null
};
#pragma pack(pop)
static_assert(sizeof(BootFlowEntry) == 40, "BootFlowEntry is 40 bytes");
static_assert(__builtin_offsetof(BootFlowEntry, MessageId) == 16, "BootFlowEntry layout");
static_assert(__builtin_offsetof(BootFlowEntry, Callback) == 32, "BootFlowEntry layout");

#define BOOT_FLOW_END              0xFFFFFFFFU
#define BOOT_FLOW_NONE             0x0000U
#define BOOT_FLOW_OS_INDICATIONS   0x0004U
#define BOOT_FLOW_HOLD             0x0005U
#define BOOT_FLOW_BOOT_MENU        0x0006U
#define BOOT_FLOW_FAST_BOOT        0x0007U
#define BOOT_FLOW_HOT_KEY          0x000AU
#define BOOT_FLOW_BANNER           0x000BU
#define BOOT_FLOW_KEY_CHECKER      0x1005U
#define BOOT_FLOW_FLASH_UTILITY    0xA001U

// The 13 rows and the end row.
extern const BootFlowEntry BootFlowTable[];
extern const UINTN BootFlowTableRows;  // rows before the end row

// "BootFlow" {EF152FB4-7B2F-427D-BDB4-7E0A05826E64} and "TPMBootFlow" {B6460A49-...}.
extern const CHAR16 BootFlowVariableName[];
extern const CHAR16 TpmBootFlowVariableName[];

// Registers the boot function a key checker supplies for row 0x1005 (none in this system;
// NULL takes it back).
VOID RegisterKeyBootFunction(EFI_STATUS (*Function)(const BootFlowEntry *Row));

// "BootFlow" (4 bytes; 0 when absent or of another size).
UINT32 ReadBootFlowVariable(VOID);
// Writes "BootFlow" (boot-services access only, 4 bytes).
EFI_STATUS WriteBootFlowVariable(UINT32 Value);
// The value the table is searched for: "BootFlow", replaced by "TPMBootFlow" when that is 4
// bytes, not 0 and not non-volatile (a stored value from an earlier boot is not a request
// of this boot).
UINT32 CurrentBootFlow(VOID);
// The first row with that value, or null.
const BootFlowEntry *FindBootFlowRow(UINT32 Value);

// Applies the current row before and after the hot-key wait: EFI_SUCCESS when no row
// applies; else the callback's status (or EFI_UNSUPPORTED when the row does not keep it);
// a hold row clears the setup request and returns EFI_NOT_STARTED. A row's message is drawn
// in a box on the cleared text screen; its time-out only marks the box expired
// (ServiceBootFlowMessage closes it in the flow).
EFI_STATUS RunBootFlow(VOID);
// Applies the current row after every boot option failed: EFI_SUCCESS when no row applies;
// a row with a start page opens it and returns EFI_NOT_STARTED; otherwise EFI_NOT_STARTED
// (the handshake waits for a key) or EFI_UNSUPPORTED, after the removable-media file
// "\EFI\BOOT\BOOTX64.EFI" and the shell were tried when the row asks for them.
EFI_STATUS RunBootFlowFallback(VOID);

// Closes the boot-flow message box when its time is up (or at once with Force). TRUE when
// it did.
BOOLEAN ServiceBootFlowMessage(BOOLEAN Force);

// Closes the message box and its timer (the load-time state).
VOID BootFlowResetGlobals(VOID);

#endif  // BOOT_BOOT_FLOW_H
