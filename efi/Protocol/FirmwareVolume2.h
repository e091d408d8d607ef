// Firmware Volume 2 protocol and the FFS file and section types it reads.
#ifndef EFI_PROTOCOL_FIRMWARE_VOLUME2_H
#define EFI_PROTOCOL_FIRMWARE_VOLUME2_H

#include "efi/Uefi.h"

typedef UINT64 EFI_FV_ATTRIBUTES;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT8  EFI_FV_FILETYPE;
typedef UINT8  EFI_SECTION_TYPE;
typedef UINT32 EFI_FV_WRITE_POLICY;

#define EFI_FV_FILETYPE_ALL                   0x00
#define EFI_FV_FILETYPE_RAW                   0x01
#define EFI_FV_FILETYPE_FREEFORM              0x02
#define EFI_FV_FILETYPE_DRIVER                0x07
#define EFI_FV_FILETYPE_APPLICATION           0x09
#define EFI_FV_FILETYPE_FFS_PAD               0xF0

#define EFI_SECTION_ALL                       0x00
#define EFI_SECTION_COMPRESSION               0x01
#define EFI_SECTION_GUID_DEFINED              0x02
#define EFI_SECTION_PE32                      0x10
#define EFI_SECTION_PIC                       0x11
#define EFI_SECTION_TE                        0x12
#define EFI_SECTION_DXE_DEPEX                 0x13
#define EFI_SECTION_VERSION                   0x14
#define EFI_SECTION_USER_INTERFACE            0x15
#define EFI_SECTION_FIRMWARE_VOLUME_IMAGE     0x17
#define EFI_SECTION_FREEFORM_SUBTYPE_GUID     0x18
#define EFI_SECTION_RAW                       0x19

struct EFI_FV_WRITE_FILE_DATA;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_STATUS (EFIAPI *GetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes);
  EFI_STATUS (EFIAPI *SetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes);
  EFI_STATUS (EFIAPI *ReadFile)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer,
                                UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                                UINT32 *AuthenticationStatus);
  EFI_STATUS (EFIAPI *ReadSection)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                   EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                   UINTN *BufferSize, UINT32 *AuthenticationStatus);
  EFI_STATUS (EFIAPI *WriteFile)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32 NumberOfFiles,
                                 EFI_FV_WRITE_POLICY WritePolicy, EFI_FV_WRITE_FILE_DATA *FileData);
  EFI_STATUS (EFIAPI *GetNextFile)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType,
                                   EFI_GUID *NameGuid, EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size);
  UINT32     KeySize;
  EFI_HANDLE ParentHandle;
  EFI_STATUS (EFIAPI *GetInfo)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType,
                               UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS (EFIAPI *SetInfo)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType,
                               UINTN BufferSize, const VOID *Buffer);
};

#endif  // EFI_PROTOCOL_FIRMWARE_VOLUME2_H
