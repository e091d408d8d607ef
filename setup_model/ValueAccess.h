// The setup value-access protocol {451175CF-377B-4BBC-B0C3-F592C4920871}: the system's own
// protocol through which other drivers and the board-specific pages read and change setup
// values while the graphical setup runs. It is installed on the image handle when the
// graphical setup starts (InstallSetupValueAccess, a HookGuiStartLate member) and the
// value-access-ready group {56A12F31-1AE8-47E8-AB28-4AAF6BDAA834} is signalled.
//
// Every value crosses the protocol as a copy: no member hands out an address inside the
// variable cache (the cache is rebuilt by discard, defaults and dynamic packages, and a
// write past the members would skip the change tracking). The password record (variable
// 5) and the drive-security state (variable 6) are never read or written through it.
#ifndef SETUP_MODEL_VALUE_ACCESS_H
#define SETUP_MODEL_VALUE_ACCESS_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

struct MessageTemplate;

extern EFI_GUID gSetupValueAccessReadyGroupGuid;
// The platform's reset-request interface: {request flag, reset type} (two bytes).
extern EFI_GUID gResetRequestProtocolGuid;

struct ResetRequestInterface {
  UINT8 RequestFlag;
  UINT8 ResetType;
};
static_assert(sizeof(ResetRequestInterface) == 2, "reset request");

// Member 1's record. Values is a snapshot of the cache taken by the call (entries of the
// password record and the drive-security state empty); it stays valid until the next call
// of member 1 or the end of the protocol, and writing into it changes nothing.
struct SetupValueTables {
  VarCacheEntry *Values;
  OffsetTable *Variables;
};

// Called with the profile page's result (the settings-profile page of the graphical setup).
typedef VOID (EFIAPI *ProfilePageCallback)(VOID *Context);

struct SetupValueAccessProtocol {
  EFI_STATUS (EFIAPI *GetTables)(SetupValueTables *Tables);
  // Writes the whole variable to its store and reloads the cache entry (Part of the variable
  // cache: WriteVariableByIndex); EFI_ACCESS_DENIED for variables 5 and 6.
  EFI_STATUS (EFIAPI *WriteVariableByIndex)(UINTN Index, VOID *Data, UINTN Size);
  // A new pool copy of the stored value, or null (also for variables 5 and 6).
  VOID *(EFIAPI *ReadVariableByIndex)(UINTN Index, UINTN *Size);
  // Shows the template's title and message with the boot-time manager's message box of the
  // kind; the chosen answer, or 255 when no box could be shown.
  UINT8 (EFIAPI *ShowMessage)(MessageTemplate *Template, UINT8 Kind);
  // The first variable of the name and GUID (variables 5 and 6 are not found).
  //   *Data null on entry: copy out. *Data receives a new pool copy of the cached value
  //     (the caller frees it) and *Size its size.
  //   *Data given: copy in. The *Size bytes (at most the cached size) replace the start of
  //     the cached value through SetVariableValue, so that the next save writes them.
  // EFI_INVALID_PARAMETER for null arguments, EFI_NOT_FOUND when there is no such variable
  // or no cached value, EFI_OUT_OF_RESOURCES.
  EFI_STATUS (EFIAPI *FindVariable)(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data, UINTN *Size);
  UINT64 (EFIAPI *GetEditState)(VOID);
  UINT64 (EFIAPI *Reserved)(VOID);  // 0
  // The graphical setup's edit box; the typed text is left in Buffer (at most Length
  // characters). A null HiiHandle shows the system's strings 503 and 504.
  VOID (EFIAPI *ShowDialog)(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleId, EFI_STRING_ID PromptId, CHAR16 *Buffer,
                            UINTN Length);
  // The settings-profile page with Callback; EFI_LOAD_ERROR when it cannot be shown.
  EFI_STATUS (EFIAPI *LaunchProfiles)(ProfilePageCallback Callback);
  // Loads the standard defaults into the cache (no message).
  VOID (EFIAPI *LoadDefaults)(VOID);
};
static_assert(sizeof(SetupValueAccessProtocol) == 10 * 8, "ten members");

// The installed interface.
extern SetupValueAccessProtocol SetupValueAccess;

// What the graphical setup provides to members 8 and 9 (registered when it starts; without
// it member 8 leaves the buffer and member 9 answers EFI_LOAD_ERROR).
struct ValueAccessPages {
  VOID (*ShowEditBox)(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleId, EFI_STRING_ID PromptId, CHAR16 *Buffer,
                      UINTN Length);
  EFI_STATUS (*LaunchProfiles)(ProfilePageCallback Callback);
};
VOID SetValueAccessPages(const ValueAccessPages *Pages);

// The edit-state word: the text-entry widget sets 1 or 2 while it hands a finished string
// to its owner and 0 afterwards.
VOID SetSetupValueEditState(UINT64 State);

// HookGuiStartLate member: installs the protocol on the image handle and signals the ready
// group.
VOID InstallSetupValueAccess(VOID);

// HookPostLogo member: when the platform's reset-request interface has its flag set, the
// flag is cleared and the system reset with its reset type (the call does not return).
VOID ResetRequestHook(VOID);

// Frees the snapshot and returns the unit's state to the load-time values.
VOID ValueAccessResetGlobals(VOID);

#endif  // SETUP_MODEL_VALUE_ACCESS_H
