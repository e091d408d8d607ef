// The secure-boot state that the secure-boot page of setup shows: for each of the six key
// databases whether it is present and whether it still holds the platform's default keys
// ("SecureVarPresent", one state byte each), and the browser's copies of the five UEFI
// secure-boot mode variables. CheckSecureBootDefaults runs after defaults were loaded and
// after changes were discarded.
#ifndef BOOT_SECURE_BOOT_STATE_H
#define BOOT_SECURE_BOOT_STATE_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

extern EFI_GUID gImageSecurityDatabaseGuid;    // "db", "dbx", "dbt", "dbr"
extern EFI_GUID gDigestServiceProtocolGuid;
extern EFI_GUID gHashAlgorithmSha256Guid;

// State bytes of "SecureVarPresent".
#define SECURE_VAR_ABSENT         0
#define SECURE_VAR_PRESENT        1
#define SECURE_VAR_DEFAULT        2  // equals its default copy
#define SECURE_VAR_DEFAULT_PLUS   3  // holds its default copy (at a list boundary) and more
#define SECURE_VAR_REFERENCE_KEY  4  // an X.509 or RSA-2048 list starts with a reference key

#define SECURE_VAR_COUNT 6            // dbx, dbt, dbr, db, KEK, PK
#define SIGNATURE_LISTS_MAX 0x20000

// Checks that Data is a whole sequence of EFI_SIGNATURE_LIST records: each of one of the
// nine accepted types, a list size from 45 to 0x20000, no signature header, a signature
// size of at least 16 (owner GUID) that fits the list, and the lists filling the data
// exactly. *SignatureCount (optional) receives the signatures counted.
// EFI_SECURITY_VIOLATION for anything else (also no data, size 0 or above 0x20000).
EFI_STATUS ValidateSignatureLists(const UINT8 *Data, UINTN Size, UINTN *SignatureCount);

// Hook member: computes and writes "SecureVarPresent" (attributes 2, 6 bytes) and publishes
// the state. A malformed key database ends the check: the summary and the browser's copies
// keep what the last successful check left.
VOID CheckSecureBootDefaults(VOID);

// Copies "SecureVarPresent" and the mode variables "SetupMode", "SecureBoot",
// "VendorKeys", "AuditMode" and "DeployedMode" (one byte each; 0 when unreadable) into the
// form browser's varstores of the same names.
VOID PublishSecureBootState(VOID);

// Returns the unit's state (the located digest service) to the load-time value.
VOID SecureBootStateResetGlobals(VOID);

#endif  // BOOT_SECURE_BOOT_STATE_H
