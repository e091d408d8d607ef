/*
 * Works out which physical drive a hard-drive boot option lives on and adds the drive's connector
 * and model to the option's description. RenameHardDriveBootEntries hands matching options to
 * DisplayNameDrivePort, which expands the short path, finds the partition and its disk, and asks
 * GetBootDriveName and GetSataPortNumber about that disk. Going from partition to disk, or from
 * disk to controller, means cutting nodes off the end of a copied device path and asking the
 * firmware which handle sits at the shorter path. Paths read from handles belong to the firmware
 * and are not changed; the prefix copies are pool blocks freed here.
 */
#include "boot/DriveNames.h"

#include "boot/BootOptions.h"
#include "boot/LaunchBoot.h"
#include "efi/Guids.h"
#include "efi/Protocol/BlockIo.h"
#include "efi/Protocol/DiskInfo.h"
#include "efi/Protocol/PciIo.h"
#include "setup_model/HelperLib.h"


#define MAX_PATH_BYTES 0x10000

static UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

// The byte offset of the last node before the end node of a whole path of Size bytes
// (with its end node), or Size when the path holds no node but its end.
static UINTN LastNodeOffset(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size) {
  const UINT8 *Bytes = (const UINT8 *)Path;
  UINTN Last = Size;
  // With nodes of 12, 6, 10 and 42 bytes and a 4-byte end node, Size is 74 and At visits 0, 12, 18
  // and 28, so the result is 28. At 70 the test 74 < 74 fails, which keeps the end node from being
  // taken as the last one.
  for (UINTN At = 0; At + END_DEVICE_PATH_LENGTH < Size;) {
    UINTN Length = NodeLength((const EFI_DEVICE_PATH_PROTOCOL *)(Bytes + At));
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    Last = At;
    At += Length;
  }
  return Last;
}

// A pool copy of the first Keep bytes of Path followed by an end node.
static EFI_DEVICE_PATH_PROTOCOL *CopyPrefix(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Keep) {
  // Keep must fall on a node boundary, or the new end node would land inside a node and the copy
  // could not be walked. The caller frees the copy.
  UINT8 *Copy = (UINT8 *)PoolAlloc(Keep + END_DEVICE_PATH_LENGTH);
  if (Copy == NULL) {
    return NULL;
  }
  CopyBytes(Copy, Path, Keep);
  EFI_DEVICE_PATH_PROTOCOL *End = (EFI_DEVICE_PATH_PROTOCOL *)(Copy + Keep);
  End->Type = END_DEVICE_PATH_TYPE;
  End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  End->Length[0] = END_DEVICE_PATH_LENGTH;
  End->Length[1] = 0;
  return (EFI_DEVICE_PATH_PROTOCOL *)Copy;
}

// The handle of Protocol whose device path is the longest prefix of Path (LocateDevicePath).
static EFI_HANDLE LocateOn(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL *Path) {
  // LocateDevicePath moves the pointer it is given past the matched part; using a local one leaves
  // the caller's pointer fit for freeing.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Handle = NULL;
  if (Path == NULL || EFI_ERROR(gBS->LocateDevicePath(Protocol, &Remaining, &Handle))) {
    return NULL;
  }
  return Handle;
}

// A handle without Block I/O or media counts as no partition, so FindWholeDiskHandle returns such
// a handle unchanged.
static BOOLEAN IsLogicalPartition(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *Blocks = NULL;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&Blocks)) && Blocks != NULL &&
         Blocks->Media != NULL && Blocks->Media->LogicalPartition;
}

// Size receives the byte count with the end node. A count of 0 is reported as no path, so callers
// never subtract the end node's length from 0.
static EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE Handle, UINTN *Size) {
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL) {
    return NULL;
  }
  *Size = DevicePathByteSizeWithin(Path, MAX_PATH_BYTES);
  return *Size != 0 ? Path : NULL;
}

EFI_HANDLE FindWholeDiskHandle(EFI_HANDLE Handle) {
  if (Handle == NULL || gBS == NULL || !IsLogicalPartition(Handle)) {
    return Handle;
  }
  UINTN Size = 0;
  EFI_DEVICE_PATH_PROTOCOL *Path = PathOf(Handle, &Size);
  if (Path == NULL) {
    return Handle;
  }
  // Each round replaces this private copy with one that is a node shorter. A partition can sit
  // inside another, so one cut may not be enough.
  EFI_DEVICE_PATH_PROTOCOL *Rest = CopyPrefix(Path, Size - END_DEVICE_PATH_LENGTH);
  EFI_HANDLE Result = Handle;
  while (Rest != NULL) {
    UINTN RestSize = DevicePathByteSize(Rest);
    UINTN Cut = LastNodeOffset(Rest, RestSize);
    // A Cut of 0 means a single node is left, and removing it would leave an empty path.
    if (Cut == RestSize || Cut == 0) {
      break;  // nothing left to cut
    }
    EFI_DEVICE_PATH_PROTOCOL *Shorter = CopyPrefix(Rest, Cut);
    FreeAndNull((VOID **)&Rest);
    Rest = Shorter;
    // For root, PCI, SATA and partition nodes, the first cut leaves root, PCI and SATA, where the
    // disk's Block I/O is found. The lookup already accepts the longest matching prefix, so when
    // it finds nothing, shorter paths would not match either.
    EFI_HANDLE Found = LocateOn(&gEfiBlockIoProtocolGuid, Rest);
    if (Found == NULL) {
      break;
    }
    if (!IsLogicalPartition(Found)) {
      Result = Found;
      break;
    }
  }
  FreeAndNull((VOID **)&Rest);
  return Result;
}

UINTN GetBootDriveName(EFI_HANDLE Handle, CHAR16 *Buffer) {
  if (Buffer == NULL) {
    return 0;
  }
  Buffer[0] = 0;
  if (Handle == NULL || gBS == NULL) {
    return 0;
  }
  EFI_HANDLE Disk = FindWholeDiskHandle(Handle);
  CHAR16 *Name = NULL;
  // The disk's own driver is asked first; the handles above it are tried only when it gives no
  // name.
  BOOLEAN Found = GetControllerDisplayName(Disk, NULL, &Name, NULL);
  UINTN Size = 0;
  EFI_DEVICE_PATH_PROTOCOL *Path = Found ? NULL : PathOf(Disk, &Size);
  EFI_DEVICE_PATH_PROTOCOL *Rest = Path != NULL ? CopyPrefix(Path, Size - END_DEVICE_PATH_LENGTH) : NULL;
  while (!Found && Rest != NULL) {
    UINTN RestSize = DevicePathByteSize(Rest);
    UINTN Cut = LastNodeOffset(Rest, RestSize);
    if (Cut == RestSize || Cut == 0) {
      break;
    }
    EFI_DEVICE_PATH_PROTOCOL *Shorter = CopyPrefix(Rest, Cut);
    FreeAndNull((VOID **)&Rest);
    Rest = Shorter;
    // The search goes by device path instead of Block I/O because controllers normally carry no
    // Block I/O. Passing the disk as the child asks the controller's driver for the drive's name,
    // not the controller's.
    EFI_HANDLE Parent = LocateOn(&gEfiDevicePathProtocolGuid, Rest);
    if (Parent != NULL && Parent != Disk) {
      Found = GetControllerDisplayName(Parent, Disk, &Name, NULL);
    }
  }
  FreeAndNull((VOID **)&Rest);
  if (!Found || Name == NULL) {
    return 0;
  }
  WideSPrintN(Buffer, BOOT_DRIVE_NAME_CHARS, u"%s", Name);
  UINTN Length = WideStrLen(Buffer);
  // Drive names may be padded with blanks: "ABC" with two blanks after it goes from length 5 to 3.
  while (Length > 0 && Buffer[Length - 1] == u' ') {
    Buffer[--Length] = 0;
  }
  return Length;
}

// The board connector for a channel of a controller of other make (see the header).
static UINT8 OtherControllerPort(UINT8 PciDevice, UINT8 PciFunction, UINT32 Ids, UINT32 Channel) {
  // The first PCI configuration register holds the vendor id in its low half and the device id in
  // its high half.
  UINT16 DeviceId = (UINT16)(Ids >> 16);
  BOOLEAN AtSataSlot = PciDevice == 0x11 && PciFunction == 0;
  BOOLEAN KnownId = (DeviceId == 0x7901 || DeviceId == 0x7904) && PciDevice == 0 && (PciFunction == 2 || PciFunction == 0);
  if (!AtSataSlot && !KnownId) {
    return DRIVE_PORT_NONE;
  }
  // These channels lead to the M.2 connector, so they must be picked out before the plain return
  // below would number them as SATA connectors. On device 0, function 2 with a known id, channel 3
  // is M.2 while channel 2 returns 2, shown as SATA6G_3.
  if ((AtSataSlot && Channel == 1) || (PciDevice == 0 && PciFunction == 2 && Channel == 3) ||
      (!AtSataSlot && PciDevice == 0 && PciFunction == 0 && Channel == 1)) {
    return DRIVE_PORT_M2;
  }
  return Channel < 8 ? (UINT8)Channel : DRIVE_PORT_NONE;
}

UINT8 GetSataPortNumber(EFI_HANDLE Disk) {
  if (Disk == NULL || gBS == NULL) {
    return DRIVE_PORT_NONE;
  }
  UINTN Size = 0;
  EFI_DEVICE_PATH_PROTOCOL *Path = PathOf(Disk, &Size);
  if (Path == NULL) {
    return DRIVE_PORT_NONE;
  }
  const UINT8 *Bytes = (const UINT8 *)Path;
  const UINT8 *Pci = NULL;
  UINTN PciEnd = 0;
  const UINT8 *Messaging = NULL;
  // Later nodes replace earlier ones, so behind PCI bridges Pci ends up at the controller nearest
  // the disk, and PciEnd just after its node.
  for (UINTN At = 0; At + END_DEVICE_PATH_LENGTH < Size;) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)(Bytes + At);
    UINTN Length = NodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    if ((Node->Type & 0x7F) == HARDWARE_DEVICE_PATH && Node->SubType == HW_PCI_DP && Length >= 6) {
      Pci = Bytes + At;
      PciEnd = At + Length;
    } else if ((Node->Type & 0x7F) == MESSAGING_DEVICE_PATH) {
      Messaging = Bytes + At;
    }
    At += Length;
  }

  EFI_DISK_INFO_PROTOCOL *Info = NULL;
  UINT32 Channel = 0;
  UINT32 Device = 0;
  if (EFI_ERROR(gBS->HandleProtocol(Disk, &gEfiDiskInfoProtocolGuid, (VOID **)&Info)) || Info == NULL ||
      EFI_ERROR(Info->WhichIde(Info, &Channel, &Device))) {
    return DRIVE_PORT_NONE;
  }
  // An NVMe drive is not on a SATA connector, whatever channel Disk Info reports.
  if (Messaging != NULL && Messaging[1] == MSG_NVME_NAMESPACE_DP) {
    return DRIVE_PORT_NONE;
  }
  UINT8 PciFunction = Pci != NULL ? Pci[4] : 0xFF;
  UINT8 PciDevice = Pci != NULL ? Pci[5] : 0xFF;
  if (Messaging != NULL && Messaging[1] == 0x01) {
    // IDE mode: device x 2 + channel, plus 4 on function 5; past the table, none.
    static const UINT8 IdePorts[6] = {0, 1, 2, 3, 4, 5};
    // On function 5, device 0 with channel 1 gives 0 + 1 + 4 = 5, shown as SATA6G_6, while device
    // 1 with channel 0 gives 6 and no port. The 64-bit sum keeps a huge device number from
    // wrapping back into the table.
    UINT64 Index = (UINT64)Device * 2 + Channel + (PciFunction == 5 ? 4 : 0);
    return Index < 6 ? IdePorts[Index] : DRIVE_PORT_NONE;
  }
  if (Pci == NULL) {
    return DRIVE_PORT_NONE;
  }
  // The path up to and including the last PCI node is the controller's own, which leads to the
  // handle whose ids are read.
  EFI_DEVICE_PATH_PROTOCOL *ControllerPath = CopyPrefix(Path, PciEnd);
  EFI_HANDLE Controller = LocateOn(&gEfiPciIoProtocolGuid, ControllerPath);
  FreeAndNull((VOID **)&ControllerPath);
  EFI_PCI_IO_PROTOCOL *PciIo = NULL;
  UINT32 Ids = 0xFFFFFFFF;
  if (Controller == NULL || EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiPciIoProtocolGuid, (VOID **)&PciIo)) ||
      PciIo == NULL || EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0, 1, &Ids))) {
    Ids = 0xFFFFFFFF;  // unknown ids: only the rules by place apply
  }
  static const UINT32 ChipsetIds[] = {0x43B51022, 0x43B61022, 0x43B71022, 0x43B81022, 0x43C81022};
  for (UINTN Index = 0; Index < sizeof(ChipsetIds) / sizeof(ChipsetIds[0]); Index++) {
    if (Ids == ChipsetIds[Index] && PciDevice == 0 && PciFunction == 1) {
      static const UINT8 ChannelPorts[8] = {1, 2, 5, 6, 3, 4, 7, 8};
      // The table counts connectors from 1 and the result from 0: channel 2 gives 5 - 1 = 4, shown
      // as SATA6G_5.
      return Channel < 8 ? (UINT8)(ChannelPorts[Channel] - 1) : DRIVE_PORT_NONE;
    }
  }
  return OtherControllerPort(PciDevice, PciFunction, Ids, Channel);
}

CHAR16 *DisplayNameDrivePort(const EFI_DEVICE_PATH_PROTOCOL *ShortPath, const CHAR16 *Description) {
  if (ShortPath == NULL || Description == NULL || gBS == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Full = ExpandHardDrivePath(ShortPath);
  if (Full == NULL) {
    return NULL;
  }
  UINTN DescriptionChars = WideStrLen(Description);
  CHAR16 *Result = NULL;
  if (LocateOn(&gEfiSimpleFileSystemProtocolGuid, Full) == NULL) {
    static const CHAR16 NotPresent[] = u" (Drive not present)";
    // The array size counts the terminator, so a description of 10 characters gets 10 + 21 = 31.
    UINTN Chars = DescriptionChars + sizeof(NotPresent) / sizeof(CHAR16);
    Result = (CHAR16 *)PoolAllocZeroed(Chars * sizeof(CHAR16));
    if (Result != NULL) {
      WideSPrintN(Result, Chars, u"%s%s", Description, NotPresent);
    }
    FreeAndNull((VOID **)&Full);
    return Result;
  }
  EFI_HANDLE Partition = LocateOn(&gEfiBlockIoProtocolGuid, Full);
  FreeAndNull((VOID **)&Full);
  if (Partition == NULL) {
    return NULL;
  }
  EFI_HANDLE Disk = FindWholeDiskHandle(Partition);
  // The same handle comes back when no disk was found above it; returning null makes the caller
  // keep the old description.
  if (Disk == Partition) {
    return NULL;
  }
  CHAR16 Name[BOOT_DRIVE_NAME_CHARS];
  UINTN NameChars = GetBootDriveName(Disk, Name);
  UINT8 Port = GetSataPortNumber(Disk);
  // The longest frame is " (SATA6G_255: )" (15 characters) plus the terminator.
  UINTN Chars = DescriptionChars + NameChars + 16;
  Result = (CHAR16 *)PoolAllocZeroed(Chars * sizeof(CHAR16));
  if (Result == NULL) {
    return NULL;
  }
  if (Port == DRIVE_PORT_NONE) {
    if (NameChars != 0) {
      WideSPrintN(Result, Chars, u"%s (%s)", Description, Name);
    } else {
      WideSPrintN(Result, Chars, u"%s", Description);
    }
  } else if (Port == DRIVE_PORT_M2) {
    WideSPrintN(Result, Chars, u"%s (M.2: %s)", Description, Name);
  } else {
    // Ports count from 0 and the printed connectors from 1, so port 0 appears as SATA6G_1.
    WideSPrintN(Result, Chars, u"%s (SATA6G_%d: %s)", Description, (UINT32)Port + 1, Name);
  }
  return Result;
}

VOID RenameHardDriveBootEntries(VOID) {
  for (UINTN Index = 0; BootOptionList != NULL && Index < BootOptionCount; Index++) {
    BootOption *Option = &BootOptionList[Index];
    // The size is checked before the node's type bytes are read. Only the first node decides, so
    // an option with a full path starting at the root is skipped.
    if (Option->DevicePath == NULL || Option->DevicePathSize < sizeof(EFI_DEVICE_PATH_PROTOCOL) ||
        (Option->DevicePath->Type & 0x7F) != MEDIA_DEVICE_PATH || Option->DevicePath->SubType != MEDIA_HARDDRIVE_DP) {
      continue;
    }
    // The text is added to the current description, so a second pass over the same list would add
    // it twice.
    CHAR16 *Name = DisplayNameDrivePort(Option->DevicePath, Option->Description);
    if (Name != NULL) {
      // The new name was built from the old description, which therefore can be freed only now;
      // the option owns the new string from here on.
      FreeAndNull((VOID **)&Option->Description);
      Option->Description = Name;
    }
  }
}
