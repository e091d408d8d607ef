// The post-logo hook members: the logos, the prompt text or image, and the screen mode
// from the monitor's EDID.
#include "boot/BootLogo.h"
#include "boot/BmpDecode.h"
#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/BannerImage.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/EdidActive.h"
#include "efi/Protocol/LogoProvider.h"
#include "engine_ui/Password.h"
#include "setup_model/HelperLib.h"

// Draws the post screen's logos and its setup prompt, and picks the display mode for them.
// DrawPostLogos shows the firmware's logo file, then the providers' images, with bounds tracking
// on; in the native logo mode it captures that area for the boot-logo table before it adds the
// prompt text. Below 3840 x 2160 the prompt is text, otherwise an image, and each form has a
// function that blacks it out again. The image functions restart the shared bounds, which then no
// longer describe the logos. DrawBannerImageHook stands apart and draws one provider's BMP.
EFI_GUID LogoFileGuid = {0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
EFI_GUID PromptImageFileGuid = {0x88EAB212, 0xC64F, 0x4DE0, {0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC}};

static const CHAR16 PromptText[] = u"Please press DEL or F2 to enter UEFI BIOS setting";
#define PROMPT_Y          60
#define PROMPT_GREY       0x00989898U
#define HIGH_RES_WIDTH    3840
#define HIGH_RES_HEIGHT   2160
// A provider that never runs out of images is not followed further than this.
#define MAX_PROVIDER_IMAGES 64

static BOOLEAN BelowHighResolution(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  // Both sides must be below the limit, so 3840 x 1080 counts as high resolution and gets the
  // prompt image. An unreadable resolution gives FALSE here and fails the image functions' test
  // too, so neither prompt is drawn.
  return !EFI_ERROR(GetGraphicsResolution(&Width, &Height)) && Width < HIGH_RES_WIDTH && Height < HIGH_RES_HEIGHT;
}

// Byte 80 of "XOVDUXSetup", or 0 when the record cannot be read.
static UINT8 QuietBootSetting(BOOLEAN *Read) {
  PasswordRecord *Record = NULL;
  UINTN Size = 0;
  UINT8 Value = 0;
  *Read = FALSE;
  if (!EFI_ERROR(ReadPasswordRecord(&Record, &Size)) && Record != NULL && Size >= sizeof(PasswordRecord)) {
    Value = Record->QuietBoot;
    *Read = TRUE;
  }
  if (Record != NULL) {
    FreePasswordRecord(&Record, Size);
  }
  return Value;
}

// TRUE when "SIBoardItemControl" reads and its byte 7 is 0 (the prompt may be hidden).
static BOOLEAN PromptMayBeHidden(VOID) {
  UINTN Size = 0;
  UINT8 *Board = (UINT8 *)ReadVariableAlloc(u"SIBoardItemControl", &gBoardItemControlVariableGuid, NULL, &Size);
  // A variable that is missing or too short gives FALSE, so the prompt stays on the screen.
  BOOLEAN Hide = Board != NULL && Size > 7 && Board[7] == 0;
  FreeAndNull((VOID **)&Board);
  return Hide;
}

VOID DrawPostLogos(VOID) {
  BOOLEAN Failed = FALSE;
  BOOLEAN Drawn = FALSE;
  VOID *Data = NULL;
  UINTN Size = 0;
  if (!EFI_ERROR(ReadRawSectionFromAnyVolume(&LogoFileGuid, &Data, &Size)) && Data != NULL) {
    BOOLEAN Read = FALSE;
    UINT32 Placement = LogoPlaceCentre;
    NativeLogoMode = 0;
    if (QuietBootSetting(&Read) == 2) {
      // Set before DrawImage, which in this mode scales the logo and keeps the screen mode that
      // SelectScreenModeFromEdid chose.
      NativeLogoMode = 1;
      SelectScreenModeFromEdid();
      Placement = LogoPlaceTopCentre;
    }
    LogoBoundsTracking = 1;
    if (EFI_ERROR(DrawImage(Data, Size, Placement, 0, 0, TRUE, NULL, NULL))) {
      Failed = TRUE;
    } else {
      Drawn = TRUE;
    }
    FreeAndNull(&Data);
  }

  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  BOOLEAN ModeChangeAllowed = TRUE;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gLogoProviderProtocolGuid, NULL, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      LogoProviderProtocol *Provider = NULL;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gLogoProviderProtocolGuid, (VOID **)&Provider)) ||
          Provider == NULL || Provider->GetImage == NULL) {
        continue;
      }
      // Tracking is still 0 here when no logo file was found. Setting it to 1 in other cases would
      // drop the rectangles already collected.
      if (LogoBoundsTracking == 0) {
        LogoBoundsTracking = 1;
      }
      // Lives outside the image loop so that whatever the provider stores in it carries over to
      // the next GetImage call; each provider starts at 0.
      UINT32 Instance = 0;
      for (UINTN Image = 0; Image < MAX_PROVIDER_IMAGES; Image++) {
        VOID *Unused = NULL;
        UINT8 *Picture = NULL;
        UINTN PictureSize = 0;
        UINT32 Placement = 0;
        INTN X = 0;
        INTN Y = 0;
        if (EFI_ERROR(Provider->GetImage(Provider, &Instance, &Unused, &Picture, &PictureSize, &Placement, &X, &Y))) {
          break;
        }
        if (Picture == NULL) {
          continue;
        }
        if (EFI_ERROR(DrawImage(Picture, PictureSize, Placement, X, Y, ModeChangeAllowed, NULL, NULL))) {
          Failed = TRUE;
        } else {
          Drawn = TRUE;
          // Setting a mode clears the screen, so once one provider image is up, later ones may no
          // longer change the mode.
          ModeChangeAllowed = FALSE;
        }
        gBS->FreePool(Picture);
      }
    }
    FreeAndNull((VOID **)&Handles);
  }
  LogoBoundsTracking = 0;

  // One failed image is enough to drop both the table and the prompt, even when others were drawn.
  if (Failed || !Drawn) {
    return;
  }
  if (NativeLogoMode != 0) {
    // Captured before the prompt is drawn, so the prompt cannot get into the table's picture.
    // InstallBgrtTable takes the buffer over, which is why it is not freed here.
    UINT8 *Bmp = CaptureLogoAsBmp(NULL);
    if (Bmp != NULL) {
      (VOID)InstallBgrtTable(Bmp, (UINT32)BgrtImageBounds[0], (UINT32)BgrtImageBounds[1]);
    }
  }
  if (BelowHighResolution()) {
    (VOID)BootTimeManagerDrawText((CHAR16 *)PromptText, 0, PROMPT_Y, LogoPlaceBottomCentre, PROMPT_GREY, 0);
  }
}

VOID HidePostPromptText(VOID) {
  if (!PromptMayBeHidden() || !BelowHighResolution()) {
    return;
  }
  // The prompt drawn again in the background colour covers exactly the cells it took,
  // whatever the font's widths; a row of blanks covers them only in a fixed-pitch font.
  (VOID)BootTimeManagerDrawText((CHAR16 *)PromptText, 0, PROMPT_Y, LogoPlaceBottomCentre, 0, 0);
}

// Draws the prompt image (blacked out when Hide is set) at the bottom centre.
static VOID DrawPromptImage(BOOLEAN Hide) {
  VOID *Data = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadRawSectionFromAnyVolume(&PromptImageFileGuid, &Data, &Size)) || Data == NULL) {
    return;
  }
  if (Hide && Size > 54) {
    // A BMP's two usual headers take 14 + 40 = 54 bytes. Zeroing only what follows keeps the
    // recorded size, so the black copy covers the same rectangle.
    SetBytes((UINT8 *)Data + 54, Size - 54, 0);
  }
  // With the native mode off the image is drawn at its own size. The earlier value is not restored
  // afterwards, and tracking from 1 overwrites the logos' bounds.
  NativeLogoMode = 0;
  LogoBoundsTracking = 1;
  (VOID)DrawImage(Data, Size, LogoPlaceBottomCentre, 0, 0, TRUE, NULL, NULL);
  LogoBoundsTracking = 0;
  FreeAndNull(&Data);
}

VOID DrawPostPromptImage(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  if (!EFI_ERROR(GetGraphicsResolution(&Width, &Height)) && (Width >= HIGH_RES_WIDTH || Height >= HIGH_RES_HEIGHT)) {
    DrawPromptImage(FALSE);
  }
}

VOID HidePostPromptImage(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  if (!EFI_ERROR(GetGraphicsResolution(&Width, &Height)) && (Width >= HIGH_RES_WIDTH || Height >= HIGH_RES_HEIGHT) &&
      PromptMayBeHidden()) {
    DrawPromptImage(TRUE);
  }
}

// The first Graphics Output handle that also has a device path, or null.
static EFI_HANDLE FirstGraphicsHandle(EFI_GRAPHICS_OUTPUT_PROTOCOL **Gop) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_HANDLE Found = NULL;
  *Gop = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }
  for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
    VOID *Path = NULL;
    VOID *Interface = NULL;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, &Path)) && Path != NULL &&
        !EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiGraphicsOutputProtocolGuid, &Interface))) {
      Found = Handles[Index];
      *Gop = (EFI_GRAPHICS_OUTPUT_PROTOCOL *)Interface;
    }
  }
  FreeAndNull((VOID **)&Handles);
  return Found;
}

VOID SelectScreenModeFromEdid(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  EFI_HANDLE Handle = FirstGraphicsHandle(&Gop);
  if (Handle == NULL || Gop == NULL || Gop->Mode == NULL) {
    return;
  }
  UINT32 NativeWidth = 0;
  UINT32 NativeHeight = 0;
  EFI_EDID_ACTIVE_PROTOCOL *Edid = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiEdidActiveProtocolGuid, (VOID **)&Edid)) && Edid != NULL) {
    BOOLEAN Read = FALSE;
    // The setting is consulted only when the EDID protocol is there; without it the native size
    // stays 0 and only 1024 x 768 can match below.
    if (QuietBootSetting(&Read) != 2 || !Read) {
      ClearGraphicsScreen();
      return;
    }
    // Only a whole base block is read.
    if (Edid->Edid != NULL && Edid->SizeOfEdid >= 128 && (Edid->Edid[0x18] & 0x02) != 0) {
      const UINT8 *Block = Edid->Edid;
      // The low eight bits and the upper four come from different bytes: 0x80 at 0x38 and 0x70 at
      // 0x3A give 0x780, or 1920.
      NativeWidth = (UINT32)((Block[0x3A] >> 4) << 8) | Block[0x38];
      NativeHeight = (UINT32)((Block[0x3D] >> 4) << 8) | Block[0x3B];
    }
  }
  BOOLEAN HaveNative = FALSE, HaveAspect = FALSE, HaveDefault = FALSE;
  UINT32 Native = 0, Aspect = 0, Default = 0;
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    UINTN InfoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = NULL;
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &InfoSize, &Info)) || Info == NULL) {
      continue;
    }
    UINT64 Width = Info->HorizontalResolution;
    UINT64 Height = Info->VerticalResolution;
    gBS->FreePool(Info);
    if (NativeWidth != 0 && NativeHeight != 0) {
      if (Width == NativeWidth && Height == NativeHeight) {
        // The search goes on after a match, so the highest matching mode number is the one kept.
        HaveNative = TRUE;
        Native = Mode;
      }
      // Cross-multiplied to avoid rounding: 1280 x 720 fits a 1920 x 1080 monitor because 1920 x
      // 720 and 1080 x 1280 are both 1382400.
      if ((UINT64)NativeWidth * Height == (UINT64)NativeHeight * Width) {
        HaveAspect = TRUE;
        Aspect = Mode;
      }
    }
    if (Width == 1024 && Height == 768) {
      HaveDefault = TRUE;
      Default = Mode;
    }
  }
  BOOLEAN Found = TRUE;
  UINT32 Chosen = 0;
  if (HaveNative) {
    Chosen = Native;
  } else if (HaveAspect) {
    Chosen = Aspect;
  } else if (HaveDefault) {
    Chosen = Default;
  } else {
    Found = FALSE;
  }
  if (Found && !EFI_ERROR(Gop->SetMode(Gop, Chosen))) {
    ClearGraphicsScreen();
  }
}

EFI_STATUS DrawBannerImageHook(const BootFlowEntry *Row) {
  (VOID)Row;
  BannerImageProtocol *Banner = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gBannerImageProtocolGuid, NULL, (VOID **)&Banner);
  if (EFI_ERROR(Status) || Banner == NULL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  UINTN X = 0;
  UINTN Y = 0;
  UINT8 *Bmp = NULL;
  Status = Banner->GetBanner(Banner, &X, &Y, &Bmp);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Bmp != NULL && Bmp[0] == 'B' && Bmp[1] == 'M') {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = NULL;
    UINTN BltSize = 0, Width = 0, Height = 0;
    // The provider hands no size: its BMP is as long as the file size its header records.
    UINTN Size = (UINTN)Bmp[2] | ((UINTN)Bmp[3] << 8) | ((UINTN)Bmp[4] << 16) | ((UINTN)Bmp[5] << 24);
    if (!EFI_ERROR(DecodeBmpToBlt(Bmp, Size, &Blt, &BltSize, &Height, &Width))) {
      // 9 has no case in ComputeLogoPlacement, so the image goes to X and Y unchanged.
      BltImagePlaced(Blt, 9, Width, Height, (INTN)X, (INTN)Y, Width);
    }
    FreeAndNull((VOID **)&Blt);
  }
  // Reached also when the banner was null, not a BMP or could not be decoded, so Done follows
  // every successful GetBanner and its status is the result.
  return Banner->Done(Banner);
}
