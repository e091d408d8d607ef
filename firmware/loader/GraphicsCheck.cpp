// The smoke loader's graphics check: Cairo draws into a bitmap of our own, FreeType renders
// a glyph of a memory font, libpng reads back a picture zlib compressed, liblzma unpacks an
// .xz stream; one line each.
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <lzma.h>

#include "firmware/loader/SmokeChecks.h"

extern "C" const unsigned char Am4SmokeFont[];
extern "C" const unsigned char Am4SmokeFontEnd[];

namespace {

// A 2x1 RGB picture: one red and one blue pixel, as a PNG file.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0x00, 0x04, 0xFF, 0x01, 0x07, 0x00, 0x01, 0xFF,
    0xE2, 0x23, 0x9E, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// "am4 lzma ok " twenty times, as an .xz stream with a CRC64 check.
const unsigned char kCompressed[] = {
    0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00, 0x00, 0x04, 0xE6, 0xD6, 0xB4, 0x46, 0x02, 0x00, 0x21, 0x01, 0x16,
    0x00, 0x00, 0x00, 0x74, 0x2F, 0xE5, 0xA3, 0xE0, 0x00, 0xEF, 0x00, 0x13, 0x5D, 0x00, 0x30, 0x9B, 0x42,
    0x80, 0x63, 0x1D, 0x66, 0x98, 0xA4, 0xB0, 0xE0, 0x00, 0x13, 0xC4, 0x63, 0x07, 0x47, 0x40, 0x00, 0x00,
    0x00, 0xCB, 0x89, 0xAA, 0xE9, 0x13, 0x3E, 0x6C, 0x98, 0x00, 0x01, 0x2F, 0xF0, 0x01, 0x00, 0x00, 0x00,
    0x06, 0x54, 0x27, 0xC5, 0xB1, 0xC4, 0x67, 0xFB, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 0x59, 0x5A};

struct PngReader {
  const unsigned char *Data;
  size_t Size;
  size_t At;
};

void ReadPng(png_structp Png, png_bytep Out, png_size_t Length) {
  PngReader *R = static_cast<PngReader *>(png_get_io_ptr(Png));
  if (R->At + Length > R->Size) {
    png_error(Png, "read past the end");
  }
  memcpy(Out, R->Data + R->At, Length);
  R->At += Length;
}

}  // namespace

void RunGraphicsChecks(SmokePrint Print) {
  char Line[160];
  // Cairo: a filled disc on black, sampled at its centre and outside it.
  static unsigned int Pixels[64 * 64];
  cairo_surface_t *Surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(Pixels),
                                                                 CAIRO_FORMAT_ARGB32, 64, 64, 64 * 4);
  cairo_t *Cr = cairo_create(Surface);
  cairo_set_source_rgb(Cr, 0, 0, 0);
  cairo_paint(Cr);
  cairo_set_source_rgb(Cr, 1.0, 0.5, 0.0);
  cairo_arc(Cr, 32, 32, 20, 0, 2 * 3.14159265358979);
  cairo_fill(Cr);
  cairo_surface_flush(Surface);
  snprintf(Line, sizeof(Line), "cairo %s centre %08x corner %08x", cairo_status_to_string(cairo_status(Cr)),
           Pixels[32 * 64 + 32], Pixels[2 * 64 + 2]);
  Print(Line);
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);

  // FreeType: the advance and bitmap of 'A' at 32 pixels.
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  FT_Error Error = FT_Init_FreeType(&Library);
  if (Error == 0) {
    Error = FT_New_Memory_Face(Library, Am4SmokeFont, static_cast<FT_Long>(Am4SmokeFontEnd - Am4SmokeFont), 0, &Face);
  }
  if (Error == 0) {
    Error = FT_Set_Pixel_Sizes(Face, 0, 32);
  }
  if (Error == 0) {
    Error = FT_Load_Char(Face, 'A', FT_LOAD_RENDER);
  }
  if (Error == 0) {
    snprintf(Line, sizeof(Line), "freetype %s glyph A advance %ld bitmap %ux%u", Face->family_name,
             static_cast<long>(Face->glyph->advance.x >> 6), Face->glyph->bitmap.width, Face->glyph->bitmap.rows);
  } else {
    snprintf(Line, sizeof(Line), "freetype error %d", Error);
  }
  Print(Line);
  if (Face != nullptr) {
    FT_Done_Face(Face);
  }
  if (Library != nullptr) {
    FT_Done_FreeType(Library);
  }

  // libpng and zlib: decode the picture above.
  png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  PngReader Reader = {kPicture, sizeof(kPicture), 0};
  unsigned char Row[8] = {};
  if (Png != nullptr && Info != nullptr && setjmp(png_jmpbuf(Png)) == 0) {
    png_set_read_fn(Png, &Reader, ReadPng);
    png_read_info(Png, Info);
    png_read_row(Png, Row, nullptr);
    snprintf(Line, sizeof(Line), "png %ux%u zlib %s pixels %02x%02x%02x %02x%02x%02x", png_get_image_width(Png, Info),
             png_get_image_height(Png, Info), zlibVersion(), Row[0], Row[1], Row[2], Row[3], Row[4], Row[5]);
  } else {
    snprintf(Line, sizeof(Line), "png error");
  }
  Print(Line);
  png_destroy_read_struct(&Png, &Info, nullptr);

  // A truncated copy: libpng's error handler jumps back through setjmp/longjmp.
  Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  PngReader Short = {kPicture, 40, 0};
  volatile bool Refused = false;
  if (Png != nullptr && Info != nullptr) {
    png_set_error_fn(Png, nullptr, [](png_structp P, png_const_charp) { png_longjmp(P, 1); }, nullptr);
    if (setjmp(png_jmpbuf(Png)) == 0) {
      png_set_read_fn(Png, &Short, ReadPng);
      png_read_info(Png, Info);
      png_read_row(Png, Row, nullptr);
    } else {
      Refused = true;
    }
  }
  Print(Refused ? "png truncated refused" : "png truncated accepted");
  png_destroy_read_struct(&Png, &Info, nullptr);

  // liblzma: the .xz stream above.
  static unsigned char Text[512];
  size_t In = 0;
  size_t Out = 0;
  uint64_t Limit = 1 << 24;
  lzma_ret Ret = lzma_stream_buffer_decode(&Limit, 0, nullptr, kCompressed, &In, sizeof(kCompressed), Text, &Out,
                                           sizeof(Text) - 1);
  Text[Out] = 0;
  Text[11] = 0;
  snprintf(Line, sizeof(Line), "lzma %d bytes %u \"%s\"", static_cast<int>(Ret), static_cast<unsigned>(Out),
           reinterpret_cast<const char *>(Text));
  Print(Line);
}
