// The graphical side of the post screen: boot logos decoded (BMP, JPEG) and drawn at
// placement codes, scaled into 40 percent of the screen in the native-resolution logo mode,
// and the bounds of the logo area kept for the boot-logo table.
#ifndef BOOT_BOOT_LOGO_H
#define BOOT_BOOT_LOGO_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

// Placement codes: where an image of w x h goes on a W x H screen with offsets x, y.
enum : UINT32 {
  LogoPlaceAtOffset = 0,      // (x, y)
  LogoPlaceTopCentre = 1,     // ((W - w) / 2, y)
  LogoPlaceTopRight = 2,      // (W - w - x, y)
  LogoPlaceRightMiddle = 3,   // (W - w - x, (H - h) / 2)
  LogoPlaceBottomRight = 4,   // (W - w - x, H - h - y)
  LogoPlaceBottomCentre = 5,  // ((W - w) / 2, H - h - y)
  LogoPlaceBottomLeft = 6,    // (x, H - h - y)
  LogoPlaceLeftMiddle = 7,    // (x, (H - h) / 2)
  LogoPlaceCentre = 8,        // ((W - w) / 2, H x 382 / 1000 - h / 2) for an image within 40 % of the
                              // screen both ways, else ((W - w) / 2, (H - h) / 2)
};

// Logos are scaled into 40 % of the screen and the mode comes from the monitor's EDID.
extern UINT8 NativeLogoMode;
// 0 off; 1 the next drawn image starts the bounds; 2 and more: further images grow them.
extern UINT8 LogoBoundsTracking;
// Union of the images drawn while tracking is on: left, top, right, bottom (exclusive).
extern UINT64 BgrtImageBounds[4];
// The resolution at the last logo drawing.
extern UINTN LogoScreenWidth;
extern UINTN LogoScreenHeight;
// The size of the last image drawn (either pointer may be NULL).
VOID GetLastLogoImageSize(UINTN *Width, UINTN *Height);

// The destination of an image of Width x Height at Placement with offsets X, Y on a screen
// of ScreenWidth x ScreenHeight (signed: it may lie partly off the screen).
VOID ComputeLogoPlacement(UINT32 Placement, INTN ScreenWidth, INTN ScreenHeight, INTN Width, INTN Height, INTN X,
                          INTN Y, INTN *DestX, INTN *DestY);

// Decodes Data (a BMP, "BM", or a JPEG, FF D8) and draws it at Placement with offsets X, Y.
// With AllowModeChange an image larger than the screen changes the mode to the closest one
// (not in the native logo mode); in the native logo mode with tracking on, the image is
// scaled into 40 % of the screen keeping its aspect. Otherwise an image larger than the
// screen is not drawn. *Width and *Height (optional) receive the decoded size.
// EFI_UNSUPPORTED without Graphics Output or for another format; a decoding failure is
// returned as it is.
EFI_STATUS DrawImage(const VOID *Data, UINTN Size, UINT32 Placement, INTN X, INTN Y, BOOLEAN AllowModeChange,
                     UINTN *Width, UINTN *Height);

// Draws the part of the Width x Height image (rows RowPixels pixels apart) that lies on the
// screen at Placement with offsets X, Y, and tracks the drawn rectangle.
VOID BltImagePlaced(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, UINT32 Placement, UINTN Width, UINTN Height, INTN X,
                    INTN Y, UINTN RowPixels);

// Bilinear scaling of 32-bit pixels in 8.8 fixed point; the fourth byte of each destination
// pixel stays 0. Nothing for an empty source or destination.
VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, UINTN SourceWidth, UINTN SourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINTN DestinationWidth,
                        UINTN DestinationHeight);

// With Grow: the rectangle joins the bounds as BltImagePlaced does. Without: the bounds are
// read as left, top, width and height.
VOID TrackLogoBounds(UINT64 *Left, UINT64 *Top, UINT64 *Width, UINT64 *Height, BOOLEAN Grow);

// ---------------------------------------------------------------------------
// Hook members of the post logo

// Logo file and high-resolution prompt image file (RAW sections holding a BMP or JPEG).
extern EFI_GUID LogoFileGuid;
extern EFI_GUID PromptImageFileGuid;

// The platform logo and the logo providers' images, tracked for the boot-logo table; in the
// native logo mode the table is installed for them; below 3840 x 2160 the "press DEL or
// F2" prompt is drawn under them.
VOID DrawPostLogos(VOID);
// Erases the prompt text (unless "SIBoardItemControl" byte 7 keeps it).
VOID HidePostPromptText(VOID);
// At 3840 x 2160 and above: the prompt image, and its blacked-out copy that hides it.
VOID DrawPostPromptImage(VOID);
VOID HidePostPromptImage(VOID);
// The monitor's native mode (EDID preferred timing), else one of its aspect ratio, else
// 1024 x 768, in the native logo mode; otherwise only the screen is cleared.
VOID SelectScreenModeFromEdid(VOID);

// Boot-flow row 0xB: the platform's banner image, a BMP placed at the provider's x and y
// (placement 9). The provider's errors are returned; then its Done member's status.
struct BootFlowEntry;
EFI_STATUS DrawBannerImageHook(const BootFlowEntry *Row);

// ---------------------------------------------------------------------------
// Boot-logo table (ACPI BGRT)

#pragma pack(push, 1)
struct BootLogoTableRecord {
  UINT32 Signature;  // "BGRT"
  UINT32 Length;     // 56
  UINT8 Revision;
  UINT8 Checksum;    // the 56 bytes sum to 0
  CHAR8 OemId[6];
  CHAR8 OemTableId[8];
  UINT32 OemRevision;
  CHAR8 CreatorId[4];
  UINT32 CreatorRevision;
  UINT16 Version;
  UINT8 Status;      // 1 displayed, 0 invalidated
  UINT8 ImageType;   // 0 bitmap
  UINT64 ImageAddress;
  UINT32 ImageOffsetX;
  UINT32 ImageOffsetY;
};
#pragma pack(pop)
static_assert(sizeof(BootLogoTableRecord) == 56, "boot-logo table layout");

// The installed table (null when none) and its ACPI table key.
BootLogoTableRecord *InstalledBootLogoTable(VOID);
UINTN InstalledBootLogoTableKey(VOID);

// The logo bounds read from the screen as a bottom-up 24-bit BMP (a pool block of at least
// 4 MiB, sized from the area beyond that); *BmpSize (optional) the file's size. Null
// without Graphics Output, without bounds or on any failure.
UINT8 *CaptureLogoAsBmp(UINTN *BmpSize);
// A new pool copy of the table for the image at (X, Y), status 1, checksum set.
BootLogoTableRecord *BuildBgrtTable(const UINT8 *Bmp, UINT32 X, UINT32 Y);
// Installs the table for Bmp (which it takes over) through the ACPI table protocol; a table
// installed before is removed first. EFI_NOT_FOUND without the protocol.
EFI_STATUS InstallBgrtTable(UINT8 *Bmp, UINT32 X, UINT32 Y);
// Marks the installed table as not displayed (status 0, checksum again) and installs it
// anew under a new key.
VOID InvalidateBootLogoTable(VOID);
// Uninstalls the table and frees it and its image.
VOID RemoveBootLogoTable(VOID);

// Return the logo globals to their load-time values (the table's memory is freed).
VOID BootLogoResetGlobals(VOID);
VOID BootLogoTableResetGlobals(VOID);

#endif  // BOOT_BOOT_LOGO_H
