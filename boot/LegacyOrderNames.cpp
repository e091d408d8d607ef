// Names of legacy devices: from the BBS description, else from the device path's messaging
// nodes and the BBS device type, with the drive size appended.
#include "boot/LegacyOrder_private.h"

#include "efi/Guids.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/DevicePath.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// The system's strings for device names: HII id and the English text that stands in when
// the string package lacks it.
struct LegacyNameString {
  EFI_STRING_ID Id;
  const CHAR16 *English;
};

static const LegacyNameString kNameStrings[] = {
    {8,   u"FDD"},
    {9,   u"HDD"},
    {10,  u"CD/DVD ROM"},
    {11,  u"Embedded Network"},
    {12,  u"BEV"},
    {13,  u"Primary Master"},
    {14,  u"Primary Slave"},
    {15,  u"Secondary Master"},
    {16,  u"Secondary Slave"},
    {17,  u"SATA %d"},
    {84,  u"USB"},
    {89,  u"USB %d"},
    {90,  u"SCSI %d LUN %d"},
    {91,  u"Fibre Channel %ld LUN %ld"},
    {92,  u"1394 Device"},
    {93,  u"I20 (Tid: %x)"},
    {94,  u"InfiniBand Device %ld"},
    {95,  u"Vendor Specific Device"},
    {96,  u"Mac: %s"},
    {97,  u"Network IPv4 Device %d"},
    {98,  u"Network IPv6 Device %d"},
    {99,  u"UART Device (Baud Rate: %ld)"},
    {100, u"USB %xh - Class Device"},
    {101, u"USB %xh - Physical Device"},
    {102, u"USB %xh - Mass Storage Device"},
    {103, u"USB Logical Device %d"},
    {104, u"USB SATA Device %d"},
    {105, u"USB iSCSI Device %ld"},
};

// The string in the platform language (a new pool copy), else a copy of the English text.
static CHAR16 *FetchNameString(EFI_STRING_ID Id) {
  CHAR16 *Text = FetchHiiString(ENGINE_STRINGS_HANDLE, Id, NULL);
  if (Text != NULL) {
    return Text;
  }
  for (UINTN I = 0; I < sizeof(kNameStrings) / sizeof(kNameStrings[0]); I++) {
    if (kNameStrings[I].Id == Id) {
      return WideStrDup(kNameStrings[I].English);
    }
  }
  return NULL;
}

// A new name of at most 50 characters from string Id formatted with up to two 64-bit
// arguments (or a text argument for %s).
static CHAR16 *FormatName(EFI_STRING_ID Id, UINT64 A, UINT64 B) {
  CHAR16 *Format = FetchNameString(Id);
  if (Format == NULL) {
    return NULL;
  }
  CHAR16 *Name = (CHAR16 *)PoolAllocZeroed((LEGACY_NAME_CHARS + 1) * sizeof(CHAR16));
  if (Name != NULL) {
    WideSPrintN(Name, LEGACY_NAME_CHARS + 1, Format, A, B);
  }
  FreeAndNull((VOID **)&Format);
  return Name;
}

static UINT64 ReadLe(const UINT8 *P, UINTN Bytes) {
  UINT64 Value = 0;
  for (UINTN I = Bytes; I > 0; I--) {
    Value = (Value << 8) | P[I - 1];
  }
  return Value;
}

// ATAPI: SATA when word 76 (SATA capabilities) of the drive's IDENTIFY data is valid and
// names a SATA speed, else one of the four IDE places.
static CHAR16 *AtapiName(const UINT8 *Node, UINT16 BbsIndex, const HDD_INFO *HddInfo, UINT16 HddCount) {
  UINT16 Port = (UINT16)(Node[4] * 2 + Node[5]);
  BOOLEAN Sata = FALSE;
  if (HddInfo != NULL && BbsIndex >= 1 && (UINTN)(BbsIndex - 1) / 2 < HddCount) {
    UINT16 Word76 = HddInfo[(BbsIndex - 1) / 2].IdentifyDrive[(BbsIndex - 1) % 2][76];
    Sata = Word76 != 0xFFFF && (Word76 & 0x6) != 0;
  }
  if (Sata) {
    return FormatName(17, Port, 0);
  }
  return Port < 4 ? FormatName((EFI_STRING_ID)(13 + Port), 0, 0) : NULL;
}

// A MAC node's address as hexadecimal digits: 6 bytes for Ethernet (interface type 0 or 1),
// else the whole 32-byte field.
static CHAR16 *MacName(const UINT8 *Node, UINT16 Length) {
  UINTN Bytes = Length >= 37 && Node[36] > 1 ? 32 : 6;
  CHAR16 Digits[2 * 32 + 1];
  static const CHAR16 kHex[] = u"0123456789ABCDEF";
  for (UINTN I = 0; I < Bytes; I++) {
    Digits[2 * I] = kHex[Node[4 + I] >> 4];
    Digits[2 * I + 1] = kHex[Node[4 + I] & 0xF];
  }
  Digits[2 * Bytes] = 0;
  return FormatName(96, (UINT64)(UINTN)Digits, 0);
}

// The name one messaging node gives, or null when its subtype names none or the node is
// too short for the fields read.
static CHAR16 *NodeName(const UINT8 *Node, UINT16 Length, UINT16 BbsIndex, const HDD_INFO *HddInfo,
                        UINT16 HddCount) {
  switch (Node[1]) {
    case 1:  return Length >= 6 ? AtapiName(Node, BbsIndex, HddInfo, HddCount) : NULL;
    case 2:  return Length >= 8 ? FormatName(90, ReadLe(Node + 4, 2), ReadLe(Node + 6, 2)) : NULL;
    case 3:  return Length >= 24 ? FormatName(91, ReadLe(Node + 8, 8), ReadLe(Node + 16, 8)) : NULL;
    case 4:  return FormatName(92, 0, 0);
    case 5:  return Length >= 5 ? FormatName(89, Node[4], 0) : NULL;
    case 6:  return Length >= 8 ? FormatName(93, ReadLe(Node + 4, 4), 0) : NULL;
    case 9:  return Length >= 48 ? FormatName(94, ReadLe(Node + 40, 8), 0) : NULL;
    case 10: return FormatName(95, 0, 0);
    case 11: return Length >= 36 ? MacName(Node, Length) : NULL;
    case 12: return Length >= 14 ? FormatName(97, ReadLe(Node + 12, 2), 0) : NULL;
    case 13: return Length >= 38 ? FormatName(98, ReadLe(Node + 36, 2), 0) : NULL;
    case 14: return Length >= 16 ? FormatName(99, ReadLe(Node + 8, 8), 0) : NULL;
    case 15: {
      if (Length < 9) return NULL;
      UINT8 Class = Node[8];
      return FormatName(Class == 5 ? 101 : Class == 8 ? 102 : 100, Class, 0);
    }
    case 17: return Length >= 5 ? FormatName(103, Node[4], 0) : NULL;
    case 18: return Length >= 6 ? FormatName(104, ReadLe(Node + 4, 2), 0) : NULL;
    case 19: return Length >= 16 ? FormatName(105, ReadLe(Node + 8, 8), 0) : NULL;
    default: return NULL;
  }
}

CHAR16 *GetLegacyDeviceName(EFI_HANDLE Device, UINT16 BbsIndex, const HDD_INFO *HddInfo, UINT16 HddCount) {
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (Device == NULL || gBS == NULL ||
      EFI_ERROR(gBS->HandleProtocol(Device, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL) {
    return NULL;
  }
  CHAR16 *Name = NULL;
  const UINT8 *Node = (const UINT8 *)Path;
  // A node shorter than its header ends the walk.
  for (UINTN Count = 0; Count < 0x1000; Count++) {
    UINT16 Length = LegacyRead16(Node + 2);
    if (Node[0] == END_DEVICE_PATH_TYPE || Length < 4) {
      break;
    }
    if (Node[0] == MESSAGING_DEVICE_PATH) {
      CHAR16 *Found = NodeName(Node, Length, BbsIndex, HddInfo, HddCount);
      if (Found != NULL) {
        FreeAndNull((VOID **)&Name);
        Name = Found;
      }
    }
    Node += Length;
  }
  return Name;
}

// The HII id of a BBS device type's name, or 0 when the type has none.
static EFI_STRING_ID TypeNameId(UINT16 DeviceType) {
  switch (DeviceType) {
    case BBS_FLOPPY:        return 8;
    case BBS_HARDDISK:      return 9;
    case BBS_CDROM:         return 10;
    case BBS_USB:           return 84;
    case BBS_EMBED_NETWORK: return 11;
    case BBS_BEV_DEVICE:    return 12;
    default:                return 0;
  }
}

// The ASCII description a BBS entry points at, at most 50 characters; FALSE when the entry
// has none or it cannot be read.
static BOOLEAN ReadBbsDescription(const BBS_TABLE *Entry, CHAR16 *Name) {
  if (Entry->DescStringSegment == 0 && Entry->DescStringOffset == 0) {
    return FALSE;
  }
  EFI_CPU_IO2_PROTOCOL *CpuIo = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiCpuIo2ProtocolGuid, NULL, (VOID **)&CpuIo)) || CpuIo == NULL) {
    return FALSE;
  }
  UINT64 Address = (UINT64)Entry->DescStringSegment * 16 + Entry->DescStringOffset;
  UINT8 Bytes[LEGACY_NAME_CHARS];
  if (EFI_ERROR(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint8, Address, LEGACY_NAME_CHARS, Bytes))) {
    return FALSE;
  }
  UINTN Length = 0;
  while (Length < LEGACY_NAME_CHARS && Bytes[Length] != 0) {
    Name[Length] = Bytes[Length];
    Length++;
  }
  Name[Length] = 0;
  return TRUE;
}

// The device path of a BBS entry: its handle's, else the path of a Block I/O handle with a
// node (type 5, subtype 9) naming the entry's bus, device, function and drive number.
static EFI_DEVICE_PATH_PROTOCOL *BbsDevicePath(const BBS_TABLE *Entry) {
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  EFI_HANDLE Handle = LegacyBbsHandle(Entry);
  if (Handle != NULL && !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) &&
      Path != NULL) {
    return Path;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Found = NULL;
  for (UINTN H = 0; H < Count && Found == NULL; H++) {
    if (EFI_ERROR(gBS->HandleProtocol(Handles[H], &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL) {
      continue;
    }
    const UINT8 *Node = (const UINT8 *)Path;
    for (UINTN N = 0; N < 0x1000; N++) {
      UINT16 Length = LegacyRead16(Node + 2);
      if (Node[0] == END_DEVICE_PATH_TYPE || Length < 4) {
        break;
      }
      if (Node[0] == BBS_DEVICE_PATH && Node[1] == 9 && Length >= 15 && Node[4] == (UINT8)Entry->Bus &&
          Node[5] == (UINT8)Entry->Device && Node[6] == (UINT8)Entry->Function &&
          ReadLe(Node + 7, 8) == Entry->AssignedDriveNumber) {
        Found = Path;
        break;
      }
      Node += Length;
    }
  }
  FreeAndNull((VOID **)&Handles);
  return Found;
}

VOID LegacyDeviceEntryName(const BBS_TABLE *Table, UINT16 BbsCount, UINT16 BbsIndex, const HDD_INFO *HddInfo,
                           UINT16 HddCount, CHAR16 *Name) {
  Name[0] = 0;
  const BBS_TABLE *Entry = Table != NULL && BbsIndex < BbsCount ? &Table[BbsIndex] : NULL;
  if (Entry == NULL) {
    WideStrCopy(Name, LEGACY_NAME_CHARS + 1, u"Unknown");
    return;
  }
  if (!ReadBbsDescription(Entry, Name)) {
    CHAR16 *DeviceName = GetLegacyDeviceName(LegacyBbsHandle(Entry), BbsIndex, HddInfo, HddCount);
    EFI_STRING_ID TypeId = TypeNameId(Entry->DeviceType);
    CHAR16 *TypeName = TypeId != 0 ? FetchNameString(TypeId) : NULL;
    WideSPrintN(Name, LEGACY_NAME_CHARS + 1, u"%s %s", DeviceName != NULL ? DeviceName : u"Unknown",
                TypeName != NULL ? TypeName : u"Unknown");
    FreeAndNull((VOID **)&DeviceName);
    FreeAndNull((VOID **)&TypeName);
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = BbsDevicePath(Entry);
  if (Entry->DeviceType == BBS_CDROM && Path == NULL) {
    return;
  }
  CHAR16 *Size = Path != NULL ? GetDriveSizeText(Path) : NULL;
  if (Size != NULL) {
    UINTN Length = WideStrLen(Name);
    while (Length > 0 && Name[Length - 1] == u' ') {
      Name[--Length] = 0;
    }
    CHAR16 Joined[LEGACY_NAME_CHARS + 1];
    WideSPrintN(Joined, LEGACY_NAME_CHARS, u"%s %s ", Name, Size);
    WideStrCopy(Name, LEGACY_NAME_CHARS + 1, Joined);
    FreeAndNull((VOID **)&Size);
  }
}
