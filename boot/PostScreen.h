// The post screen: what shows between console arrival and setup or boot. In quiet-boot
// mode the logo screen of the post-logo hook (with an optional progress bar below it);
// otherwise, and whenever the logo screen is left, the text post screen: a cleared text
// console with an optional sign-on image at its top and a scrolling message area that other
// drivers' post messages go to. Also the graphics-screen operations (clear, save, restore,
// closest mode, resolution), the progress bar, raw sections of firmware files, the
// security-violation box shown after a failed boot and the version line patch.
//
// Message text lives in the engine's drawn screen buffer (row x ScreenColumns + column) and
// reaches the console only through the text screen's flush. Every cell written is bounded
// by the current text size and the buffer, whatever the area's recorded limits say.
#ifndef BOOT_POST_SCREEN_H
#define BOOT_POST_SCREEN_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "engine_ui/PostScreenSave.h"

// The message area: rows MessageAreaTop..MessageAreaBottom (inclusive) and columns
// MessageAreaLeft..MessageAreaRight - 1; the cursor where the next message text goes;
// MessageAreaPlaced once the area sits below the sign-on image (writes then flush at once);
// the attribute of message text.
extern UINTN MessageAreaTop;
extern UINTN MessageAreaBottom;
extern UINTN MessageAreaLeft;
extern UINTN MessageAreaRight;
extern UINTN PostCursorColumn;
extern UINTN PostCursorRow;
extern UINT8 MessageAreaPlaced;
// The EFI text attribute of message text (0 at load).
VOID SetPostMessageAttribute(UINT8 Attribute);
UINT8 GetPostMessageAttribute(VOID);

// The logo screen is shown instead of the text post screen (byte 80 of "XOVDUXSetup"; 2
// also asks for the monitor's native mode). Cleared by Tab and by leaving the logo screen.
extern UINT8 QuietBootActive;

// The sign-on image: a RAW section (BMP or JPEG) of this firmware file.
extern EFI_GUID SignOnImageFileGuid;
// Text cells of the sign-on image's grid, in pixels.
#define POST_CELL_WIDTH  8
#define POST_CELL_HEIGHT 19

// Engine strings of the security-violation box.
#define STRING_SECURE_BOOT_VIOLATION_TITLE   0x7E
#define STRING_SECURE_BOOT_VIOLATION_MESSAGE 0x7F

// ---------------------------------------------------------------------------
// Text post screen

// Runs once (console arrival or the handshake): keeps the console control, reads the
// quiet-boot setting, fits the message area to the console's text mode, shows the logo
// (quiet boot with Graphics Output) or the text post screen, runs HookPostScreenReady.
VOID StartPostScreen(VOID);
// Shows the text post screen: text mode, cleared console, the sign-on image at the top of
// the centred text grid (the message area moves below it), the messages redrawn.
VOID RedrawPostScreen(VOID);

// Writes Text into the message area. NewLine 1: the text starts on a new line of the area
// (the area scrolls when the cursor is past its bottom) and lines are limited to
// MessageAreaRight; 0: the text continues at the cursor and lines are limited to
// ScreenColumns. CR returns to column 0 of the row, LF and CR LF move to the next row, a
// piece too long for the line continues at column 0 of the next row; a row past the area's
// bottom scrolls the area. Null text: nothing.
VOID WritePostMessage(const CHAR16 *Text, UINT8 NewLine);
// Moves the area's rows up by one (columns MessageAreaLeft..MessageAreaRight - 1); the
// bottom row's characters become blanks.
VOID ScrollPostMessageArea(VOID);
// Re-packs the rows above the cursor row from OldColumns to NewColumns cells a row (only
// when NewColumns is less than ScreenColumns); the cells after them become blanks.
VOID ResizePostTextArea(UINTN NewColumns, UINTN OldColumns);
// Places the area at NewTop (the first time only: moving the messages with it, and up first
// when they would not fit), marks the area placed and flushes the message rows.
VOID RedrawPostMessages(UINTN NewTop);

// ---------------------------------------------------------------------------
// Graphics screen (all through PostScreenGraphicsOutput; nothing without it)

// Fills the whole current mode with black.
VOID ClearGraphicsScreen(VOID);
// The current mode's resolution. EFI_NOT_READY without Graphics Output.
EFI_STATUS GetGraphicsResolution(UINTN *Width, UINTN *Height);
// Sets the mode nearest to Width x Height (|dW| + |dH|; a tie goes to the later mode).
// EFI_NOT_FOUND when no mode can be queried, EFI_NOT_READY without Graphics Output.
EFI_STATUS SetClosestGraphicsMode(UINTN Width, UINTN Height);
// SaveGraphicsScreen and RestoreGraphicsScreen: engine_ui/PostScreenSave.h.
// In quiet-boot mode, fills the rectangle with Pixel.
VOID BltFillRect(UINTN X, UINTN Y, UINTN Width, UINTN Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel);

// Advances the boot-time progress bar by one step and, while it is visible and not past
// its width, draws background, fill and the 2-pixel frame.
VOID DrawProgressBar(VOID);

// Reads the first RAW section of FileGuid from the volumes of Handles in order: the first
// success gives EFI_SUCCESS with *Data (a pool block the caller frees) and *Size;
// EFI_BUFFER_TOO_SMALL stops the search with that status; no volume has it: EFI_NOT_FOUND.
// Handles (a pool block) is freed before returning.
EFI_STATUS ReadFvRawSection(const EFI_GUID *FileGuid, VOID **Data, UINTN *Size, UINTN HandleCount,
                            EFI_HANDLE *Handles);
// The same from every Firmware Volume 2 handle of the platform.
EFI_STATUS ReadRawSectionFromAnyVolume(const EFI_GUID *FileGuid, VOID **Data, UINTN *Size);

// After a boot attempt: for EFI_SECURITY_VIOLATION, the text screen with the "Secure Boot
// Violation" box. ShowImageLoadViolation does the same also for EFI_ACCESS_DENIED, with
// PostStatus 5 while the box shows.
VOID ShowSecurityViolation(EFI_STATUS Status);
VOID ShowImageLoadViolation(EFI_STATUS Status);

// Puts the platform's version digits and year into the version line (engine string 4) of
// every language. A language whose line or the platform's text is too short is left as it is.
VOID PatchVersionString(VOID);

// Returns the post screen's globals to their load-time values.
VOID PostScreenResetGlobals(VOID);

#endif  // BOOT_POST_SCREEN_H
