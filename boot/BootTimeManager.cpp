/*
 * Supplies the boot-time manager protocol's function table and its members for post text, cursor,
 * logo screen, progress bar and post status. The text, cursor and logo members act on state shared
 * with the post screen: the cursor, the dirty rows and the quiet-boot flag. The progress and
 * status members first connect the platform's override and pass the call on if it implements that
 * member, otherwise the engine handles it. Connecting refreshes the copied engine values, hands
 * over their addresses, initialises the override and reads one flag back, in that order.
 */
#include "boot/BootTimeManager.h"

#include "boot/BootLogo.h"
#include "boot/BootOptions.h"
#include "boot/Handshake.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/PostScreenOverride.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "boot/RenderString.h"

// Initialisation is by position, so the rows must follow the protocol structure's member order.
// Positions count from zero: the handshake is 0, the message box 4 and the entry-fields box 17.
static constexpr BootTimeManagerProtocol EngineBootTimeManagerMembers = {
    BootTimeManagerHandshake,
    BootTimeManagerAppendPostLine,
    BootTimeManagerAppendPostLineRaw,
    BootTimeManagerDrawText,
    BootTimeManagerMessageBox,
    BootTimeManagerLeaveLogoScreen,
    BootTimeManagerSetCursor,
    BootTimeManagerGetCursor,
    BootTimeManagerProgressInit,
    BootTimeManagerProgressUpdate,
    BootTimeManagerQueryPostStatus,
    BootTimeManagerInfoBox,
    BootTimeManagerSetAttribute,
    BootTimeManagerSelectFromList,
    BootTimeManagerMessageBoxEx,
    BootTimeManagerProgressBox,
    BootTimeManagerGetAttribute,
    BootTimeManagerEntryFieldsBox,
};

// A writable copy of the constant table, which BootTimeManagerResetGlobals uses to restore it.
BootTimeManagerProtocol BootTimeManager = EngineBootTimeManagerMembers;

// Changed by a successful connect and by the reset; a failed connect leaves the last value
// standing.
UINT8 UseOverridePostStatus = 0;

// The engine values as the override sees them: copies, refreshed before every forwarded
// call, so that the platform component can never change the engine's own state. Only the
// "answers the post status" flag byte is read back.
struct OverrideViewRecord {
  EFI_HII_HANDLE HiiHandle;
  VOID *LanguageTable;
  UINTN LanguageCount;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput;
  UINT64 PostStatus;
  UINT8 QuietBoot;
  UINT8 Flags[POST_OVERRIDE_FLAG_COUNT];
  UINT16 BootOrderMarker;
  UINT16 DriverOrderMarker;
  VOID *LogoTable;
  UINTN LogoTableKey;
};

struct BootTimeManagerState {
  POST_SCREEN_OVERRIDE_PROTOCOL *Override;  // the platform's post-screen override, once found
  OverrideViewRecord View;
};

// Static storage matters here: the override is given the addresses of fields in View, so they must
// stay valid after the connect returns.
static BootTimeManagerState Manager = {};

static BOOLEAN HaveConOut(VOID) { return gST != NULL && gST->ConOut != NULL; }

static VOID RefreshOverrideView(VOID) {
  Manager.View.HiiHandle = EngineHiiHandle;
  // The language rows are the boot options' own, read-only for the override.
  Manager.View.LanguageTable = LanguageTable;
  Manager.View.LanguageCount = LanguageTableEntryCount;
  Manager.View.GraphicsOutput = PostScreenGraphicsOutput();
  Manager.View.PostStatus = PostStatus;
  Manager.View.QuietBoot = QuietBootActive;
  // Drops whatever the override wrote into the flag bytes since the last refresh; the two bytes
  // with a meaning here are then set again.
  SetBytes(Manager.View.Flags, sizeof(Manager.View.Flags), 0);
  Manager.View.Flags[POST_OVERRIDE_FLAG_STAY_IN_SETUP] = StayInSetup;
  // Carries the previous answer forward, so an override that leaves this byte alone keeps its
  // earlier choice.
  Manager.View.Flags[POST_OVERRIDE_FLAG_ANSWERS_STATUS] = UseOverridePostStatus;
  Manager.View.BootOrderMarker = BootOrderDisabledMarker;
  Manager.View.DriverOrderMarker = DriverOrderDisabledMarker;
  Manager.View.LogoTable = InstalledBootLogoTable();
  Manager.View.LogoTableKey = InstalledBootLogoTableKey();
}

// The protocol is located once and remembered, but the refresh, the handover and Initialize run on
// every call. A failed lookup is not remembered, so a later call tries again.
EFI_STATUS ConnectPostScreenOverride(VOID) {
  if (gBS == NULL) {
    return EFI_NOT_READY;
  }
  if (Manager.Override == NULL) {
    VOID *Interface = NULL;
    EFI_STATUS Status = gBS->LocateProtocol(&gPostScreenOverrideProtocolGuid, NULL, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Interface == NULL) {
      return EFI_NOT_FOUND;
    }
    Manager.Override = (POST_SCREEN_OVERRIDE_PROTOCOL *)Interface;
  }
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = Manager.Override;
  RefreshOverrideView();
  if (Override->SetEngineGlobal != NULL) {
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_HII_HANDLE, 1, &Manager.View.HiiHandle, NULL);
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_LANGUAGE_TABLE, 1, &Manager.View.LanguageTable,
                              &Manager.View.LanguageCount);
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_GRAPHICS_OUTPUT, 1, &Manager.View.GraphicsOutput, NULL);
    // The engine's status is offered only while the engine answers the status query itself.
    if (!UseOverridePostStatus) {
      Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_POST_STATUS, 1, NULL, &Manager.View.PostStatus);
    }
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_QUIET_BOOT, 1, NULL, &Manager.View.QuietBoot);
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_FLAGS, 1, NULL, Manager.View.Flags);
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_BOOT_ORDER_MARKER, 1, NULL, &Manager.View.BootOrderMarker);
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_DRIVER_ORDER_MARKER, 1, NULL, &Manager.View.DriverOrderMarker);
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_LOGO_TABLE, 1, NULL, &Manager.View.LogoTable);
    Override->SetEngineGlobal(POST_OVERRIDE_GLOBAL_LOGO_TABLE_KEY, 1, NULL, &Manager.View.LogoTableKey);
  }
  // Runs after the handover, so that the override can already use the current values when it
  // initialises.
  if (Override->Initialize != NULL) {
    Override->Initialize(gImageHandle, gST);
  }
  // Reduces any nonzero byte to 1. The new value already decides a status query that made this
  // connect, and the status handover of the next one.
  UseOverridePostStatus = Manager.View.Flags[POST_OVERRIDE_FLAG_ANSWERS_STATUS] != 0 ? 1 : 0;
  return EFI_SUCCESS;
}

POST_SCREEN_OVERRIDE_PROTOCOL *ConnectedPostScreenOverride(VOID) {
  return EFI_ERROR(ConnectPostScreenOverride()) ? NULL : Manager.Override;
}

// ---------------------------------------------------------------------------
// Post messages and text

EFI_STATUS EFIAPI BootTimeManagerAppendPostLine(CHAR16 *Text) {
  if (!PostMessagesEnabled) {
    return EFI_UNSUPPORTED;
  }
  if (!HaveConOut()) {
    return EFI_NOT_READY;
  }
  WritePostMessage(Text, 1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootTimeManagerAppendPostLineRaw(CHAR16 *Text, UINT64 Mode) {
  // Any mode but 1 is refused with the same status as disabled messages, before the console is
  // checked.
  if (!PostMessagesEnabled || Mode != 1) {
    return EFI_UNSUPPORTED;
  }
  if (!HaveConOut()) {
    return EFI_NOT_READY;
  }
  WritePostMessage(Text, 0);
  return EFI_SUCCESS;
}

// The current mode's size; FALSE without Graphics Output or mode information.
static BOOLEAN GraphicsResolution(UINTN *Width, UINTN *Height) {
  if (PostScreenGraphicsOutput() == NULL || PostScreenGraphicsOutput()->Mode == NULL || PostScreenGraphicsOutput()->Mode->Info == NULL) {
    return FALSE;
  }
  *Width = PostScreenGraphicsOutput()->Mode->Info->HorizontalResolution;
  *Height = PostScreenGraphicsOutput()->Mode->Info->VerticalResolution;
  // A mode that reports a zero dimension counts as having no usable graphics.
  return *Width != 0 && *Height != 0;
}

// The height, in pixels, of a rendered text line placed on the logo screen.
#define DRAW_TEXT_LINE_HEIGHT 19

EFI_STATUS EFIAPI BootTimeManagerDrawText(CHAR16 *Text, UINT64 XOffset, UINT64 YOffset, UINT32 Placement,
                                          UINT32 Foreground, UINT32 Background) {
  if (!HaveConOut()) {
    return EFI_NOT_READY;
  }
  LocateGraphicsOutput();
  UINTN Width = 0;
  UINTN Height = 0;
  // The size only proves that a usable mode exists; it is not used for placing the text. These
  // checks precede the one for empty text, so even an empty string gets EFI_UNSUPPORTED when the
  // logo screen is not up.
  if (EFI_ERROR(LocateHiiProtocols()) || !GraphicsResolution(&Width, &Height) || !QuietBootActive) {
    return EFI_UNSUPPORTED;
  }
  if (Text == NULL || Text[0] == 0) {
    return EFI_SUCCESS;
  }
  UINTN LineWidth = 0;
  UINTN RowLength = 0;
  UINT32 *Bitmap = NULL;
  EFI_STATUS Status = RenderStringToBitmap(Text, Foreground, Background, &LineWidth, &Bitmap, &RowLength);
  if (!EFI_ERROR(Status) && Bitmap != NULL) {
    // The signed casts let a caller pass negative offsets in the unsigned parameters:
    // 0xFFFFFFFFFFFFFFF6 arrives as -10. The renderer returns no height, hence the fixed line
    // height.
    BltImagePlaced((EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Bitmap, Placement, LineWidth, DRAW_TEXT_LINE_HEIGHT,
                   (INTN)XOffset, (INTN)YOffset, RowLength);
  }
  FreeAndNull((VOID **)&Bitmap);
  return Status;
}

EFI_STATUS EFIAPI BootTimeManagerLeaveLogoScreen(VOID) {
  if (!PostMessagesEnabled || !QuietBootActive) {
    return EFI_UNSUPPORTED;
  }
  LocateGraphicsOutput();
  if (PostScreenGraphicsOutput() == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Cleared before the redraw, so the steps below already run with quiet boot off, and a second
  // call returns EFI_UNSUPPORTED.
  QuietBootActive = 0;
  ClearGraphicsScreen();
  InvalidateBootLogoTable();
  // Marks all rows dirty so that the flush covers the whole screen. With 31 rows, a last dirty row
  // of 5 becomes 30. 0xFFFF needs its own test because it would fail the less-than comparison. The
  // outer check keeps ScreenRows - 1 from wrapping at zero rows.
  if (ScreenRows != 0) {
    DirtyRowFirst = 0;
    if (DirtyRowLast == 0xFFFF || DirtyRowLast < ScreenRows - 1) {
      DirtyRowLast = ScreenRows - 1;
    }
  }
  FlushScreenBuffer();
  RedrawPostScreen();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootTimeManagerSetCursor(UINT64 Column, UINT64 Row) {
  // Positions are zero-based, so a column equal to ScreenColumns is already outside. While the
  // screen has no size, every position is refused.
  if (Column >= ScreenColumns || Row >= ScreenRows) {
    return EFI_UNSUPPORTED;
  }
  PostCursorColumn = (UINTN)Column;
  PostCursorRow = (UINTN)Row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootTimeManagerGetCursor(UINT64 *Column, UINT64 *Row) {
  if (Column == NULL || Row == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The reported position is clamped to the last cell while the stored cursor stays as it is: on
  // 100 columns, a stored column of 100 is reported as 99. A screen without a size reports 0.
  UINT64 LastColumn = ScreenColumns != 0 ? ScreenColumns - 1 : 0;
  UINT64 LastRow = ScreenRows != 0 ? ScreenRows - 1 : 0;
  *Column = PostCursorColumn < LastColumn ? PostCursorColumn : LastColumn;
  *Row = PostCursorRow < LastRow ? PostCursorRow : LastRow;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootTimeManagerSetAttribute(UINT8 Attribute) {
  SetPostMessageAttribute(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootTimeManagerGetAttribute(UINT8 *Attribute) {
  // A null pointer is accepted and still yields success, unlike in BootTimeManagerGetCursor.
  if (Attribute != NULL) {
    *Attribute = GetPostMessageAttribute();
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Progress bar

EFI_STATUS EFIAPI BootTimeManagerProgressInit(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 StepCount) {
  // The override receives the arguments unchecked, a step count of zero included.
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->ProgressInit != NULL) {
    return Override->ProgressInit(X, Y, Width, Height, StepCount);
  }
  // A bar of no steps has no step width.
  if (StepCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  ProgressBarState *Bar = ProgressBar();
  if (Bar == NULL) {
    return EFI_NOT_READY;
  }
  Bar->X = X;
  Bar->Y = Y;
  Bar->Height = Height;
  // Whole pixels per step, with the bar then shrunk to an exact multiple: a width of 100 in 30
  // steps gives steps of 3 and a bar of 90. A width smaller than the step count gives a bar of
  // width 0.
  Bar->StepWidth = Width / StepCount;
  Bar->Width = Bar->StepWidth * StepCount;
  Bar->Background = {0, 0, 0, 0};
  Bar->Frame = {0xC0, 0xC0, 0xC0, 0};
  Bar->Fill = {0xC0, 0xC0, 0xC0, 0};
  Bar->FillWidth = 0;
  // Until this is set, BootTimeManagerProgressUpdate refuses to draw the engine's bar.
  Bar->Initialised = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootTimeManagerProgressUpdate(VOID) {
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->ProgressUpdate != NULL) {
    return Override->ProgressUpdate();
  }
  if (ProgressBar() == NULL || !ProgressBar()->Initialised) {
    return EFI_UNSUPPORTED;
  }
  DrawProgressBar();
  return EFI_SUCCESS;
}

UINT64 EFIAPI BootTimeManagerQueryPostStatus(UINT64 Value1, UINT64 Value2, UINT64 Value3, UINT64 Value4) {
  // Must come before the test below, since connecting may change UseOverridePostStatus. The four
  // values matter only to the override; the engine's own answer ignores them.
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (UseOverridePostStatus && Override != NULL && Override->QueryPostStatus != NULL) {
    return Override->QueryPostStatus(Value1, Value2, Value3, Value4);
  }
  return PostStatus;
}

// The box members (4, 11, 13, 14, 15, 17) live with the boxes (engine_ui/BootBoxesMembers.cpp).

VOID BootTimeManagerResetGlobals(VOID) {
  BootTimeManager = EngineBootTimeManagerMembers;
  UseOverridePostStatus = 0;
  // Also forgets the located override, so the next connect looks it up afresh.
  SetBytes(&Manager, sizeof(Manager), 0);
}
