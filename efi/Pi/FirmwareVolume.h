// Firmware volume, firmware file (FFS) and section layouts of the PI firmware storage format.
//
// A volume is a header with a block map, an optional extended header, then FFS files, each
// 8-byte aligned. A file is a header (24 bytes, or 32 for a large file) followed by its
// sections, each 4-byte aligned. Sizes of files and sections are 24-bit little-endian;
// a large file or section keeps 0 (file) or 0xFFFFFF (section) there and carries a 32/64-bit
// extended size instead.
#ifndef EFI_PI_FIRMWARE_VOLUME_H
#define EFI_PI_FIRMWARE_VOLUME_H

#include "efi/Uefi.h"
#include "efi/Protocol/FirmwareVolume2.h"

// ---------------------------------------------------------------------------
// Volume header

#define EFI_FVH_SIGNATURE 0x4856465FU  // "_FVH"
#define EFI_FVH_REVISION  0x02

typedef UINT32 EFI_FVB_ATTRIBUTES_2;

#define EFI_FVB2_READ_DISABLED_CAP  0x00000001U
#define EFI_FVB2_READ_ENABLED_CAP   0x00000002U
#define EFI_FVB2_READ_STATUS        0x00000004U
#define EFI_FVB2_WRITE_DISABLED_CAP 0x00000008U
#define EFI_FVB2_WRITE_ENABLED_CAP  0x00000010U
#define EFI_FVB2_WRITE_STATUS       0x00000020U
#define EFI_FVB2_LOCK_CAP           0x00000040U
#define EFI_FVB2_LOCK_STATUS        0x00000080U
#define EFI_FVB2_STICKY_WRITE       0x00000200U
#define EFI_FVB2_MEMORY_MAPPED      0x00000400U
#define EFI_FVB2_ERASE_POLARITY     0x00000800U
#define EFI_FVB2_READ_LOCK_CAP      0x00001000U
#define EFI_FVB2_READ_LOCK_STATUS   0x00002000U
#define EFI_FVB2_WRITE_LOCK_CAP     0x00004000U
#define EFI_FVB2_WRITE_LOCK_STATUS  0x00008000U
#define EFI_FVB2_ALIGNMENT          0x001F0000U  // log2 of the volume's alignment, bits 16..20
#define EFI_FVB2_WEAK_ALIGNMENT     0x80000000U
#define EFI_FVB2_ALIGNMENT_8        0x00030000U

// Volume attributes as the Firmware Volume 2 protocol reports them (EFI_FV_ATTRIBUTES).
#define EFI_FV2_READ_DISABLE_CAP      0x0000000000000001ULL
#define EFI_FV2_READ_ENABLE_CAP       0x0000000000000002ULL
#define EFI_FV2_READ_STATUS           0x0000000000000004ULL
#define EFI_FV2_WRITE_DISABLE_CAP     0x0000000000000008ULL
#define EFI_FV2_WRITE_ENABLE_CAP      0x0000000000000010ULL
#define EFI_FV2_WRITE_STATUS          0x0000000000000020ULL
#define EFI_FV2_LOCK_CAP              0x0000000000000040ULL
#define EFI_FV2_LOCK_STATUS           0x0000000000000080ULL
#define EFI_FV2_WRITE_POLICY_RELIABLE 0x0000000000000100ULL
#define EFI_FV2_READ_LOCK_CAP         0x0000000000001000ULL
#define EFI_FV2_READ_LOCK_STATUS      0x0000000000002000ULL
#define EFI_FV2_WRITE_LOCK_CAP        0x0000000000004000ULL
#define EFI_FV2_WRITE_LOCK_STATUS     0x0000000000008000ULL
#define EFI_FV2_ALIGNMENT             0x00000000001F0000ULL

// File attributes as the Firmware Volume 2 protocol reports them (EFI_FV_FILE_ATTRIBUTES):
// bits 0..4 hold log2 of the file's data alignment.
#define EFI_FV_FILE_ATTRIB_ALIGNMENT     0x0000001FU
#define EFI_FV_FILE_ATTRIB_FIXED         0x00000100U
#define EFI_FV_FILE_ATTRIB_MEMORY_MAPPED 0x00000200U

#pragma pack(push, 1)
struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8, "block map entry");

// HeaderLength covers the block map up to and including its {0, 0} terminator. Checksum
// makes the 16-bit words of the whole header (HeaderLength bytes) sum to zero.
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8                  ZeroVector[16];
  EFI_GUID               FileSystemGuid;
  UINT64                 FvLength;
  UINT32                 Signature;
  EFI_FVB_ATTRIBUTES_2   Attributes;
  UINT16                 HeaderLength;
  UINT16                 Checksum;
  UINT16                 ExtHeaderOffset;  // 0: no extended header
  UINT8                  Reserved[1];
  UINT8                  Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64, "volume header");

struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  EFI_GUID FvName;
  UINT32   ExtHeaderSize;  // this header and its entries
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "volume extended header");

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY {
  UINT16 ExtEntrySize;
  UINT16 ExtEntryType;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) == 4, "volume extended header entry");
#pragma pack(pop)

// ---------------------------------------------------------------------------
// Firmware files

#define EFI_FV_FILETYPE_SECURITY_CORE         0x03
#define EFI_FV_FILETYPE_PEI_CORE              0x04
#define EFI_FV_FILETYPE_DXE_CORE              0x05
#define EFI_FV_FILETYPE_PEIM                  0x06
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER  0x08
#define EFI_FV_FILETYPE_MM                    0x0A
#define EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE 0x0B
#define EFI_FV_FILETYPE_COMBINED_MM_DXE       0x0C
#define EFI_FV_FILETYPE_MM_CORE               0x0D
#define EFI_FV_FILETYPE_MM_STANDALONE         0x0E
#define EFI_FV_FILETYPE_MM_CORE_STANDALONE    0x0F
#define EFI_FV_FILETYPE_OEM_MIN               0xC0
#define EFI_FV_FILETYPE_OEM_MAX               0xDF
#define EFI_FV_FILETYPE_DEBUG_MIN             0xE0
#define EFI_FV_FILETYPE_DEBUG_MAX             0xEF
#define EFI_FV_FILETYPE_FFS_MIN               0xF0
#define EFI_FV_FILETYPE_FFS_MAX               0xFF

typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;

#define FFS_ATTRIB_LARGE_FILE       0x01
#define FFS_ATTRIB_DATA_ALIGNMENT_2 0x02
#define FFS_ATTRIB_FIXED            0x04
#define FFS_ATTRIB_DATA_ALIGNMENT   0x38
#define FFS_ATTRIB_CHECKSUM         0x40

// State bits, written in the sense opposite to the erase polarity: with EFI_FVB2_ERASE_POLARITY
// set, a bit that is set here is stored as 0.
#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID        0x02
#define EFI_FILE_DATA_VALID          0x04
#define EFI_FILE_MARKED_FOR_UPDATE   0x08
#define EFI_FILE_DELETED             0x10
#define EFI_FILE_HEADER_INVALID      0x20

// File checksum of a file without FFS_ATTRIB_CHECKSUM.
#define FFS_FIXED_CHECKSUM 0xAA

// Files larger than this use the large file header (FFS3 volumes only).
#define EFI_FFS_MAX_FILE_SIZE 0x01000000U

#pragma pack(push, 1)
// Header: an 8-bit checksum making the header's bytes sum to zero, State and File
// counted as zero. File: an 8-bit checksum of the file's data (FFS_ATTRIB_CHECKSUM) or
// FFS_FIXED_CHECKSUM.
union EFI_FFS_INTEGRITY_CHECK {
  struct {
    UINT8 Header;
    UINT8 File;
  } Checksum;
  UINT16 Checksum16;
};
static_assert(sizeof(EFI_FFS_INTEGRITY_CHECK) == 2, "file integrity check");

struct EFI_FFS_FILE_HEADER {
  EFI_GUID                Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE         Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8                   Size[3];  // the whole file, header included
  EFI_FFS_FILE_STATE      State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "file header");

struct EFI_FFS_FILE_HEADER2 {
  EFI_GUID                Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE         Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;  // FFS_ATTRIB_LARGE_FILE set
  UINT8                   Size[3];     // 0
  EFI_FFS_FILE_STATE      State;
  UINT64                  ExtendedSize;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32, "large file header");
#pragma pack(pop)

// ---------------------------------------------------------------------------
// Sections

#define EFI_SECTION_COMPATIBILITY16 0x16
#define EFI_SECTION_PEI_DEPEX       0x1B
#define EFI_SECTION_MM_DEPEX        0x1C

// Size[] of a section that carries its size in ExtendedSize.
#define EFI_SECTION_EXTENDED_SIZE 0x00FFFFFFU

#define EFI_GUIDED_SECTION_PROCESSING_REQUIRED 0x01
#define EFI_GUIDED_SECTION_AUTH_STATUS_VALID   0x02

#define EFI_NOT_COMPRESSED        0x00
#define EFI_STANDARD_COMPRESSION  0x01

#pragma pack(push, 1)
struct EFI_COMMON_SECTION_HEADER {
  UINT8            Size[3];  // the whole section, header included
  EFI_SECTION_TYPE Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "section header");

struct EFI_COMMON_SECTION_HEADER2 {
  UINT8            Size[3];  // EFI_SECTION_EXTENDED_SIZE
  EFI_SECTION_TYPE Type;
  UINT32           ExtendedSize;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8, "extended section header");

// The section's data starts DataOffset bytes from the start of the section; the data is
// processed by the tool or decoder named by SectionDefinitionGuid.
struct EFI_GUID_DEFINED_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID                  SectionDefinitionGuid;
  UINT16                    DataOffset;
  UINT16                    Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION) == 24, "GUID-defined section");

struct EFI_GUID_DEFINED_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID                   SectionDefinitionGuid;
  UINT16                     DataOffset;
  UINT16                     Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION2) == 28, "extended GUID-defined section");

struct EFI_COMPRESSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT32                    UncompressedLength;
  UINT8                     CompressionType;
};
static_assert(sizeof(EFI_COMPRESSION_SECTION) == 9, "compression section");

struct EFI_FREEFORM_SUBTYPE_GUID_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID                  SubTypeGuid;
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION) == 20, "freeform subtype GUID section");

struct EFI_FREEFORM_SUBTYPE_GUID_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID                   SubTypeGuid;
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION2) == 24, "extended freeform subtype GUID section");

// A NUL-terminated UCS-2 file name follows the header.
struct EFI_USER_INTERFACE_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
};
static_assert(sizeof(EFI_USER_INTERFACE_SECTION) == 4, "user interface section");

// A NUL-terminated UCS-2 version string follows BuildNumber.
struct EFI_VERSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT16                    BuildNumber;
};
static_assert(sizeof(EFI_VERSION_SECTION) == 6, "version section");
#pragma pack(pop)

// ---------------------------------------------------------------------------
// 24-bit little-endian sizes.

static inline UINT32 FfsSize24(const UINT8 Size[3]) {
  return (UINT32)Size[0] | ((UINT32)Size[1] << 8) | ((UINT32)Size[2] << 16);
}

static inline VOID FfsSetSize24(UINT8 Size[3], UINT32 Value) {
  Size[0] = (UINT8)(Value & 0xFF);
  Size[1] = (UINT8)((Value >> 8) & 0xFF);
  Size[2] = (UINT8)((Value >> 16) & 0xFF);
}

#endif  // EFI_PI_FIRMWARE_VOLUME_H
