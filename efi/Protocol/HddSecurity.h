// The platform's hard-disk security protocol {F4F63529-281E-4040-A313-C1D6766384BE}: one
// instance on the handle of every drive that supports the ATA security feature set. The
// setup engine reads the drive's security state through it, unlocks the drive at POST, sets
// and clears its passwords and freezes its security state before an option boots.
//
// Passwords travel as HDD_SECURITY_PASSWORD_BYTES-byte ASCII buffers: the low byte of each
// character of the upper-cased text, zero-filled. A drive compares the first
// HDD_SECURITY_DRIVE_PASSWORD_CHARS bytes.
#ifndef EFI_PROTOCOL_HDD_SECURITY_H
#define EFI_PROTOCOL_HDD_SECURITY_H

#include "efi/Uefi.h"


#define HDD_SECURITY_PASSWORD_BYTES        33
#define HDD_SECURITY_DRIVE_PASSWORD_CHARS  32

// ReturnSecurityStatus bits.
#define HDD_SECURITY_SUPPORTED      0x0001
#define HDD_SECURITY_ENABLED        0x0002
#define HDD_SECURITY_LOCKED         0x0004
#define HDD_SECURITY_FROZEN         0x0008
#define HDD_SECURITY_COUNT_EXPIRED  0x0010

// ReturnFlags bits.
#define HDD_SECURITY_FLAG_MASTER_SET  0x00010000U
#define HDD_SECURITY_FLAG_USER_SET    0x00020000U

// The password kinds of SetPassword, Unlock and DisablePassword.
#define HDD_SECURITY_USER_PASSWORD    0
#define HDD_SECURITY_MASTER_PASSWORD  1

// Bus types.
#define HDD_SECURITY_BUS_OTHER     0
#define HDD_SECURITY_BUS_IDE_SATA  1  // a drive on a SATA/IDE port; EFI_DISK_INFO_PROTOCOL gives the port
#define HDD_SECURITY_BUS_NVME      2

// What the protocol's private data begins with: the drive's ATA IDENTIFY DEVICE data (the
// model name is words 27 to 46, two characters a word, the first in the high byte).
struct HddSecurityPrivateData {
  UINT16 IdentifyData[256];
};
#define ATA_IDENTIFY_MODEL_NAME_WORD   27
#define ATA_IDENTIFY_MODEL_NAME_CHARS  40

struct HddSecurityProtocol;
struct HddSecurityDevice;

typedef EFI_STATUS(EFIAPI *HDD_SECURITY_RETURN_STATUS)(HddSecurityProtocol *This, UINT16 *Status);
typedef EFI_STATUS(EFIAPI *HDD_SECURITY_SET_PASSWORD)(HddSecurityProtocol *This, UINT16 Type, UINT8 *Password,
                                                      UINT16 RevisionCode);
typedef EFI_STATUS(EFIAPI *HDD_SECURITY_PASSWORD_CALL)(HddSecurityProtocol *This, UINT16 Type, UINT8 *Password);
typedef EFI_STATUS(EFIAPI *HDD_SECURITY_PLAIN_CALL)(HddSecurityProtocol *This);
typedef EFI_STATUS(EFIAPI *HDD_SECURITY_RETURN_FLAGS)(HddSecurityProtocol *This, UINT32 *Flags);

struct HddSecurityProtocol {
  HDD_SECURITY_RETURN_STATUS ReturnSecurityStatus;
  HDD_SECURITY_SET_PASSWORD  SetPassword;
  HDD_SECURITY_PASSWORD_CALL Unlock;
  HDD_SECURITY_PASSWORD_CALL DisablePassword;
  HDD_SECURITY_PLAIN_CALL    FreezeLock;       // before an option boots: fixes the state until the next reset
  HDD_SECURITY_PLAIN_CALL    Reserved;         // not used by the engine
  HDD_SECURITY_RETURN_FLAGS  ReturnFlags;
  VOID                      *PrivateData;      // begins with HddSecurityPrivateData
  UINT32                     BusType;
  UINT16                    *EngineDriveCount; // filled by the engine
  HddSecurityDevice        **EngineDriveArray; // filled by the engine
};
static_assert(__builtin_offsetof(HddSecurityProtocol, PrivateData) == 56, "HDD security protocol layout");
static_assert(__builtin_offsetof(HddSecurityProtocol, EngineDriveCount) == 72, "HDD security protocol layout");

#endif  // EFI_PROTOCOL_HDD_SECURITY_H
