// The emulated HII Font protocol: GetGlyph from registered simple fonts or synthetic glyphs,
// StringToImage with the outline font.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "emu/hii/FontRaster.h"
#include "emu/hii/HiiServicesImpl.h"

namespace emu {

namespace {

using Impl = HiiServices::Impl;

// Turns characters into pixels for the font protocol. GetGlyph paints one character from the
// registered simple font packages, or a box if they lack it. StringToImage takes its glyphs from
// an outline font or from the same boxes, lays the text out in rows, decides what fits, and draws
// into a new bitmap, the caller's bitmap or a copy of the screen. Layout positions are relative to
// the start of a row, and the blit offset is added only when drawing. Results reach the caller as
// pool allocations, and calls are logged through the same BeginCall and EndCall pair as in the
// database.
constexpr unsigned kNarrow = EFI_GLYPH_WIDTH;
constexpr unsigned kWide = 2 * EFI_GLYPH_WIDTH;
// Counted in pixel rows from the top of the cell. Row 15 is also the bottom edge of the synthetic
// boxes, so these stand on the baseline.
constexpr UINTN kBaseline = 15;

// Depends on the protocol table being the first member of FontInstance, as the two addresses must
// be equal.
Impl *Self(const EFI_HII_FONT_PROTOCOL *This) { return reinterpret_cast<const Impl::FontInstance *>(This)->Self; }

struct Glyph {
  unsigned Width = 0;
  // Indexed by byte column first, then by row; bit 0x80 is the leftmost pixel of its byte. A
  // narrow glyph uses Rows[0] only.
  UINT8 Rows[2][EFI_GLYPH_HEIGHT] = {};  // one byte column per 8 pixels
};

// The glyph of Char from the first simple font package that carries it.
bool FindFontGlyph(const Impl &S, CHAR16 Char, Glyph *Out) {
  // Lists are searched in registration order, and narrow glyphs before wide ones within a package,
  // so the earliest match hides later glyphs for the same character.
  for (auto &List : S.Lists) {
    for (auto &Package : List->Packages) {
      if (Package.Type != EFI_HII_PACKAGE_SIMPLE_FONTS) continue;
      // The 4-byte package header is followed by two 16-bit counts, narrow at offset 4 and wide at
      // 6, then by the narrow glyphs and the wide ones. The counts must agree with the package
      // size, as the glyph positions are computed from them alone.
      const UINT8 *P = Package.Bytes.data();
      size_t Narrow = hii::Get16(P + 4);
      size_t Wide = hii::Get16(P + 6);
      const UINT8 *Glyphs = P + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
      for (size_t Index = 0; Index < Narrow; Index++) {
        const UINT8 *G = Glyphs + Index * sizeof(EFI_NARROW_GLYPH);
        if (hii::Get16(G) != Char) continue;
        Out->Width = kNarrow;
        // The bitmap starts at offset 3, after the 16-bit character code and one attribute byte.
        std::memcpy(Out->Rows[0], G + 3, EFI_GLYPH_HEIGHT);
        return true;
      }
      const UINT8 *WideGlyphs = Glyphs + Narrow * sizeof(EFI_NARROW_GLYPH);
      for (size_t Index = 0; Index < Wide; Index++) {
        const UINT8 *G = WideGlyphs + Index * sizeof(EFI_WIDE_GLYPH);
        if (hii::Get16(G) != Char) continue;
        Out->Width = kWide;
        std::memcpy(Out->Rows[0], G + 3, EFI_GLYPH_HEIGHT);
        // A wide glyph stores its whole left half first and then its right half, which matches the
        // two byte columns of Rows.
        std::memcpy(Out->Rows[1], G + 3 + EFI_GLYPH_HEIGHT, EFI_GLYPH_HEIGHT);
        return true;
      }
    }
  }
  return false;
}

// A box outline for a synthetic glyph; a filled box for the default glyph of unknown ones.
void SyntheticRows(unsigned Width, bool Filled, Glyph *Out) {
  // Pixels are only ever added, so Out must start out zeroed, as a new Glyph does.
  Out->Width = Width;
  for (unsigned Row = 3; Row <= 15; Row++) {
    // One blank pixel column stays free on both sides, so neighbouring boxes don't touch. For
    // width 8, columns 1 to 6 are used: the top and bottom rows become 0x7E and, unless filled,
    // the rows between them 0x42.
    for (unsigned Column = 1; Column + 1 < Width; Column++) {
      bool Edge = Row == 3 || Row == 15 || Column == 1 || Column + 2 == Width;
      if (Filled || Edge) Out->Rows[Column / 8][Row] |= (UINT8)(0x80 >> (Column % 8));
    }
  }
}

// Looks for a registered glyph first, falls back to a synthetic one, and expands the bits into a
// newly allocated image that the caller receives through *Blt.
EFI_STATUS EFIAPI FontGetGlyph(const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char, const EFI_FONT_DISPLAY_INFO *StringInfo,
                               EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline) {
  Impl *S = Self(This);
  char Text[32];
  std::snprintf(Text, sizeof(Text), "char=U+%04X", (unsigned)Char);
  size_t Slot = S->BeginCall("GetGlyph", Text);
  EFI_STATUS Status;
  if (S->TakeFailure("GetGlyph", &Status)) return S->EndCall(Slot, Status);
  // The image is always a new one, so the caller has to pass a pointer that is null; an existing
  // image is refused and not drawn into.
  if (Blt == nullptr || *Blt != nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  Glyph G;
  EFI_STATUS Result = EFI_SUCCESS;
  // Registered fonts come first, so a font can supply a glyph even for a character whose synthetic
  // width is 0.
  if (!FindFontGlyph(*S, Char, &G)) {
    unsigned Width = HiiServices::SyntheticGlyphWidth(Char);
    if (Width == 0) {
      // This is a warning and not an error: normally the caller still gets an image, a filled
      // narrow box. With UnknownGlyphWithoutImage set, the call ends here and *Blt stays null.
      Result = EFI_WARN_UNKNOWN_GLYPH;
      if (S->UnknownGlyphWithoutImage) return S->EndCall(Slot, Result);
      SyntheticRows(kNarrow, true, &G);
    } else {
      SyntheticRows(Width, false, &G);
    }
  }
  size_t Pixels = (size_t)G.Width * EFI_GLYPH_HEIGHT;
  // Image header and pixels share one block, so a single free releases both. A narrow glyph has 8
  // x 19 = 152 pixels, which take 608 bytes after the header.
  size_t Bytes = sizeof(EFI_IMAGE_OUTPUT) + Pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  UINT8 *Block = static_cast<UINT8 *>(S->AllocatePool(Bytes));
  if (Block == nullptr) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  EFI_IMAGE_OUTPUT *Image = reinterpret_cast<EFI_IMAGE_OUTPUT *>(Block);
  Image->Width = (UINT16)G.Width;
  Image->Height = EFI_GLYPH_HEIGHT;
  Image->Image.Bitmap = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Block + sizeof(EFI_IMAGE_OUTPUT));
  // White on black applies when no StringInfo is given.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore = {0xFF, 0xFF, 0xFF, 0};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back = {0, 0, 0, 0};
  if (StringInfo != nullptr) {
    Fore = StringInfo->ForegroundColor;
    Back = StringInfo->BackgroundColor;
  }
  for (unsigned Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    for (unsigned Column = 0; Column < G.Width; Column++) {
      // Column / 8 picks the byte column and Column % 8 the bit: column 10 of a wide glyph is bit
      // 0x20 of Rows[1].
      bool On = (G.Rows[Column / 8][Row] & (0x80 >> (Column % 8))) != 0;
      Image->Image.Bitmap[Row * G.Width + Column] = On ? Fore : Back;
    }
  }
  *Blt = Image;
  if (Baseline != nullptr) *Baseline = kBaseline;
  S->AppendDetail(Slot, " width=" + std::to_string(G.Width));
  return S->EndCall(Slot, Result);
}

// --- StringToImage ---------------------------------------------------------------------

constexpr EFI_HII_OUT_FLAGS kKnownOutFlags = 0xFF;
constexpr unsigned kSystemLineHeight = EFI_GLYPH_HEIGHT;
constexpr unsigned kLargestLineHeight = 256;  // no font of a larger size
// Marks characters that were not drawn in the column array. Zero can't serve, since it is the
// column of the first character in a row.
constexpr UINTN kNoColumn = ~(UINTN)0;

bool IsLineBreak(CHAR16 C) { return C == 0x000A || C == 0x000D || C == 0x2028 || C == 0x2029; }

// The glyph source of one call: the outline font, or boxes like GetGlyph's synthetic glyphs
// when the font file is missing.
struct GlyphSource {
  // May be null. Box mode then applies for the whole call, and LineHeight keeps its default
  // because a requested size is honoured only with a font.
  hii::FontRaster *Font = hii::FontRaster::Default();
  unsigned LineHeight = kSystemLineHeight;
  // Owns the boxes that laid-out rows point to. Each one is allocated separately, so its address
  // holds while the vector grows, but the GlyphSource must outlive the rows.
  std::vector<std::unique_ptr<hii::RasterGlyph>> Boxes;

  unsigned Baseline() const { return Font != nullptr ? Font->Baseline(LineHeight) : (unsigned)kBaseline; }
  const hii::RasterGlyph *Find(CHAR16 C) {
    if (Font != nullptr) return Font->Glyph(C, LineHeight);
    unsigned Width = HiiServices::SyntheticGlyphWidth(C);
    // A null result means there is no glyph; LayOut then skips the character or uses a
    // replacement.
    if (Width == 0) return nullptr;
    Glyph Rows;
    SyntheticRows(Width, false, &Rows);
    auto Box = std::make_unique<hii::RasterGlyph>();
    Box->Advance = (int)Width;
    // Equal to the box mode baseline, so the top row of the box lands on the top of the text row.
    Box->Top = (int)kBaseline;
    Box->Columns = Width;
    Box->Rows = EFI_GLYPH_HEIGHT;
    // Coverage has one byte per pixel; boxes use just 0 and 255 and therefore have no soft edges.
    Box->Coverage.assign((size_t)Width * EFI_GLYPH_HEIGHT, 0);
    for (unsigned Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
      for (unsigned Column = 0; Column < Width; Column++) {
        if (Rows.Rows[Column / 8][Row] & (0x80 >> (Column % 8))) Box->Coverage[Row * Width + Column] = 0xFF;
      }
    }
    Boxes.push_back(std::move(Box));
    return Boxes.back().get();
  }
};

// A character placed on a row: its index in the string, glyph and pen position.
struct Placed {
  // Kept because omitted characters make the position within Chars differ from the position in the
  // string; the column and row results need the latter.
  size_t Index;
  const hii::RasterGlyph *G;
  // Relative to the start of the row, without BltX.
  int X;
  bool Space;
};
struct LaidRow {
  std::vector<Placed> Chars;
  size_t First = 0;  // string index where the row starts
  int Width = 0;
};

// Lays Text out in rows: explicit breaks (unless ignored) end a row; with WrapWidth >= 0 a row
// breaks at its last blank before a character whose right edge would pass WrapWidth, and
// characters that cannot be placed that way are left out up to the next blank.
std::vector<LaidRow> LayOut(const std::u16string &Text, EFI_HII_OUT_FLAGS Flags, long WrapWidth, GlyphSource &Src) {
  // There is a current row from the start, so Rows.back() is valid throughout the loop.
  std::vector<LaidRow> Rows(1);
  bool Dropping = false;   // characters are left out up to the next blank
  bool AfterWrap = false;  // blanks after a wrap do not start the next row
  // Ends the current row and opens the next. Wrapped is true only if a blank caused the break;
  // trailing blanks are then trimmed and blanks that follow are skipped. After an explicit line
  // break, blanks on both sides are kept.
  auto Close = [&](size_t NextFirst, bool Wrapped) {
    if (Wrapped) {  // blanks before a wrap are not part of the row
      LaidRow &Row = Rows.back();
      while (!Row.Chars.empty() && Row.Chars.back().Space) Row.Chars.pop_back();
      Row.Width = Row.Chars.empty() ? 0 : Row.Chars.back().X + Row.Chars.back().G->Advance;
    }
    Rows.emplace_back();
    Rows.back().First = NextFirst;
    Dropping = false;
    AfterWrap = Wrapped;
  };
  const hii::RasterGlyph *Replacement = nullptr;
  bool ReplacementLooked = false;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    CHAR16 C = Text[Index];
    if (IsLineBreak(C)) {
      if (Flags & EFI_HII_IGNORE_LINE_BREAK) continue;
      // CR followed by LF counts as one break, and the next row starts after the LF.
      if (C == 0x000D && Index + 1 < Text.size() && Text[Index + 1] == 0x000A) Index++;
      Close(Index + 1, false);
      continue;
    }
    const hii::RasterGlyph *G = Src.Find(C);
    if (G == nullptr) {
      if (Flags & EFI_HII_IGNORE_IF_NO_GLYPH) continue;
      // The replacement is looked up once per call: U+FFFD first, then a question mark. If neither
      // has a glyph, the character is left out.
      if (!ReplacementLooked) {
        Replacement = Src.Find(0xFFFD);
        if (Replacement == nullptr) Replacement = Src.Find(u'?');
        ReplacementLooked = true;
      }
      G = Replacement;
      if (G == nullptr) continue;
    }
    bool Space = C == u' ';
    LaidRow *Row = &Rows.back();
    // The blank that ends the dropping is not discarded; it goes through the placement below and
    // may itself end the row.
    if (Dropping) {
      if (!Space) continue;
      Dropping = false;
    }
    if (AfterWrap) {
      if (Space) continue;
      AfterWrap = false;
    }
    // With 8-pixel glyphs and a WrapWidth of 40, "ab cd" fills the row of "ab cdef" exactly. The
    // "e" would reach 48, so "cd" moves to a new row that starts at index 3, the old row shrinks
    // to width 16, and "e" goes to X 16.
    if (WrapWidth >= 0 && Row->Width + G->Advance > WrapWidth) {
      if (Space) {  // a blank that does not fit ends the row and is not drawn
        Close(Index + 1, true);
        continue;
      }
      // Blank ends up one past the last blank in the row, or at 0 if there is none.
      size_t Blank = Row->Chars.size();
      while (Blank > 0 && !Row->Chars[Blank - 1].Space) Blank--;
      if (Blank > 0) {  // move the last word to a new row
        std::vector<Placed> Word(Row->Chars.begin() + (long)Blank, Row->Chars.end());
        // The blank at the break and those directly before it are dropped from the old row, so its
        // width ends with its last visible character.
        size_t Keep = Blank - 1;
        while (Keep > 0 && Row->Chars[Keep - 1].Space) Keep--;
        Row->Chars.resize(Keep);
        Row->Width = Keep > 0 ? Row->Chars.back().X + Row->Chars.back().G->Advance : 0;
        // The row has been trimmed already, so Close is told this is no wrap. If the blank was the
        // last character placed, no word moves and the new row starts with the current character.
        Close(Word.empty() ? Index : Word.front().Index, false);
        // Fetched again, because adding a row may have moved the rows in memory.
        Row = &Rows.back();
        for (Placed &P : Word) {
          P.X = Row->Width;
          Row->Width += P.G->Advance;
          Row->Chars.push_back(P);
        }
      }
      // Checked a second time, because the moved word can still be too long together with this
      // character. At width 40 with 8-pixel glyphs, "abcdefgh i" keeps "abcde", drops "fgh", and
      // puts "i" on the next row.
      if (Row->Width + G->Advance > WrapWidth) {  // no blank to break at: left out
        Dropping = true;
        continue;
      }
    }
    Row->Chars.push_back({Index, G, Row->Width, Space});
    Row->Width += G->Advance;
  }
  // Only an empty string gives no rows. A string whose characters were all left out keeps one
  // empty row, and a final line break adds an empty row after it.
  if (Rows.size() == 1 && Rows[0].Chars.empty() && Text.empty()) Rows.clear();
  return Rows;
}

// Adding 127 rounds the division to the nearest value. Coverage 255 gives exactly On and 0 exactly
// Off; white over black at 128 gives 32767 / 255 = 128.
UINT8 Blend(UINT8 On, UINT8 Off, UINT8 Coverage) {
  return (UINT8)((On * Coverage + Off * (255 - Coverage) + 127) / 255);
}

// A view of Width x Height pixels stored without gaps between rows. It doesn't own them, and both
// drawing methods clip to its edges, so callers may pass positions outside.
struct Canvas {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels;
  long Width, Height;
  void Fill(long X, long Y, long W, long H, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Colour) {
    long X0 = std::max(0L, X), Y0 = std::max(0L, Y);
    long X1 = std::min(Width, X + W), Y1 = std::min(Height, Y + H);
    for (long Row = Y0; Row < Y1; Row++)
      for (long Column = X0; Column < X1; Column++) Pixels[Row * Width + Column] = Colour;
  }
  // Draws G with its pen at (X, Baseline) inside the clip rows [ClipTop, ClipBottom).
  void Draw(const hii::RasterGlyph &G, long X, long Baseline, long ClipTop, long ClipBottom,
            EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore) {
    // G.Top is the distance from the baseline up to the first bitmap row, so a glyph that rises
    // above its line gets a Top smaller than ClipTop and is cut there.
    long Top = Baseline - G.Top;
    for (unsigned Row = 0; Row < G.Rows; Row++) {
      long Y = Top + Row;
      if (Y < std::max(0L, ClipTop) || Y >= std::min(Height, ClipBottom)) continue;
      for (unsigned Column = 0; Column < G.Columns; Column++) {
        long Px = X + G.Left + Column;
        UINT8 Coverage = G.Coverage[Row * G.Columns + Column];
        if (Px < 0 || Px >= Width || Coverage == 0) continue;
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P = Pixels[Y * Width + Px];
        // Blends with what is already there, so the background has to be in place first; that is
        // also how transparent text keeps the picture below it.
        P.Blue = Blend(Fore.Blue, P.Blue, Coverage);
        P.Green = Blend(Fore.Green, P.Green, Coverage);
        P.Red = Blend(Fore.Red, P.Red, Coverage);
        P.Reserved = 0;
      }
    }
  }
};

// Validates the flags, lays out the text, works out which rows and characters show, prepares the
// pixels, draws, and finally hands out the results. *Blt is replaced last, so a failed call leaves
// the caller's pointer as it was.
EFI_STATUS EFIAPI FontStringToImage(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                    const EFI_STRING String, const EFI_FONT_DISPLAY_INFO *StringInfo,
                                    EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray,
                                    UINTN *RowInfoArraySize, UINTN *ColumnInfoArray) {
  Impl *S = Self(This);
  // Copied ahead of the argument checks so that the log entry can show the text; a null String is
  // logged as empty and refused further down.
  std::u16string Text;
  if (String != nullptr) {
    for (const CHAR16 *P = String; *P != 0; P++) Text.push_back(*P);
  }
  char Head[40];
  std::snprintf(Head, sizeof(Head), "flags=0x%02X at=%u,%u text=", (unsigned)Flags, (unsigned)BltX, (unsigned)BltY);
  size_t Slot = S->BeginCall("StringToImage", Head + ToUtf8(Text.substr(0, 60)));
  EFI_STATUS Status;
  if (S->TakeFailure("StringToImage", &Status)) return S->EndCall(Slot, Status);
  if (String == nullptr || Blt == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  bool Given = *Blt != nullptr;
  bool Direct = (Flags & EFI_HII_DIRECT_TO_SCREEN) != 0;
  // Drawing into an existing image implies clipping, as that image can't grow.
  bool Clip = Given || (Flags & EFI_HII_OUT_FLAG_CLIP) != 0;
  // Refuses unknown flags, wrapping together with CLIP_CLEAN_X, the clean flags without clipping,
  // transparent or direct output without an image to draw on, and a given image whose screen or
  // bitmap pointer is null.
  if ((Flags & ~kKnownOutFlags) != 0 ||
      ((Flags & EFI_HII_OUT_FLAG_WRAP) && (Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X)) ||
      (!Clip && (Flags & (EFI_HII_OUT_FLAG_CLIP_CLEAN_X | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y))) ||
      (!Given && (Flags & (EFI_HII_OUT_FLAG_TRANSPARENT | EFI_HII_DIRECT_TO_SCREEN))) ||
      (Given && Direct && (*Blt)->Image.Screen == nullptr) || (Given && !Direct && (*Blt)->Image.Bitmap == nullptr)) {
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  }

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore = {0xFF, 0xFF, 0xFF, 0};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back = {0, 0, 0, 0};
  GlyphSource Src;
  if (StringInfo != nullptr) {
    // A set SYS bit asks for the system default, so the field in StringInfo counts only while its
    // bit is clear.
    if (!(StringInfo->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR)) Fore = StringInfo->ForegroundColor;
    if (!(StringInfo->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR)) Back = StringInfo->BackgroundColor;
    if (!(StringInfo->FontInfoMask & EFI_FONT_INFO_SYS_SIZE) && StringInfo->FontInfo.FontSize != 0 &&
        Src.Font != nullptr) {
      if (StringInfo->FontInfo.FontSize > kLargestLineHeight) return S->EndCall(Slot, EFI_UNSUPPORTED);
      Src.LineHeight = StringInfo->FontInfo.FontSize;
    }
  }
  Fore.Reserved = Back.Reserved = 0;
  long LineHeight = (long)Src.LineHeight;
  long Baseline = (long)Src.Baseline();

  long Width = Given ? (*Blt)->Width : 0, Height = Given ? (*Blt)->Height : 0;
  // Larger offsets all become 0x10000, which lies beyond any image with 16-bit sizes. This keeps
  // the sums below from overflowing: such text is off a given image and makes a new one fail the
  // size check.
  long X0 = BltX > 0xFFFF ? 0x10000L : (long)BltX, Y0 = BltY > 0xFFFF ? 0x10000L : (long)BltY;
  // The room right of BltX: an image 100 wide with BltX 20 wraps at 80. -1 turns wrapping off,
  // which includes new images, as their width follows from the text.
  long WrapWidth = (Given && (Flags & EFI_HII_OUT_FLAG_WRAP)) ? std::max(0L, Width - X0) : -1;
  std::vector<LaidRow> Rows = LayOut(Text, Flags, WrapWidth, Src);

  if (!Given) {  // a new image just large enough for every row
    long Widest = 0;
    for (const LaidRow &Row : Rows) Widest = std::max(Widest, (long)Row.Width);
    Width = X0 + Widest;
    Height = Y0 + (long)Rows.size() * LineHeight;
    // EFI_IMAGE_OUTPUT stores width and height in 16 bits, so a larger image could not be
    // described.
    if (Width > 0xFFFF || Height > 0xFFFF) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  }

  // Rows that show at least in part (all of them with CLIP_CLEAN_Y).
  size_t Shown = 0;
  while (Shown < Rows.size()) {
    long Top = Y0 + (long)Shown * LineHeight;
    if (Top >= Height) break;
    // With height 50, BltY 0 and 19-pixel lines, the third row covers 38 to 57: it is normally
    // drawn in part, but CLIP_CLEAN_Y leaves it out.
    if ((Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_Y) && Top + LineHeight > Height) break;
    Shown++;
  }
  // Characters that show: every placed one that starts left of the right edge (with
  // CLIP_CLEAN_X: that ends there).
  auto CharShows = [&](const Placed &P) {
    long Left = X0 + P.X;
    long Right = Left + P.G->Advance;
    if (Left >= Width) return false;
    return !(Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) || Right <= Width;
  };

  // The pixels: the caller's image, a new one, or a copy of the screen area.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> ScreenCopy;
  EFI_IMAGE_OUTPUT *NewImage = nullptr;
  Canvas Out{nullptr, Width, Height};
  if (!Given) {
    size_t Bytes = sizeof(EFI_IMAGE_OUTPUT) + (size_t)Width * (size_t)Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    UINT8 *Block = static_cast<UINT8 *>(S->AllocatePool(Bytes));
    if (Block == nullptr) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
    NewImage = reinterpret_cast<EFI_IMAGE_OUTPUT *>(Block);
    NewImage->Width = (UINT16)Width;
    NewImage->Height = (UINT16)Height;
    NewImage->Image.Bitmap = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Block + sizeof(EFI_IMAGE_OUTPUT));
    Out.Pixels = NewImage->Image.Bitmap;
    Out.Fill(0, 0, Width, Height, Back);
  } else if (Direct) {
    // The whole area is read from the screen, drawn on in memory and written back in one go, so
    // pixels without text return unchanged.
    ScreenCopy.resize((size_t)Width * (size_t)Height);
    Out.Pixels = ScreenCopy.data();
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = (*Blt)->Image.Screen;
    if (Width > 0 && Height > 0 &&
        EFI_ERROR(Gop->Blt(Gop, Out.Pixels, EfiBltVideoToBltBuffer, 0, 0, 0, 0, (UINTN)Width, (UINTN)Height, 0))) {
      return S->EndCall(Slot, EFI_DEVICE_ERROR);
    }
  } else {
    Out.Pixels = (*Blt)->Image.Bitmap;
  }

  std::vector<EFI_HII_ROW_INFO> Info;
  // One entry per character of the string; those ignored, dropped or clipped keep the marker.
  std::vector<UINTN> Columns(Text.size(), kNoColumn);
  for (size_t R = 0; R < Shown; R++) {
    const LaidRow &Row = Rows[R];
    long Top = Y0 + (long)R * LineHeight;
    long Bottom = Top + LineHeight;
    long RowWidth = 0;
    // A row in which no character shows reports its first string index as both start and end.
    EFI_HII_ROW_INFO Entry{Row.First, Row.First, (UINTN)LineHeight, 0, (UINTN)Baseline};
    bool Any = false;
    if (!(Flags & EFI_HII_OUT_FLAG_TRANSPARENT)) {
      long Cells = Row.Width;
      // The background then stops after the last character that shows, so no coloured strip is
      // left where a cut character would have been.
      if (Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) {
        Cells = 0;
        for (const Placed &P : Row.Chars)
          if (CharShows(P)) Cells = P.X + P.G->Advance;
      }
      // Must come before the glyphs are drawn, as it would paint over them.
      Out.Fill(X0, Top, Cells, LineHeight, Back);
    }
    for (const Placed &P : Row.Chars) {
      if (!CharShows(P)) continue;
      Out.Draw(*P.G, X0 + P.X, Top + Baseline, Top, Bottom, Fore);
      // The column is relative to BltX, as P.X is.
      Columns[P.Index] = (UINTN)P.X;
      if (!Any) Entry.StartIndex = P.Index;
      Entry.EndIndex = P.Index;
      Any = true;
      RowWidth = P.X + P.G->Advance;
    }
    Entry.LineWidth = (Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) ? (UINTN)RowWidth : (UINTN)Row.Width;
    Info.push_back(Entry);
  }

  if (Direct && Width > 0 && Height > 0) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = (*Blt)->Image.Screen;
    if (EFI_ERROR(Gop->Blt(Gop, Out.Pixels, EfiBltBufferToVideo, 0, 0, 0, 0, (UINTN)Width, (UINTN)Height, 0))) {
      return S->EndCall(Slot, EFI_DEVICE_ERROR);
    }
  }
  if (RowInfoArray != nullptr) {
    *RowInfoArray = nullptr;
    if (!Info.empty()) {
      auto *Array = static_cast<EFI_HII_ROW_INFO *>(S->AllocatePool(Info.size() * sizeof(EFI_HII_ROW_INFO)));
      if (Array == nullptr) {
        // The new image has not been handed out yet, so it is released here. With an image from
        // the caller, NewImage is null and the caller's pixels stay as drawn.
        S->FreePool(NewImage);
        return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
      }
      std::memcpy(Array, Info.data(), Info.size() * sizeof(EFI_HII_ROW_INFO));
      *RowInfoArray = Array;
    }
  }
  if (RowInfoArraySize != nullptr) *RowInfoArraySize = Info.size();
  // The caller's array needs room for one UINTN per character, without the terminating null.
  if (ColumnInfoArray != nullptr && !Columns.empty()) {
    std::memcpy(ColumnInfoArray, Columns.data(), Columns.size() * sizeof(UINTN));
  }
  if (!Given) *Blt = NewImage;
  S->AppendDetail(Slot, " rows=" + std::to_string(Info.size()) + " size=" + std::to_string(Width) + "x" +
                            std::to_string(Height));
  return S->EndCall(Slot, EFI_SUCCESS);
}

// Not offered: the call is logged and refused without looking at its arguments, as in
// FontGetFontInfo below.
EFI_STATUS EFIAPI FontStringIdToImage(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS, EFI_HII_HANDLE,
                                      EFI_STRING_ID, const CHAR8 *, const EFI_FONT_DISPLAY_INFO *,
                                      EFI_IMAGE_OUTPUT **, UINTN, UINTN, EFI_HII_ROW_INFO **, UINTN *, UINTN *) {
  Impl *S = Self(This);
  return S->EndCall(S->BeginCall("StringIdToImage", ""), EFI_UNSUPPORTED);
}

EFI_STATUS EFIAPI FontGetFontInfo(const EFI_HII_FONT_PROTOCOL *This, EFI_FONT_HANDLE *, const EFI_FONT_DISPLAY_INFO *,
                                  EFI_FONT_DISPLAY_INFO **, const EFI_STRING) {
  Impl *S = Self(This);
  return S->EndCall(S->BeginCall("GetFontInfo", ""), EFI_UNSUPPORTED);
}

}  // namespace

// Returns the cell width in pixels, or 0 for codes that get no synthetic glyph. GetGlyph and the
// box mode of StringToImage both rely on it, so their boxes have equal widths.
unsigned HiiServices::SyntheticGlyphWidth(CHAR16 Char) {
  UINT32 C = Char;
  if (C <= 0x1F || (C >= 0x7F && C <= 0x9F)) return 0;                      // controls
  if (C >= 0xD800 && C <= 0xDFFF) return 0;                                  // surrogates
  if (C >= 0xE000 && C <= 0xF8FF) return 0;                                  // private use
  if ((C >= 0xFDD0 && C <= 0xFDEF) || C == 0xFFFE || C == 0xFFFF) return 0;  // noncharacters
  struct Range {
    UINT32 First, Last;
  };
  // Both ends of a range are included. U+4E2D lies in the fifth range and is 16 pixels wide;
  // U+303F falls between the second and third and stays at 8.
  static const Range kWideRanges[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},
  };
  for (const Range &R : kWideRanges) {
    if (C >= R.First && C <= R.Last) return kWide;
  }
  return kNarrow;
}

// Sets the function pointers only; Fnt.Self must be set as well before a client calls through the
// table.
void Impl::InitFont() {
  Fnt.Protocol.StringToImage = FontStringToImage;
  Fnt.Protocol.StringIdToImage = FontStringIdToImage;
  Fnt.Protocol.GetGlyph = FontGetGlyph;
  Fnt.Protocol.GetFontInfo = FontGetFontInfo;
}

}  // namespace emu
