// Firmware volume builder (see FvBuild.h).
#include "tools/fvbuild/FvBuild.h"

#include <lzma.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "efi/Guids.h"

namespace fvbuild {

namespace {

// Rounds up by adding Alignment - 1 and masking the low bits, which works only for a power of two:
// AlignUp(101, 8) is 108 & ~7 = 104. A value already on a boundary, zero included, comes back
// unchanged.
size_t AlignUp(size_t Value, size_t Alignment) {
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

void PutBytes(Bytes &Out, const void *Data, size_t Size) {
  const uint8_t *P = static_cast<const uint8_t *>(Data);
  Out.insert(Out.end(), P, P + Size);
}

// Accepts both letter cases; -1 marks any other character, so callers must test for it before
// using the value as a nibble.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The common section header (4 bytes) or, for a section of 16 MiB or more, the extended one.
Bytes SectionHeader(EFI_SECTION_TYPE Type, size_t ExtraHeader, size_t DataSize) {
  // The stored size covers the common header, the extra header and the data, though only the
  // header itself is built here; SectionWith appends the other two. Alignment padding is never
  // counted.
  size_t Size = sizeof(EFI_COMMON_SECTION_HEADER) + ExtraHeader + DataSize;
  Bytes Header;
  if (Size < EFI_SECTION_EXTENDED_SIZE) {
    EFI_COMMON_SECTION_HEADER H = {};
    FfsSetSize24(H.Size, static_cast<UINT32>(Size));
    H.Type = Type;
    PutBytes(Header, &H, sizeof(H));
    return Header;
  }
  // The extended header is longer by its 32-bit size field, so the total grows by 4. With no extra
  // header, 0xFFFFFF data bytes give 0x1000003 at first and 0x1000007 here.
  Size += sizeof(EFI_COMMON_SECTION_HEADER2) - sizeof(EFI_COMMON_SECTION_HEADER);
  if (Size > 0xFFFFFFFFULL) {
    throw std::length_error("section larger than 4 GiB");
  }
  EFI_COMMON_SECTION_HEADER2 H = {};
  // The 24-bit field holds the marker value that sends readers to ExtendedSize. A size equal to
  // the marker therefore cannot use the short form, which is why the test above is a strict
  // less-than.
  FfsSetSize24(H.Size, EFI_SECTION_EXTENDED_SIZE);
  H.Type = Type;
  H.ExtendedSize = static_cast<UINT32>(Size);
  PutBytes(Header, &H, sizeof(H));
  return Header;
}

// A section whose header holds ExtraHeader bytes after the common part.
Bytes SectionWith(EFI_SECTION_TYPE Type, const Bytes &Extra, const Bytes &Data) {
  Bytes Out = SectionHeader(Type, Extra.size(), Data.size());
  Out.insert(Out.end(), Extra.begin(), Extra.end());
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

}  // namespace

// ---------------------------------------------------------------------------
bool GuidFromText(const std::string &Text, EFI_GUID *Guid) {
  // 8-4-4-4-12 hex digits.
  static const size_t DashAt[] = {8, 13, 18, 23};
  // 32 digits and 4 dashes make 36 characters, so a form with braces or without dashes is refused
  // here and the indexing below stays within the text.
  if (Text.size() != 36) {
    return false;
  }
  uint8_t Raw[16];
  size_t Digit = 0;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    bool IsDashPlace = false;
    for (size_t Dash : DashAt) IsDashPlace |= (Index == Dash);
    if (IsDashPlace) {
      if (Text[Index] != '-') return false;
      continue;
    }
    int Value = HexDigit(Text[Index]);
    if (Value < 0) return false;
    // Digit counts hex digits only, not dashes, so two of them fill one byte, high nibble first:
    // '8' then 'C' gives 0x80, then 0x8C. The even digit assigns rather than ORs, which is why Raw
    // needs no initial value.
    if (Digit % 2 == 0) {
      Raw[Digit / 2] = static_cast<uint8_t>(Value << 4);
    } else {
      Raw[Digit / 2] |= static_cast<uint8_t>(Value);
    }
    Digit++;
  }
  // The output is written only once the whole text has passed, so a false return leaves *Guid
  // untouched. Raw is in text order, most significant byte first, hence the shifts: 8C 8C E5 78
  // becomes Data1 = 0x8C8CE578. Data4 is a plain byte array and is copied as it stands.
  Guid->Data1 = (UINT32)Raw[0] << 24 | (UINT32)Raw[1] << 16 | (UINT32)Raw[2] << 8 | Raw[3];
  Guid->Data2 = static_cast<UINT16>(Raw[4] << 8 | Raw[5]);
  Guid->Data3 = static_cast<UINT16>(Raw[6] << 8 | Raw[7]);
  std::memcpy(Guid->Data4, Raw + 8, 8);
  return true;
}

// Prints upper-case digits, so lower-case text read by GuidFromText comes back in upper case. The
// result is 36 characters plus the NUL, within the 40-byte buffer.
std::string GuidToText(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// Copies the structure as it lies in memory, so the first three fields take the host's byte order:
// on a little-endian host, text starting 8C8CE578 yields 78 E5 8C 8C.
Bytes GuidBytes(const EFI_GUID &Guid) {
  Bytes Out;
  PutBytes(Out, &Guid, sizeof(Guid));
  return Out;
}

// ---------------------------------------------------------------------------
Bytes MakeSection(EFI_SECTION_TYPE Type, const Bytes &Data) {
  return SectionWith(Type, Bytes(), Data);
}

Bytes MakeRawSection(const Bytes &Data) {
  return MakeSection(EFI_SECTION_RAW, Data);
}

Bytes MakePe32Section(const Bytes &Image) {
  return MakeSection(EFI_SECTION_PE32, Image);
}

Bytes MakeUiSection(const std::u16string &Name) {
  Bytes Data;
  for (char16_t C : Name) {
    // The stored name ends at its first NUL, so an embedded one would cut it short for readers.
    if (C == 0) {
      throw std::invalid_argument("file name holds a NUL character");
    }
    // Code units are split by hand, low byte first, so the result is UTF-16LE on any host: 'A'
    // becomes 41 00. An empty name yields just the two-byte terminator.
    Data.push_back(static_cast<uint8_t>(C & 0xFF));
    Data.push_back(static_cast<uint8_t>(C >> 8));
  }
  Data.push_back(0);
  Data.push_back(0);
  return MakeSection(EFI_SECTION_USER_INTERFACE, Data);
}

Bytes MakeFreeformSubtypeGuidSection(const EFI_GUID &SubType, const Bytes &Data) {
  return SectionWith(EFI_SECTION_FREEFORM_SUBTYPE_GUID, GuidBytes(SubType), Data);
}

Bytes MakeGuidDefinedSection(const EFI_GUID &Definition, UINT16 Attributes, const Bytes &Data) {
  // The data offset counts the whole header, whose size depends on the section's size.
  size_t Small = sizeof(EFI_GUID_DEFINED_SECTION) + Data.size();
  // This must make the same choice as SectionHeader. Extra below is 20 bytes (GUID and two 16-bit
  // fields), so both compare the same total, and DataOffset is 24 with the common header or 28
  // with the extended one. Adding a field to Extra means changing both sizes here.
  size_t HeaderSize = Small < EFI_SECTION_EXTENDED_SIZE ? sizeof(EFI_GUID_DEFINED_SECTION)
                                                        : sizeof(EFI_GUID_DEFINED_SECTION2);
  Bytes Extra = GuidBytes(Definition);
  UINT16 DataOffset = static_cast<UINT16>(HeaderSize);
  PutBytes(Extra, &DataOffset, sizeof(DataOffset));
  PutBytes(Extra, &Attributes, sizeof(Attributes));
  return SectionWith(EFI_SECTION_GUID_DEFINED, Extra, Data);
}

// Sections are joined before compression, so their 4-byte alignment is relative to the start of
// the decompressed stream.
Bytes MakeLzmaSection(const std::vector<Bytes> &Sections) {
  return MakeGuidDefinedSection(gLzmaCustomDecompressGuid, EFI_GUIDED_SECTION_PROCESSING_REQUIRED,
                                LzmaCompress(JoinSections(Sections)));
}

Bytes JoinSections(const std::vector<Bytes> &Sections) {
  Bytes Out;
  for (const Bytes &Section : Sections) {
    // Padding goes before a section, never after the last one. Sections of 5 and 8 bytes give
    // offsets 0 and 8 and a total of 16; an empty list gives an empty stream.
    Out.resize(AlignUp(Out.size(), 4), 0);
    Out.insert(Out.end(), Section.begin(), Section.end());
  }
  return Out;
}

Bytes LzmaCompress(const Bytes &Data) {
  lzma_options_lzma Options;
  if (lzma_lzma_preset(&Options, 6) != 0) {
    throw std::runtime_error("LZMA preset unavailable");
  }
  // A dictionary no larger than the data keeps the decoder's memory small.
  uint32_t Dictionary = LZMA_DICT_SIZE_MIN;
  // Doubles from the library's minimum until the data fits or the preset's size is reached. From a
  // 4096-byte minimum, 10000 bytes of data end at 16384.
  while (Dictionary < Data.size() && Dictionary < Options.dict_size) {
    Dictionary <<= 1;
  }
  Options.dict_size = Dictionary;

  lzma_stream Stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&Stream, &Options) != LZMA_OK) {
    throw std::runtime_error("LZMA encoder initialisation failed");
  }
  // A first guess with room for data that does not compress; the loop below enlarges it when it
  // runs out.
  Bytes Out(Data.size() + Data.size() / 2 + 1024);
  Stream.next_in = Data.data();
  Stream.avail_in = Data.size();
  Stream.next_out = Out.data();
  Stream.avail_out = Out.size();
  lzma_ret Result;
  for (;;) {
    // All the input is supplied at once, so LZMA_FINISH is right from the first call. LZMA_OK
    // means more output is pending; the end of the stream and errors both leave the loop and are
    // told apart below.
    Result = lzma_code(&Stream, LZMA_FINISH);
    if (Result != LZMA_OK) {
      break;
    }
    if (Stream.avail_out == 0) {
      size_t Used = Out.size();
      Out.resize(Out.size() * 2);
      // Resizing may move the buffer, so next_out is computed again from the new address, just
      // past the bytes already written.
      Stream.next_out = Out.data() + Used;
      Stream.avail_out = Out.size() - Used;
    }
  }
  size_t Total = static_cast<size_t>(Stream.total_out);
  // Releases the encoder before the result is judged, so the failure path frees it too. total_out
  // was read beforehand.
  lzma_end(&Stream);
  if (Result != LZMA_STREAM_END || Total < 13) {
    throw std::runtime_error("LZMA compression failed");
  }
  Out.resize(Total);
  // The encoder writes an unknown size; the firmware format carries the real one.
  uint64_t Size = Data.size();
  // Bytes 5 to 12 follow the five property bytes and take the size low byte first: 0x12345 is
  // stored as 45 23 01 and five zeros. The check for at least 13 bytes keeps these writes inside
  // the buffer.
  for (int Index = 0; Index < 8; Index++) {
    Out[5 + Index] = static_cast<uint8_t>(Size >> (8 * Index));
  }
  return Out;
}

// ---------------------------------------------------------------------------
uint8_t Checksum8(const uint8_t *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) Sum = static_cast<uint8_t>(Sum + Data[Index]);
  return static_cast<uint8_t>(0x100 - Sum);
}

uint16_t Checksum16(const uint8_t *Data, size_t Size) {
  uint16_t Sum = 0;
  // Words are read low byte first: 34 12 counts as 0x1234 and gives 0xEDCC. A last odd byte is not
  // counted, so Size should be even.
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    Sum = static_cast<uint16_t>(Sum + (Data[Index] | (Data[Index + 1] << 8)));
  }
  return static_cast<uint16_t>(0x10000 - Sum);
}

void RefreshFileHeaderChecksum(Bytes &Image, size_t Offset) {
  if (Offset + sizeof(EFI_FFS_FILE_HEADER) > Image.size()) {
    throw std::out_of_range("file header past the image");
  }
  uint8_t *Header = Image.data() + Offset;
  // The attribute byte decides how long the header is, so the bounds are checked twice: once
  // before reading it, and again for the longer header.
  size_t HeaderSize = (Header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE)
                          ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  if (Offset + HeaderSize > Image.size()) {
    throw std::out_of_range("file header past the image");
  }
  const size_t HeaderSum = offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck);
  const size_t FileSum = HeaderSum + 1;
  const size_t State = offsetof(EFI_FFS_FILE_HEADER, State);
  uint8_t SavedFile = Header[FileSum];
  uint8_t SavedState = Header[State];
  // The header sum is defined with the file checksum and State taken as zero. Both are put back
  // afterwards, so either can change later without making the header checksum stale; MakeFfsFile
  // and MakeVolume rely on this.
  Header[HeaderSum] = 0;
  Header[FileSum] = 0;
  Header[State] = 0;
  Header[HeaderSum] = Checksum8(Header, HeaderSize);
  Header[FileSum] = SavedFile;
  Header[State] = SavedState;
}

void RefreshVolumeHeaderChecksum(Bytes &Image) {
  if (Image.size() < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    throw std::out_of_range("volume header past the image");
  }
  auto *Header = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Image.data());
  // The length comes from the image itself, so it is checked before the sum runs over that many
  // bytes.
  size_t Length = Header->HeaderLength;
  if (Length > Image.size()) {
    throw std::out_of_range("volume header length past the image");
  }
  // The old checksum lies inside the summed range and must be cleared first, or it would be
  // counted in the new one.
  Header->Checksum = 0;
  Header->Checksum = Checksum16(Image.data(), Length);
}

// ---------------------------------------------------------------------------
Bytes MakeFfsFile(const EFI_GUID &Name, EFI_FV_FILETYPE Type, const Bytes &Body, const FileOptions &Options) {
  // Both bits describe choices made below, from the body's size and DataChecksum; a caller's value
  // could contradict the header actually written.
  if (Options.Attributes & (FFS_ATTRIB_LARGE_FILE | FFS_ATTRIB_CHECKSUM)) {
    throw std::invalid_argument("the large-file and checksum attributes are set by the builder");
  }
  bool Large = sizeof(EFI_FFS_FILE_HEADER) + Body.size() >= EFI_FFS_MAX_FILE_SIZE;
  size_t HeaderSize = Large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  EFI_FFS_FILE_HEADER2 Header = {};
  Header.Name = Name;
  Header.Type = Type;
  Header.Attributes = Options.Attributes;
  if (Large) {
    Header.Attributes |= FFS_ATTRIB_LARGE_FILE;
    // For a large file the 24-bit Size stays zero and the whole size, longer header included, goes
    // here.
    Header.ExtendedSize = HeaderSize + Body.size();
  } else {
    FfsSetSize24(Header.Size, static_cast<UINT32>(HeaderSize + Body.size()));
  }
  if (Options.DataChecksum) {
    Header.Attributes |= FFS_ATTRIB_CHECKSUM;
  }

  Bytes Out;
  // The large header begins with the same fields as the small one, so copying only HeaderSize
  // bytes yields either form.
  PutBytes(Out, &Header, HeaderSize);
  Out.insert(Out.end(), Body.begin(), Body.end());
  RefreshFileHeaderChecksum(Out, 0);
  // The byte after the header checksum is the file checksum; it covers the body alone. Setting it
  // after the header sum is harmless because that sum treats it as zero.
  Out[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] =
      Options.DataChecksum ? Checksum8(Body.data(), Body.size()) : FFS_FIXED_CHECKSUM;
  // State stays 0 here; MakeVolume writes it in the volume's polarity.
  return Out;
}

Bytes MakeFfsSectionFile(const EFI_GUID &Name, EFI_FV_FILETYPE Type, const std::vector<Bytes> &Sections,
                         const FileOptions &Options) {
  // File headers are 24 or 32 bytes and files start on 8-byte boundaries, so sections aligned
  // within the body are also aligned within the volume.
  return MakeFfsFile(Name, Type, JoinSections(Sections), Options);
}

Bytes MakeVolume(const std::vector<Bytes> &Files, const VolumeOptions &Options) {
  if (Options.BlockSize == 0 || (Options.BlockSize & 7) != 0) {
    throw std::invalid_argument("block size must be a non-zero multiple of 8");
  }
  const uint8_t Erased = Options.ErasePolarity ? 0xFF : 0x00;
  const uint8_t ValidState = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  // With erase polarity 1 a set state bit is stored as 0, so the three bits, 0x07, are stored as
  // 0xF8.
  const uint8_t StoredState = Options.ErasePolarity ? static_cast<uint8_t>(~ValidState) : ValidState;

  bool AnyLarge = false;
  for (const Bytes &File : Files) {
    if (File.size() < sizeof(EFI_FFS_FILE_HEADER)) {
      throw std::invalid_argument("file shorter than its header");
    }
    AnyLarge |= (File[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) != 0;
  }

  const size_t HeaderLength = sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  // Reserves a zeroed header that is filled in at the end, once the total size is known.
  Bytes Image(HeaderLength, 0);

  size_t ExtHeaderOffset = 0;
  if (Options.HasName) {
    EFI_FIRMWARE_VOLUME_EXT_HEADER Ext = {};
    Ext.FvName = Options.Name;
    Ext.ExtHeaderSize = sizeof(Ext);
    Bytes ExtBytes;
    PutBytes(ExtBytes, &Ext, sizeof(Ext));
    static const EFI_GUID PadName = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    FileOptions PadOptions;
    PadOptions.DataChecksum = false;
    Bytes Pad = MakeFfsFile(PadName, EFI_FV_FILETYPE_FFS_PAD, ExtBytes, PadOptions);
    // The pad file does not pass through the loop over Files, so its state is written here.
    Pad[offsetof(EFI_FFS_FILE_HEADER, State)] = StoredState;
    Image.resize(AlignUp(Image.size(), 8), Erased);
    // Points past the pad file's own header to the extended header in its body: 72 + 24 = 96.
    // Without a name the offset stays 0, meaning there is none.
    ExtHeaderOffset = Image.size() + sizeof(EFI_FFS_FILE_HEADER);
    Image.insert(Image.end(), Pad.begin(), Pad.end());
  }

  for (const Bytes &File : Files) {
    Image.resize(AlignUp(Image.size(), 8), Erased);
    size_t At = Image.size();
    Image.insert(Image.end(), File.begin(), File.end());
    // Only the copy in the image is changed, so the same file bytes can go into volumes of either
    // polarity.
    Image[At + offsetof(EFI_FFS_FILE_HEADER, State)] = StoredState;
  }

  size_t Total = AlignUp(Image.size(), Options.BlockSize);
  if (Total == 0) Total = Options.BlockSize;
  Image.resize(Total, Erased);
  if (Total / Options.BlockSize > 0xFFFFFFFFULL) {
    throw std::length_error("volume has too many blocks");
  }

  // Taken only after the last resize, since growing the image may move its bytes. The checksum
  // comes after every field below, because it covers them all.
  auto *Header = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Image.data());
  std::memset(Header->ZeroVector, 0, sizeof(Header->ZeroVector));
  Header->FileSystemGuid = AnyLarge ? gEfiFirmwareFileSystem3Guid : gEfiFirmwareFileSystem2Guid;
  Header->FvLength = Total;
  Header->Signature = EFI_FVH_SIGNATURE;
  Header->Attributes = Options.Attributes | EFI_FVB2_ALIGNMENT_8 | (Options.ErasePolarity ? EFI_FVB2_ERASE_POLARITY : 0);
  Header->HeaderLength = static_cast<UINT16>(HeaderLength);
  Header->ExtHeaderOffset = static_cast<UINT16>(ExtHeaderOffset);
  Header->Reserved[0] = 0;
  Header->Revision = EFI_FVH_REVISION;
  // A single run of equal blocks describes the whole image: 0x3000 bytes in 0x1000-byte blocks
  // give NumBlocks 3.
  Header->BlockMap[0].NumBlocks = static_cast<UINT32>(Total / Options.BlockSize);
  Header->BlockMap[0].Length = Options.BlockSize;
  // The {0, 0} terminator follows the single entry (already zero).
  RefreshVolumeHeaderChecksum(Image);
  return Image;
}

}  // namespace fvbuild
