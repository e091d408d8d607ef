/*
 * Decodes one picture file and reports its format and size, with an optional PNG copy.
 * RunImageCommand reads the file into memory, sets up a Platform and the driver library, and lets
 * DecodeAsGui or DecodeAsLogo fill a Decoded. That result owns a copy of the pixels, so it stays
 * valid after the decoders' buffers are freed and the driver's globals are reset. WritePng then
 * works from the copy alone.
 */
#include "emu/program/ImageCommand.h"

#include <cairo/cairo.h>  // am4emu has no pkg-config include path for Cairo

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/BmpDecode.h"
#include "boot/DriverState.h"
#include "emu/Names.h"
#include "emu/Platform.h"
#include "gui/core/ImageCache.h"
#include "gui/core/JpegDecode.h"
#include "gui/core/gfx/Gfx.h"
#include "setup_model/HelperLib.h"

namespace emu {
namespace {

const char kImageUsage[] = "usage: am4setup-emu image FILE [-o OUT.png] [--logo]\n";

// Largest picture file read.
const size_t kMaxFileSize = 256u << 20;

struct Decoded {
  std::string Format;
  EFI_STATUS Status = EFI_UNSUPPORTED;
  uint32_t Width = 0, Height = 0;
  std::vector<uint32_t> Argb;  // opaque or premultiplied ARGB words, rows packed
};

// The size test comes first so that a very short file is not indexed past its end.
bool IsJpeg(const std::vector<uint8_t> &Data) {
  return Data.size() >= 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF;
}

bool IsPng(const std::vector<uint8_t> &Data) {
  return Data.size() >= 4 && Data[0] == 0x89 && Data[1] == 'P' && Data[2] == 'N' && Data[3] == 'G';
}

// Takes ownership of Blt: the pixels are copied and the buffer is freed. The pointer is passed by
// value, so the caller's own variable is not cleared and must not be used afterwards.
void TakeBlt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Width, UINTN Height, Decoded *Result) {
  Result->Width = (uint32_t)Width;
  Result->Height = (uint32_t)Height;
  Result->Argb.resize(Width * Height);
  for (size_t I = 0; I < Result->Argb.size(); I++) {
    // Alpha is forced to opaque: red 0x12, green 0x34, blue 0x56 gives 0xFF123456.
    Result->Argb[I] = 0xFF000000u | (uint32_t)Blt[I].Red << 16 | (uint32_t)Blt[I].Green << 8 | Blt[I].Blue;
  }
  FreeAndNull((VOID **)&Blt);
}

// Takes ownership of Bitmap and destroys it. The copy has to happen between lock and unlock, and
// it reads the rows as packed, without padding.
void TakeBitmap(GfxBitmap *Bitmap, Decoded *Result) {
  Result->Width = (uint32_t)Bitmap->Width;
  Result->Height = (uint32_t)Bitmap->Height;
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  Result->Argb.assign(Pixels, Pixels + (size_t)Bitmap->Width * Bitmap->Height);
  GfxBitmapUnlockPixels(Bitmap);
  GfxBitmapDestroy(&Bitmap);
}

// The logo code's decoders: JPEG (logo build) or BMP.
void DecodeAsLogo(const std::vector<uint8_t> &Data, Decoded *Result) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = 0, Height = 0, Width = 0, FrameWidth = 0;
  if (IsJpeg(Data)) {
    Result->Format = "JPEG (logo build)";
    Result->Status = DecodeJpegToBlt(Data.data(), Data.size(), &Blt, &Size, &Height, &FrameWidth, &Width);
  } else {
    Result->Format = "BMP";
    Result->Status = DecodeBmpToBlt(Data.data(), Data.size(), &Blt, &Size, &Height, &Width);
  }
  if (!EFI_ERROR(Result->Status)) {
    TakeBlt(Blt, Width, Height, Result);
  }
}

// The graphical setup's decoders, with the status of the decoder that refused.
void DecodeAsGui(const std::vector<uint8_t> &Data, Decoded *Result) {
  // This first pass is there for the status, because LoadImageFromMemory answers with just a
  // bitmap or null. Pixels decoded here are dropped.
  if (IsJpeg(Data)) {
    Result->Format = "JPEG";
    // A zeroed heap buffer serves as the decoder's state and goes away with the block.
    std::vector<uint8_t> State(sizeof(JpegDecoder), 0);
    Result->Status = JpegParseMarkers((JpegDecoder *)State.data(), Data.data(), Data.size(), JpegBuildLibrary);
  } else if (IsPng(Data)) {
    Result->Format = "PNG";
    GfxBitmap *Probe = nullptr;
    Result->Status = GfxBitmapDecodePng(Data.data(), Data.size(), &Probe);
    GfxBitmapDestroy(&Probe);
  } else {
    Result->Format = "BMP";
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN Size = 0, Height = 0, Width = 0;
    Result->Status = DecodeBmpToBlt(Data.data(), Data.size(), &Blt, &Size, &Height, &Width);
    FreeAndNull((VOID **)&Blt);
  }
  if (EFI_ERROR(Result->Status)) {
    return;
  }
  GfxBitmap *Bitmap = LoadImageFromMemory(Data.data(), Data.size());
  if (Bitmap == nullptr) {
    // The first pass succeeded and the loader gives no status of its own, so a null bitmap is
    // reported as a lack of memory.
    Result->Status = EFI_OUT_OF_RESOURCES;
    return;
  }
  TakeBitmap(Bitmap, Result);
}

bool WritePng(const Decoded &Result, const std::string &Path) {
  // The row length is Cairo's to decide, so the packed rows are copied one at a time to wherever
  // the stride puts them.
  int Stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, (int)Result.Width);
  std::vector<uint8_t> Rows((size_t)Stride * Result.Height);
  for (uint32_t Y = 0; Y < Result.Height; Y++) {
    std::memcpy(&Rows[(size_t)Y * Stride], &Result.Argb[(size_t)Y * Result.Width], (size_t)Result.Width * 4);
  }
  // The surface borrows Rows instead of copying it, so Rows must live until the surface is
  // destroyed.
  cairo_surface_t *Surface = cairo_image_surface_create_for_data(Rows.data(), CAIRO_FORMAT_ARGB32, (int)Result.Width,
                                                                 (int)Result.Height, Stride);
  cairo_status_t Status = cairo_surface_write_to_png(Surface, Path.c_str());
  cairo_surface_destroy(Surface);
  return Status == CAIRO_STATUS_SUCCESS;
}

}  // namespace

int RunImageCommand(int Argc, char **Argv, std::ostream &Out, std::ostream &Err) {
  std::string Input, Output;
  bool Logo = false;
  for (int I = 0; I < Argc; I++) {
    std::string Arg = Argv[I];
    // As the last word "-o" has no path to take; it then falls through to the error branch, as
    // does a second file name.
    if (Arg == "-o" && I + 1 < Argc) {
      Output = Argv[++I];
    } else if (Arg == "--logo") {
      Logo = true;
    } else if (Input.empty() && !Arg.empty() && Arg[0] != '-') {
      Input = Arg;
    } else {
      Err << "am4setup-emu image: unexpected argument " << Arg << "\n" << kImageUsage;
      return 2;
    }
  }
  if (Input.empty()) {
    Err << kImageUsage;
    return 2;
  }
  std::ifstream File(Input, std::ios::binary);
  if (!File) {
    Err << "am4setup-emu image: cannot read " << Input << "\n";
    return 2;
  }
  std::vector<uint8_t> Data;
  char Chunk[65536];
  // The last read usually fails for coming up short but still delivers bytes, which gcount
  // reveals: 70000 bytes arrive as 65536 and then 4464.
  while (File.read(Chunk, sizeof(Chunk)) || File.gcount() > 0) {
    Data.insert(Data.end(), Chunk, Chunk + File.gcount());
    // Testing after each chunk keeps memory use to the limit plus one chunk, however long the
    // input is.
    if (Data.size() > kMaxFileSize) {
      Err << "am4setup-emu image: " << Input << " is larger than " << (kMaxFileSize >> 20) << " MiB\n";
      return 2;
    }
  }
  if (Data.empty()) {
    Err << "am4setup-emu image: " << Input << " is empty\n";
    return 1;
  }

  // The library is initialised with the platform's system table, so the Platform comes first and
  // outlives the decoding.
  Platform P;
  DriverLibraryInit(nullptr, P.SystemTable());
  Decoded Result;
  if (Logo) {
    DecodeAsLogo(Data, &Result);
  } else {
    DecodeAsGui(Data, &Result);
  }
  // Done before the status is looked at, so a refusal and a success both leave the globals reset.
  ResetDriverGlobals();
  if (EFI_ERROR(Result.Status)) {
    Err << Input << ": " << Result.Format << " refused: " << StatusName(Result.Status) << "\n";
    return 1;
  }
  Out << Input << ": " << Result.Format << " " << Result.Width << " x " << Result.Height << "\n";
  if (!Output.empty()) {
    if (!WritePng(Result, Output)) {
      Err << "am4setup-emu image: cannot write " << Output << "\n";
      return 2;
    }
    Out << "written to " << Output << "\n";
  }
  return 0;
}

}  // namespace emu
