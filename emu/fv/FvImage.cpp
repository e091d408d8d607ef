// Firmware volume image parsing and the section search (see FvImage.h).
#include "emu/fv/FvImage.h"

#include <lzma.h>

#include <cstdio>
#include <cstring>

#include "efi/Guids.h"

namespace emu {

namespace {

// Checks a firmware volume image when it is loaded and finds sections inside its files on request.
// Parse walks the header, block map, extended header and files in that order, keeping each live
// file as offsets into the image it takes over. A search walks one file's sections depth first,
// entering plain encapsulations and decoding LZMA ones as it meets them. Both walks share the same
// section checks. LZMA contents are not decoded while parsing, so corruption in them shows only
// when a search gets there.
std::string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// Lets a check set its reason and return in one statement. Error may be null.
EFI_STATUS Corrupted(std::string *Error, const std::string &Reason) {
  if (Error) *Error = Reason;
  return EFI_VOLUME_CORRUPTED;
}

// Adds bytes modulo 256; a checksummed range is intact when it sums to zero together with its
// checksum byte.
UINT8 Sum8(const UINT8 *Data, size_t Size) {
  UINT8 Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) Sum = static_cast<UINT8>(Sum + Data[Index]);
  return Sum;
}

// Copies the value out, since headers inside an image need not be aligned for their type. The
// caller must have checked that sizeof(T) bytes are there.
template <typename T>
T Load(const UINT8 *At) {
  T Value;
  std::memcpy(&Value, At, sizeof(T));
  return Value;
}

// Alignment must be a power of two: 13 aligned to 4 is (13 + 3) & ~3 = 16.
size_t AlignUp(size_t Value, size_t Alignment) {
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

// One section of a stream, its bounds checked.
struct SectionView {
  EFI_SECTION_TYPE Type;
  const UINT8     *Start;
  size_t           Size;        // the whole section
  size_t           HeaderSize;  // the common header: 4, or 8 with the extended size
};

// The section at Offset (4-byte aligned, at least 4 bytes before End).
EFI_STATUS ReadSectionHeader(const UINT8 *Stream, size_t End, size_t Offset, SectionView *View, std::string *Error) {
  const UINT8 *At = Stream + Offset;
  size_t Left = End - Offset;
  // A 24-bit size of all ones says that the real size follows as 32 bits after the common header.
  UINT32 Size = FfsSize24(At);
  size_t HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
  if (Size == EFI_SECTION_EXTENDED_SIZE) {
    HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
    if (Left < HeaderSize) {
      return Corrupted(Error, "extended section header past its file at offset " + Hex(Offset));
    }
    Size = Load<UINT32>(At + offsetof(EFI_COMMON_SECTION_HEADER2, ExtendedSize));
  }
  // A zero size would leave the walkers standing on the same section forever.
  if (Size == 0) {
    return Corrupted(Error, "section of size 0 at offset " + Hex(Offset));
  }
  if (Size < HeaderSize) {
    return Corrupted(Error, "section smaller than its header at offset " + Hex(Offset));
  }
  if (Size > Left) {
    return Corrupted(Error, "section of size " + Hex(Size) + " past its file at offset " + Hex(Offset));
  }
  // The type is the byte right after the three size bytes.
  View->Type = At[3];
  View->Start = At;
  View->Size = Size;
  View->HeaderSize = HeaderSize;

  // Headers longer than the common one must fit in the section.
  size_t Needed = HeaderSize;
  switch (View->Type) {
    case EFI_SECTION_GUID_DEFINED:
      Needed += sizeof(EFI_GUID_DEFINED_SECTION) - sizeof(EFI_COMMON_SECTION_HEADER);
      break;
    case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
      Needed += sizeof(EFI_GUID);
      break;
    case EFI_SECTION_COMPRESSION:
      Needed += sizeof(EFI_COMPRESSION_SECTION) - sizeof(EFI_COMMON_SECTION_HEADER);
      break;
    case EFI_SECTION_VERSION:
      Needed += sizeof(UINT16);
      break;
    default:
      break;
  }
  if (Size < Needed) {
    return Corrupted(Error, "section header of type " + Hex(View->Type) + " past its section at offset " + Hex(Offset));
  }
  return EFI_SUCCESS;
}

// What an encapsulation section holds.
enum class InnerKind { None, Plain, Lzma };

// Kind None means there is nothing to walk into: the section is a leaf or is encoded in a way not
// handled here. Data and Size count only for the other kinds.
struct Inner {
  InnerKind    Kind = InnerKind::None;
  const UINT8 *Data = nullptr;
  size_t       Size = 0;
};

// Tells whether a section wraps other sections and where they start. The view must come from
// ReadSectionHeader, which has made sure that the fields read here lie inside the section.
EFI_STATUS InnerOf(const SectionView &View, Inner *Out, std::string *Error) {
  *Out = Inner();
  const UINT8 *Body = View.Start + View.HeaderSize;  // after the common header
  if (View.Type == EFI_SECTION_GUID_DEFINED) {
    EFI_GUID Definition = Load<EFI_GUID>(Body);
    UINT16 DataOffset = Load<UINT16>(Body + sizeof(EFI_GUID));
    UINT16 Attributes = Load<UINT16>(Body + sizeof(EFI_GUID) + sizeof(UINT16));
    size_t HeaderEnd = View.HeaderSize + sizeof(EFI_GUID) + 2 * sizeof(UINT16);
    // DataOffset counts from the start of the section, not from the end of the common header. It
    // may equal the section's size, which gives an empty inner stream.
    if (DataOffset < HeaderEnd || DataOffset > View.Size) {
      return Corrupted(Error, "GUID-defined section data offset " + Hex(DataOffset) + " outside its section");
    }
    Out->Data = View.Start + DataOffset;
    Out->Size = View.Size - DataOffset;
    // Without this attribute the inner sections lie there in the clear, whatever the GUID is. With
    // it, only the LZMA GUID is understood; other GUIDs leave Kind at None and the section is
    // passed over without an error.
    if (!(Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED)) {
      Out->Kind = InnerKind::Plain;
    } else if (GuidEqual(&Definition, &gLzmaCustomDecompressGuid)) {
      Out->Kind = InnerKind::Lzma;
    }
    return EFI_SUCCESS;
  }
  if (View.Type == EFI_SECTION_COMPRESSION) {
    UINT32 Uncompressed = Load<UINT32>(Body);
    UINT8 Method = Body[sizeof(UINT32)];
    size_t HeaderEnd = View.HeaderSize + sizeof(UINT32) + 1;
    if (Method == EFI_NOT_COMPRESSED) {
      // The subtraction cannot wrap, because ReadSectionHeader has checked the longer header. With
      // the short header, HeaderEnd is 4 + 4 + 1 = 9, so a 109-byte section must announce 100
      // bytes.
      if (Uncompressed != View.Size - HeaderEnd) {
        return Corrupted(Error, "uncompressed compression section with a wrong length");
      }
      Out->Kind = InnerKind::Plain;
      Out->Data = View.Start + HeaderEnd;
      Out->Size = Uncompressed;
    }
  }
  return EFI_SUCCESS;
}

// Walks a stream with the same steps as SearchStream but looks for nothing and decodes nothing.
// Plain encapsulations are entered, LZMA ones are checked only as far as their headers.
EFI_STATUS ValidateStream(const UINT8 *Stream, size_t Size, size_t Depth, std::string *Error) {
  if (Depth > kFvMaxSectionDepth) {
    return Corrupted(Error, "sections nested too deeply");
  }
  size_t Offset = 0;
  while (true) {
    // Alignment counts from the start of the stream, not of the image: a section of 13 bytes at
    // offset 0 is followed by one at 16.
    Offset = AlignUp(Offset, 4);
    // Fewer than four bytes cannot hold a section header and are taken as padding, so an empty
    // stream is valid.
    if (Offset >= Size || Size - Offset < sizeof(EFI_COMMON_SECTION_HEADER)) {
      return EFI_SUCCESS;
    }
    SectionView View;
    EFI_STATUS Status = ReadSectionHeader(Stream, Size, Offset, &View, Error);
    if (EFI_ERROR(Status)) return Status;
    Inner In;
    Status = InnerOf(View, &In, Error);
    if (EFI_ERROR(Status)) return Status;
    if (In.Kind == InnerKind::Plain) {
      Status = ValidateStream(In.Data, In.Size, Depth + 1, Error);
      if (EFI_ERROR(Status)) return Status;
    }
    Offset += View.Size;
  }
}

// State shared by all levels of one search, so that matches are counted and decoded bytes are
// limited over the whole file.
struct Search {
  EFI_SECTION_TYPE    Type;
  size_t              Skip;    // matches still to pass over
  UINT64              Budget;  // bytes the search may still decode
  FvSectionData      *Out;
  std::string        *Error;
  bool                Held = false;  // the data found is in the image or already in Out->Decoded
};

// EFI_SUCCESS when found (S.Out points at the data), EFI_NOT_FOUND when not in this stream,
// an error otherwise.
EFI_STATUS SearchStream(const UINT8 *Stream, size_t Size, size_t Depth, Search &S) {
  if (Depth > kFvMaxSectionDepth) {
    return Corrupted(S.Error, "sections nested too deeply");
  }
  size_t Offset = 0;
  while (true) {
    Offset = AlignUp(Offset, 4);
    if (Offset >= Size || Size - Offset < sizeof(EFI_COMMON_SECTION_HEADER)) {
      return EFI_NOT_FOUND;
    }
    SectionView View;
    EFI_STATUS Status = ReadSectionHeader(Stream, Size, Offset, &View, S.Error);
    if (EFI_ERROR(Status)) return Status;
    // The section itself is tested before its contents. With EFI_SECTION_ALL, instance 0 of a
    // stream that opens with a plain encapsulation is that encapsulation, and instance 1 is the
    // first section inside it.
    if (S.Type == EFI_SECTION_ALL || View.Type == S.Type) {
      if (S.Skip == 0) {
        // Only the common header is left out; a GUID-defined section's own fields still lead its
        // data.
        S.Out->Data = View.Start + View.HeaderSize;
        S.Out->Size = View.Size - View.HeaderSize;
        S.Held = false;
        return EFI_SUCCESS;
      }
      // A match that is passed over is still entered below, so its inner sections count as well.
      S.Skip--;
    }
    Inner In;
    Status = InnerOf(View, &In, S.Error);
    if (EFI_ERROR(Status)) return Status;
    if (In.Kind == InnerKind::Plain) {
      Status = SearchStream(In.Data, In.Size, Depth + 1, S);
      // Success and errors both stop the walk. A corrupt encapsulation ahead of the wanted section
      // therefore hides that section.
      if (Status != EFI_NOT_FOUND) return Status;
    } else if (In.Kind == InnerKind::Lzma) {
      std::vector<UINT8> Decoded;
      // The smaller of the limit for one section and what this search has left. Decoded.size() can
      // then never exceed Budget, and the subtraction below cannot wrap.
      UINT64 Limit = S.Budget < kFvMaxDecodedSection ? S.Budget : kFvMaxDecodedSection;
      Status = LzmaDecode(In.Data, In.Size, Limit, &Decoded, S.Error);
      if (EFI_ERROR(Status)) return Status;
      S.Budget -= Decoded.size();
      // Parse could not check these bytes, so the whole decoded stream is validated before it is
      // searched, even where the match would come ahead of the damage.
      Status = ValidateStream(Decoded.data(), Decoded.size(), Depth + 1, S.Error);
      if (EFI_ERROR(Status)) return Status;
      Status = SearchStream(Decoded.data(), Decoded.size(), Depth + 1, S);
      // Levels return from the inside out. The innermost decoding sees Held false and keeps its
      // buffer; the decodings around it see it true and let theirs go, because the result does not
      // point into them.
      if (Status == EFI_SUCCESS && !S.Held) {
        // Found in what this level decoded (the innermost decoding on the way): the result
        // keeps the buffer; a moved vector keeps its storage, so the data pointer stays good.
        S.Out->Decoded = std::move(Decoded);
        S.Held = true;
      }
      if (Status != EFI_NOT_FOUND) return Status;
    }
    Offset += View.Size;
  }
}

bool IsSectionedType(EFI_FV_FILETYPE Type) {
  // Relies on the sectioned types having consecutive values. RAW files, below the range, and pad
  // files, above it, are never walked as sections.
  return Type >= EFI_FV_FILETYPE_FREEFORM && Type <= EFI_FV_FILETYPE_MM_CORE_STANDALONE;
}

}  // namespace

// ---------------------------------------------------------------------------
EFI_STATUS ValidateSectionStream(const UINT8 *Stream, size_t Size, std::string *Error) {
  return ValidateStream(Stream, Size, 0, Error);
}

// Decodes the .lzma format with its size field. The output is allocated once at the announced
// size, which is checked against Limit first, so a forged size cannot force a large allocation.
EFI_STATUS LzmaDecode(const UINT8 *Data, size_t Size, UINT64 Limit, std::vector<UINT8> *Out, std::string *Error) {
  // One properties byte, four bytes of dictionary size and eight of uncompressed size; the last
  // field therefore starts at offset 5.
  const size_t HeaderSize = 13;
  if (Size < HeaderSize) {
    return Corrupted(Error, "LZMA data shorter than its header");
  }
  UINT64 Announced = Load<UINT64>(Data + 5);
  // All ones is the format's mark for a stream that gives no size and ends with a marker instead.
  if (Announced == ~0ULL) {
    return Corrupted(Error, "LZMA data of unknown size");
  }
  if (Announced > Limit) {
    return Corrupted(Error, "LZMA data announces " + Hex(Announced) + " bytes, more than the limit " + Hex(Limit));
  }
  Out->assign(static_cast<size_t>(Announced), 0);

  lzma_stream Stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&Stream, kFvLzmaMemoryLimit) != LZMA_OK) {
    Out->clear();
    return Corrupted(Error, "LZMA decoder unavailable");
  }
  UINT8 Spare = 0;
  Stream.next_in = Data;
  Stream.avail_in = Size;
  // An empty vector may have a null data(), so an empty output points at Spare; with avail_out at
  // zero nothing is written to it.
  Stream.next_out = Out->empty() ? &Spare : Out->data();
  Stream.avail_out = Out->size();
  lzma_ret Result = LZMA_OK;
  // The decoder stops at the announced size; a stream that wants more output than that,
  // or ends before it, is corrupt.
  for (int Round = 0; Round < 4 && Result == LZMA_OK; Round++) {
    Result = lzma_code(&Stream, LZMA_FINISH);
  }
  UINT64 Produced = Stream.total_out;
  lzma_end(&Stream);
  if (Result == LZMA_MEMLIMIT_ERROR) {
    Out->clear();
    return Corrupted(Error, "LZMA dictionary larger than the decoder's memory limit");
  }
  // Both conditions matter: the stream must reach its end and must have produced exactly the
  // announced bytes.
  if (Result != LZMA_STREAM_END || Produced != Announced) {
    Out->clear();
    return Corrupted(Error, "corrupt LZMA stream (liblzma result " + std::to_string(static_cast<int>(Result)) +
                                ", " + Hex(Produced) + " of " + Hex(Announced) + " bytes)");
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
EFI_STATUS FvImage::Parse(std::vector<UINT8> Image, std::unique_ptr<FvImage> *Out, std::string *Error) {
  // *Out stays null on every failure and is set only at the very end, so a half-checked volume
  // never gets out.
  Out->reset();
  const size_t FixedHeader = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
  // The smallest header holds one block map entry and the terminator: 56 + 2 * 8 = 72 bytes.
  const size_t MinHeader = FixedHeader + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  if (Image.size() < MinHeader) {
    return Corrupted(Error, "image shorter than a volume header");
  }
  const UINT8 *Base = Image.data();
  EFI_FIRMWARE_VOLUME_HEADER Header;
  std::memcpy(&Header, Base, sizeof(Header));
  if (Header.Signature != EFI_FVH_SIGNATURE) {
    return Corrupted(Error, "no volume signature");
  }
  if (Header.Revision != EFI_FVH_REVISION) {
    return Corrupted(Error, "volume header revision " + Hex(Header.Revision));
  }
  // The length must be even because the checksum below reads the header as 16-bit words.
  if (Header.HeaderLength < MinHeader || (Header.HeaderLength & 1) != 0) {
    return Corrupted(Error, "volume header length " + Hex(Header.HeaderLength));
  }
  if (Header.HeaderLength > Image.size()) {
    return Corrupted(Error, "volume header length " + Hex(Header.HeaderLength) + " past the image");
  }
  // The image may be longer than the volume; what follows FvLength is ignored.
  if (Header.FvLength < Header.HeaderLength || Header.FvLength > Image.size()) {
    return Corrupted(Error, "volume length " + Hex(Header.FvLength) + " does not fit the image of " +
                                Hex(Image.size()) + " bytes");
  }
  UINT16 Sum = 0;
  for (size_t Index = 0; Index < Header.HeaderLength; Index += 2) {
    Sum = static_cast<UINT16>(Sum + Load<UINT16>(Base + Index));
  }
  // The stored checksum is chosen so that all words of the header add up to zero modulo 65536.
  if (Sum != 0) {
    return Corrupted(Error, "volume header checksum");
  }
  // Block map: entries up to a {0, 0} terminator inside the header, covering the volume.
  UINT64 Covered = 0;
  bool Terminated = false;
  for (size_t At = FixedHeader; At + sizeof(EFI_FV_BLOCK_MAP_ENTRY) <= Header.HeaderLength;
       At += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
    EFI_FV_BLOCK_MAP_ENTRY Entry = Load<EFI_FV_BLOCK_MAP_ENTRY>(Base + At);
    if (Entry.NumBlocks == 0 && Entry.Length == 0) {
      Terminated = true;
      break;
    }
    if (Entry.NumBlocks == 0 || Entry.Length == 0) {
      return Corrupted(Error, "block map entry with a zero count or length");
    }
    UINT64 Bytes = static_cast<UINT64>(Entry.NumBlocks) * Entry.Length;  // fits: 32 x 32 bits
    // Covered never exceeds FvLength, so comparing with what is left cannot overflow as adding
    // first could. For a 1 MiB volume, one entry of 16 blocks of 0x10000 bytes covers it exactly.
    if (Bytes > Header.FvLength - Covered) {
      return Corrupted(Error, "block map larger than the volume");
    }
    Covered += Bytes;
  }
  if (!Terminated) {
    return Corrupted(Error, "block map without its terminator");
  }
  if (Covered != Header.FvLength) {
    return Corrupted(Error, "block map does not cover the volume");
  }
  bool Ffs3 = GuidEqual(&Header.FileSystemGuid, &gEfiFirmwareFileSystem3Guid);
  // A well-formed volume with another file system is answered with EFI_UNSUPPORTED, to tell it
  // from a corrupt one.
  if (!Ffs3 && !GuidEqual(&Header.FileSystemGuid, &gEfiFirmwareFileSystem2Guid)) {
    if (Error) *Error = "unknown file system";
    return EFI_UNSUPPORTED;
  }

  std::unique_ptr<FvImage> Volume(new FvImage());
  Volume->Length_ = Header.FvLength;
  Volume->Attributes_ = Header.Attributes;
  const size_t Length = static_cast<size_t>(Header.FvLength);

  size_t Offset = Header.HeaderLength;
  if (Header.ExtHeaderOffset != 0) {
    size_t Ext = Header.ExtHeaderOffset;
    if (Ext < Header.HeaderLength || Ext > Length || Length - Ext < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)) {
      return Corrupted(Error, "extended header offset " + Hex(Ext) + " outside the volume");
    }
    EFI_FIRMWARE_VOLUME_EXT_HEADER ExtHeader = Load<EFI_FIRMWARE_VOLUME_EXT_HEADER>(Base + Ext);
    if (ExtHeader.ExtHeaderSize < sizeof(ExtHeader) || ExtHeader.ExtHeaderSize > Length - Ext) {
      return Corrupted(Error, "extended header size " + Hex(ExtHeader.ExtHeaderSize));
    }
    Volume->HasName_ = true;
    Volume->Name_ = ExtHeader.FvName;
    // With an extended header the files start after it, and the bytes between the two headers are
    // not looked at.
    Offset = Ext + ExtHeader.ExtHeaderSize;
  }

  const bool Polarity = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0;
  const UINT8 Erased = Polarity ? 0xFF : 0x00;
  while (true) {
    // File headers are aligned to 8 bytes from the start of the volume.
    Offset = AlignUp(Offset, 8);
    if (Offset >= Length || Length - Offset < sizeof(EFI_FFS_FILE_HEADER)) {
      break;
    }
    const UINT8 *File = Base + Offset;
    // A header made up wholly of erased bytes marks the start of free space, and the walk ends
    // without looking past it.
    bool AllErased = true;
    for (size_t Index = 0; Index < sizeof(EFI_FFS_FILE_HEADER) && AllErased; Index++) {
      AllErased = File[Index] == Erased;
    }
    if (AllErased) {
      break;  // free space
    }
    EFI_FFS_FILE_HEADER FileHeader = Load<EFI_FFS_FILE_HEADER>(File);
    // State bits are set by flipping them away from the erased value, so with erase polarity 1
    // they are stored inverted. The highest one set is the current state: a stored 0xF8 becomes
    // 0x07, whose highest bit 0x04 means valid data.
    UINT8 State = Polarity ? static_cast<UINT8>(~FileHeader.State) : FileHeader.State;
    UINT8 Highest = 0;
    for (UINT8 Bit = 0x80; Bit != 0; Bit >>= 1) {
      if (State & Bit) {
        Highest = Bit;
        break;
      }
    }
    // Covers a state without any bit as well. The size of such a file cannot be relied on, so
    // there is no way to step past it.
    if (Highest <= EFI_FILE_HEADER_CONSTRUCTION) {
      break;  // a file whose header was never completed ends the files
    }
    if (Highest >= EFI_FILE_HEADER_INVALID) {
      return Corrupted(Error, "file at " + Hex(Offset) + " has an invalid header state");
    }
    bool Large = (FileHeader.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
    size_t HeaderSize = Large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
    if (Large && !Ffs3) {
      return Corrupted(Error, "large file at " + Hex(Offset) + " in an FFS2 volume");
    }
    if (Length - Offset < HeaderSize) {
      return Corrupted(Error, "file header at " + Hex(Offset) + " past the volume");
    }
    // A large file takes its size from the 64-bit field that follows the normal header, and the
    // 24-bit one is not read.
    UINT64 Size = Large ? Load<UINT64>(File + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize)) : FfsSize24(FileHeader.Size);
    if (Size < HeaderSize) {
      return Corrupted(Error, "file at " + Hex(Offset) + " smaller than its header");
    }
    // Together with the lower bound above, this lets Offset move forward each round without ever
    // passing Length.
    if (Size > Length - Offset) {
      return Corrupted(Error, "file at " + Hex(Offset) + " of size " + Hex(Size) + " past the volume");
    }
    // Header checksum: the header sums to zero with State and the file checksum as zero.
    UINT8 HeaderSum = static_cast<UINT8>(Sum8(File, HeaderSize) - FileHeader.State -
                                         FileHeader.IntegrityCheck.Checksum.File);
    if (HeaderSum != 0) {
      return Corrupted(Error, "file header checksum at " + Hex(Offset));
    }
    // A file marked for update is still the current copy until its replacement is complete. Files
    // in other states, deleted ones for instance, are stepped over by their size without a check
    // of their data.
    bool Live = Highest == EFI_FILE_DATA_VALID || Highest == EFI_FILE_MARKED_FOR_UPDATE;
    if (Live) {
      const UINT8 *Data = File + HeaderSize;
      size_t DataSize = static_cast<size_t>(Size) - HeaderSize;
      if (FileHeader.Attributes & FFS_ATTRIB_CHECKSUM) {
        if (static_cast<UINT8>(Sum8(Data, DataSize) + FileHeader.IntegrityCheck.Checksum.File) != 0) {
          return Corrupted(Error, "file checksum at " + Hex(Offset));
        }
      } else if (FileHeader.IntegrityCheck.Checksum.File != FFS_FIXED_CHECKSUM) {
        return Corrupted(Error, "file checksum at " + Hex(Offset) + " is not the fixed value");
      }
      bool Sectioned = IsSectionedType(FileHeader.Type);
      if (Sectioned) {
        std::string Reason;
        EFI_STATUS Status = ValidateStream(Data, DataSize, 0, &Reason);
        if (EFI_ERROR(Status)) {
          return Corrupted(Error, "file at " + Hex(Offset) + ": " + Reason);
        }
      }
      // Pad files have their checksum verified like the others but are not listed, so neither
      // lookups nor FvGetNextFile see them.
      if (FileHeader.Type != EFI_FV_FILETYPE_FFS_PAD) {
        FvFile Entry;
        Entry.Name = FileHeader.Name;
        Entry.Type = FileHeader.Type;
        Entry.Attributes = FileHeader.Attributes;
        Entry.Offset = Offset;
        Entry.DataOffset = Offset + HeaderSize;
        Entry.DataSize = DataSize;
        Entry.Sectioned = Sectioned;
        Volume->Files_.push_back(Entry);
      }
    }
    Offset += static_cast<size_t>(Size);
  }

  // Files_ holds offsets rather than pointers, so its entries stay right when the image changes
  // owner.
  Volume->Image_ = std::move(Image);
  *Out = std::move(Volume);
  return EFI_SUCCESS;
}

// Takes the first file in volume order when a name occurs twice. The pointer leads into Files_ and
// lives no longer than this image.
const FvFile *FvImage::FindFile(const EFI_GUID &Name) const {
  for (const FvFile &File : Files_) {
    if (GuidEqual(&File.Name, &Name)) return &File;
  }
  return nullptr;
}

// File must come from this same image, as its offsets are applied to Image_. On success Out->Data
// points into the image or into Out->Decoded, so both must stay alive while it is used.
EFI_STATUS FvImage::FindSection(const FvFile &File, EFI_SECTION_TYPE Type, size_t Instance, FvSectionData *Out,
                                std::string *Error) const {
  *Out = FvSectionData();
  if (!File.Sectioned) {
    if (Error) *Error = "file has no sections";
    return EFI_NOT_FOUND;
  }
  // Each search starts with a full decoding budget; nothing decoded is kept for the next one, so
  // asking for instance after instance decodes the same sections again.
  Search S{Type, Instance, kFvMaxDecodedPerSearch, Out, Error};
  EFI_STATUS Status = SearchStream(Image_.data() + File.DataOffset, File.DataSize, 0, S);
  if (Status != EFI_SUCCESS) {
    *Out = FvSectionData();
  }
  if (Status == EFI_NOT_FOUND && Error) {
    *Error = "no section of type " + Hex(Type) + " instance " + std::to_string(Instance);
  }
  return Status;
}

// Like FindSection, but the caller gets bytes of its own that do not depend on the image. *Data is
// left as it was when the search fails.
EFI_STATUS FvImage::ReadSection(const FvFile &File, EFI_SECTION_TYPE Type, size_t Instance, std::vector<UINT8> *Data,
                                std::string *Error) const {
  FvSectionData Found;
  EFI_STATUS Status = FindSection(File, Type, Instance, &Found, Error);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (Found.Data == Found.Decoded.data() && Found.Size == Found.Decoded.size()) {
    *Data = std::move(Found.Decoded);
  } else {
    Data->assign(Found.Data, Found.Data + Found.Size);
  }
  return EFI_SUCCESS;
}

}  // namespace emu
