// The emulated HII Font protocol: GetGlyph from registered simple fonts or synthetic glyphs.
#include <cstdio>
#include <cstring>

#include "emu/hii/HiiServicesImpl.h"

namespace emu {

namespace {

using Impl = HiiServices::Impl;

constexpr unsigned kNarrow = EFI_GLYPH_WIDTH;
constexpr unsigned kWide = 2 * EFI_GLYPH_WIDTH;
constexpr UINTN kBaseline = 15;

Impl *Self(const EFI_HII_FONT_PROTOCOL *This) { return reinterpret_cast<const Impl::FontInstance *>(This)->Self; }

struct Glyph {
  unsigned Width = 0;
  UINT8 Rows[2][EFI_GLYPH_HEIGHT] = {};  // one byte column per 8 pixels
};

// The glyph of Char from the first simple font package that carries it.
bool FindFontGlyph(const Impl &S, CHAR16 Char, Glyph *Out) {
  for (auto &List : S.Lists) {
    for (auto &Package : List->Packages) {
      if (Package.Type != EFI_HII_PACKAGE_SIMPLE_FONTS) continue;
      const UINT8 *P = Package.Bytes.data();
      size_t Narrow = hii::Get16(P + 4);
      size_t Wide = hii::Get16(P + 6);
      const UINT8 *Glyphs = P + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
      for (size_t Index = 0; Index < Narrow; Index++) {
        const UINT8 *G = Glyphs + Index * sizeof(EFI_NARROW_GLYPH);
        if (hii::Get16(G) != Char) continue;
        Out->Width = kNarrow;
        std::memcpy(Out->Rows[0], G + 3, EFI_GLYPH_HEIGHT);
        return true;
      }
      const UINT8 *WideGlyphs = Glyphs + Narrow * sizeof(EFI_NARROW_GLYPH);
      for (size_t Index = 0; Index < Wide; Index++) {
        const UINT8 *G = WideGlyphs + Index * sizeof(EFI_WIDE_GLYPH);
        if (hii::Get16(G) != Char) continue;
        Out->Width = kWide;
        std::memcpy(Out->Rows[0], G + 3, EFI_GLYPH_HEIGHT);
        std::memcpy(Out->Rows[1], G + 3 + EFI_GLYPH_HEIGHT, EFI_GLYPH_HEIGHT);
        return true;
      }
    }
  }
  return false;
}

// A box outline for a synthetic glyph; a filled box for the default glyph of unknown ones.
void SyntheticRows(unsigned Width, bool Filled, Glyph *Out) {
  Out->Width = Width;
  for (unsigned Row = 3; Row <= 15; Row++) {
    for (unsigned Column = 1; Column + 1 < Width; Column++) {
      bool Edge = Row == 3 || Row == 15 || Column == 1 || Column + 2 == Width;
      if (Filled || Edge) Out->Rows[Column / 8][Row] |= (UINT8)(0x80 >> (Column % 8));
    }
  }
}

EFI_STATUS EFIAPI FontGetGlyph(const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char, const EFI_FONT_DISPLAY_INFO *StringInfo,
                               EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline) {
  Impl *S = Self(This);
  char Text[32];
  std::snprintf(Text, sizeof(Text), "char=U+%04X", (unsigned)Char);
  size_t Slot = S->BeginCall("GetGlyph", Text);
  EFI_STATUS Status;
  if (S->TakeFailure("GetGlyph", &Status)) return S->EndCall(Slot, Status);
  if (Blt == nullptr || *Blt != nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  Glyph G;
  EFI_STATUS Result = EFI_SUCCESS;
  if (!FindFontGlyph(*S, Char, &G)) {
    unsigned Width = HiiServices::SyntheticGlyphWidth(Char);
    if (Width == 0) {
      Result = EFI_WARN_UNKNOWN_GLYPH;
      if (S->UnknownGlyphWithoutImage) return S->EndCall(Slot, Result);
      SyntheticRows(kNarrow, true, &G);
    } else {
      SyntheticRows(Width, false, &G);
    }
  }
  size_t Pixels = (size_t)G.Width * EFI_GLYPH_HEIGHT;
  size_t Bytes = sizeof(EFI_IMAGE_OUTPUT) + Pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  UINT8 *Block = static_cast<UINT8 *>(S->AllocatePool(Bytes));
  if (Block == nullptr) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  EFI_IMAGE_OUTPUT *Image = reinterpret_cast<EFI_IMAGE_OUTPUT *>(Block);
  Image->Width = (UINT16)G.Width;
  Image->Height = EFI_GLYPH_HEIGHT;
  Image->Image.Bitmap = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Block + sizeof(EFI_IMAGE_OUTPUT));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore = {0xFF, 0xFF, 0xFF, 0};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back = {0, 0, 0, 0};
  if (StringInfo != nullptr) {
    Fore = StringInfo->ForegroundColor;
    Back = StringInfo->BackgroundColor;
  }
  for (unsigned Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    for (unsigned Column = 0; Column < G.Width; Column++) {
      bool On = (G.Rows[Column / 8][Row] & (0x80 >> (Column % 8))) != 0;
      Image->Image.Bitmap[Row * G.Width + Column] = On ? Fore : Back;
    }
  }
  *Blt = Image;
  if (Baseline != nullptr) *Baseline = kBaseline;
  S->AppendDetail(Slot, " width=" + std::to_string(G.Width));
  return S->EndCall(Slot, Result);
}

EFI_STATUS EFIAPI FontStringToImage(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS, const EFI_STRING,
                                    const EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **, UINTN, UINTN,
                                    EFI_HII_ROW_INFO **, UINTN *, UINTN *) {
  Impl *S = Self(This);
  return S->EndCall(S->BeginCall("StringToImage", ""), EFI_UNSUPPORTED);
}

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

unsigned HiiServices::SyntheticGlyphWidth(CHAR16 Char) {
  UINT32 C = Char;
  if (C <= 0x1F || (C >= 0x7F && C <= 0x9F)) return 0;                      // controls
  if (C >= 0xD800 && C <= 0xDFFF) return 0;                                  // surrogates
  if (C >= 0xE000 && C <= 0xF8FF) return 0;                                  // private use
  if ((C >= 0xFDD0 && C <= 0xFDEF) || C == 0xFFFE || C == 0xFFFF) return 0;  // noncharacters
  struct Range {
    UINT32 First, Last;
  };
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

void Impl::InitFont() {
  Fnt.Protocol.StringToImage = FontStringToImage;
  Fnt.Protocol.StringIdToImage = FontStringIdToImage;
  Fnt.Protocol.GetGlyph = FontGetGlyph;
  Fnt.Protocol.GetFontInfo = FontGetFontInfo;
}

}  // namespace emu
