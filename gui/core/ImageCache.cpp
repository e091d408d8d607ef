// The image cache: uthash tables by path, by (package GUID, image id) and by 16-byte key,
// each entry naming a reference-counted bitmap or a remembered failure.
#include "gui/core/ImageCache.h"

#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/GuiImage.h"
#include "setup_model/HelperLib.h"

namespace {

VOID HashFree(VOID *Block) { FreeAndNull(&Block); }

}  // namespace

// The tables live in boot-services pool; a failed allocation leaves the entry out.
#define HASH_NONFATAL_OOM 1
#define uthash_malloc(Size) PoolAlloc(Size)
#define uthash_free(Pointer, Size) HashFree(Pointer)
#define uthash_nonfatal_oom(Element) (mImageCache.HashOutOfMemory = TRUE)
#include <uthash.h>

namespace {

// A bitmap the cache handed out and the references held on it.
struct BitmapRecord {
  GfxBitmap *Bitmap;  // key
  UINT32 References;
  UT_hash_handle hh;
};

struct PathEntry {
  CHAR8 Path[IMAGE_CACHE_MAX_PATH + 1];  // key
  GfxBitmap *Bitmap;                     // NULL: loading failed
  UT_hash_handle hh;
};

#pragma pack(push, 1)
struct IdKey {
  EFI_GUID Package;
  UINT32 Id;
};
#pragma pack(pop)
static_assert(sizeof(IdKey) == 20, "id key layout");

struct IdEntry {
  IdKey Key;
  GfxBitmap *Bitmap;
  UT_hash_handle hh;
};

struct KeyEntry {
  UINT8 Key[16];
  GfxBitmap *Bitmap;
  UT_hash_handle hh;
};

// The unit's state, cleared by ImageCacheResetGlobals.
struct ImageCacheState {
  CImageCache *Cache;
  BOOLEAN HashOutOfMemory;  // set by a hash insert that found no memory
};
ImageCacheState mImageCache;

}  // namespace

struct ImageCacheTables {
  PathEntry *ByPath;
  IdEntry *ById;
  KeyEntry *ByKey;
  BitmapRecord *Records;
  UINT64 FileSystems;  // FileSystemSignature when the last failure was remembered
};

namespace {

BitmapRecord *FindRecord(GfxBitmap *Bitmap) {
  if (mImageCache.Cache == nullptr || Bitmap == nullptr) {
    return nullptr;
  }
  BitmapRecord *Record = nullptr;
  HASH_FIND_PTR(mImageCache.Cache->Tables->Records, &Bitmap, Record);
  return Record;
}

// Starts counting a new bitmap with the cache's reference; FALSE (bitmap destroyed)
// without memory.
BOOLEAN Adopt(GfxBitmap **Bitmap) {
  BitmapRecord *Record = (BitmapRecord *)PoolAllocZeroed(sizeof(BitmapRecord));
  if (Record == nullptr) {
    GfxBitmapDestroy(Bitmap);
    return FALSE;
  }
  Record->Bitmap = *Bitmap;
  Record->References = 1;
  mImageCache.HashOutOfMemory = FALSE;
  HASH_ADD_PTR(mImageCache.Cache->Tables->Records, Bitmap, Record);
  if (mImageCache.HashOutOfMemory) {
    FreeAndNull((VOID **)&Record);
    GfxBitmapDestroy(Bitmap);
    return FALSE;
  }
  return TRUE;
}

VOID DropReference(GfxBitmap *Bitmap) {
  BitmapRecord *Record = FindRecord(Bitmap);
  if (Record == nullptr) {
    return;
  }
  if (--Record->References == 0) {
    HASH_DEL(mImageCache.Cache->Tables->Records, Record);
    GfxBitmapDestroy(&Record->Bitmap);
    FreeAndNull((VOID **)&Record);
  }
}

// A value that changes when a file system arrives or leaves: the handles carrying the
// simple file system protocol, mixed (no allocation: it is taken on every remembered miss).
UINT64 FileSystemSignature(VOID) {
  if (gBS == nullptr) {
    return 0;
  }
  EFI_HANDLE Handles[32];
  UINTN Size = sizeof(Handles);
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Size, Handles);
  if (Status == EFI_NOT_FOUND) {
    return 0;
  }
  UINT64 Signature = 0xCBF29CE484222325ull ^ Size;
  if (Status == EFI_SUCCESS) {
    for (UINTN I = 0; I < Size / sizeof(EFI_HANDLE) && I < 32; I++) {
      Signature = (Signature ^ (UINT64)(UINTN)Handles[I]) * 0x100000001B3ull;
    }
  }
  return Signature;
}

// The answer for a loaded (or failed) entry.
GfxBitmap *Answer(GfxBitmap *Bitmap) { return Bitmap != nullptr ? Bitmap : mImageCache.Cache->Default; }

// Adopts a freshly loaded bitmap (NULL: a failure to remember) and makes an entry for it.
template <typename Entry>
GfxBitmap *Remember(Entry *NewEntry, GfxBitmap *Loaded, Entry **Table, UINTN KeyOffset, UINTN KeyLength) {
  if (Loaded != nullptr && !Adopt(&Loaded)) {
    Loaded = nullptr;
  }
  NewEntry->Bitmap = Loaded;
  mImageCache.HashOutOfMemory = FALSE;
  HASH_ADD_KEYPTR(hh, *Table, (UINT8 *)NewEntry + KeyOffset, KeyLength, NewEntry);
  if (mImageCache.HashOutOfMemory) {
    // Not kept: hand out the default, and let the bitmap go.
    DropReference(Loaded);
    FreeAndNull((VOID **)&NewEntry);
    return mImageCache.Cache->Default;
  }
  return Answer(Loaded);
}

}  // namespace

CImageCache *GetImageCache(VOID) {
  if (mImageCache.Cache != nullptr) {
    return mImageCache.Cache;
  }
  CImageCache *Cache = (CImageCache *)PoolAllocZeroed(sizeof(CImageCache));
  ImageCacheTables *Tables = (ImageCacheTables *)PoolAllocZeroed(sizeof(ImageCacheTables));
  if (Cache == nullptr || Tables == nullptr) {
    FreeAndNull((VOID **)&Cache);
    FreeAndNull((VOID **)&Tables);
    return nullptr;
  }
  Cache->Tables = Tables;
  mImageCache.Cache = Cache;
  GfxBitmap *Default = LoadImageFromFile("file://invalid.png");
  if (Default != nullptr && Adopt(&Default)) {
    mImageCache.Cache->Default = Default;
  }
  return mImageCache.Cache;
}

GfxBitmap *CImageCache::GetByPath(const CHAR8 *Path) {
  if (Path == nullptr) {
    return Default;
  }
  UINTN Length = AsciiStrLen(Path);
  if (Length > IMAGE_CACHE_MAX_PATH) {
    return Default;
  }
  PathEntry *Found = nullptr;
  HASH_FIND(hh, Tables->ByPath, Path, Length, Found);
  if (Found != nullptr && Found->Bitmap == nullptr) {
    // A remembered failure holds only while the same file systems are present: a drive
    // plugged in (or taken out) since may change the answer.
    UINT64 Now = FileSystemSignature();
    if (Now == Tables->FileSystems) {
      return Default;
    }
    ImageCacheForgetFailures();
    Found = nullptr;
  }
  if (Found != nullptr) {
    return Answer(Found->Bitmap);
  }
  PathEntry *Entry = (PathEntry *)PoolAllocZeroed(sizeof(PathEntry));
  if (Entry == nullptr) {
    return Default;
  }
  CopyBytes(Entry->Path, Path, Length);
  GfxBitmap *Loaded = LoadImageFromFile(Path);
  if (Loaded == nullptr) {
    // Failures remembered under other file systems are stale: all failures kept share one.
    UINT64 Now = FileSystemSignature();
    if (Now != Tables->FileSystems) {
      ImageCacheForgetFailures();
      Tables->FileSystems = Now;
    }
  }
  return Remember(Entry, Loaded, &Tables->ByPath, __builtin_offsetof(PathEntry, Path), Length);
}

GfxBitmap *CImageCache::GetById(const EFI_GUID *PackageGuid, UINT16 Id) {
  if (PackageGuid == nullptr) {
    return Default;
  }
  if (Id != 0) {
    IdKey Key;
    SetBytes(&Key, sizeof(Key), 0);
    Key.Package = *PackageGuid;
    Key.Id = Id;
    IdEntry *Found = nullptr;
    HASH_FIND(hh, Tables->ById, &Key, sizeof(Key), Found);
    if (Found != nullptr) {
      return Answer(Found->Bitmap);
    }
    IdEntry *Entry = (IdEntry *)PoolAllocZeroed(sizeof(IdEntry));
    if (Entry == nullptr) {
      return Default;
    }
    Entry->Key = Key;
    GfxBitmap *Loaded = LoadImageFromPackage(PackageGuid, Id);
    return Remember(Entry, Loaded, &Tables->ById, __builtin_offsetof(IdEntry, Key), sizeof(Key));
  }
  KeyEntry *Found = nullptr;
  HASH_FIND(hh, Tables->ByKey, PackageGuid, 16, Found);
  if (Found != nullptr) {
    return Answer(Found->Bitmap);
  }
  KeyEntry *Entry = (KeyEntry *)PoolAllocZeroed(sizeof(KeyEntry));
  if (Entry == nullptr) {
    return Default;
  }
  CopyBytes(Entry->Key, PackageGuid, 16);
  GfxBitmap *Loaded = LoadImageFromFvFile(PackageGuid);
  return Remember(Entry, Loaded, &Tables->ByKey, __builtin_offsetof(KeyEntry, Key), 16);
}

GfxBitmap *CImageCache::GetFromData(const VOID *Pixels, UINTN Length, INT32 Width, INT32 Height,
                                    const UINT8 *Key16) {
  if (Pixels == nullptr || Length == 0) {
    return Default;
  }
  if (Key16 == nullptr || Width <= 0 || Height <= 0 || Width > GFX_MAX_DIMENSION || Height > GFX_MAX_DIMENSION) {
    return nullptr;
  }
  GfxBitmap *Bitmap = GfxBitmapCreate(Width, Height);  // cleared: transparent black
  if (Bitmap == nullptr) {
    return nullptr;
  }
  UINTN Needed = (UINTN)Width * (UINTN)Height * 4;
  // Pixels from other drivers are BLT pixels (reserved byte 0): copied in as opaque.
  if (Length >= Needed && GfxBitmapCopyFromBlt(Bitmap, 0, 0, (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Pixels, Width,
                                               Height, 0) != EFI_SUCCESS) {
    GfxBitmapDestroy(&Bitmap);
    return nullptr;
  }
  if (!Adopt(&Bitmap)) {
    return nullptr;
  }
  KeyEntry *Found = nullptr;
  HASH_FIND(hh, Tables->ByKey, Key16, 16, Found);
  if (Found != nullptr) {
    GfxBitmap *Old = Found->Bitmap;
    Found->Bitmap = Bitmap;
    DropReference(Old);  // destroyed now only when no holder keeps it
    return Bitmap;
  }
  KeyEntry *Entry = (KeyEntry *)PoolAllocZeroed(sizeof(KeyEntry));
  if (Entry == nullptr) {
    DropReference(Bitmap);
    return nullptr;
  }
  CopyBytes(Entry->Key, Key16, 16);
  Entry->Bitmap = Bitmap;
  mImageCache.HashOutOfMemory = FALSE;
  HASH_ADD(hh, Tables->ByKey, Key, 16, Entry);
  if (mImageCache.HashOutOfMemory) {
    FreeAndNull((VOID **)&Entry);
    DropReference(Bitmap);
    return nullptr;
  }
  return Bitmap;
}

GfxBitmap *LoadImageFromFvFile(const EFI_GUID *FileGuid) {
  if (FileGuid == nullptr) {
    return nullptr;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (ReadRawSectionFromAnyVolume(FileGuid, &Data, &Size) != EFI_SUCCESS || Data == nullptr) {
    return nullptr;
  }
  GfxBitmap *Bitmap = LoadImageFromMemory(Data, Size);
  FreeAndNull(&Data);
  return Bitmap;
}

GfxBitmap *LoadImageFromPackage(const EFI_GUID *PackageGuid, UINT16 Id) {
  if (PackageGuid == nullptr || Id == IMAGE_ID_REFUSED || gBS == nullptr) {
    return nullptr;
  }
  GUI_IMAGE_PROTOCOL *Images = nullptr;
  if (gBS->LocateProtocol(&gGuiImageProtocolGuid, nullptr, (VOID **)&Images) != EFI_SUCCESS || Images == nullptr) {
    return nullptr;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status;
  if (Id >= IMAGE_ID_INDEXED_FIRST && Id < IMAGE_ID_INDEXED_SECOND) {
    Status = Images->GetIndexedImage(Images, PackageGuid, Id, GUI_IMAGE_INDEXED_SET, Id - IMAGE_ID_INDEXED_FIRST,
                                     &Data, &Size);
  } else if (Id >= IMAGE_ID_INDEXED_SECOND && Id <= IMAGE_ID_INDEXED_LAST) {
    Status = Images->GetIndexedImage(Images, PackageGuid, Id, GUI_IMAGE_INDEXED_SET, Id - IMAGE_ID_INDEXED_SECOND,
                                     &Data, &Size);
  } else {
    Status = Images->GetImage(Images, PackageGuid, Id, &Data, &Size);
  }
  if (EFI_ERROR(Status) || Data == nullptr || Size == 0) {
    return nullptr;
  }
  return LoadImageFromMemory(Data, Size);
}

VOID ImageCacheRetain(GfxBitmap *Bitmap) {
  BitmapRecord *Record = FindRecord(Bitmap);
  if (Record != nullptr) {
    Record->References++;
  }
}

VOID ImageCacheRelease(GfxBitmap *Bitmap) { DropReference(Bitmap); }

UINT32 ImageCacheReferenceCount(GfxBitmap *Bitmap) {
  BitmapRecord *Record = FindRecord(Bitmap);
  return Record != nullptr ? Record->References : 0;
}

namespace {

template <typename Entry>
VOID ForgetFailuresIn(Entry **Table) {
  Entry *Item = nullptr;
  Entry *Next = nullptr;
  HASH_ITER(hh, *Table, Item, Next) {
    if (Item->Bitmap == nullptr) {
      HASH_DEL(*Table, Item);
      FreeAndNull((VOID **)&Item);
    }
  }
}

template <typename Entry>
VOID FreeTable(Entry **Table) {
  Entry *Item = nullptr;
  Entry *Next = nullptr;
  HASH_ITER(hh, *Table, Item, Next) {
    HASH_DEL(*Table, Item);
    FreeAndNull((VOID **)&Item);
  }
}

}  // namespace

VOID ImageCacheForgetFailures(VOID) {
  if (mImageCache.Cache == nullptr) {
    return;
  }
  ForgetFailuresIn(&mImageCache.Cache->Tables->ByPath);
  ForgetFailuresIn(&mImageCache.Cache->Tables->ById);
  ForgetFailuresIn(&mImageCache.Cache->Tables->ByKey);
}

VOID ImageCacheResetGlobals(VOID) {
  if (mImageCache.Cache == nullptr) {
    mImageCache = ImageCacheState();
    return;
  }
  ImageCacheTables *Tables = mImageCache.Cache->Tables;
  FreeTable(&Tables->ByPath);
  FreeTable(&Tables->ById);
  FreeTable(&Tables->ByKey);
  // The GUI is torn down: every bitmap goes, held or not.
  BitmapRecord *Record = nullptr;
  BitmapRecord *Next = nullptr;
  HASH_ITER(hh, Tables->Records, Record, Next) {
    HASH_DEL(Tables->Records, Record);
    GfxBitmapDestroy(&Record->Bitmap);
    FreeAndNull((VOID **)&Record);
  }
  FreeAndNull((VOID **)&mImageCache.Cache->Tables);
  FreeAndNull((VOID **)&mImageCache.Cache);
  mImageCache = ImageCacheState();
}
