// Text layout of a page of setup strings: each string measured and broken into lines of a
// 300-pixel column at 18 px, through the text views' layout (BM_TextLayout) and through the
// same FreeType calls made bare (BM_TextLayoutBareFreeType: the hinted advances summed, the
// same word breaking). Target: at most 1.5x the bare calls.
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

// The bare calls: FreeType's hinted advances, summed per code point, with the same breaking.
INT64 BareWidth(FT_Face Face, const char16_t *Text, const char16_t *End) {
  INT64 Width = 0;
  for (; Text < End; Text++) {
    if (FT_Load_Glyph(Face, FT_Get_Char_Index(Face, *Text), FT_LOAD_DEFAULT) == 0) {
      Width += Face->glyph->advance.x * 1024;
    }
  }
  return Width;
}

size_t BareLine(FT_Face Face, const char16_t *Text, const char16_t *End) {
  INT64 Width = 0;
  const char16_t *Word = Text;
  for (const char16_t *At = Text; At < End; At++) {
    if (*At == u' ') {
      Word = At + 1;
    }
    if (FT_Load_Glyph(Face, FT_Get_Char_Index(Face, *At), FT_LOAD_DEFAULT) == 0) {
      Width += Face->glyph->advance.x * 1024;
    }
    if (Width > static_cast<INT64>(kColumn) * 65536) {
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
  for (auto _ : State) {
    INT64 Total = 0;
    for (const std::u16string &S : PageStrings()) {
      const char16_t *End = S.data() + S.size();
      Total += BareWidth(Face, S.data(), End) >> 16;
      for (const char16_t *At = S.data(); At < End;) {
        At += BareLine(Face, At, End);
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
