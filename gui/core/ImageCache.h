// GUI image loading and the image cache.
//
// Every picture of the graphical setup is a GfxBitmap obtained from the cache, found by a
// file path, by (image package GUID, image id), by firmware file GUID, or by a caller's
// 16-byte key for raw pixels. A picture is decoded once, on its first request, and kept for
// the life of the graphical setup. A request that cannot be loaded is answered with the
// default picture ("file://invalid.png", decoded when the cache is first used; NULL when
// that fails too) and the failure is remembered, so a missing picture is not searched for
// again on every frame. A remembered path failure holds while the same file systems are
// present: when one arrives or leaves, the failures are forgotten and the path is searched
// again (ImageCacheForgetFailures starts over explicitly).
//
// Bitmaps handed out are reference counted: the cache holds one reference; a holder that
// keeps a bitmap beyond the current call takes one with ImageCacheRetain and gives it
// back with ImageCacheRelease. A bitmap is destroyed when its last reference goes, so a
// replaced picture (GetFromData with a key already used) never frees pixels a view shows.
//
// Decoding: the system's own JPEG decoder (CJpegDecoder) for data starting 0xFF 0xD8 0xFF,
// libpng (through the graphics layer) for PNG, and the BMP decoder otherwise.
#ifndef GUI_CORE_IMAGE_CACHE_H
#define GUI_CORE_IMAGE_CACHE_H

#include "efi/Uefi.h"
#include "gui/core/GuiFileStream.h"
#include "gui/core/gfx/Gfx.h"

// Longest path the cache keeps (characters, without the NUL); longer paths are refused.
#define IMAGE_CACHE_MAX_PATH 255

// Image ids served by GetIndexedImage: 2385..2414 (index id - 2385) and 2415..2444 (index
// id - 2415). Id 2384 would be index -1 and is refused.
#define IMAGE_ID_INDEXED_FIRST 2385
#define IMAGE_ID_INDEXED_SECOND 2415
#define IMAGE_ID_INDEXED_LAST 2444
#define IMAGE_ID_REFUSED 2384

// The graphics library's format codes.
enum GuiImageFormat : UINT32 {
  GuiImageFormatUnknown = 0,
  GuiImageFormatBmp = 1,
  GuiImageFormatJpeg = 4,
  GuiImageFormatPng = 5,
};

// A decoder of the image-decoder interface. Decoders hold no state: SelectImageDecoder
// hands out shared constant instances, which need no destruction.
class CImageDecoder {
 public:
  virtual UINT32 GetFormat() const = 0;
  // Decodes the whole stream into a new opaque or translucent 32-bit bitmap (*Bitmap, the
  // caller destroys it). Mode is not consulted: pixels are always decoded.
  virtual BOOLEAN OnDecode(GuiStream *Stream, GfxBitmap **Bitmap, UINT32 Mode) const = 0;

 protected:
  constexpr CImageDecoder() {}
  ~CImageDecoder() = default;
};

// The decoder for the stream's data (the stream is rewound afterwards).
const CImageDecoder *SelectImageDecoder(GuiStream *Stream);

// New bitmaps (caller destroys with GfxBitmapDestroy) or NULL.
[[nodiscard]] GfxBitmap *LoadImageFromFile(const CHAR8 *Path);
[[nodiscard]] GfxBitmap *LoadImageFromFvFile(const EFI_GUID *FileGuid);
[[nodiscard]] GfxBitmap *LoadImageFromPackage(const EFI_GUID *PackageGuid, UINT16 Id);
// Decodes encoded bytes (any of the three formats) into a new bitmap, or NULL.
[[nodiscard]] GfxBitmap *LoadImageFromMemory(const VOID *Data, UINTN Size);

struct ImageCacheTables;

class CImageCache {
 public:
  // The picture of Path (a GUI file-layer name), or the default.
  GfxBitmap *GetByPath(const CHAR8 *Path);
  // Id non-zero: the picture Id of the image package PackageGuid; Id 0: the picture in the
  // RAW section of the firmware file PackageGuid. The default when it cannot be loaded.
  GfxBitmap *GetById(const EFI_GUID *PackageGuid, UINT16 Id);
  // A Width x Height bitmap of Pixels (Graphics Output BLT pixels, rows packed; made opaque)
  // under Key16; cleared (transparent) when Length is short of Width x Height x 4. The default
  // for no pixels or a zero length; NULL for a bad size. A key used before now names the
  // new bitmap; the old one goes when its last holder releases it.
  GfxBitmap *GetFromData(const VOID *Pixels, UINTN Length, INT32 Width, INT32 Height, const UINT8 *Key16);
  GfxBitmap *DefaultImage() const { return Default; }

  ImageCacheTables *Tables;
  GfxBitmap *Default;
};

// The cache, created (and the default picture decoded) on first use; NULL without memory.
CImageCache *GetImageCache(VOID);

// Reference counting of the bitmaps the cache hands out (other bitmaps are ignored).
VOID ImageCacheRetain(GfxBitmap *Bitmap);
VOID ImageCacheRelease(GfxBitmap *Bitmap);
// References held on a cached bitmap (0 for a bitmap the cache does not know).
UINT32 ImageCacheReferenceCount(GfxBitmap *Bitmap);

// Forgets the remembered failures: the next request of such a picture loads it again.
VOID ImageCacheForgetFailures(VOID);

// Destroys the cache and every bitmap no holder keeps (driver teardown).
VOID ImageCacheResetGlobals(VOID);

#endif  // GUI_CORE_IMAGE_CACHE_H
