// The logo build of the JPEG decoder: boot-time logos into Graphics Output pixels.
#include "gui/core/JpegDecode.h"
#include "setup_model/HelperLib.h"

EFI_STATUS DecodeJpegToBlt(const VOID *Data, UINTN Size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt, UINTN *BltSize,
                           UINTN *Height, UINTN *FrameWidth, UINTN *Width) {
  if (Data == nullptr || Blt == nullptr || BltSize == nullptr || Height == nullptr || FrameWidth == nullptr ||
      Width == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  JpegDecoder *Decoder = (JpegDecoder *)PoolAllocZeroed(sizeof(JpegDecoder));
  if (Decoder == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = LogoJpegParseMarkers(Decoder, (const UINT8 *)Data, Size);
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Decoder);
    return EFI_UNSUPPORTED;
  }
  // The rows are decoded packed at the frame's width: no padded buffer to compact, and a
  // caller's buffer is used as it is.
  UINT32 FrameW = Decoder->Width;
  UINT32 FrameH = Decoder->Height;
  UINTN Needed = (UINTN)FrameW * FrameH * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);  // at most 2^28
  BOOLEAN Allocated = FALSE;
  if (*Blt == nullptr) {
    *Blt = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)PoolAllocZeroed(Needed);
    if (*Blt == nullptr) {
      FreeAndNull((VOID **)&Decoder);
      return EFI_OUT_OF_RESOURCES;
    }
    *BltSize = Needed;
    Allocated = TRUE;
  } else if (*BltSize < Needed) {
    *BltSize = Needed;
    FreeAndNull((VOID **)&Decoder);
    return EFI_BUFFER_TOO_SMALL;
  } else {
    SetBytes(*Blt, Needed, 0);
  }
  Status = JpegDecodeImage(Decoder, (UINT32 *)(VOID *)*Blt, FrameW, FrameW, FrameH, 0);
  FreeAndNull((VOID **)&Decoder);
  if (EFI_ERROR(Status)) {
    if (Allocated) {
      FreeAndNull((VOID **)Blt);
    }
    return EFI_UNSUPPORTED;
  }
  *Height = FrameH;
  *FrameWidth = FrameW;
  *Width = FrameW;
  return EFI_SUCCESS;
}
