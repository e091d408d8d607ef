// A view's image: taken from the image cache, which owns the bitmaps; the view holds one
// reference of the bitmap it shows, so a picture replaced in the cache stays valid for it.
#include "gui/core/ImageCache.h"
#include "gui/core/View.h"

VOID CView::SetImageBitmap(GfxBitmap *Bitmap) {
  if (Bitmap != Image) {
    ImageCacheRetain(Bitmap);
    GfxBitmap *Old = Image;
    Image = Bitmap;
    ImageCacheRelease(Old);
  }
  ImageWidth = Bitmap != nullptr ? Bitmap->Width : 0;
  ImageHeight = Bitmap != nullptr ? Bitmap->Height : 0;
  RequestRedraw();
  AppearanceChanged(this);
}

VOID CView::ReleaseImage() {
  GfxBitmap *Old = Image;
  Image = nullptr;
  ImageWidth = ImageHeight = 0;
  ImageCacheRelease(Old);
}

VOID CView::SetImageById(const EFI_GUID *Package, UINT16 ImageId) {
  CImageCache *Cache = GetImageCache();
  if (Cache == nullptr || Package == nullptr) {
    return;
  }
  SetImageBitmap(Cache->GetById(Package, ImageId));
}

VOID CView::SetImageByPath(const CHAR16 *Path) {
  CImageCache *Cache = GetImageCache();
  if (Cache == nullptr || Path == nullptr) {
    return;
  }
  CHAR8 Narrow[IMAGE_CACHE_MAX_PATH + 2];
  UINTN Length = 0;
  for (; Path[Length] != 0; Length++) {
    if (Length > IMAGE_CACHE_MAX_PATH) {
      return;  // longer than any path the cache keeps
    }
    Narrow[Length] = Path[Length] < 0x80 ? (CHAR8)Path[Length] : '?';
  }
  Narrow[Length] = 0;
  SetImageBitmap(Cache->GetByPath(Narrow));
}

VOID CView::SetImageFromData(const VOID *Pixels, UINTN Size, const UINT8 Key[16]) {
  CImageCache *Cache = GetImageCache();
  if (Cache == nullptr) {
    return;
  }
  SetImageBitmap(Cache->GetFromData(Pixels, Size, Width, Height, Key));
}
