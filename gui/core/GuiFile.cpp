// The GUI file layer: "file://" names on Simple File Systems and the built-in files.
#include "gui/core/GuiFile.h"

#include "efi/Guids.h"
#include "efi/Protocol/LoadedImage.h"
#include "gui/core/GuiFile_private.h"
#include "setup_model/HelperLib.h"

namespace {

// A disk file's pool block: the record between the two magic words.
struct GuiFileBlock {
  // Both words must hold their magic values for BlockOf to accept a handle; CloseGuiFile zeroes
  // them before the block is freed.
  UINT32 HeadMagic;
  GuiFile Record;
  UINT32 TailMagic;
};

// Largest information record accepted from a file system.
const UINTN kMaxInfoSize = 0x10000;

// The unit's state: the handle tables, rebuilt at every open and cleared by
// GuiFileResetGlobals.
struct GuiFileState {
  EFI_HANDLE *BlockIoHandles;
  UINTN BlockIoCount;
  EFI_HANDLE *Fv2Handles;
  UINTN Fv2Count;
  EFI_HANDLE *LoadFileHandles;
  UINTN LoadFileCount;
  EFI_HANDLE *FsHandles;
  UINTN FsCount;
  EFI_FILE_SYSTEM_INFO **FsInfo;  // one per file system, or NULL
};
GuiFileState mGuiFile;

// The information records go first, while FsCount still tells how many there are. The table may be
// null even with a nonzero count, when its allocation failed.
VOID FreeHandleTables(VOID) {
  for (UINTN i = 0; mGuiFile.FsInfo != nullptr && i < mGuiFile.FsCount; i++) {
    FreeAndNull((VOID **)&mGuiFile.FsInfo[i]);
  }
  FreeAndNull((VOID **)&mGuiFile.FsInfo);
  FreeAndNull((VOID **)&mGuiFile.BlockIoHandles);
  FreeAndNull((VOID **)&mGuiFile.Fv2Handles);
  FreeAndNull((VOID **)&mGuiFile.LoadFileHandles);
  FreeAndNull((VOID **)&mGuiFile.FsHandles);
  mGuiFile.BlockIoCount = mGuiFile.Fv2Count = mGuiFile.LoadFileCount = mGuiFile.FsCount = 0;
}

VOID LocateAll(EFI_GUID *Protocol, EFI_HANDLE **Handles, UINTN *Count) {
  *Handles = nullptr;
  *Count = 0;
  // On success the handle buffer belongs to this unit and is freed by FreeHandleTables. On failure
  // both outputs are reset, so a count never stands without its buffer.
  if (gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, Count, Handles) != EFI_SUCCESS) {
    *Handles = nullptr;
    *Count = 0;
  }
}

BOOLEAN IsBlank(CHAR16 C) { return C == u' '; }

CHAR8 Lower(CHAR8 C) { return (C >= 'A' && C <= 'Z') ? (CHAR8)(C - 'A' + 'a') : C; }

// Whether Text starts with Prefix, ignoring letter case.
BOOLEAN StartsWithNoCase(const CHAR8 *Text, const CHAR8 *Prefix) {
  for (UINTN i = 0; Prefix[i] != 0; i++) {
    // Only Text is lowered, so Prefix must be given in lower case. A Text that ends early fails
    // here on its terminator, and nothing behind it is read.
    if (Lower(Text[i]) != Prefix[i]) {
      return FALSE;
    }
  }
  return TRUE;
}

// Callers hold a pointer to the Record inside the block, so the block is found by stepping back
// over the fields before it. The check reads memory on both sides of the record; the handle must
// therefore be null or come from ResolveGuiPath.
GuiFileBlock *BlockOf(GuiFile *Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  GuiFileBlock *Block = (GuiFileBlock *)(VOID *)((UINT8 *)Handle - __builtin_offsetof(GuiFileBlock, Record));
  if (Block->HeadMagic != GUI_FILE_HEAD_MAGIC || Block->TailMagic != GUI_FILE_TAIL_MAGIC) {
    return nullptr;
  }
  return Block;
}

// Releases what a record owns. It serves closed handles and also records that OpenFsFile left half
// filled, so each field may still be null.
VOID FreeRecord(GuiFile *Record) {
  FreeAndNull((VOID **)&Record->DevicePath);
  FreeAndNull((VOID **)&Record->FsInfo);
  FreeAndNull((VOID **)&Record->FileInfo);
  if (Record->File != nullptr) {
    Record->File->Close(Record->File);
    Record->File = nullptr;
  }
}

// Writes "fs<Index>:\" and Rest into Buffer (Size bytes); FALSE when it does not fit.
BOOLEAN BuildFsName(CHAR8 *Buffer, UINTN Size, UINTN Index, const CHAR8 *Rest) {
  // The digits come out lowest first and are copied back in reverse; 24 places are enough for a
  // 64-bit number. Index 12 with Rest "a.bmp" gives "fs12:\a.bmp".
  CHAR8 Digits[24];
  UINTN Count = 0;
  do {
    Digits[Count++] = (CHAR8)('0' + Index % 10);
    Index /= 10;
  } while (Index != 0);
  UINTN At = 0;
  const CHAR8 Prefix[] = "fs";
  for (UINTN i = 0; Prefix[i] != 0; i++) {
    Buffer[At++] = Prefix[i];
  }
  while (Count != 0) {
    Buffer[At++] = Digits[--Count];
  }
  Buffer[At++] = ':';
  Buffer[At++] = '\\';
  UINTN RestLength = AsciiStrLen(Rest);
  // Only Rest is measured against Size, after the prefix has been written. The buffer must have
  // room for the prefix in any case, which takes at most 24 bytes.
  if (At + RestLength + 1 > Size) {
    return FALSE;
  }
  CopyBytes(Buffer + At, Rest, RestLength + 1);
  return TRUE;
}

// Whether R is "fs", digits, ":\" and at least one more character.
BOOLEAN NamesFileSystem(const CHAR8 *R) {
  // Each test runs only if the one before it passed, so a short string is not read past its
  // terminator.
  if (Lower(R[0]) != 'f' || Lower(R[1]) != 's' || R[2] < '0' || R[2] > '9') {
    return FALSE;
  }
  UINTN i = 2;
  while (R[i] >= '0' && R[i] <= '9') {
    i++;
  }
  return R[i] == ':' && R[i + 1] == '\\' && R[i + 2] != 0;
}

// Takes over Handle: it is closed here when there is no memory for the stream file, and the caller
// must not use it after a null result.
GuiStreamFile *DiskStreamFile(GuiFile *Handle, UINT16 Flags) {
  GuiStreamFile *File = (GuiStreamFile *)PoolAllocZeroed(sizeof(GuiStreamFile));
  if (File == nullptr) {
    CloseGuiFile(Handle);
    return nullptr;
  }
  File->Kind = GuiStreamFileDisk;
  File->Handle = Handle;
  File->OpenFlags = Flags;
  File->Size = (UINT32)GetGuiFileSize(Handle);  // below 4 GiB: checked at the open
  File->Position = 0;
  return File;
}

}  // namespace

// Reads a variable-length information record in two calls: the first, with size 0, asks for the
// length, the second fills the buffer. The caller owns *Info, which stays null on every failure.
EFI_STATUS GuiFileReadInfo(EFI_FILE_PROTOCOL *File, EFI_GUID *InfoType, UINTN MinSize, VOID **Info) {
  *Info = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = File->GetInfo(File, InfoType, &Size, nullptr);
  // Any driver must answer "too small" to a size of 0; a success here means it reported no record,
  // and is turned into a device error.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  // MinSize makes sure the fixed fields are present before callers read them, and the upper limit
  // bounds what a driver can make this code allocate.
  if (Size < MinSize || Size > kMaxInfoSize) {
    return EFI_DEVICE_ERROR;
  }
  // Two zero bytes past the record end a name the driver left unterminated.
  UINT8 *Buffer = (UINT8 *)PoolAllocZeroed(Size + sizeof(CHAR16));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Asked = Size;
  Status = File->GetInfo(File, InfoType, &Asked, Buffer);
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Buffer);
    return Status;
  }
  *Info = Buffer;
  return EFI_SUCCESS;
}

// Rebuilds all tables, so indexes and table pointers taken before the call may no longer match.
// Each lookup through ResolveGuiPath does this, which lets media that came or went be noticed.
VOID RefreshGuiFileHandles(VOID) {
  FreeHandleTables();
  if (gBS == nullptr) {
    return;
  }
  LocateAll(&gEfiBlockIoProtocolGuid, &mGuiFile.BlockIoHandles, &mGuiFile.BlockIoCount);
  LocateAll(&gEfiFirmwareVolume2ProtocolGuid, &mGuiFile.Fv2Handles, &mGuiFile.Fv2Count);
  LocateAll(&gEfiLoadFileProtocolGuid, &mGuiFile.LoadFileHandles, &mGuiFile.LoadFileCount);
  LocateAll(&gEfiSimpleFileSystemProtocolGuid, &mGuiFile.FsHandles, &mGuiFile.FsCount);
  if (mGuiFile.FsCount == 0) {
    return;
  }
  mGuiFile.FsInfo = (EFI_FILE_SYSTEM_INFO **)PoolAllocZeroed(mGuiFile.FsCount * sizeof(EFI_FILE_SYSTEM_INFO *));
  // Without this table volumes cannot be found by label, but "fs" numbers still work.
  if (mGuiFile.FsInfo == nullptr) {
    return;
  }
  for (UINTN i = 0; i < mGuiFile.FsCount; i++) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
    EFI_FILE_PROTOCOL *Root = nullptr;
    if (gBS->HandleProtocol(mGuiFile.FsHandles[i], &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs) != EFI_SUCCESS ||
        Fs == nullptr || Fs->OpenVolume(Fs, &Root) != EFI_SUCCESS || Root == nullptr) {
      // The slot stays null while the handle keeps its place, so FsInfo and FsHandles share the
      // same index.
      continue;
    }
    VOID *Info = nullptr;
    if (GuiFileReadInfo(Root, &gEfiFileSystemInfoGuid, SIZE_OF_EFI_FILE_SYSTEM_INFO, &Info) == EFI_SUCCESS) {
      mGuiFile.FsInfo[i] = (EFI_FILE_SYSTEM_INFO *)Info;
    }
    Root->Close(Root);
  }
}

// Opens Path on Record->Device and fills the record as it goes. On failure, whatever was already
// acquired stays in the record, and the caller must pass it to FreeRecord.
EFI_STATUS OpenFsFile(GuiFile *Record, const CHAR8 *Path, UINT64 Mode) {
  if (Record == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = AsciiStrLen(Path);
  // Name is a stack buffer of fixed size, so the length is checked before the copy.
  if (Length > GUI_FILE_MAX_PATH) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Name[GUI_FILE_MAX_PATH + 2];
  // An empty path stands for the root directory, which the directory check further down then
  // refuses.
  if (Length == 0) {
    Name[0] = u'\\';
    Name[1] = 0;
  } else {
    for (UINTN i = 0; i <= Length; i++) {
      // The step through UINT8 prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
      Name[i] = (CHAR16)(UINT8)Path[i];
    }
  }
  Record->Kind = GUI_FILE_KIND_FILE_SYSTEM;
  Record->DevicePath = BuildFilePathDevicePath(Record->Device, Name);
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  // Block I/O is optional. Without it Media stays null and BlockDeviceSize 0, and the open goes
  // on.
  if (gBS->HandleProtocol(Record->Device, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo) == EFI_SUCCESS &&
      BlockIo != nullptr && BlockIo->Media != nullptr) {
    Record->Media = BlockIo->Media;
    UINT64 Blocks = Record->Media->LastBlock + 1;
    UINT64 Bytes = 0;
    // LastBlock + 1 wraps to 0 for the largest block number, and the product may overflow; in both
    // cases the size stays 0. LastBlock 2047 with 512-byte blocks gives 1048576.
    if (Blocks != 0 && !__builtin_mul_overflow(Blocks, (UINT64)Record->Media->BlockSize, &Bytes)) {
      Record->BlockDeviceSize = Bytes;
    }
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (gBS->HandleProtocol(Record->Device, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs) != EFI_SUCCESS ||
      Fs == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Fs->OpenVolume(Fs, &Root);
  if (EFI_ERROR(Status) || Root == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  VOID *Info = nullptr;
  // A missing volume record does not stop the open; only the file's own information is required.
  if (GuiFileReadInfo(Root, &gEfiFileSystemInfoGuid, SIZE_OF_EFI_FILE_SYSTEM_INFO, &Info) == EFI_SUCCESS) {
    Record->FsInfo = (EFI_FILE_SYSTEM_INFO *)Info;
  }
  Status = Root->Open(Root, &Record->File, Name, Mode, 0);
  if (!EFI_ERROR(Status) && Record->File != nullptr) {
    Status = GuiFileReadInfo(Record->File, &gEfiFileInfoGuid, SIZE_OF_EFI_FILE_INFO, &Info);
    if (!EFI_ERROR(Status)) {
      Record->FileInfo = (EFI_FILE_INFO *)Info;
      Record->Size = Record->FileInfo->FileSize;
      Record->Position = 0;
      // A directory is not a file to read; a stream's size is 32-bit.
      if ((Record->FileInfo->Attribute & EFI_FILE_DIRECTORY) != 0 || Record->Size > 0xFFFFFFFFull) {
        // The file is already open at this point; the error makes the caller release the record,
        // which closes it.
        Status = EFI_UNSUPPORTED;
      }
    }
  } else if (!EFI_ERROR(Status)) {
    Status = EFI_DEVICE_ERROR;
  }
  // Only the root is closed. The file opened from it stays valid and belongs to the record.
  Root->Close(Root);
  return Status;
}

// Opens a path of the form "device:path" and returns a handle that CloseGuiFile must release. The
// device part is compared with the volume labels first and read as "fs" plus a number only when no
// label fits, so a volume labelled "fs1" wins over file system number 1.
GuiFile *ResolveGuiPath(const CHAR8 *Path, UINT64 Mode, UINT64 Attributes) {
  (VOID) Attributes;  // files are opened without attributes
  RefreshGuiFileHandles();
  if (Path == nullptr || Path[0] == 0 || mGuiFile.FsCount == 0) {
    return nullptr;
  }
  UINTN Colon = 0;
  while (Path[Colon] != 0 && Path[Colon] != ':') {
    Colon++;
  }
  if (Path[Colon] != ':' || Colon == 0) {
    return nullptr;
  }
  // A volume label first: every character of the device part matches ('_' a blank).
  UINTN Selected = mGuiFile.FsCount;
  // The first matching volume ends the loop. FsCount, which is no valid index, stands for "none
  // found".
  for (UINTN i = 0; i < mGuiFile.FsCount && Selected == mGuiFile.FsCount; i++) {
    if (mGuiFile.FsInfo == nullptr || mGuiFile.FsInfo[i] == nullptr) {
      continue;
    }
    const CHAR16 *Label = mGuiFile.FsInfo[i]->VolumeLabel;
    UINTN j = 0;
    for (; j < Colon; j++) {
      CHAR16 L = Label[j];
      // The comparison respects case. "MY_DISK" fits the label "MY DISK" as well as "MY_DISK"; a
      // label that ends before the device part does not fit.
      if (L == 0 || !((CHAR16)(UINT8)Path[j] == L || (Path[j] == '_' && IsBlank(L)))) {
        break;
      }
    }
    if (j == Colon) {
      Selected = i;
    }
  }
  if (Selected == mGuiFile.FsCount) {
    // At least one digit must follow "fs", hence three characters before the colon.
    if (Colon < 3 || Lower(Path[0]) != 'f' || Lower(Path[1]) != 's') {
      return nullptr;
    }
    UINTN Number = 0;
    for (UINTN i = 2; i < Colon; i++) {
      // Stopping as soon as Number passes the count keeps a long row of digits from overflowing
      // it.
      if (Path[i] < '0' || Path[i] > '9' || Number > mGuiFile.FsCount) {
        return nullptr;
      }
      Number = Number * 10 + (UINTN)(Path[i] - '0');
    }
    if (Number >= mGuiFile.FsCount) {
      return nullptr;
    }
    Selected = Number;
  }
  // The record is built on the stack, and the pool block is allocated only after the file has
  // opened, so one FreeRecord call cleans up either failure.
  GuiFile Record = {};
  Record.Device = mGuiFile.FsHandles[Selected];
  if (EFI_ERROR(OpenFsFile(&Record, Path + Colon + 1, Mode))) {
    FreeRecord(&Record);
    return nullptr;
  }
  GuiFileBlock *Block = (GuiFileBlock *)PoolAllocZeroed(sizeof(GuiFileBlock));
  if (Block == nullptr) {
    FreeRecord(&Record);
    return nullptr;
  }
  Block->HeadMagic = GUI_FILE_HEAD_MAGIC;
  // The copy hands the record's pointers and open file to the block; the stack record must not be
  // freed after this.
  Block->Record = Record;
  Block->TailMagic = GUI_FILE_TAIL_MAGIC;
  return &Block->Record;
}

GuiStreamFile *OpenGuiFile(const CHAR8 *Name, UINT16 Flags) {
  if (Name == nullptr) {
    return nullptr;
  }
  // No create bit is ever passed, so opening a file that does not exist fails even for writing.
  UINT64 Mode = ((Flags & GUI_FILE_OPEN_READ) ? EFI_FILE_MODE_READ : 0) |
                ((Flags & GUI_FILE_OPEN_WRITE) ? EFI_FILE_MODE_WRITE : 0);
  if (StartsWithNoCase(Name, "file://")) {
    const CHAR8 *R = Name + 7;
    if (AsciiStrLen(R) > GUI_FILE_MAX_PATH || gBS == nullptr) {
      return nullptr;
    }
    CHAR8 Path[GUI_FILE_MAX_PATH + 32];
    // The largest value means that the boot volume is unknown; no index equals it, so the last
    // loop then skips nothing.
    UINTN BootIndex = (UINTN)-1;
    if (gImageHandle != nullptr) {
      RefreshGuiFileHandles();
      EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
      if (gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image) == EFI_SUCCESS &&
          Image != nullptr) {
        for (UINTN i = 0; i < mGuiFile.FsCount; i++) {
          if (mGuiFile.FsHandles[i] == Image->DeviceHandle) {
            BootIndex = i;
            break;
          }
        }
      }
      if (BootIndex != (UINTN)-1 && BuildFsName(Path, sizeof(Path), BootIndex, R)) {
        GuiFile *Handle = ResolveGuiPath(Path, Mode, 0);
        if (Handle != nullptr) {
          return DiskStreamFile(Handle, Flags);
        }
      }
    }
    if (NamesFileSystem(R)) {
      GuiFile *Handle = ResolveGuiPath(R, Mode, 0);
      if (Handle != nullptr) {
        return DiskStreamFile(Handle, Flags);
      }
    }
    // Needed for a null image handle, when no earlier step may have built the tables.
    RefreshGuiFileHandles();
    // ResolveGuiPath rebuilds the tables on every pass, so the count is fixed beforehand. If file
    // systems disappear meanwhile, their numbers are out of range and resolve to null.
    UINTN Count = mGuiFile.FsCount;
    for (UINTN i = 0; i < Count; i++) {
      if (i == BootIndex || !BuildFsName(Path, sizeof(Path), i, R)) {
        continue;
      }
      GuiFile *Handle = ResolveGuiPath(Path, Mode, 0);
      if (Handle != nullptr) {
        return DiskStreamFile(Handle, Flags);
      }
    }
    return nullptr;
  }
  GuiBuiltinFile Builtin;
  if (!FindGuiBuiltinFile(Name, &Builtin)) {
    return nullptr;
  }
  GuiStreamFile *File = (GuiStreamFile *)PoolAllocZeroed(sizeof(GuiStreamFile));
  if (File == nullptr) {
    return nullptr;
  }
  File->Kind = GuiStreamFileMemory;
  // The stream points straight at the built-in data without copying it, and closing the stream
  // does not free it.
  File->Data = Builtin.Data;
  File->Size = Builtin.Size;
  File->OpenFlags = Flags;
  return File;
}

EFI_STATUS CloseGuiFile(GuiFile *Handle) {
  GuiFileBlock *Block = BlockOf(Handle);
  if (Block == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FreeRecord(&Block->Record);
  // The magic words are wiped before the block goes back to the pool, so its old contents no
  // longer look like an open file.
  Block->HeadMagic = 0;
  Block->TailMagic = 0;
  FreeAndNull((VOID **)&Block);
  return EFI_SUCCESS;
}

// An invalid handle also gives 0, so the result alone does not tell it from an empty file.
UINT64 GetGuiFileSize(GuiFile *Handle) {
  GuiFileBlock *Block = BlockOf(Handle);
  return Block != nullptr ? Block->Record.Size : 0;
}

// Moves the position within 0 to Size; the end itself is allowed, anything beyond it is not. From
// the end only offset 0 is supported. With Size 100 and Position 90, a relative move of 10
// succeeds and one of 11 gives EFI_NOT_FOUND.
EFI_STATUS SeekGuiFile(GuiFile *Handle, INT64 Offset, UINT32 Whence) {
  GuiFileBlock *Block = BlockOf(Handle);
  if (Block == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  GuiFile *F = &Block->Record;
  INT64 Base;
  switch (Whence) {
    case GUI_FILE_SEEK_SET:
      Base = 0;
      break;
    case GUI_FILE_SEEK_CUR:
      Base = (INT64)F->Position;
      break;
    case GUI_FILE_SEEK_END:
      if (Offset != 0) {
        return EFI_UNSUPPORTED;
      }
      Base = (INT64)F->Size;
      break;
    default:
      return EFI_NOT_FOUND;
  }
  INT64 Target = 0;
  if (__builtin_add_overflow(Base, Offset, &Target) || Target < 0 || (UINT64)Target > F->Size) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = F->File->SetPosition(F->File, (UINT64)Target);
  // The recorded position follows only when the driver accepted the move, so that the two stay in
  // step.
  if (!EFI_ERROR(Status)) {
    F->Position = (UINT64)Target;
  }
  return Status;
}

// Reads at most the bytes left and reports the number through *Length. With Size 100 and Position
// 90, a request for 32 is cut to 10; the next request returns EFI_END_OF_FILE with length 0. A
// request for 0 bytes succeeds even at the end.
EFI_STATUS ReadGuiFile(GuiFile *Handle, VOID *Buffer, UINTN *Length) {
  GuiFileBlock *Block = BlockOf(Handle);
  if (Block == nullptr || Length == nullptr || (Buffer == nullptr && *Length != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  GuiFile *F = &Block->Record;
  UINT64 Remaining = F->Position < F->Size ? F->Size - F->Position : 0;
  if (*Length > Remaining) {
    if (Remaining == 0) {
      *Length = 0;
      return EFI_END_OF_FILE;
    }
    *Length = (UINTN)Remaining;
  }
  if (*Length == 0) {
    return EFI_SUCCESS;
  }
  UINTN Asked = *Length;
  EFI_STATUS Status = F->File->Read(F->File, &Asked, Buffer);
  if (EFI_ERROR(Status)) {
    *Length = 0;
    return Status;
  }
  if (Asked > *Length) {
    Asked = *Length;  // a driver reporting more than asked
  }
  *Length = Asked;
  // Advances by what the driver delivered, which may be less than was asked for.
  F->Position += Asked;
  return EFI_SUCCESS;
}

GuiStreamFile *GuiFileOpenForStream(const CHAR8 *Name) { return OpenGuiFile(Name, GUI_FILE_OPEN_READ); }

// Returns the number of bytes read; 0 stands for the end of the file as well as for an error.
// Memory files keep their position in the stream file, disk files in the handle, so File->Position
// does not move for a disk file.
UINTN GuiFileReadRaw(GuiStreamFile *File, VOID *Buffer, UINTN Length) {
  if (File == nullptr || (Buffer == nullptr && Length != 0)) {
    return 0;
  }
  if (File->Kind == GuiStreamFileMemory) {
    UINTN Remaining = File->Position < File->Size ? File->Size - File->Position : 0;
    if (Length > Remaining) {
      Length = Remaining;
    }
    CopyBytes(Buffer, File->Data + File->Position, Length);
    File->Position += (UINT32)Length;
    return Length;
  }
  UINTN Read = Length;
  return ReadGuiFile(File->Handle, Buffer, &Read) == EFI_SUCCESS ? Read : 0;
}

EFI_STATUS GuiFileSeekRaw(GuiStreamFile *File, INT64 Offset, UINT32 Whence) {
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Kind == GuiStreamFileDisk) {
    if (Whence > GUI_FILE_SEEK_END) {
      return EFI_INVALID_PARAMETER;
    }
    return SeekGuiFile(File->Handle, Offset, Whence);
  }
  // Memory files accept only offsets from 0 to Size, whatever the origin, so they cannot be moved
  // backward relative to the current position.
  if (Offset < 0 || (UINT64)Offset > File->Size) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Whence) {
    case GUI_FILE_SEEK_SET:
      File->Position = (UINT32)Offset;
      return EFI_SUCCESS;
    case GUI_FILE_SEEK_CUR:
      // Added in 64 bits, so the sum cannot wrap before it is compared with the size.
      if ((UINT64)File->Position + (UINT64)Offset > File->Size) {
        return EFI_INVALID_PARAMETER;
      }
      File->Position += (UINT32)Offset;
      return EFI_SUCCESS;
    case GUI_FILE_SEEK_END:
      File->Position = File->Size;
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

VOID GuiFileCloseForStream(GuiStreamFile *File) {
  if (File == nullptr) {
    return;
  }
  // The stream file owns its disk handle, which must be closed while the structure can still be
  // read.
  if (File->Kind == GuiStreamFileDisk) {
    CloseGuiFile(File->Handle);
  }
  FreeAndNull((VOID **)&File);
}

// Frees only the lookup tables. Open files carry their own records and remain for their holders to
// close.
VOID GuiFileResetGlobals(VOID) {
  FreeHandleTables();
  mGuiFile = GuiFileState();
}
