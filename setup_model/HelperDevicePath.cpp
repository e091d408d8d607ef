// Device-path sizes and builders.
#include "efi/Guids.h"
#include "setup_model/HelperLib.h"

// The length is stored as two bytes, low byte first, and covers the node's header as well as its
// data.
static UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

// Matches only the end of the whole path. A node that merely ends one instance has another
// subtype, so the walks continue past it.
static BOOLEAN IsEndEntireNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

static VOID SetEndNode(EFI_DEVICE_PATH_PROTOCOL *Node) {
  Node->Type = END_DEVICE_PATH_TYPE;
  Node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Node->Length[0] = END_DEVICE_PATH_LENGTH;
  Node->Length[1] = 0;
}

// The bytes of a path before its end node (or before the node that cut the walk short).
static UINTN DevicePathBodySize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL) {
    return 0;
  }
  const UINT8 *Cursor = (const UINT8 *)Path;
  UINTN Body = 0;
  for (;;) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)(Cursor + Body);
    UINTN Length = NodeLength(Node);
    // A length below the header size cannot be a real node, and a length of 0 would keep the walk
    // in place forever. The walk has no size limit, so Path must end in memory the caller knows to
    // be readable.
    if (Node->Type == 0 || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || IsEndEntireNode(Node)) {
      return Body;
    }
    Body += Length;
  }
}

UINTN DevicePathByteSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL) {
    return 0;
  }
  UINTN Body = DevicePathBodySize(Path);
  const EFI_DEVICE_PATH_PROTOCOL *Last = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Path + Body);
  // The end node is counted only when it is well formed; a path cut short by a bad node returns
  // just the bytes before that node.
  return IsEndEntireNode(Last) && NodeLength(Last) >= END_DEVICE_PATH_LENGTH ? Body + NodeLength(Last) : Body;
}

// The bounded counterpart of DevicePathByteSize: it returns 0 unless a complete end node lies
// within MaxSize. A 12-byte node plus a 4-byte end node gives 16 for MaxSize 16, but 0 for 15.
UINTN DevicePathByteSizeWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize) {
  if (Path == NULL) {
    return 0;
  }
  const UINT8 *Bytes = (const UINT8 *)Path;
  UINTN Offset = 0;
  while (MaxSize - Offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)(Bytes + Offset);
    UINTN Length = NodeLength(Node);
    // Rejecting a node longer than the remainder keeps Offset at or below MaxSize, so the unsigned
    // subtractions cannot wrap.
    if (Node->Type == 0 || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > MaxSize - Offset) {
      return 0;
    }
    Offset += Length;
    if (IsEndEntireNode(Node)) {
      return Offset;
    }
  }
  return 0;
}

// A new path of the given pieces (each may be empty) followed by an end node.
static EFI_DEVICE_PATH_PROTOCOL *JoinPaths(const VOID *First, UINTN FirstSize, const VOID *Second,
                                           UINTN SecondSize) {
  UINTN Size;
  if (!SafeAddUintn(FirstSize, SecondSize, &Size) || !SafeAddUintn(Size, END_DEVICE_PATH_LENGTH, &Size)) {
    return NULL;
  }
  UINT8 *Path = (UINT8 *)PoolAlloc(Size);
  if (Path == NULL) {
    return NULL;
  }
  // The sizes passed in exclude each input's own end node, so the joined path gets exactly one,
  // written last.
  CopyBytes(Path, First, FirstSize);
  CopyBytes(Path + FirstSize, Second, SecondSize);
  SetEndNode((EFI_DEVICE_PATH_PROTOCOL *)(Path + FirstSize + SecondSize));
  return (EFI_DEVICE_PATH_PROTOCOL *)Path;
}

EFI_DEVICE_PATH_PROTOCOL *CloneDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL) {
    return NULL;
  }
  // Only the body is copied and a fresh end node added, so a path cut short by a bad node is
  // cloned up to there and properly ended.
  return JoinPaths(Path, DevicePathBodySize(Path), NULL, 0);
}

// A null Path counts as empty and a null Node adds nothing, so the result is still a new path with
// an end node. The caller owns it.
EFI_DEVICE_PATH_PROTOCOL *AddDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                            const EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINTN Length = 0;
  if (Node != NULL) {
    Length = NodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return NULL;
    }
  }
  return JoinPaths(Path, DevicePathBodySize(Path), Node, Length);
}

EFI_DEVICE_PATH_PROTOCOL *ConcatDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *First,
                                            const EFI_DEVICE_PATH_PROTOCOL *Second) {
  return JoinPaths(First, DevicePathBodySize(First), Second, DevicePathBodySize(Second));
}

EFI_DEVICE_PATH_PROTOCOL *BuildFilePathDevicePath(EFI_HANDLE Device, const CHAR16 *FileName) {
  if (FileName == NULL) {
    return NULL;
  }
  UINTN NameSize = (WideStrLen(FileName) + 1) * sizeof(CHAR16);
  UINTN NodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL) + NameSize;
  // The node's length field has 16 bits. The name counts with its terminator: "\a.efi" takes 14
  // bytes, making NodeSize 18.
  if (NodeSize > 0xFFFF) {
    return NULL;
  }
  // The extra room for an end node makes this buffer a complete path, so it can be returned
  // directly when there is no device to prepend.
  UINT8 *Node = (UINT8 *)PoolAlloc(NodeSize + END_DEVICE_PATH_LENGTH);
  if (Node == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Header = (EFI_DEVICE_PATH_PROTOCOL *)Node;
  Header->Type = MEDIA_DEVICE_PATH;
  Header->SubType = MEDIA_FILEPATH_DP;
  Header->Length[0] = (UINT8)(NodeSize & 0xFF);
  Header->Length[1] = (UINT8)(NodeSize >> 8);
  CopyBytes(Node + sizeof(EFI_DEVICE_PATH_PROTOCOL), FileName, NameSize);
  SetEndNode((EFI_DEVICE_PATH_PROTOCOL *)(Node + NodeSize));
  if (Device == NULL || gBS == NULL) {
    return Header;
  }
  VOID *DevicePath = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Device, &gEfiDevicePathProtocolGuid, &DevicePath))) {
    // A handle without a device path is not an error: the null prefix counts as empty and the
    // result holds just the file node.
    DevicePath = NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Full = ConcatDevicePaths((const EFI_DEVICE_PATH_PROTOCOL *)DevicePath, Header);
  // ConcatDevicePaths copied the node, so the temporary is freed here. Full is null when that
  // allocation failed.
  FreeAndNull((VOID **)&Node);
  return Full;
}
