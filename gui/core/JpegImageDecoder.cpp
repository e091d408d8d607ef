#include "gui/core/JpegImageDecoder.h"

#include <stdlib.h>

#include "gui/core/JpegDecode.h"
#include "setup_model/HelperLib.h"

namespace {

const CJpegDecoder kJpegDecoder;

}  // namespace

const CJpegDecoder *JpegImageDecoder(VOID) { return &kJpegDecoder; }

BOOLEAN CJpegDecoder::OnDecode(GuiStream *Stream, GfxBitmap **Bitmap, UINT32 Mode) const {
  (VOID) Mode;
  if (Stream == nullptr || Bitmap == nullptr) {
    return FALSE;
  }
  *Bitmap = nullptr;
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  if (GuiStreamReadAll(Stream, &Data, &Size) != EFI_SUCCESS) {
    return FALSE;
  }
  // The decoder state comes from the C heap, as the graphics library's own decoders do.
  JpegDecoder *Decoder = (JpegDecoder *)calloc(1, sizeof(JpegDecoder));
  BOOLEAN Ok = FALSE;
  if (Decoder != nullptr && JpegParseMarkers(Decoder, Data, Size, JpegBuildLibrary) == EFI_SUCCESS) {
    GfxBitmap *Result = GfxBitmapCreate((INT32)Decoder->Width, (INT32)Decoder->Height);
    if (Result != nullptr) {
      GfxBitmapErase(Result, 0xFF000000u);  // what corrupt coded data leaves: opaque black
      UINT32 *Pixels = GfxBitmapLockPixels(Result);
      // Opaque pixels: premultiplied and unpremultiplied words are the same.
      EFI_STATUS Status = JpegDecodeImage(Decoder, Pixels, (UINTN)Result->RowBytes / 4, Decoder->Width,
                                          Decoder->Height, 0xFF000000u);
      GfxBitmapUnlockPixels(Result);
      if (Status == EFI_SUCCESS) {
        GfxBitmapSetOpaque(Result, TRUE);
        *Bitmap = Result;
        Ok = TRUE;
      } else {
        GfxBitmapDestroy(&Result);
      }
    }
  }
  free(Decoder);
  FreeAndNull((VOID **)&Data);
  return Ok;
}
