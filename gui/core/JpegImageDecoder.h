// The graphics-library build of the JPEG decoder: a decoder of the image-decoder interface
// that turns a baseline JFIF stream into an opaque 32-bit bitmap of the frame's size.
// Files without a JFIF APP0 segment and files with a restart interval (DRI) are refused.
#ifndef GUI_CORE_JPEG_IMAGE_DECODER_H
#define GUI_CORE_JPEG_IMAGE_DECODER_H

#include "gui/core/ImageCache.h"

class CJpegDecoder final : public CImageDecoder {
 public:
  constexpr CJpegDecoder() {}
  UINT32 GetFormat() const override { return GuiImageFormatJpeg; }
  BOOLEAN OnDecode(GuiStream *Stream, GfxBitmap **Bitmap, UINT32 Mode) const override;
};

// The shared instance SelectImageDecoder hands out.
const CJpegDecoder *JpegImageDecoder(VOID);

#endif  // GUI_CORE_JPEG_IMAGE_DECODER_H
