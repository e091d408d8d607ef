// Firmware volume builder: FFS sections, FFS files and firmware volume images.
//
// Host code for build-time tools and tests. Every function returns complete, byte-exact
// structures; a request that cannot be encoded (a name that is too long, a file too large
// for its volume) throws std::invalid_argument or std::length_error with the reason.
//
// Layout rules followed:
//  - a section stream places each section at a 4-byte boundary from the stream's start
//    (zero padding between sections); a section of 16 MiB or more uses the extended header;
//  - a volume places each file at an 8-byte boundary; padding and free space hold the
//    erase value (0xFF with erase polarity 1);
//  - every file header carries its header checksum; the file checksum is the data checksum
//    (FFS_ATTRIB_CHECKSUM) unless a file asks for the fixed value;
//  - the volume's name, when given, is kept in an extended header inside a pad file that
//    follows the volume header.
#ifndef TOOLS_FVBUILD_FVBUILD_H
#define TOOLS_FVBUILD_FVBUILD_H

#include <cstdint>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Pi/FirmwareVolume.h"

namespace fvbuild {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// GUID text of the registry form "8C8CE578-8A3D-4F1C-9935-896185C32DD3".
bool GuidFromText(const std::string &Text, EFI_GUID *Guid);
std::string GuidToText(const EFI_GUID &Guid);
Bytes GuidBytes(const EFI_GUID &Guid);

// ---------------------------------------------------------------------------
// Sections (header + data, without trailing padding).
Bytes MakeSection(EFI_SECTION_TYPE Type, const Bytes &Data);
Bytes MakeRawSection(const Bytes &Data);
Bytes MakePe32Section(const Bytes &Image);
Bytes MakeUiSection(const std::u16string &Name);  // the name and its NUL terminator
Bytes MakeFreeformSubtypeGuidSection(const EFI_GUID &SubType, const Bytes &Data);
// A GUID-defined section whose data (DataOffset = the header size) follows the header.
Bytes MakeGuidDefinedSection(const EFI_GUID &Definition, UINT16 Attributes, const Bytes &Data);
// A GUID-defined LZMA section (processing required) carrying the given sections compressed.
Bytes MakeLzmaSection(const std::vector<Bytes> &Sections);

// The sections one after another, each at a 4-byte boundary of the result.
Bytes JoinSections(const std::vector<Bytes> &Sections);

// LZMA in the 13-byte header format: 5 property bytes, then the 64-bit little-endian
// uncompressed size, then the compressed stream.
Bytes LzmaCompress(const Bytes &Data);

// ---------------------------------------------------------------------------
// Files.
struct FileOptions {
  EFI_FFS_FILE_ATTRIBUTES Attributes = 0;  // alignment and fixed bits; checksum and large are set here
  bool DataChecksum = true;                // false: FFS_FIXED_CHECKSUM in place of the data checksum
};

// A file whose body is the given bytes (a section stream, or raw data for a RAW file).
// A file whose whole size reaches 16 MiB gets the large file header.
Bytes MakeFfsFile(const EFI_GUID &Name, EFI_FV_FILETYPE Type, const Bytes &Body,
                  const FileOptions &Options = FileOptions());
// A file made of sections.
Bytes MakeFfsSectionFile(const EFI_GUID &Name, EFI_FV_FILETYPE Type, const std::vector<Bytes> &Sections,
                         const FileOptions &Options = FileOptions());

// ---------------------------------------------------------------------------
// Volumes.
struct VolumeOptions {
  bool     HasName = true;  // write an extended header carrying Name
  EFI_GUID Name = {0x6A2B4C8D, 0x3E1F, 0x4A70, {0x9B, 0x55, 0x21, 0xC3, 0x0D, 0x8E, 0x7F, 0x46}};
  UINT32   BlockSize = 0x1000;
  bool     ErasePolarity = true;
  // Attributes besides the erase polarity and the 8-byte alignment.
  EFI_FVB_ATTRIBUTES_2 Attributes = EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
                                    EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_READ_LOCK_CAP |
                                    EFI_FVB2_READ_LOCK_STATUS;
};

// A volume holding the given files (results of MakeFfsFile), in order. The file system is
// FFS2, or FFS3 when a file has the large header. The image is a whole number of blocks.
Bytes MakeVolume(const std::vector<Bytes> &Files, const VolumeOptions &Options = VolumeOptions());

// ---------------------------------------------------------------------------
// Checksums used by the formats, exposed for tests that build damaged images.
uint8_t Checksum8(const uint8_t *Data, size_t Size);    // the byte that makes the sum zero
uint16_t Checksum16(const uint8_t *Data, size_t Size);  // the word that makes the sum of words zero
// Recomputes the header checksum of the file header at Offset of Image (after an edit).
void RefreshFileHeaderChecksum(Bytes &Image, size_t Offset);
// Recomputes the volume header checksum of Image.
void RefreshVolumeHeaderChecksum(Bytes &Image);

}  // namespace fvbuild

#endif  // TOOLS_FVBUILD_FVBUILD_H
