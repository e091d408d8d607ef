// Hard-disk security: the drives that carry the platform's HDD security protocol, their
// display names, the POST unlock prompt, setting and clearing drive passwords from setup,
// the drive state the setup forms read ("IDESecDev", setup variable 6) and the freeze
// before an option boots.
//
// Drive passwords are sent to the drive and kept only in the drive array's entry of the
// last successful unlock or set (to disable the password later); they are never written to
// "IDESecDev" or any other variable, and every copy is zeroed before it is freed. The kept
// copies are zeroed once the drives' security is frozen for the boot.
#ifndef ENGINE_UI_HDD_SECURITY_H
#define ENGINE_UI_HDD_SECURITY_H

#include "efi/Uefi.h"
#include "efi/Guids.h"
#include "efi/Protocol/HddSecurity.h"

#pragma pack(push, 1)
struct HddSecurityDevice {
  HddSecurityProtocol *Interface;
  EFI_HII_HANDLE       HiiHandle;        // package of the two strings
  UINT16               ModelNameId;
  UINT16               DisplayNameId;
  UINT8                Locked;
  UINT8                UnlockedWithMaster;
  UINT8                Prompted;
  UINT8                Password[HDD_SECURITY_PASSWORD_BYTES];  // last successful unlock or set
  EFI_HANDLE           Handle;
};

// "IDESecDev" and setup variable 6.
struct HddSecurityStatus {
  UINT16 DriveCount;
  UINT16 Supported;
  UINT16 Enabled;
  UINT16 Locked;
  UINT16 Frozen;
  UINT16 UserPasswordSet;
  UINT16 MasterPasswordSet;
  UINT16 MasterFieldsOffered;
  UINT16 BoardFlag;
  UINT8  PasswordStorage[128];  // the forms' password questions; never written to a store
};
#pragma pack(pop)
static_assert(sizeof(HddSecurityDevice) == 64, "HDD security device layout");
static_assert(__builtin_offsetof(HddSecurityDevice, Password) == 23, "HDD security device layout");
static_assert(sizeof(HddSecurityStatus) == 146, "HDD security status layout");

#define HDD_SECURITY_STATUS_VARIABLE_INDEX 6
#define HDD_USER_PASSWORD_OFFSET           18  // varstore offset of the user password question

extern const CHAR16 IdeSecDevName[];

// Status code of a drive left locked at POST.
#define STATUS_CODE_HDD_LEFT_LOCKED 0x03051004U

// Engine strings of the prompts.
#define STRING_HDD_NOT_SUPPORTED  0x9B
#define STRING_HDD_LOCKED         0x9D
#define STRING_HDD_PREFIX         0x9E
#define STRING_HDD_ENTER_USER     0x9F
#define STRING_HDD_ENTER_MASTER   0xA0
#define STRING_HDD_POWER_OFF      0xA1
#define STRING_HDD_ESC_FOR_MASTER 0xA2

// The drive array, its count, the remembered handles; SelectedHddIndex is the drive whose
// state was read last; HddSecurityFinalised is set once the freeze succeeded on a drive.
HddSecurityDevice *HddSecurityDevices(VOID);  // null before the first enumeration
UINT16 HddSecurityDeviceCount(VOID);
extern UINTN SelectedHddIndex;
extern BOOLEAN HddSecurityFinalised;

// (Re)builds the drive array (kept as it is when the same drives are present) and returns
// the drive count.
UINT16 EnumerateHddSecurityDevices(VOID);
// The entry of Index (enumerating first when there is no array), or null.
HddSecurityDevice *GetHddSecurityDevice(UINTN Index);
// The 40-character model name of the drive, trailing blanks removed, as a new pool string.
// FALSE when the drive has no HDD security protocol.
BOOLEAN GetDriveModelName(EFI_HANDLE Drive, CHAR16 **Text);
// The display name of a drive: the model alone for bus type 2; "P<port>:<model>" when the
// port is known; else "<Prefix><Number>:<model>". A new pool string.
CHAR16 *BuildDriveDisplayName(UINT32 BusType, BOOLEAN PortKnown, UINT32 Port, UINTN Number,
                              const CHAR16 *Prefix, const CHAR16 *Model);
// A string id in the engine's package carrying Text in every language (0 on failure).
EFI_STRING_ID AddDeviceString(const CHAR16 *Text);

// The 33-byte form of Text (upper-cased low bytes, zero-filled). FALSE, and Bytes zeroed,
// when the text is longer than the drive takes (HDD_SECURITY_DRIVE_PASSWORD_CHARS).
BOOLEAN BuildHddPasswordBytes(const CHAR16 *Text, UINT8 *Bytes);

// The POST unlock dialog for one locked drive.
VOID PromptHddUnlock(UINT16 TitleId, HddSecurityDevice *Drive);
// Unlocks the drive with Text as the user (UserPassword TRUE) or the master password.
// EFI_SUCCESS or EFI_ACCESS_DENIED (EFI_INVALID_PARAMETER for a text the drive cannot take).
EFI_STATUS UnlockHddDrive(const CHAR16 *Text, HddSecurityDevice *Drive, BOOLEAN UserPassword);
// Sets a non-empty password or, with an empty text, disables the password using the one
// kept from the last unlock (without a kept one the drive is not asked). FALSE when the drive refused, is locked or does not exist
// (the not-supported message then shows), or the text is longer than the drive takes
// (MsgInvalidInputRange shows).
BOOLEAN SetHddDrivePassword(UINTN Index, const CHAR16 *Text, BOOLEAN UserPassword);
// Fills fields 2-17 of Status for the drive and selects it (nothing for an index beyond
// the drives).
VOID ReadHddSecurityStatus(HddSecurityStatus *Status, UINTN Index);
// Fills "IDESecDev" for the drive and writes it; returns the drive's display-name id (0
// when there is no such drive).
EFI_STRING_ID UpdateIdeSecDevVariable(UINTN Index);
// Prompts once for every locked drive and writes "IDESecDev" with the drive count.
VOID UnlockHddDevicesAtPost(VOID);
// Freezes every drive's security before a boot (once a freeze succeeded, nothing more).
VOID CheckHddSecurityDevices(VOID);
// Whether a password question of variable 6 at VarStoreOffset may go on: EFI_NOT_FOUND
// without the status, EFI_UNSUPPORTED when security is off, the master password is not set
// (for a master question) or, with CheckCurrent set, Typed is not the drive's current
// password. The current password of an unlocked drive is compared with the kept copy, so
// the check never uses one of the drive's tries.
EFI_STATUS CheckHddPasswordControl(UINT16 VarStoreOffset, const CHAR16 *Typed, BOOLEAN CheckCurrent);
// Whether the password a question of variable 6 at VarStoreOffset stands for is set on the
// selected drive (the user password at HDD_USER_PASSWORD_OFFSET, else the master password),
// as the drive state in the value cache tells. Without that state: TRUE (a password is
// assumed, so the current one is asked for).
BOOLEAN IsHddQuestionPasswordSet(UINT16 VarStoreOffset);
// Sets (or with an empty text clears) the selected drive's password for a question of
// variable 6. EFI_UNSUPPORTED for another variable, EFI_BAD_BUFFER_SIZE for a text longer
// than the drive takes, EFI_DEVICE_ERROR when the drive refused.
EFI_STATUS ChangeHddPassword(UINTN VariableIndex, UINT16 VarStoreOffset, const CHAR16 *Text);
// Reads the selected drive's state into variable 6 of the value cache.
VOID RefreshHddSecurityState(VOID);
// Selects the drive of the index (nothing is selected past the drives) and reads its state
// into variable 6 of the value cache.
VOID SelectHddSecurityDrive(UINTN Index);

// Zeroes and frees the drive array and returns the globals to their load-time values.
VOID HddSecurityResetGlobals(VOID);

#endif  // ENGINE_UI_HDD_SECURITY_H
