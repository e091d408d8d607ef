// Simple File System protocol and the File protocol it opens, with the file information records.
#ifndef EFI_PROTOCOL_SIMPLE_FILE_SYSTEM_H
#define EFI_PROTOCOL_SIMPLE_FILE_SYSTEM_H

#include "efi/Uefi.h"

// Lays out the call tables and records used to reach files on a volume. OpenVolume yields the root
// directory as an EFI_FILE_PROTOCOL, and Open on a handle yields further handles that are closed
// one by one. Information records travel through untyped buffers, so the GUID given to GetInfo
// decides which struct the caller may read.
#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION 0x00010000
#define EFI_FILE_PROTOCOL_REVISION  0x00010000
#define EFI_FILE_PROTOCOL_REVISION2 0x00020000

// Open modes
#define EFI_FILE_MODE_READ   0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE  0x0000000000000002ULL
// Bit 63, so the ULL suffix matters; creating a file combines it with read and write, giving
// 0x8000000000000003.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

// File attributes
#define EFI_FILE_READ_ONLY  0x0000000000000001ULL
#define EFI_FILE_HIDDEN     0x0000000000000002ULL
#define EFI_FILE_SYSTEM     0x0000000000000004ULL
#define EFI_FILE_RESERVED   0x0000000000000008ULL
#define EFI_FILE_DIRECTORY  0x0000000000000010ULL
#define EFI_FILE_ARCHIVE    0x0000000000000020ULL
// The sum of the attributes except EFI_FILE_RESERVED: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37.
#define EFI_FILE_VALID_ATTR 0x0000000000000037ULL

struct EFI_FILE_IO_TOKEN {
  EFI_EVENT  Event;
  EFI_STATUS Status;
  UINTN      BufferSize;
  VOID      *Buffer;
};

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_STATUS (EFIAPI *Open)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                            CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);
  EFI_STATUS (EFIAPI *Close)(EFI_FILE_PROTOCOL *This);
  // The handle is closed even if the file could not be deleted; that case returns a warning, which
  // EFI_ERROR does not catch.
  EFI_STATUS (EFIAPI *Delete)(EFI_FILE_PROTOCOL *This);
  // BufferSize holds the capacity on entry and the bytes read on return; zero marks the end of a
  // file or directory.
  EFI_STATUS (EFIAPI *Read)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS (EFIAPI *Write)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS (EFIAPI *GetPosition)(EFI_FILE_PROTOCOL *This, UINT64 *Position);
  EFI_STATUS (EFIAPI *SetPosition)(EFI_FILE_PROTOCOL *This, UINT64 Position);
  // With too small a buffer it returns EFI_BUFFER_TOO_SMALL and stores the needed size in
  // BufferSize.
  EFI_STATUS (EFIAPI *GetInfo)(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType,
                               UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS (EFIAPI *SetInfo)(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType,
                               UINTN BufferSize, VOID *Buffer);
  EFI_STATUS (EFIAPI *Flush)(EFI_FILE_PROTOCOL *This);
  // Revision 2
  EFI_STATUS (EFIAPI *OpenEx)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                              CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes,
                              EFI_FILE_IO_TOKEN *Token);
  EFI_STATUS (EFIAPI *ReadEx)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
  EFI_STATUS (EFIAPI *WriteEx)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
  EFI_STATUS (EFIAPI *FlushEx)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
};
typedef EFI_FILE_PROTOCOL *EFI_FILE_HANDLE;

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_STATUS (EFIAPI *OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);
};

// Natural alignment, as the UEFI layouts are.
// GetInfo(gEfiFileInfoGuid): Size counts the whole record including the name.
struct EFI_FILE_INFO {
  UINT64   Size;
  UINT64   FileSize;
  UINT64   PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64   Attribute;
  CHAR16   FileName[1];
};
// Three 8-byte sizes, three 16-byte times and the attribute make 80. sizeof is 88 because of tail
// padding, so measure the name from this value.
#define SIZE_OF_EFI_FILE_INFO 80
static_assert(__builtin_offsetof(EFI_FILE_INFO, FileName) == SIZE_OF_EFI_FILE_INFO, "file info layout");

// GetInfo(gEfiFileSystemInfoGuid) on a volume's root.
struct EFI_FILE_SYSTEM_INFO {
  UINT64  Size;
  BOOLEAN ReadOnly;
  UINT64  VolumeSize;
  UINT64  FreeSpace;
  UINT32  BlockSize;
  CHAR16  VolumeLabel[1];
};
// ReadOnly is padded to offset 16, which puts BlockSize at 32 and the label at 36.
#define SIZE_OF_EFI_FILE_SYSTEM_INFO 36
static_assert(__builtin_offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == SIZE_OF_EFI_FILE_SYSTEM_INFO,
              "file system info layout");

// GetInfo(gEfiFileSystemVolumeLabelInfoIdGuid): the label alone.
struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  CHAR16 VolumeLabel[1];
};

#endif  // EFI_PROTOCOL_SIMPLE_FILE_SYSTEM_H
