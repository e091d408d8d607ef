// HII package lists and the HII Database and HII Package List protocols.
#ifndef EFI_PROTOCOL_HII_DATABASE_H
#define EFI_PROTOCOL_HII_DATABASE_H

#include "efi/Uefi.h"

#pragma pack(push, 1)
// Lays out the binary form of HII package lists and the table of calls through which drivers hand
// them to the database. A list is one 20-byte header followed by packages, each opening with a
// 4-byte header whose length leads to the next. NewPackageList turns such a list into an
// EFI_HII_HANDLE, and that handle is what the update, export and remove calls take afterwards.
// Packing is on for both headers because they are read straight from byte streams.
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32   PackageLength;  // whole list, this header included
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "package list header");

// Length (24 bits, this header included) and type (8 bits).
struct EFI_HII_PACKAGE_HEADER {
  // The two bit-fields share one 32-bit word, length in the low bits, so a strings package of 0x34
  // bytes begins 34 00 00 04. A length above 0xFFFFFF does not fit and would lose its upper bits.
  UINT32 Length : 24;
  UINT32 Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "package header");
#pragma pack(pop)

// The interface behind this protocol is the package list data itself, not a table of functions, so
// a located pointer can go directly to NewPackageList.
typedef EFI_HII_PACKAGE_LIST_HEADER EFI_HII_PACKAGE_LIST_PROTOCOL;

#define EFI_HII_PACKAGE_TYPE_ALL          0x00
#define EFI_HII_PACKAGE_TYPE_GUID         0x01
#define EFI_HII_PACKAGE_FORMS             0x02
#define EFI_HII_PACKAGE_STRINGS           0x04
#define EFI_HII_PACKAGE_FONTS             0x05
#define EFI_HII_PACKAGE_IMAGES            0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS      0x07
#define EFI_HII_PACKAGE_DEVICE_PATH       0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT   0x09
#define EFI_HII_PACKAGE_ANIMATIONS        0x0A
// Closes a list: a walker stops at this type, as well as staying within PackageLength.
#define EFI_HII_PACKAGE_END               0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END   0xFF

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// Each value is a separate bit, so compare with a mask, not by order.
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK    0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK    0x00000008

typedef EFI_STATUS (EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                     const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                                     EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_KEYBOARD_LAYOUT;

// Callers reach members by offset, so their order is binary interface and must stay.
struct EFI_HII_DATABASE_PROTOCOL {
  EFI_STATUS (EFIAPI *NewPackageList)(const EFI_HII_DATABASE_PROTOCOL *This,
                                      const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
                                      EFI_HII_HANDLE *Handle);
  EFI_STATUS (EFIAPI *RemovePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle);
  EFI_STATUS (EFIAPI *UpdatePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                         const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  // HandleBufferLength counts bytes, not handles, and goes both ways: room offered in, size used
  // or needed out.
  EFI_STATUS (EFIAPI *ListPackageLists)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                        const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                        EFI_HII_HANDLE *Handle);
  EFI_STATUS (EFIAPI *ExportPackageLists)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                          UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS (EFIAPI *RegisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                             const EFI_GUID *PackageGuid, EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                             EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle);
  EFI_STATUS (EFIAPI *UnregisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This,
                                               EFI_HANDLE NotificationHandle);
  // The length is a UINT16 in bytes here, unlike the UINTN sizes above, so one call can return at
  // most 4095 GUIDs of 16 bytes.
  EFI_STATUS (EFIAPI *FindKeyboardLayouts)(const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength,
                                           EFI_GUID *KeyGuidBuffer);
  EFI_STATUS (EFIAPI *GetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid,
                                         UINT16 *KeyboardLayoutLength, EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
  EFI_STATUS (EFIAPI *SetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid);
  EFI_STATUS (EFIAPI *GetPackageListHandle)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
                                            EFI_HANDLE *DriverHandle);
};

#endif  // EFI_PROTOCOL_HII_DATABASE_H
