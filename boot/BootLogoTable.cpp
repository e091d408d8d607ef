// The boot-logo table (ACPI BGRT) for the displayed logo: the logo area captured as a
// 24-bit BMP, the table installed, invalidated when the screen changes and removed.
#include "boot/BootLogo.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/AcpiTable.h"
#include "setup_model/HelperLib.h"

// Copies the logo's screen area into a BMP, wraps its address in a checksummed BGRT record and
// registers that record through the ACPI table protocol. The static LogoTable holds the current
// record, its key, its image and whether it is registered, and the install, invalidate and remove
// steps work on it. Installing takes over the caller's image and first removes the previous table.
// Invalidating clears the record's status and registers it again, while removing unregisters it
// before the memory is freed.
struct BootLogoTableState {
  BootLogoTableRecord *Table;  // the table built for the displayed logo (null when none)
  UINTN Key;                   // its ACPI table key
  UINT8 *Image;                // the BMP the table points at
  BOOLEAN Installed;           // the table is in the platform's ACPI tables under Key
};

static BootLogoTableState LogoTable = {NULL, 0, NULL, FALSE};

// The 14-byte file header plus the 40-byte info header, so pixel data starts at offset 54.
#define BMP_HEADER_BYTES 54
#define BMP_MIN_BUFFER   0x400000U

static VOID Put16(UINT8 *At, UINT16 Value) {
  At[0] = (UINT8)Value;
  At[1] = (UINT8)(Value >> 8);
}
static VOID Put32(UINT8 *At, UINT32 Value) {
  for (UINTN Index = 0; Index < 4; Index++) {
    At[Index] = (UINT8)(Value >> (8 * Index));
  }
}

UINT8 *CaptureLogoAsBmp(UINTN *BmpSize) {
  if (BmpSize != NULL) *BmpSize = 0;
  UINT64 Left = 0, Top = 0, Width = 0, Height = 0;
  TrackLogoBounds(&Left, &Top, &Width, &Height, FALSE);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = PostScreenGraphicsOutput();
  // The BMP height field is signed and a negative value means rows stored top-down, so larger
  // heights are refused. Width only has to fit its 32-bit field here.
  if (Gop == NULL || Width == 0 || Height == 0 || Width > 0xFFFFFFFFULL || Height > 0x7FFFFFFFULL) {
    return NULL;
  }
  // Sizes from the area, never a fixed buffer: a large logo would not fit one.
  UINTN Pixels = 0, PixelBytes = 0, RowBytes = 0, ImageBytes = 0, FileBytes = 0;
  if (!SafeMulUintn((UINTN)Width, (UINTN)Height, &Pixels) ||
      !SafeMulUintn(Pixels, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &PixelBytes) ||
      !SafeMulUintn((UINTN)Width, 3, &RowBytes) || !SafeAddUintn(RowBytes, 3, &RowBytes)) {
    return NULL;
  }
  // BMP rows are padded to a multiple of four bytes. The 3 added above makes this mask round up: a
  // width of 5 gives 15 + 3 = 18, which becomes 16.
  RowBytes &= ~(UINTN)3;
  // Both the image size and the file size go into 32-bit header fields, so the limit leaves room
  // for the 54 header bytes.
  if (!SafeMulUintn(RowBytes, (UINTN)Height, &ImageBytes) || ImageBytes > 0xFFFFFFFFULL - BMP_HEADER_BYTES ||
      !SafeAddUintn(ImageBytes, BMP_HEADER_BYTES, &FileBytes)) {
    return NULL;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Area = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)PoolAllocZeroed(PixelBytes);
  if (Area == NULL) {
    return NULL;
  }
  if (EFI_ERROR(Gop->Blt(Gop, Area, EfiBltVideoToBltBuffer, (UINTN)Left, (UINTN)Top, 0, 0, (UINTN)Width,
                         (UINTN)Height, 0))) {
    FreeAndNull((VOID **)&Area);
    return NULL;
  }
  // Small images still get a buffer of BMP_MIN_BUFFER bytes, but BmpSize and the header report
  // FileBytes, not the size of the allocation.
  UINT8 *Bmp = (UINT8 *)PoolAllocZeroed(FileBytes > BMP_MIN_BUFFER ? FileBytes : BMP_MIN_BUFFER);
  if (Bmp == NULL) {
    FreeAndNull((VOID **)&Area);
    return NULL;
  }
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  Put32(Bmp + 2, (UINT32)FileBytes);
  Put32(Bmp + 10, BMP_HEADER_BYTES);
  Put32(Bmp + 14, 40);
  Put32(Bmp + 18, (UINT32)Width);
  Put32(Bmp + 22, (UINT32)Height);
  Put16(Bmp + 26, 1);
  Put16(Bmp + 28, 24);
  Put32(Bmp + 34, (UINT32)ImageBytes);
  for (UINTN Row = 0; Row < (UINTN)Height; Row++) {
    // The bottom row of the area comes first.
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source = Area + ((UINTN)Height - 1 - Row) * (UINTN)Width;
    UINT8 *Out = Bmp + BMP_HEADER_BYTES + Row * RowBytes;
    // The screen pixel has a fourth, reserved byte that a 24-bit BMP lacks, so the colours are
    // copied one by one. Padding at the row's end stays zero from the zeroed allocation.
    for (UINTN Column = 0; Column < (UINTN)Width; Column++) {
      Out[3 * Column] = Source[Column].Blue;
      Out[3 * Column + 1] = Source[Column].Green;
      Out[3 * Column + 2] = Source[Column].Red;
    }
  }
  FreeAndNull((VOID **)&Area);
  if (BmpSize != NULL) *BmpSize = FileBytes;
  return Bmp;
}

// Makes all bytes of the record add up to 0 modulo 256. The old checksum must be cleared first or
// it would count in the sum. If the other bytes add up to 0x3A, the result is 0xC6; a sum of 0
// gives 0x100, which the cast turns into 0.
static VOID SetTableChecksum(BootLogoTableRecord *Table) {
  Table->Checksum = 0;
  UINT8 Sum = 0;
  const UINT8 *Bytes = (const UINT8 *)Table;
  for (UINTN Index = 0; Index < sizeof(*Table); Index++) {
    Sum = (UINT8)(Sum + Bytes[Index]);
  }
  Table->Checksum = (UINT8)(0x100 - Sum);
}

BootLogoTableRecord *BuildBgrtTable(const UINT8 *Bmp, UINT32 X, UINT32 Y) {
  BootLogoTableRecord *Table = (BootLogoTableRecord *)PoolAllocZeroed(sizeof(BootLogoTableRecord));
  if (Table == NULL) {
    return NULL;
  }
  static const CHAR8 OemId[6] = {'Q', 'U', 'E', 'L', 'S', 'A'};
  static const CHAR8 OemTableId[8] = {'X', ' ', 'O', ' ', 'V', ' ', 0, 0};
  static const CHAR8 CreatorId[4] = {'X', 'O', 'V', ' '};
  Table->Signature = 0x54524742U;  // "BGRT"
  Table->Length = sizeof(BootLogoTableRecord);
  Table->Revision = 1;
  CopyBytes(Table->OemId, OemId, sizeof(OemId));
  CopyBytes(Table->OemTableId, OemTableId, sizeof(OemTableId));
  Table->OemRevision = 0x01072009U;
  CopyBytes(Table->CreatorId, CreatorId, sizeof(CreatorId));
  Table->CreatorRevision = 0x00010013U;
  Table->Version = 1;
  Table->Status = 1;
  Table->ImageType = 0;
  // The record holds the address and no copy of the pixels, so the image must live as long as the
  // table does.
  Table->ImageAddress = (UINT64)(UINTN)Bmp;
  Table->ImageOffsetX = X;
  Table->ImageOffsetY = Y;
  // Has to stay last: a field changed after this call would leave the checksum wrong.
  SetTableChecksum(Table);
  return Table;
}

static EFI_ACPI_TABLE_PROTOCOL *LocateAcpiTable(VOID) {
  EFI_ACPI_TABLE_PROTOCOL *Acpi = NULL;
  if (gBS == NULL || EFI_ERROR(gBS->LocateProtocol(&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&Acpi))) {
    return NULL;
  }
  return Acpi;
}

// Past the null check this function owns Bmp: it is freed on failure and kept in LogoTable on
// success, so the caller must not free it in either case.
EFI_STATUS InstallBgrtTable(UINT8 *Bmp, UINT32 X, UINT32 Y) {
  if (Bmp == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  if (Acpi == NULL) {
    FreeAndNull((VOID **)&Bmp);
    return EFI_NOT_FOUND;
  }
  RemoveBootLogoTable();
  BootLogoTableRecord *Table = BuildBgrtTable(Bmp, X, Y);
  UINTN Key = 0;
  EFI_STATUS Status = Table == NULL ? EFI_OUT_OF_RESOURCES : Acpi->InstallAcpiTable(Acpi, Table, sizeof(*Table), &Key);
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Table);
    FreeAndNull((VOID **)&Bmp);
    return Status;
  }
  // A table still installed (its removal failed) is let go here: the platform keeps its copy.
  FreeAndNull((VOID **)&LogoTable.Table);
  FreeAndNull((VOID **)&LogoTable.Image);
  LogoTable.Table = Table;
  LogoTable.Key = Key;
  LogoTable.Installed = TRUE;
  LogoTable.Image = Bmp;
  return EFI_SUCCESS;
}

VOID InvalidateBootLogoTable(VOID) {
  if (LogoTable.Table == NULL) {
    return;
  }
  // The platform works from its own copy of the table, so changing this record is not enough. The
  // checksum is redone and the table is uninstalled and installed again.
  LogoTable.Table->Status = 0;
  SetTableChecksum(LogoTable.Table);
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  if (Acpi == NULL || !LogoTable.Installed || EFI_ERROR(Acpi->UninstallAcpiTable(Acpi, LogoTable.Key))) {
    return;
  }
  // Cleared before the second install, so that if it fails the state says unregistered and a later
  // removal just frees the memory.
  LogoTable.Installed = FALSE;
  LogoTable.Key = 0;
  UINTN Key = 0;
  if (!EFI_ERROR(Acpi->InstallAcpiTable(Acpi, LogoTable.Table, sizeof(*LogoTable.Table), &Key))) {
    LogoTable.Key = Key;
    LogoTable.Installed = TRUE;
  }
}

VOID RemoveBootLogoTable(VOID) {
  if (LogoTable.Table == NULL) {
    return;
  }
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  // When the table cannot be unregistered, the record, key and image are all kept, because the
  // platform's copy still points at the image.
  if (LogoTable.Installed && (Acpi == NULL || EFI_ERROR(Acpi->UninstallAcpiTable(Acpi, LogoTable.Key)))) {
    return;
  }
  LogoTable.Installed = FALSE;
  LogoTable.Key = 0;
  FreeAndNull((VOID **)&LogoTable.Image);
  FreeAndNull((VOID **)&LogoTable.Table);
}

VOID BootLogoTableResetGlobals(VOID) {
  FreeAndNull((VOID **)&LogoTable.Image);
  FreeAndNull((VOID **)&LogoTable.Table);
  LogoTable.Key = 0;
  LogoTable.Installed = FALSE;
}

// The record stays owned here and the pointer goes stale once the table is removed or replaced. It
// can be non-null while nothing is registered, after a failed reinstall.
BootLogoTableRecord *InstalledBootLogoTable(VOID) { return LogoTable.Table; }

UINTN InstalledBootLogoTableKey(VOID) { return LogoTable.Key; }
