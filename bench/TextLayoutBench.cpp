// Text layout of a page of setup strings: each string measured and broken into lines of a
// 300-pixel column at 18 px, through the text views' layout (BM_TextLayout) and through the
// same FreeType calls made bare (BM_TextLayoutBareFreeType: each character's glyph index
// from the face's character map, the unhinted advance rounded to whole pixels and the deltas
// kept in a per-glyph cache as the layout keeps them, the same kerning adjustment and word breaking). Target: at
// most 1.5x the bare calls.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "emu/Platform.h"
#include "gui/core/TextBox.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kColumn = 300;
constexpr float kSize = 18;

const std::vector<std::u16string> &PageStrings() {
  static const std::vector<std::u16string> Strings = {
      u"Overclock Mode", u"Memory Frequency", u"CPU Core Ratio", u"Boost Limit Override",
      u"DRAM Timing Control", u"SVM Mode", u"SMT Mode", u"Global C-state Control",
      u"Core Performance Boost", u"Onboard Devices Configuration", u"Serial Port Configuration",
      u"Restore AC Power Loss", u"Power On By PCI-E", u"Fast Boot", u"Boot Logo Display",
      u"Wait For 'F1' If Error", u"Option ROM Messages", u"Secure Boot State", u"Launch CSM",
      u"Boot Option Priorities", u"Select the target CPU frequency, and the relevant parameters will be auto-adjusted. "
                                 u"Frequencies higher than the CPU manufacturer recommends are not guaranteed to be stable.",
      u"Enables or disables the Boost Limit Override feature, which raises the power limits of the processor "
      u"while it stays within its temperature and current limits.",
      u"CPU Temperature", u"MotherBoard Temperature", u"CPU Fan Speed", u"Chassis Fan 1 Speed",
      u"USB Configuration", u"Legacy USB Support", u"XHCI Hand-off", u"Network Stack Configuration",
  };
  return Strings;
}

std::vector<UINT8> ReadFont() {
  std::ifstream In(kFont, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void BM_TextLayout(benchmark::State &State) {
  auto Platform = std::make_unique<emu::Platform>();
  DriverLibraryInit(nullptr, Platform->SystemTable());
  std::vector<UINT8> Font = ReadFont();
  GuiTextPaint Paint = {};
  if (Font.empty() || EFI_ERROR(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Paint.Typeface))) {
    State.SkipWithError("no font");
    return;
  }
  Paint.Size = kSize;
  GfxPaintInit(&Paint.Paint);
  for (auto _ : State) {
    INT64 Total = 0;
    for (const std::u16string &S : PageStrings()) {
      const CHAR16 *End = S.data() + S.size();
      Total += MeasureTextWidth(S.data(), End, &Paint);
      for (const CHAR16 *At = S.data(); At < End;) {
        UINTN Units = FitTextLine(At, End, &Paint, kColumn);
        At += Units == 0 ? 1 : Units;
        Total++;
      }
    }
    benchmark::DoNotOptimize(Total);
  }
  GfxTypefaceDestroy(&Paint.Typeface);
  ResetDriverGlobals();
}
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond);

// The bare calls: FreeType's advances (loaded unhinted, rounded to whole pixels, as the text
// views measure them) and deltas, loaded once per glyph into
// a cache indexed by glyph, summed per code point with the same kerning adjustment.
struct BareGlyph {
  bool Loaded = false;
  INT32 Advance = 0;  // 16.16
  INT32 LsbDelta = 0;
  INT32 RsbDelta = 0;
};

struct BareFace {
  FT_Face Face = nullptr;
  std::vector<BareGlyph> Glyphs;

  const BareGlyph &Glyph(char16_t C) {
    FT_UInt Index = FT_Get_Char_Index(Face, C);
    BareGlyph &G = Glyphs[Index < Glyphs.size() ? Index : 0];
    if (!G.Loaded) {
      G.Loaded = true;
      if (FT_Load_Glyph(Face, Index, FT_LOAD_NO_HINTING) == 0) {
        G.Advance = (INT32)(((Face->glyph->advance.x + 32) & ~63) * 1024);
        G.LsbDelta = (INT32)Face->glyph->lsb_delta;
        G.RsbDelta = (INT32)Face->glyph->rsb_delta;
      }
    }
    return G;
  }
};

// The running width with the adjustment of the layout: ((lsb - previous rsb + 32) << 10),
// low 16 bits cleared.
struct BareWalk {
  BareFace *Face;
  INT64 Width = 0;
  INT32 PreviousRsb = 0;
  void Add(char16_t C) {
    const BareGlyph &G = Face->Glyph(C);
    Width += G.Advance + ((static_cast<INT64>(G.LsbDelta - PreviousRsb + 32) * 1024) & ~static_cast<INT64>(0xFFFF));
    PreviousRsb = G.RsbDelta;
  }
};

INT64 BareWidth(BareFace *Face, const char16_t *Text, const char16_t *End) {
  BareWalk Walk{Face};
  for (; Text < End; Text++) {
    Walk.Add(*Text);
  }
  return Walk.Width;
}

size_t BareLine(BareFace *Face, const char16_t *Text, const char16_t *End) {
  BareWalk Walk{Face};
  const char16_t *Word = Text;
  for (const char16_t *At = Text; At < End; At++) {
    if (*At == u' ') {
      Word = At + 1;
    }
    Walk.Add(*At);
    if (Walk.Width > static_cast<INT64>(kColumn) * 65536) {
      return Word > Text ? size_t(Word - Text) : size_t(At - Text) + 1;
    }
  }
  return size_t(End - Text);
}

void BM_TextLayoutBareFreeType(benchmark::State &State) {
  std::vector<UINT8> Font = ReadFont();
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  if (Font.empty() || FT_Init_FreeType(&Library) != 0 ||
      FT_New_Memory_Face(Library, Font.data(), FT_Long(Font.size()), 0, &Face) != 0) {
    State.SkipWithError("no font");
    return;
  }
  FT_Set_Char_Size(Face, 0, FT_F26Dot6(kSize * 64), 72, 72);
  BareFace Bare;
  Bare.Face = Face;
  Bare.Glyphs.resize((size_t)Face->num_glyphs + 1);
  for (auto _ : State) {
    INT64 Total = 0;
    for (const std::u16string &S : PageStrings()) {
      const char16_t *End = S.data() + S.size();
      Total += BareWidth(&Bare, S.data(), End) >> 16;
      for (const char16_t *At = S.data(); At < End;) {
        At += BareLine(&Bare, At, End);
        Total++;
      }
    }
    benchmark::DoNotOptimize(Total);
  }
  FT_Done_Face(Face);
  FT_Done_FreeType(Library);
}
BENCHMARK(BM_TextLayoutBareFreeType)->Unit(benchmark::kMicrosecond);

}  // namespace
