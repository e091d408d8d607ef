/*
 * Checks binary HII package lists, turns string packages into an editable model and back into
 * bytes, and scans form packages for varstores and question names. ParsePackageList walks the list
 * and hands each package to CheckPackage, which sends string packages on through
 * ParseStringPackage to ParseStringBlocks. The resulting model hangs on the Package beside its raw
 * bytes. After an edit flagged with StringsEdited, Package::Data rebuilds those bytes through
 * Serialize. SerializedSize, the two block size helpers and the bound gathered while parsing
 * repeat Serialize's layout as arithmetic, so a change to one must be made in the others.
 */
#include "emu/hii/HiiPackageList.h"

#include <cstring>

#include "efi/Ifr.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/HiiDatabase.h"

namespace emu {
namespace hii {

namespace {

constexpr size_t kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr size_t kPackageHeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);
// A package header keeps its length in the low 24 bits of a word whose top byte is the type, so a
// longer package would spill into the type.
constexpr UINT32 kMaxPackageLength = 0xFFFFFF;

// Lets each check fail in one return statement. Why is optional, and a caller that passes null
// gets only the status.
EFI_STATUS Refuse(std::string *Why, const std::string &Reason) {
  if (Why != nullptr) {
    *Why = Reason;
  }
  return EFI_INVALID_PARAMETER;
}

// A bounds-checked cursor over one package's bytes.
class Reader {
 public:
  Reader(const UINT8 *Data, size_t Length, size_t Pos) : data_(Data), length_(Length), pos_(Pos) {}
  size_t Pos() const { return pos_; }
  // Testing pos_ first keeps the unsigned subtraction from wrapping when the cursor was built past
  // the end. Comparing Count with what remains, instead of adding it to pos_, means a huge Count
  // cannot overflow the sum.
  bool Left(size_t Count) const { return pos_ <= length_ && length_ - pos_ >= Count; }
  // The fixed-size reads and Skip check before they touch anything, so a failed one leaves both
  // the cursor and *Out as they were. Ucs2 and Scsu differ: on failure they have already consumed
  // units and hold partial text.
  bool U8(UINT8 *Out) {
    if (!Left(1)) return false;
    *Out = data_[pos_++];
    return true;
  }
  bool U16(UINT16 *Out) {
    if (!Left(2)) return false;
    *Out = Get16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool U32(UINT32 *Out) {
    if (!Left(4)) return false;
    *Out = Get32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool Skip(size_t Count) {
    if (!Left(Count)) return false;
    pos_ += Count;
    return true;
  }
  // A null-terminated UCS-2 string (unaligned).
  bool Ucs2(std::u16string *Out) {
    // Clearing first lets a caller reuse one buffer for a run of strings, as ReadStringBlock does.
    Out->clear();
    for (;;) {
      UINT16 Unit;
      if (!U16(&Unit)) return false;
      if (Unit == 0) return true;
      Out->push_back((char16_t)Unit);
    }
  }
  // A null-terminated SCSU string, decoded as its single-byte subset.
  bool Scsu(std::u16string *Out) {
    Out->clear();
    for (;;) {
      UINT8 Byte;
      if (!U8(&Byte)) return false;
      if (Byte == 0) return true;
      // These are the SCSU control bytes, which switch windows or modes in the full scheme. Each
      // becomes one U+FFFD, and the bytes after it are read as ordinary characters. Tab (0x09),
      // line feed (0x0A) and carriage return (0x0D) are not in the set and pass through, and bytes
      // from 0x80 up keep their value as the code unit.
      bool Tag = (Byte >= 0x01 && Byte <= 0x08) || Byte == 0x0B || (Byte >= 0x0E && Byte <= 0x1F);
      Out->push_back(Tag ? u'\xFFFD' : (char16_t)Byte);
    }
  }

 private:
  const UINT8 *data_;
  size_t length_;
  size_t pos_;
};

void Put8(std::vector<UINT8> *B, UINT8 V) { B->push_back(V); }
void Put16(std::vector<UINT8> *B, UINT16 V) {
  B->push_back((UINT8)V);
  B->push_back((UINT8)(V >> 8));
}
void Put32(std::vector<UINT8> *B, UINT32 V) {
  for (int Shift = 0; Shift < 32; Shift += 8) B->push_back((UINT8)(V >> Shift));
}
void PutUcs2(std::vector<UINT8> *B, const std::u16string &S) {
  for (char16_t C : S) Put16(B, (UINT16)C);
  Put16(B, 0);
}

// Adds the strings of one block at *Id; false when an id would pass 0xFFFF. *Bound grows by
// no less than the string adds to the package as Serialize writes it (a skip before it
// included).
bool AddString(StringPackage *Out, UINT32 *Id, std::u16string Text, int FontId, size_t *Bound) {
  // *Id is 32 bits wide so that it can rest at 0x10000, meaning no id is left: after storing
  // 0xFFFF the counter becomes 0x10000 and the next call fails here instead of wrapping to 0. The
  // bound then grows by 3 for the largest skip block, 2 for block type and font id, and the UCS-2
  // text with its null. "Hi" with a font counts 3 + 2 + 6 = 11, while its block really takes 8.
  if (*Id > 0xFFFF) return false;
  *Bound += 3 + 2 + 2 * (Text.size() + 1);
  StringEntry Entry;
  Entry.Text = std::move(Text);
  Entry.FontId = FontId;
  Out->Strings[(UINT16)*Id] = std::move(Entry);
  (*Id)++;
  return true;
}

// The string blocks SIBT_STRING_SCSU to SIBT_STRINGS_UCS2_FONT: a font id first (odd types),
// a count of strings instead of one (bit 1), UCS-2 instead of SCSU (bit 2).
static_assert(EFI_HII_SIBT_STRING_SCSU_FONT == (EFI_HII_SIBT_STRING_SCSU | 1) &&
                  EFI_HII_SIBT_STRINGS_SCSU == (EFI_HII_SIBT_STRING_SCSU | 2) &&
                  EFI_HII_SIBT_STRING_UCS2 == (EFI_HII_SIBT_STRING_SCSU | 4) &&
                  EFI_HII_SIBT_STRINGS_UCS2_FONT == (EFI_HII_SIBT_STRING_SCSU | 7),
              "string block types");
EFI_STATUS ReadStringBlock(Reader *R, UINT8 Type, UINT32 *Id, StringPackage *Out, size_t *Bound, std::string *Why) {
  // The type's low three bits drive the whole read, which relies on the values asserted above. The
  // fields must be taken in stream order: font id, then count, then the strings.
  bool WithFont = (Type & 1) != 0, Several = (Type & 2) != 0, Wide = (Type & 4) != 0;
  const std::string Encoding = Wide ? "UCS-2" : "SCSU";
  UINT8 Font = 0;
  if (WithFont && !R->U8(&Font)) return Refuse(Why, "truncated " + Encoding + " font block");
  // Blocks for a single string carry no count, so 1 stands. A counted block with a count of 0 adds
  // no string and still succeeds.
  UINT16 Count = 1;
  if (Several && !R->U16(&Count)) return Refuse(Why, "truncated " + Encoding + " strings block");
  std::u16string Text;
  for (UINT16 Index = 0; Index < Count; Index++) {
    if (!(Wide ? R->Ucs2(&Text) : R->Scsu(&Text))) return Refuse(Why, Encoding + " string runs past the package");
    if (!AddString(Out, Id, Text, WithFont ? Font : -1, Bound)) return Refuse(Why, "string id past 0xFFFF");
  }
  return EFI_SUCCESS;
}

// String ids are not stored in the stream. They follow from position: counting starts at 1, each
// string takes the next id, and skip blocks move the counter on.
EFI_STATUS ParseStringBlocks(const UINT8 *Data, size_t Length, size_t Start, StringPackage *Out, size_t *Bound,
                             std::string *Why) {
  Reader R(Data, Length, Start);
  UINT32 Id = 1;
  for (;;) {
    // Extension lengths are measured from the block's type byte, so its position is kept before
    // anything is read.
    size_t BlockStart = R.Pos();
    UINT8 Type;
    // SIBT_END is the only way to success; running out of bytes first is an error even when all
    // earlier blocks were good.
    if (!R.U8(&Type)) return Refuse(Why, "string blocks run past the package (no SIBT_END)");
    UINT16 Count = 0;
    switch (Type) {
      case EFI_HII_SIBT_END:
        return EFI_SUCCESS;
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        EFI_STATUS Status = ReadStringBlock(&R, Type, &Id, Out, Bound, Why);
        if (EFI_ERROR(Status)) return Status;
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        UINT16 Of;
        if (!R.U16(&Of)) return Refuse(Why, "truncated SIBT_DUPLICATE");
        auto Found = Out->Strings.find(Of);
        // Only strings already read are in the map, so a duplicate can refer back but not forward.
        if (Found == Out->Strings.end()) return Refuse(Why, "SIBT_DUPLICATE of an undefined string");
        // The copy becomes an entry of its own, so later edits to one id leave the other alone.
        // Serialize then writes it as a full UCS-2 block, which is why a re-written package can be
        // longer than the one that was read.
        StringEntry Copy = Found->second;
        if (!AddString(Out, &Id, Copy.Text, Copy.FontId, Bound)) return Refuse(Why, "string id past 0xFFFF");
        break;
      }
      case EFI_HII_SIBT_SKIP2:
        if (!R.U16(&Count)) return Refuse(Why, "truncated SIBT_SKIP2");
        // Capped at 0x10000, one past the last id. From 0xFFF0 a skip of 0x20 would give 0x10010
        // and is held at 0x10000. Such a skip is accepted by itself; only a string after it is
        // refused.
        Id = Id + Count > 0x10000 ? 0x10000 : Id + Count;
        break;
      case EFI_HII_SIBT_SKIP1: {
        UINT8 Skip;
        if (!R.U8(&Skip)) return Refuse(Why, "truncated SIBT_SKIP1");
        Id = Id + Skip > 0x10000 ? 0x10000 : Id + Skip;
        break;
      }
      // The three extension forms differ in the width of their length field: 8, 16 or 32 bits. In
      // each the length covers the whole block, header included.
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        UINT8 Type2;
        UINT32 BlockLength = 0;
        size_t HeaderSize;
        if (!R.U8(&Type2)) return Refuse(Why, "truncated extension block");
        if (Type == EFI_HII_SIBT_EXT1) {
          UINT8 L8;
          if (!R.U8(&L8)) return Refuse(Why, "truncated extension block");
          BlockLength = L8;
          HeaderSize = sizeof(EFI_HII_SIBT_EXT1_BLOCK);
        } else if (Type == EFI_HII_SIBT_EXT2) {
          UINT16 L16;
          if (!R.U16(&L16)) return Refuse(Why, "truncated extension block");
          BlockLength = L16;
          HeaderSize = sizeof(EFI_HII_SIBT_EXT2_BLOCK);
        } else {
          if (!R.U32(&BlockLength)) return Refuse(Why, "truncated extension block");
          HeaderSize = sizeof(EFI_HII_SIBT_EXT4_BLOCK);
        }
        // A length of at least the header size guarantees that the jump below moves forward, so a
        // block of length 0 cannot hold the loop in place. The upper limit is tested by
        // subtraction to avoid overflow in BlockStart + BlockLength.
        if (BlockLength < HeaderSize || BlockStart > Length || Length - BlockStart < BlockLength)
          return Refuse(Why, "extension block length outside the package");
        if (Type == EFI_HII_SIBT_EXT2 && Type2 == EFI_HII_SIBT_FONT) {
          // This second reader starts after the length field and ends with the block, so a font
          // name without a null fails here instead of running on into the next block.
          Reader F(Data, BlockStart + BlockLength, R.Pos());
          FontEntry Entry;
          if (!F.U8(&Entry.Id) || !F.U16(&Entry.Size) || !F.U32(&Entry.Style) || !F.Ucs2(&Entry.Name))
            return Refuse(Why, "malformed SIBT_FONT block");
          // Ids must be unique, because strings refer to a font by id alone and FindFont returns
          // the first match.
          for (auto &Old : Out->Fonts) {
            if (Old.Id == Entry.Id) return Refuse(Why, "font id defined twice");
          }
          Out->Fonts.push_back(Entry);
        }
        // Goes to the block's declared end, whatever was read of it. This passes over extension
        // blocks of other kinds and spare bytes after a font name.
        R = Reader(Data, Length, BlockStart + BlockLength);
        break;
      }
      default:
        return Refuse(Why, "unknown string block type");
    }
  }
}

bool KnownPackageType(UINT8 Type) {
  switch (Type) {
    case EFI_HII_PACKAGE_TYPE_GUID:
    case EFI_HII_PACKAGE_FORMS:
    case EFI_HII_PACKAGE_STRINGS:
    case EFI_HII_PACKAGE_FONTS:
    case EFI_HII_PACKAGE_IMAGES:
    case EFI_HII_PACKAGE_SIMPLE_FONTS:
    case EFI_HII_PACKAGE_DEVICE_PATH:
    case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
    case EFI_HII_PACKAGE_ANIMATIONS:
    case EFI_HII_PACKAGE_END:
      return true;
    default:
      // Types from the system range up to 0xFF are accepted without a name of their own.
      // CheckPackage then lets them through by its default case.
      return Type >= EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN;
  }
}

// Expects Out->Type to be set and Length to be at least the 4-byte header; ParsePackageList
// ensures both. GUID and string packages also fill in Out, while the other types are only checked.
EFI_STATUS CheckPackage(const UINT8 *P, size_t Length, Package *Out, std::string *Why) {
  switch (Out->Type) {
    case EFI_HII_PACKAGE_TYPE_GUID:
      if (Length < sizeof(EFI_HII_GUID_PACKAGE_HDR)) return Refuse(Why, "GUID package shorter than its header");
      std::memcpy(&Out->Guid, P + kPackageHeaderSize, sizeof(EFI_GUID));
      return EFI_SUCCESS;
    case EFI_HII_PACKAGE_FORMS:
      // The firmware's database keeps a form package as it is: its IFR stream is checked by
      // whoever parses it (setup's form parser refuses a malformed one). The database's own
      // opcode scans stop at the first opcode that does not fit.
      return EFI_SUCCESS;
    case EFI_HII_PACKAGE_STRINGS: {
      // Parsed into a new model that is attached to Out only on success, so a refused package
      // leaves no half-read strings behind.
      auto Strings = std::make_shared<StringPackage>();
      size_t Bound = 0;
      EFI_STATUS Status = ParseStringPackage(P, Length, Strings.get(), Why, &Bound);
      if (EFI_ERROR(Status)) return Status;
      Out->Strings = Strings;
      // Records which model the size belongs to; if Strings is later pointed at another model, the
      // mismatch shows that the size is stale. It is marked inexact because the parse charges each
      // string for a skip block and a font id it may not need.
      Out->SizedStrings = Strings.get();
      Out->StringsSize = Bound;
      Out->StringsSizeExact = false;
      return EFI_SUCCESS;
    }
    case EFI_HII_PACKAGE_SIMPLE_FONTS: {
      if (Length < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) return Refuse(Why, "simple font package too short");
      // The counts are 16-bit values widened before multiplying, so the sum cannot overflow. It is
      // a minimum: bytes after the last glyph are tolerated.
      size_t Need = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + (size_t)Get16(P + 4) * sizeof(EFI_NARROW_GLYPH) +
                    (size_t)Get16(P + 6) * sizeof(EFI_WIDE_GLYPH);
      if (Need > Length) return Refuse(Why, "simple font glyphs run past the package");
      return EFI_SUCCESS;
    }
    case EFI_HII_PACKAGE_DEVICE_PATH: {
      // The path must end within the package, but it need not fill it; only a result of 0 is
      // refused.
      size_t Size = DevicePathSize(P + kPackageHeaderSize, Length - kPackageHeaderSize);
      if (Size == 0) return Refuse(Why, "malformed device path package");
      return EFI_SUCCESS;
    }
    case EFI_HII_PACKAGE_FONTS: {
      if (Length < sizeof(EFI_HII_FONT_PACKAGE_HDR)) return Refuse(Why, "font package too short");
      UINT32 HdrSize = Get32(P + 4);
      UINT32 GlyphOffset = Get32(P + 8);
      // The glyph blocks may not start inside the header, and both values are limited to the
      // package length. An offset equal to the length passes.
      if (HdrSize < sizeof(EFI_HII_FONT_PACKAGE_HDR) || HdrSize > Length || GlyphOffset < HdrSize ||
          GlyphOffset > Length)
        return Refuse(Why, "font package header sizes outside the package");
      return EFI_SUCCESS;
    }
    case EFI_HII_PACKAGE_IMAGES: {
      if (Length < kPackageHeaderSize + 8) return Refuse(Why, "image package too short");
      // Only the two offsets are compared with the length; the image and palette data they lead to
      // is not examined.
      if (Get32(P + 4) > Length || Get32(P + 8) > Length) return Refuse(Why, "image package offsets outside it");
      return EFI_SUCCESS;
    }
    case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
      if (Length < kPackageHeaderSize + 2) return Refuse(Why, "keyboard layout package too short");
      return EFI_SUCCESS;
    default:
      return EFI_SUCCESS;
  }
}

}  // namespace

// For "en-US;fr;de" this gives "en-US" and Secondaries gives "fr;de". Without a semicolon the
// whole field is the primary code.
std::string StringPackage::Primary() const {
  size_t Semi = Language.find(';');
  return Semi == std::string::npos ? Language : Language.substr(0, Semi);
}

std::string StringPackage::Secondaries() const {
  size_t Semi = Language.find(';');
  return Semi == std::string::npos ? std::string() : Language.substr(Semi + 1);
}

// The map is ordered by id, so its last key is the highest.
UINT16 StringPackage::HighestId() const { return Strings.empty() ? 0 : Strings.rbegin()->first; }

// An existing font is reused only when size, style and name all match; otherwise the lowest free
// id is taken. A new font changes what Serialize writes, but StringsEdited lives in Package, so
// whoever owns the package has to set it.
int StringPackage::FontIdFor(UINT16 Size, UINT32 Style, const std::u16string &Name) {
  for (auto &Font : Fonts) {
    if (Font.Size == Size && Font.Style == Style && Font.Name == Name) return Font.Id;
  }
  for (int Id = 0; Id < 256; Id++) {
    if (FindFont(Id) == nullptr) {
      FontEntry Entry;
      Entry.Id = (UINT8)Id;
      Entry.Size = Size;
      Entry.Style = Style;
      Entry.Name = Name;
      Fonts.push_back(Entry);
      return Id;
    }
  }
  return -1;
}

// The pointer leads into the Fonts vector, so it must not be kept across a FontIdFor call, which
// may add an element and move the storage.
const FontEntry *StringPackage::FindFont(int Id) const {
  for (auto &Font : Fonts) {
    if (Font.Id == Id) return &Font;
  }
  return nullptr;
}

// Everything is built in a local buffer, so *Bytes keeps its old content when the result is false.
bool StringPackage::Serialize(std::vector<UINT8> *Bytes) const {
  std::vector<UINT8> B;
  Put32(&B, 0);  // header, patched below
  // Used for both the header size and the offset of the string blocks, because the blocks begin
  // right after the language's null. For "en-US" that is the fixed header plus 6.
  UINT32 HdrSize = (UINT32)(sizeof(EFI_HII_STRING_PACKAGE_HDR) + Language.size() + 1);
  Put32(&B, HdrSize);
  Put32(&B, HdrSize);
  for (CHAR16 C : Window) Put16(&B, (UINT16)C);
  Put16(&B, LanguageName);
  B.insert(B.end(), Language.begin(), Language.end());
  Put8(&B, 0);
  for (auto &Font : Fonts) {
    size_t Start = B.size();
    Put8(&B, EFI_HII_SIBT_EXT2);
    Put8(&B, EFI_HII_SIBT_FONT);
    Put16(&B, 0);
    Put8(&B, Font.Id);
    Put16(&B, Font.Size);
    Put32(&B, Font.Style);
    PutUcs2(&B, Font.Name);
    // The length is known only once the name is written, so it is patched in afterwards, low byte
    // first, at offset 2 of the block. The field has 16 bits, which is why a longer block makes
    // the whole call fail.
    size_t BlockLength = B.size() - Start;
    if (BlockLength > 0xFFFF) return false;
    B[Start + 2] = (UINT8)BlockLength;
    B[Start + 3] = (UINT8)(BlockLength >> 8);
  }
  UINT32 Next = 1;
  for (auto &Item : Strings) {
    // Works because the map yields ids in ascending order, so Next does not pass the current key.
    // Strings must not hold id 0, since 0 - 1 would wrap to a huge gap. With ids 1 and 300, Next
    // is 2 and the gap is 298, too big for SKIP1, so one SKIP2 is written.
    UINT32 Gap = Item.first - Next;
    while (Gap > 0) {
      if (Gap <= 0xFF) {
        Put8(&B, EFI_HII_SIBT_SKIP1);
        Put8(&B, (UINT8)Gap);
        Gap = 0;
      } else {
        UINT16 Step = Gap > 0xFFFF ? 0xFFFF : (UINT16)Gap;
        Put8(&B, EFI_HII_SIBT_SKIP2);
        Put16(&B, Step);
        Gap -= Step;
      }
    }
    // Text goes out as UCS-2 even when it was read as SCSU, and counted blocks come out as single
    // ones, so parsing and serializing does not reproduce the original bytes.
    if (Item.second.FontId >= 0) {
      Put8(&B, EFI_HII_SIBT_STRING_UCS2_FONT);
      Put8(&B, (UINT8)Item.second.FontId);
    } else {
      Put8(&B, EFI_HII_SIBT_STRING_UCS2);
    }
    PutUcs2(&B, Item.second.Text);
    Next = (UINT32)Item.first + 1;
  }
  Put8(&B, EFI_HII_SIBT_END);
  if (B.size() > kMaxPackageLength) return false;
  // The length fills the low 24 bits and the type the top byte, replacing the zeros written first.
  // The size check above must come before this, or the two would mix.
  UINT32 Header = (UINT32)B.size() | ((UINT32)EFI_HII_PACKAGE_STRINGS << 24);
  for (int Index = 0; Index < 4; Index++) B[Index] = (UINT8)(Header >> (8 * Index));
  *Bytes = std::move(B);
  return true;
}

// The type byte, a font id byte when there is one, and the text with its null: "Hi" takes 1 + 6 =
// 7 bytes, or 8 with a font.
size_t StringBlockBytes(const StringEntry &Entry) { return (Entry.FontId >= 0 ? 2 : 1) + 2 * (Entry.Text.size() + 1); }

// Follows the skip loop in Serialize. A gap of 0 costs nothing, 200 costs 2 bytes, 300 costs 3,
// and 65545 costs 5: a SKIP2 of 65535 and a SKIP1 of 10.
size_t SkipBlockBytes(UINT32 Gap) {
  size_t Bytes = 0;
  while (Gap > 0) {
    if (Gap <= 0xFF) {
      Bytes += 2;
      Gap = 0;
    } else {
      Bytes += 3;
      Gap -= Gap > 0xFFFF ? 0xFFFF : Gap;
    }
  }
  return Bytes;
}

size_t StringPackage::SerializedSize() const {
  size_t Size = sizeof(EFI_HII_STRING_PACKAGE_HDR) + Language.size() + 1;
  for (auto &Font : Fonts) {
    // The 11 bytes before the name are type, subtype, length (2), font id, size (2) and style (4).
    size_t BlockLength = 11 + 2 * (Font.Name.size() + 1);
    if (BlockLength > 0xFFFF) return 0;
    Size += BlockLength;
  }
  UINT32 Next = 1;
  for (auto &Item : Strings) {
    Size += SkipBlockBytes(Item.first - Next) + StringBlockBytes(Item.second);
    Next = (UINT32)Item.first + 1;
  }
  Size += 1;  // END
  // 0 can serve as the failure value because a real package has at least its header.
  return Size > kMaxPackageLength ? 0 : Size;
}

// Rewriting waits until the bytes are wanted, so a run of edits costs one Serialize. The members
// are mutable to allow this in a const method. The reference is to Bytes itself, so a call after
// another edit changes what an earlier caller still holds.
const std::vector<UINT8> &Package::Data() const {
  if (StringsEdited && Strings) {
    std::vector<UINT8> Fresh;
    if (Strings->Serialize(&Fresh)) Bytes = std::move(Fresh);  // the edits checked that it fits
    StringsEdited = false;
  }
  return Bytes;
}

EFI_STATUS ParseStringPackage(const UINT8 *Data, size_t Length, StringPackage *Out, std::string *Why,
                              size_t *SizeBound) {
  constexpr size_t Fixed = sizeof(EFI_HII_STRING_PACKAGE_HDR);
  // This makes the fixed fields readable, so the offsets used below need no checks of their own.
  if (Length < Fixed + 1) return Refuse(Why, "string package shorter than its header");
  UINT32 HdrSize = Get32(Data + 4);
  UINT32 InfoOffset = Get32(Data + 8);
  // The two extra bytes are the shortest possible language: one character and its null.
  if (HdrSize < Fixed + 2 || HdrSize > Length) return Refuse(Why, "string package header size outside the package");
  // The blocks may start later than the header's end, but at least one byte must remain for
  // SIBT_END.
  if (InfoOffset < HdrSize || InfoOffset >= Length) return Refuse(Why, "string blocks start outside the package");
  size_t LanguageEnd = Fixed;
  while (LanguageEnd < HdrSize && Data[LanguageEnd] != 0) LanguageEnd++;
  if (LanguageEnd >= HdrSize) return Refuse(Why, "string package language not terminated within its header");
  if (LanguageEnd == Fixed) return Refuse(Why, "string package without a language");
  Out->Language.assign(reinterpret_cast<const char *>(Data + Fixed), LanguageEnd - Fixed);
  for (char C : Out->Language) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative. Only
    // printable ASCII from space to tilde passes.
    if ((unsigned char)C < 0x20 || (unsigned char)C > 0x7E) return Refuse(Why, "string package language not ASCII");
  }
  for (size_t Index = 0; Index < 16; Index++) Out->Window[Index] = (CHAR16)Get16(Data + 12 + 2 * Index);
  Out->LanguageName = Get16(Data + 44);
  // Drops whatever a reused Out held, since old ids would mix with new ones and satisfy duplicate
  // blocks. After a failure further on, Out is left partly filled.
  Out->Strings.clear();
  Out->Fonts.clear();
  size_t Bound = sizeof(EFI_HII_STRING_PACKAGE_HDR) + Out->Language.size() + 1 + 1;  // header, language, END
  EFI_STATUS Status = ParseStringBlocks(Data, Length, InfoOffset, Out, &Bound, Why);
  if (EFI_ERROR(Status)) return Status;
  // Fonts are added once the blocks are read, at their exact cost. A font read here came from a
  // block of at most 0xFFFF bytes that also held these fields, so it stays within Serialize's
  // block limit.
  for (auto &Font : Out->Fonts) Bound += 11 + 2 * (Font.Name.size() + 1);
  if (SizeBound != nullptr) *SizeBound = Bound;
  return EFI_SUCCESS;
}

// Packages are gathered in a local vector and both outputs are written only after the last check,
// so a refused list leaves them unchanged. Either output may be null.
EFI_STATUS ParsePackageList(const UINT8 *Data, size_t BufferSize, EFI_GUID *ListGuid, std::vector<Package> *Packages,
                            std::string *Why) {
  if (Data == nullptr) return Refuse(Why, "no package list");
  if (BufferSize < kListHeaderSize) return Refuse(Why, "package list shorter than its header");
  UINT32 ListLength = Get32(Data + 16);
  // The smallest valid list is its header followed by an END package.
  if (ListLength < kListHeaderSize + kPackageHeaderSize) return Refuse(Why, "package list length too small for END");
  // The buffer may be larger than the list; bytes past ListLength are not looked at.
  if (ListLength > BufferSize) return Refuse(Why, "package list length past the buffer");
  std::vector<Package> Result;
  size_t Pos = kListHeaderSize;
  bool Ended = false;
  while (Pos < ListLength) {
    // Pos does not exceed ListLength, because each package is checked against the rest of the list
    // before Pos advances. The subtractions here therefore cannot wrap.
    if (ListLength - Pos < kPackageHeaderSize) return Refuse(Why, "package header runs past the list");
    UINT32 Length = PackageLength(Data + Pos);
    UINT8 Type = Data[Pos + 3];
    // Besides being malformed, a length of 0 would leave Pos where it is and loop without end.
    if (Length < kPackageHeaderSize) return Refuse(Why, "package length below 4");
    if (Length > ListLength - Pos) return Refuse(Why, "package runs past the list");
    if (!KnownPackageType(Type)) return Refuse(Why, "unknown package type");
    if (Type == EFI_HII_PACKAGE_END) {
      if (Length != kPackageHeaderSize) return Refuse(Why, "END package of a length other than 4");
      if (Pos + Length != ListLength) return Refuse(Why, "END package is not the last package");
      Ended = true;
      break;
    }
    Package Item;
    Item.Type = Type;
    EFI_STATUS Status = CheckPackage(Data + Pos, Length, &Item, Why);
    if (EFI_ERROR(Status)) return Status;
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      // Only primary codes are compared, ignoring case, so "en-US" and "EN-us;fr" clash. Lookup by
      // language can then stop at the first match.
      for (auto &Other : Result) {
        if (Other.Strings && LanguageEqual(Other.Strings->Primary(), Item.Strings->Primary()))
          return Refuse(Why, "two string packages of one language");
      }
    }
    // The supplied bytes are kept as they are, so Data returns an unedited string package
    // unchanged instead of a re-encoded one.
    Item.Bytes.assign(Data + Pos, Data + Pos + Length);
    Result.push_back(std::move(Item));
    Pos += Length;
  }
  // Reached without END when the packages fill the list length exactly and none of them is the
  // terminator.
  if (!Ended) return Refuse(Why, "package list without an END package");
  if (ListGuid != nullptr) std::memcpy(ListGuid, Data, sizeof(EFI_GUID));
  if (Packages != nullptr) *Packages = std::move(Result);
  return EFI_SUCCESS;
}

// Folds A to Z by hand, so the result does not depend on the C locale. "en-US" equals "EN-us", but
// "en" does not equal "en-US".
bool LanguageEqual(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (size_t Index = 0; Index < A.size(); Index++) {
    char Ca = A[Index], Cb = B[Index];
    if (Ca >= 'A' && Ca <= 'Z') Ca = (char)(Ca - 'A' + 'a');
    if (Cb >= 'A' && Cb <= 'Z') Cb = (char)(Cb - 'A' + 'a');
    if (Ca != Cb) return false;
  }
  return true;
}

size_t DevicePathSize(const UINT8 *Path, size_t Max) {
  size_t Pos = 0;
  for (;;) {
    // Each node is checked against what remains, so Pos stays within Max and the subtraction
    // cannot wrap. Nodes are at least a header long, so the walk advances and must end.
    if (Max - Pos < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return 0;
    size_t NodeLength = Get16(Path + Pos + 2);
    if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL) || NodeLength > Max - Pos) return 0;
    // Only the end-entire subtype stops the walk; an end-of-instance node is stepped over like any
    // other. The end node counts in the result: a 6-byte node and a 4-byte end give 10.
    bool End = Path[Pos] == END_DEVICE_PATH_TYPE && Path[Pos + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Pos += NodeLength;
    if (End) return Pos;
  }
}

namespace {

// Stops at the null or at Max, so a name that fills its opcode without a terminator is taken
// whole.
std::u16string AsciiName(const UINT8 *P, size_t Max) {
  std::u16string Name;
  for (size_t Index = 0; Index < Max && P[Index] != 0; Index++) Name.push_back((char16_t)P[Index]);
  return Name;
}

// Selects the opcodes that ScanNameValueNames reads as starting with a question header.
bool IsQuestionOpcode(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<VarStoreDecl> ScanVarStores(const std::vector<UINT8> &FormPackage) {
  std::vector<VarStoreDecl> Stores;
  size_t Pos = kPackageHeaderSize;
  const UINT8 *P = FormPackage.data();
  while (Pos + 2 <= FormPackage.size()) {
    // The low seven bits are the opcode's length; the top bit is its scope flag and must be masked
    // off.
    size_t Length = P[Pos + 1] & 0x7F;
    // A length below 2 would not even cover the opcode header, and 0 would stall the loop. The
    // scan ends there and returns the stores found so far instead of reporting an error.
    if (Length < 2 || Length > FormPackage.size() - Pos) break;
    const UINT8 *Op = P + Pos;
    VarStoreDecl Decl;
    if (Op[0] == EFI_IFR_VARSTORE_OP && Length >= EFI_IFR_VARSTORE_FIXED_SIZE) {
      Decl.Type = VarStoreDecl::Buffer;
      std::memcpy(&Decl.Guid, Op + 2, sizeof(EFI_GUID));
      Decl.Id = Get16(Op + 18);
      Decl.Size = Get16(Op + 20);
      Decl.Name = AsciiName(Op + EFI_IFR_VARSTORE_FIXED_SIZE, Length - EFI_IFR_VARSTORE_FIXED_SIZE);
      Stores.push_back(Decl);
    } else if (Op[0] == EFI_IFR_VARSTORE_EFI_OP && Length >= EFI_IFR_VARSTORE_EFI_SHORT_SIZE) {
      Decl.Type = VarStoreDecl::Efi;
      Decl.Id = Get16(Op + 2);
      std::memcpy(&Decl.Guid, Op + 4, sizeof(EFI_GUID));
      Decl.Attributes = Get32(Op + 20);
      // The short form ends after the attributes. Its size and name then keep the defaults, 0 and
      // empty.
      if (Length >= EFI_IFR_VARSTORE_EFI_FIXED_SIZE) {
        Decl.Size = Get16(Op + 24);
        Decl.Name = AsciiName(Op + EFI_IFR_VARSTORE_EFI_FIXED_SIZE, Length - EFI_IFR_VARSTORE_EFI_FIXED_SIZE);
      }
      Stores.push_back(Decl);
    } else if (Op[0] == EFI_IFR_VARSTORE_NAME_VALUE_OP && Length >= sizeof(EFI_IFR_VARSTORE_NAME_VALUE)) {
      Decl.Type = VarStoreDecl::NameValue;
      Decl.Id = Get16(Op + 2);
      std::memcpy(&Decl.Guid, Op + 4, sizeof(EFI_GUID));
      Stores.push_back(Decl);
    }
    Pos += Length;
  }
  return Stores;
}

std::vector<EFI_STRING_ID> ScanNameValueNames(const std::vector<UINT8> &FormPackage, UINT16 VarStoreId) {
  std::vector<EFI_STRING_ID> Names;
  size_t Pos = kPackageHeaderSize;
  const UINT8 *P = FormPackage.data();
  while (Pos + 2 <= FormPackage.size()) {
    size_t Length = P[Pos + 1] & 0x7F;
    if (Length < 2 || Length > FormPackage.size() - Pos) break;
    const UINT8 *Op = P + Pos;
    // Opcode header (2), prompt and help (4), question id (2), varstore id (2), name id (2).
    if (IsQuestionOpcode(Op[0]) && Length >= 2 + sizeof(EFI_IFR_QUESTION_HEADER) && Get16(Op + 8) == VarStoreId) {
      EFI_STRING_ID Name = Get16(Op + 10);
      bool Seen = false;
      for (EFI_STRING_ID Old : Names) Seen = Seen || Old == Name;
      // Several questions can share one name, which is listed once, in order of first use. Id 0
      // means no string and is left out.
      if (!Seen && Name != 0) Names.push_back(Name);
    }
    Pos += Length;
  }
  return Names;
}

}  // namespace hii
}  // namespace emu
