// The decoders behind the image cache and their selection by the data's first bytes.
#include "gui/core/GuiBmpDecode.h"
#include "gui/core/ImageCache.h"
#include "gui/core/JpegImageDecoder.h"
#include "setup_model/HelperLib.h"

namespace {

// Inflates nothing itself: it gathers the whole stream into one pool block and lets the graphics
// layer build the bitmap from it. On failure *Bitmap is null, so a caller never sees a half-made
// picture.
class CPngImageDecoder final : public CImageDecoder {
 public:
  constexpr CPngImageDecoder() {}
  UINT32 GetFormat() const override { return GuiImageFormatPng; }
  BOOLEAN OnDecode(GuiStream *Stream, GfxBitmap **Bitmap, UINT32 Mode) const override {
    (VOID) Mode;
    UINT8 *Data = nullptr;
    UINTN Size = 0;
    *Bitmap = nullptr;
    if (GuiStreamReadAll(Stream, &Data, &Size) != EFI_SUCCESS) {
      return FALSE;
    }
    EFI_STATUS Status = GfxBitmapDecodePng(Data, Size, Bitmap);
    // The encoded bytes are released before the status is looked at, so success and failure share
    // one free.
    FreeAndNull((VOID **)&Data);
    if (EFI_ERROR(Status)) {
      *Bitmap = nullptr;
      return FALSE;
    }
    return TRUE;
  }
};

// Works in two stages, unlike the PNG decoder: GuiBmpDecode yields a separate pixel buffer, which
// is then copied into a new bitmap.
class CBmpImageDecoder final : public CImageDecoder {
 public:
  constexpr CBmpImageDecoder() {}
  UINT32 GetFormat() const override { return GuiImageFormatBmp; }
  BOOLEAN OnDecode(GuiStream *Stream, GfxBitmap **Bitmap, UINT32 Mode) const override {
    (VOID) Mode;
    UINT8 *Data = nullptr;
    UINTN Size = 0;
    *Bitmap = nullptr;
    if (GuiStreamReadAll(Stream, &Data, &Size) != EFI_SUCCESS) {
      return FALSE;
    }
    GuiBmpPicture Picture;
    EFI_STATUS Status = GuiBmpDecode(Data, Size, &Picture);
    FreeAndNull((VOID **)&Data);
    if (EFI_ERROR(Status)) {
      return FALSE;
    }
    GfxBitmap *Result = GfxBitmapCreate((INT32)Picture.Width, (INT32)Picture.Height);
    // A failed allocation skips the copy, and either way control reaches the free of Picture.Argb
    // below.
    BOOLEAN Ok = Result != nullptr && GfxBitmapCopyFromArgb(Result, Picture.Argb, (INT32)Picture.Width,
                                                            (INT32)Picture.Height) == EFI_SUCCESS;
    FreeAndNull((VOID **)&Picture.Argb);
    if (!Ok) {
      GfxBitmapDestroy(&Result);
      return FALSE;
    }
    GfxBitmapSetOpaque(Result, Picture.Opaque);
    *Bitmap = Result;
    return TRUE;
  }
};

// Constant instances with static lifetime, so the pointers SelectImageDecoder returns stay valid
// and callers must not free them.
const CPngImageDecoder kPngDecoder;
const CBmpImageDecoder kBmpDecoder;

}  // namespace

const CImageDecoder *SelectImageDecoder(GuiStream *Stream) {
  // No decoder factories are registered with the graphics layer: the signature decides.
  UINT8 Head[8] = {0};
  GuiStreamRewind(Stream);
  UINTN Got = GuiStreamRead(Stream, Head, sizeof(Head));
  // The decoder reads the stream itself and needs the signature bytes again.
  GuiStreamRewind(Stream);
  // Got guards against short streams: the 3 bytes FF D8 FF select JPEG, while 89 'P' 'N' alone
  // falls through to BMP.
  if (Got >= 3 && Head[0] == 0xFF && Head[1] == 0xD8 && Head[2] == 0xFF) {
    return JpegImageDecoder();
  }
  if (Got >= 4 && Head[0] == 0x89 && Head[1] == 'P' && Head[2] == 'N' && Head[3] == 'G') {
    return &kPngDecoder;
  }
  // Unrecognised data, even an empty stream, also lands here, so null is never returned for an
  // unknown format.
  return &kBmpDecoder;
}

namespace {

GfxBitmap *DecodeStream(GuiStream *Stream) {
  const CImageDecoder *Decoder = SelectImageDecoder(Stream);
  GfxBitmap *Bitmap = nullptr;
  if (!Decoder->OnDecode(Stream, &Bitmap, 0)) {
    return nullptr;
  }
  return Bitmap;
}

}  // namespace

// Data stays the caller's; LoadImageFromFvFile frees its block right after this call.
GfxBitmap *LoadImageFromMemory(const VOID *Data, UINTN Size) {
  if (Data == nullptr || Size == 0) {
    return nullptr;
  }
  GuiStream Stream;
  GuiStreamOpenMemory(&Stream, Data, Size);
  GfxBitmap *Bitmap = DecodeStream(&Stream);
  GuiStreamClose(&Stream);
  return Bitmap;
}

GfxBitmap *LoadImageFromFile(const CHAR8 *Path) {
  GuiStream Stream;
  GuiStreamOpenFile(&Stream, Path);
  if (!GuiStreamHasFile(&Stream)) {
    return nullptr;
  }
  GfxBitmap *Bitmap = DecodeStream(&Stream);
  GuiStreamClose(&Stream);
  return Bitmap;
}
