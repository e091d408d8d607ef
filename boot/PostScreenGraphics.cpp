// The post screen's graphics-screen operations, the progress bar, raw sections of firmware
// files, the security-violation box and the version line patch.
#include "boot/BootLogo.h"
#include "boot/BootOptions.h"
#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/ConsoleControl.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/PlatformVersion.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"


// ---------------------------------------------------------------------------
// Graphics screen

static BOOLEAN CurrentMode(UINTN *Width, UINTN *Height) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = PostScreenGraphicsOutput();
  // Callers zero their outputs first, because a failure here leaves them untouched.
  if (Gop == NULL || Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    return FALSE;
  }
  *Width = Gop->Mode->Info->HorizontalResolution;
  *Height = Gop->Mode->Info->VerticalResolution;
  return TRUE;
}

EFI_STATUS GetGraphicsResolution(UINTN *Width, UINTN *Height) {
  if (Width == NULL || Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Width = 0;
  *Height = 0;
  return CurrentMode(Width, Height) ? EFI_SUCCESS : EFI_NOT_READY;
}

// Unlike BltFillRect this does not look at QuietBootActive, so the progress bar and
// ClearGraphicsScreen draw in either mode. A video fill takes one source pixel, hence the address
// of the by-value Pixel and a row stride of 0.
static VOID FillScreenRect(UINTN X, UINTN Y, UINTN Width, UINTN Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = PostScreenGraphicsOutput();
  if (Gop == NULL || Width == 0 || Height == 0) {
    return;
  }
  Gop->Blt(Gop, &Pixel, EfiBltVideoFill, 0, 0, X, Y, Width, Height, 0);
}

VOID ClearGraphicsScreen(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  if (!CurrentMode(&Width, &Height)) {
    return;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
  FillScreenRect(0, 0, Width, Height, Black);
}

// Returns a pool copy of the whole screen that RestoreGraphicsScreen later frees. NULL means
// nothing was saved: quiet boot is off, there is no usable mode, or the allocation or read failed.
// The sizes then stay 0, and passing NULL on to RestoreGraphicsScreen is valid.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *SaveGraphicsScreen(UINTN *Width, UINTN *Height) {
  UINTN ScreenWidth = 0;
  UINTN ScreenHeight = 0;
  if (Width != NULL) *Width = 0;
  if (Height != NULL) *Height = 0;
  LocateGraphicsOutput();
  if (QuietBootActive == 0 || !CurrentMode(&ScreenWidth, &ScreenHeight) || ScreenWidth == 0 || ScreenHeight == 0) {
    return NULL;
  }
  UINTN Pixels = 0;
  UINTN Bytes = 0;
  // Both products are checked so that an overflow cannot yield a block smaller than the Blt below
  // fills.
  if (!SafeMulUintn(ScreenWidth, ScreenHeight, &Pixels) ||
      !SafeMulUintn(Pixels, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &Bytes)) {
    return NULL;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)PoolAllocZeroed(Bytes);
  if (Buffer == NULL) {
    return NULL;
  }
  if (EFI_ERROR(PostScreenGraphicsOutput()->Blt(PostScreenGraphicsOutput(), Buffer, EfiBltVideoToBltBuffer, 0, 0, 0, 0, ScreenWidth,
                                        ScreenHeight, 0))) {
    FreeAndNull((VOID **)&Buffer);
    return NULL;
  }
  if (Width != NULL) *Width = ScreenWidth;
  if (Height != NULL) *Height = ScreenHeight;
  return Buffer;
}

// Takes ownership of Buffer and frees it on every path, even when nothing could be drawn, so the
// caller must not use it again. Width and Height must be the values SaveGraphicsScreen gave, since
// they also define the buffer's row layout.
VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINTN Width, UINTN Height) {
  if (Buffer != NULL && PostScreenGraphicsOutput() != NULL) {
    // PostScreenStarted is tested like a flag but holds the console control; the switch to
    // graphics comes before the mode is compared and the pixels are written.
    if (PostScreenStarted != NULL) {
      PostScreenStarted->SetMode(PostScreenStarted, ConsoleControlScreenGraphics);
    }
    UINTN ScreenWidth = 0;
    UINTN ScreenHeight = 0;
    if (Width != 0 && Height != 0 && CurrentMode(&ScreenWidth, &ScreenHeight) &&
        (ScreenWidth != Width || ScreenHeight != Height)) {
      (VOID)SetClosestGraphicsMode(Width, Height);
    }
    // The closest mode may be smaller than the saved picture: only what fits is put back.
    if (CurrentMode(&ScreenWidth, &ScreenHeight)) {
      // The stride passed to Blt stays the saved width even when fewer columns are copied. A 1920
      // x 1080 picture on a 1024 x 768 mode copies 1024 x 768 pixels but steps 1920 * 4 = 7680
      // bytes a row; using the copied width would skew the picture.
      UINTN CopyWidth = Width < ScreenWidth ? Width : ScreenWidth;
      UINTN CopyHeight = Height < ScreenHeight ? Height : ScreenHeight;
      if (CopyWidth != 0 && CopyHeight != 0) {
        PostScreenGraphicsOutput()->Blt(PostScreenGraphicsOutput(), Buffer, EfiBltBufferToVideo, 0, 0, 0, 0, CopyWidth, CopyHeight,
                                Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
      }
    }
  }
  // Without a logo screen to return to, the text post screen is rebuilt instead of relying on
  // saved pixels. This also runs for a NULL Buffer. Both clears come before RedrawPostScreen, or
  // they would wipe what it draws.
  if (gST != NULL && gST->ConOut != NULL && (QuietBootActive == 0 || PostScreenGraphicsOutput() == NULL)) {
    ClearScreenBuffer(0x07);
    ClearGraphicsScreen();
    InvalidateBootLogoTable();
    RedrawPostScreen();
  }
  FreeAndNull((VOID **)&Buffer);
}

EFI_STATUS SetClosestGraphicsMode(UINTN Width, UINTN Height) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = PostScreenGraphicsOutput();
  if (Gop == NULL || Gop->Mode == NULL) {
    return EFI_NOT_READY;
  }
  BOOLEAN Found = FALSE;
  UINT32 Best = 0;
  UINT64 BestDistance = 0;
  // For a request of 1024 x 768, an 800 x 600 mode scores 224 + 168 = 392 and a 1280 x 1024 mode
  // scores 256 + 256 = 512, so 800 x 600 wins. Modes that cannot be queried are skipped.
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    UINTN InfoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = NULL;
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &InfoSize, &Info)) || Info == NULL) {
      continue;
    }
    if (InfoSize != 0) {
      UINT64 ModeWidth = Info->HorizontalResolution;
      UINT64 ModeHeight = Info->VerticalResolution;
      // The smaller value is subtracted from the larger because the operands are unsigned and a
      // negative difference would wrap.
      UINT64 Distance = (ModeWidth > Width ? ModeWidth - Width : Width - ModeWidth) +
                        (ModeHeight > Height ? ModeHeight - Height : Height - ModeHeight);
      // Found admits the first mode whatever its distance; BestDistance starts at 0 and would
      // otherwise accept an exact match alone.
      if (!Found || Distance <= BestDistance) {
        Found = TRUE;
        Best = Mode;
        BestDistance = Distance;
      }
    }
    // QueryMode allocates Info for each successful query, so it is released here even when
    // InfoSize was 0.
    gBS->FreePool(Info);
  }
  if (!Found) {
    return EFI_NOT_FOUND;
  }
  Gop->SetMode(Gop, Best);
  return EFI_SUCCESS;
}

VOID BltFillRect(UINTN X, UINTN Y, UINTN Width, UINTN Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel) {
  if (QuietBootActive != 0) {
    FillScreenRect(X, Y, Width, Height, Pixel);
  }
}

// ---------------------------------------------------------------------------
// Progress bar

VOID DrawProgressBar(VOID) {
  ProgressBarState *Bar = ProgressBar();
  if (Bar == NULL) {
    return;
  }
  // The step counts even while the bar is hidden, so a bar shown later starts at the progress
  // reached. With Width 100 and StepWidth 30, calls draw fills of 30, 60 and 90; the fourth
  // reaches 120 and leaves the screen as it was.
  Bar->FillWidth += Bar->StepWidth;
  if (Bar->Visible == 0 || Bar->FillWidth > Bar->Width) {
    return;
  }
  UINTN X = (UINTN)Bar->X;
  UINTN Y = (UINTN)Bar->Y;
  UINTN Width = (UINTN)Bar->Width;
  UINTN Height = (UINTN)Bar->Height;
  FillScreenRect(X, Y, Width, Height, Bar->Background);
  FillScreenRect(X, Y, (UINTN)Bar->FillWidth, Height, Bar->Fill);
  // The frame thickness is capped by the bar's own size, so Y + Height - Side and X + Width - Edge
  // stay inside the bar. The frame is drawn last to lie over the fill.
  UINTN Side = Height < 2 ? Height : 2;
  UINTN Edge = Width < 2 ? Width : 2;
  FillScreenRect(X, Y, Width, Side, Bar->Frame);
  FillScreenRect(X, Y + Height - Side, Width, Side, Bar->Frame);
  FillScreenRect(X, Y, Edge, Height, Bar->Frame);
  FillScreenRect(X + Width - Edge, Y, Edge, Height, Bar->Frame);
}

// ---------------------------------------------------------------------------
// Raw sections of firmware files

EFI_STATUS ReadFvRawSection(const EFI_GUID *FileGuid, VOID **Data, UINTN *Size, UINTN HandleCount,
                            EFI_HANDLE *Handles) {
  EFI_STATUS Result = EFI_NOT_FOUND;
  if (FileGuid == NULL || Data == NULL || Size == NULL) {
    Result = EFI_INVALID_PARAMETER;
  } else {
    *Data = NULL;
    *Size = 0;
    // A null handle list runs no iteration and ends as EFI_NOT_FOUND.
    for (UINTN Index = 0; Handles != NULL && Index < HandleCount; Index++) {
      EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = NULL;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Volume)) ||
          Volume == NULL) {
        continue;
      }
      // A null Buffer makes ReadSection allocate the block itself; instance 0 is the file's first
      // RAW section.
      VOID *Buffer = NULL;
      UINTN BufferSize = 0;
      UINT32 Authentication = 0;
      EFI_STATUS Status =
          Volume->ReadSection(Volume, FileGuid, EFI_SECTION_RAW, 0, &Buffer, &BufferSize, &Authentication);
      if (!EFI_ERROR(Status) && Buffer != NULL) {
        *Data = Buffer;
        *Size = BufferSize;
        Result = EFI_SUCCESS;
        break;
      }
      // Drops whatever a failed read left behind before the next volume is tried. Errors other
      // than EFI_BUFFER_TOO_SMALL just move the search on.
      FreeAndNull(&Buffer);
      if (Status == EFI_BUFFER_TOO_SMALL) {
        Result = Status;
        break;
      }
    }
  }
  // Reached on the invalid-parameter path too, so the caller hands over Handles whatever the
  // result.
  FreeAndNull((VOID **)&Handles);
  return Result;
}

EFI_STATUS ReadRawSectionFromAnyVolume(const EFI_GUID *FileGuid, VOID **Data, UINTN *Size) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, NULL, &Count, &Handles);
  // Any lookup failure is reported as EFI_NOT_FOUND, the same answer as when volumes exist but
  // lack the file.
  if (EFI_ERROR(Status)) {
    if (Data != NULL) *Data = NULL;
    if (Size != NULL) *Size = 0;
    return EFI_NOT_FOUND;
  }
  return ReadFvRawSection(FileGuid, Data, Size, Count, Handles);
}

// ---------------------------------------------------------------------------
// Security violation after a boot attempt

static VOID ShowViolationBox(VOID) {
  SelectTextMode();
  ClearScreen();
  // Both strings must outlive the message box, so they are freed after it returns.
  CHAR16 *Title = FetchHiiString(ENGINE_STRINGS_HANDLE, STRING_SECURE_BOOT_VIOLATION_TITLE, NULL);
  CHAR16 *Message = FetchHiiString(ENGINE_STRINGS_HANDLE, STRING_SECURE_BOOT_VIOLATION_MESSAGE, NULL);
  UINT8 Selection = 0;
  // The message asks for [OK]: an Ok box (custom buttons without any option would be refused
  // and the box would never show).
  (VOID)BootTimeManagerMessageBoxEx(Title, Message, NULL, 5, 1, NULL, 0, NULL, 0, &Selection, NULL);
  FreeAndNull((VOID **)&Title);
  FreeAndNull((VOID **)&Message);
}

VOID ShowSecurityViolation(EFI_STATUS Status) {
  if (Status == EFI_SECURITY_VIOLATION) {
    ShowViolationBox();
  }
}

VOID ShowImageLoadViolation(EFI_STATUS Status) {
  if (Status != EFI_SECURITY_VIOLATION && Status != EFI_ACCESS_DENIED) {
    return;
  }
  // The previous phase is put back once the box closes, so later code sees the PostStatus it had
  // before.
  UINT64 Saved = PostStatus;
  PostStatus = PostPhaseGraphicalSetup;
  ShowViolationBox();
  PostStatus = Saved;
  InvalidateBootLogoTable();
}

// ---------------------------------------------------------------------------
// Version line

// Characters of the platform's version text and the places of the version line they go to
// (the version digits and the four-digit year).
static const UINT8 VersionSource[] = {0, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13};
// Pairs with VersionSource by index. From "1.23.4567 2024", '1' goes to place 8, "23" to 10-11,
// "4567" to 13-16 and "2024" to 33-36; the separators at 1, 4 and 9 are not copied. Keep the
// largest index last in both tables, because the length checks look at the last entry.
static const UINT8 VersionTarget[] = {8, 10, 11, 13, 14, 15, 16, 33, 34, 35, 36};
static_assert(sizeof(VersionSource) == sizeof(VersionTarget), "one place for every character");
#define PLATFORM_VERSION_TEXT_KIND 0x12

VOID PatchVersionString(VOID) {
  PlatformVersionProtocol *Platform = NULL;
  for (UINTN Index = 0; Index < LanguageTableCount(); Index++) {
    const CHAR16 *Language = LanguageTableCode(Index);
    if (Language == NULL) {
      continue;
    }
    CHAR16 *Line = FetchHiiString(ENGINE_STRINGS_HANDLE, BANNER_VERSION_STRING_ID, Language);
    if (Line == NULL) {
      continue;
    }
    // Once found, the protocol is reused for the remaining languages; after a failure the next
    // language tries again.
    if (Platform == NULL &&
        EFI_ERROR(gBS->LocateProtocol(&gPlatformVersionProtocolGuid, NULL, (VOID **)&Platform))) {
      Platform = NULL;
    }
    CHAR8 *Text = NULL;
    UINTN TextSize = 0;
    if (Platform != NULL && !EFI_ERROR(Platform->GetVersionText(PLATFORM_VERSION_TEXT_KIND, &Text, &TextSize)) &&
        Text != NULL) {
      // Both texts must reach the last place used; the platform's text is bounded by its size.
      UINTN TextLength = 0;
      while (TextLength < TextSize && Text[TextLength] != 0) {
        TextLength++;
      }
      // This requires at least 14 platform characters and 37 in the line, so no index in the loop
      // passes either end.
      if (TextLength > VersionSource[sizeof(VersionSource) - 1] &&
          WideStrLen(Line) > VersionTarget[sizeof(VersionTarget) - 1]) {
        for (UINTN Place = 0; Place < sizeof(VersionSource); Place++) {
          // The step through UINT8 keeps a character above 0x7F from being sign-extended: 0xE9
          // becomes 0x00E9, not 0xFFE9.
          Line[VersionTarget[Place]] = (CHAR16)(UINT8)Text[VersionSource[Place]];
        }
        (VOID)SetHiiStringForLanguage(ENGINE_STRINGS_HANDLE, BANNER_VERSION_STRING_ID, Language, Line);
      }
    }
    FreeAndNull((VOID **)&Line);
  }
}
