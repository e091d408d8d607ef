// The GUI file layer: what the graphical setup's streams open, seek, read and close when a
// picture or a font is opened by name.
//
// Names are either "file://" names ("file" in any letter case), looked up on the UEFI
// Simple File Systems (first on the device the driver was loaded from, then on the others
// in handle order), or the exact names of files built into the driver ("DroidSans.ttf").
// A path after "file://" may name its volume: "fsN:\dir\name" (N the file system's
// position in handle order) or "LABEL:\dir\name" (the volume label, '_' standing for a
// blank).
//
// Every open disk file is a GuiFile record inside a pool block guarded by two magic words;
// every operation refuses a handle whose words do not match.
#ifndef GUI_CORE_GUI_FILE_H
#define GUI_CORE_GUI_FILE_H

#include "efi/Uefi.h"
#include "efi/Protocol/BlockIo.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/SimpleFileSystem.h"

#define GUI_FILE_HEAD_MAGIC 0x4B4D4641u  // "AFMK"
#define GUI_FILE_TAIL_MAGIC 0x444D5A56u  // "VZMD"
#define GUI_FILE_KIND_FILE_SYSTEM 3

// Longest path part of a name (after "file://").
#define GUI_FILE_MAX_PATH 506

// Open flags.
#define GUI_FILE_OPEN_READ 0x1
#define GUI_FILE_OPEN_WRITE 0x2

// Seek origins.
#define GUI_FILE_SEEK_SET 0
#define GUI_FILE_SEEK_CUR 1
#define GUI_FILE_SEEK_END 2

// A disk file.
struct GuiFile {
  UINT32 Kind;                           // GUI_FILE_KIND_FILE_SYSTEM
  EFI_HANDLE Device;                     // the file system's handle
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // the device's path and a file-path node
  EFI_FILE_PROTOCOL *File;
  EFI_FILE_SYSTEM_INFO *FsInfo;
  EFI_FILE_INFO *FileInfo;
  EFI_BLOCK_IO_MEDIA *Media;             // the device's Block I/O media, or NULL
  UINT64 BlockDeviceSize;                // block size x (last block + 1), or 0
  UINT64 Size;
  UINT64 Position;
};

enum GuiStreamFileKind : INT32 {
  GuiStreamFileMemory = 0,
  GuiStreamFileDisk = 1,
};

// What a stream holds: a built-in (memory) file or a disk file.
struct GuiStreamFile {
  const UINT8 *Data;   // memory files
  UINT32 Position;     // memory files
  UINT16 OpenFlags;
  UINT32 Size;
  INT32 Kind;          // GuiStreamFileKind
  GuiFile *Handle;     // disk files
};

// Opens Name (Flags: GUI_FILE_OPEN_READ / WRITE). NULL when the name is neither a file found
// on a file system nor a built-in file, when the path is longer than GUI_FILE_MAX_PATH or
// when the file is 4 GiB or larger.
[[nodiscard]] GuiStreamFile *OpenGuiFile(const CHAR8 *Name, UINT16 Flags);

// Opens Path ("fsN:\..." or "LABEL:\...") with the file open Mode and Attributes; NULL when
// the volume is unknown or the open fails.
[[nodiscard]] GuiFile *ResolveGuiPath(const CHAR8 *Path, UINT64 Mode, UINT64 Attributes);

// Rebuilds the handle tables (Block I/O, Firmware Volume 2, Load File, Simple File System
// and each file system's volume information).
VOID RefreshGuiFileHandles(VOID);

// Opens Path on the file system of Record->Device (Record->Device set by the caller) and
// fills the record. Returns the status of the open.
EFI_STATUS OpenFsFile(GuiFile *Record, const CHAR8 *Path, UINT64 Mode);

EFI_STATUS CloseGuiFile(GuiFile *Handle);
// The file size; 0 for a bad handle.
UINT64 GetGuiFileSize(GuiFile *Handle);
// Origins GUI_FILE_SEEK_*. EFI_INVALID_PARAMETER for a bad handle; EFI_UNSUPPORTED for a
// non-zero offset from the end; EFI_NOT_FOUND for another origin or a position outside
// the file; else the file's SetPosition status.
EFI_STATUS SeekGuiFile(GuiFile *Handle, INT64 Offset, UINT32 Whence);
// Reads up to *Length bytes at the position; a read that reaches past the end returns what
// remains (*Length shortened). EFI_END_OF_FILE when nothing remains of a non-empty request;
// EFI_INVALID_PARAMETER for a bad handle.
EFI_STATUS ReadGuiFile(GuiFile *Handle, VOID *Buffer, UINTN *Length);

// The stream entry points.
[[nodiscard]] GuiStreamFile *GuiFileOpenForStream(const CHAR8 *Name);
// Bytes read (what remains when fewer than Length are left; 0 on failure).
UINTN GuiFileReadRaw(GuiStreamFile *File, VOID *Buffer, UINTN Length);
EFI_STATUS GuiFileSeekRaw(GuiStreamFile *File, INT64 Offset, UINT32 Whence);
VOID GuiFileCloseForStream(GuiStreamFile *File);

// Frees the handle tables (driver teardown).
VOID GuiFileResetGlobals(VOID);

#endif  // GUI_CORE_GUI_FILE_H
