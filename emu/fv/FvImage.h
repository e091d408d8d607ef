// A firmware volume image, validated and indexed, and the section search over its files.
//
// Parse checks everything a reader depends on before any file is served: the volume
// header (signature, revision, header length, checksum, block map against the volume
// length, file system GUID, extended header bounds), every file header (header checksum,
// size within the volume, large files only in FFS3 volumes, file checksum) and every
// section of every sectioned file (size at least its header, within its file; the headers
// of GUID-defined and freeform sections within the section). Sections inside an
// uncompressed encapsulation are checked too; LZMA-encapsulated sections are checked when
// they are decoded.
#ifndef EMU_FV_FVIMAGE_H
#define EMU_FV_FVIMAGE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Pi/FirmwareVolume.h"

namespace emu {

// Limits of the section search: nesting of encapsulations, the size one LZMA section may
// announce, the bytes decoded by one search, and the decoder's memory.
constexpr size_t kFvMaxSectionDepth = 8;
constexpr UINT64 kFvMaxDecodedSection = 64ULL * 1024 * 1024;
constexpr UINT64 kFvMaxDecodedPerSearch = 128ULL * 1024 * 1024;
constexpr UINT64 kFvLzmaMemoryLimit = 128ULL * 1024 * 1024;

struct FvFile {
  EFI_GUID                Name;
  EFI_FV_FILETYPE         Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  size_t                  Offset;      // of the file header in the image
  size_t                  DataOffset;  // of the data (after the header)
  size_t                  DataSize;
  bool                    Sectioned;   // the data is a section stream
};

// A section's data as the search found it: in the image, or in a buffer the search decoded
// (then held here). Data stays good while the image and this record live.
struct FvSectionData {
  const UINT8       *Data = nullptr;
  size_t             Size = 0;
  std::vector<UINT8> Decoded;
};

class FvImage {
 public:
  // EFI_VOLUME_CORRUPTED for a malformed image, EFI_UNSUPPORTED for an unknown file system;
  // Error then tells what and where.
  static EFI_STATUS Parse(std::vector<UINT8> Image, std::unique_ptr<FvImage> *Out, std::string *Error);

  const std::vector<UINT8> &Bytes() const { return Image_; }
  UINT64 Length() const { return Length_; }
  EFI_FVB_ATTRIBUTES_2 Attributes() const { return Attributes_; }
  bool HasName() const { return HasName_; }
  const EFI_GUID &Name() const { return Name_; }

  // The live files in volume order (pad files left out).
  const std::vector<FvFile> &Files() const { return Files_; }
  const FvFile *FindFile(const EFI_GUID &Name) const;

  // The data of the Instance-th (from 0) section of that type in the file, in depth-first
  // order through encapsulation sections (type EFI_SECTION_ALL matches every section).
  // The data is the section without its common header. EFI_NOT_FOUND when there is no
  // such section (or the file is not sectioned), EFI_VOLUME_CORRUPTED when a section that
  // had to be opened on the way is malformed or cannot be decoded.
  EFI_STATUS ReadSection(const FvFile &File, EFI_SECTION_TYPE Type, size_t Instance, std::vector<UINT8> *Data,
                         std::string *Error) const;
  // The same search without a copy: Out points at the data where it lies.
  EFI_STATUS FindSection(const FvFile &File, EFI_SECTION_TYPE Type, size_t Instance, FvSectionData *Out,
                         std::string *Error) const;

 private:
  FvImage() = default;
  std::vector<UINT8> Image_;
  UINT64 Length_ = 0;
  EFI_FVB_ATTRIBUTES_2 Attributes_ = 0;
  bool HasName_ = false;
  EFI_GUID Name_{};
  std::vector<FvFile> Files_;
};

// Checks a section stream the way Parse checks a file's sections (tests use it directly).
EFI_STATUS ValidateSectionStream(const UINT8 *Stream, size_t Size, std::string *Error);

// Decodes LZMA data in the 13-byte header format (5 property bytes, 64-bit size) into Out.
// EFI_VOLUME_CORRUPTED when the header is short, announces more than Limit bytes or an
// unknown size, the stream is corrupt or it yields a different number of bytes.
EFI_STATUS LzmaDecode(const UINT8 *Data, size_t Size, UINT64 Limit, std::vector<UINT8> *Out, std::string *Error);

}  // namespace emu

#endif  // EMU_FV_FVIMAGE_H
