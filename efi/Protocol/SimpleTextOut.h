// Simple Text Output protocol.
#ifndef EFI_PROTOCOL_SIMPLE_TEXT_OUT_H
#define EFI_PROTOCOL_SIMPLE_TEXT_OUT_H

#include "efi/Uefi.h"

// Describes the text console: output and cursor calls go through the protocol table, and their
// effect on the current mode, colour and cursor shows up in this record, reached through the
// table's Mode pointer. Callers read the record and change it by calling the protocol.
struct SIMPLE_TEXT_OUTPUT_MODE {
  INT32   MaxMode;
  INT32   Mode;
  INT32   Attribute;
  INT32   CursorColumn;
  INT32   CursorRow;
  BOOLEAN CursorVisible;
};
// Five INT32 fields and one byte make 21, padded to 24.
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24, "text output mode layout");

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_STATUS (EFIAPI *Reset)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  EFI_STATUS (EFIAPI *OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
  EFI_STATUS (EFIAPI *TestString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
  // ModeNumber runs from 0 to MaxMode - 1; Columns and Rows receive the size of that mode.
  EFI_STATUS (EFIAPI *QueryMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                 UINTN *Rows);
  EFI_STATUS (EFIAPI *SetMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber);
  EFI_STATUS (EFIAPI *SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);
  EFI_STATUS (EFIAPI *ClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  EFI_STATUS (EFIAPI *SetCursorPosition)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
  EFI_STATUS (EFIAPI *EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible);
  SIMPLE_TEXT_OUTPUT_MODE *Mode;
};

// Text attributes
#define EFI_BLACK        0x00
#define EFI_BLUE         0x01
#define EFI_GREEN        0x02
#define EFI_CYAN         0x03
#define EFI_RED          0x04
#define EFI_MAGENTA      0x05
#define EFI_BROWN        0x06
#define EFI_LIGHTGRAY    0x07
// Added to a base colour it gives the light variant: EFI_BROWN | EFI_BRIGHT is 0x0E, the value of
// EFI_YELLOW.
#define EFI_BRIGHT       0x08
#define EFI_DARKGRAY     0x08
#define EFI_YELLOW       0x0E
#define EFI_WHITE        0x0F
#define EFI_BACKGROUND_BLACK     0x00
#define EFI_BACKGROUND_BLUE      0x10
#define EFI_BACKGROUND_GREEN     0x20
#define EFI_BACKGROUND_CYAN      0x30
#define EFI_BACKGROUND_RED       0x40
#define EFI_BACKGROUND_MAGENTA   0x50
#define EFI_BACKGROUND_BROWN     0x60
#define EFI_BACKGROUND_LIGHTGRAY 0x70
// Background takes an unshifted colour: EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE) is 0x1F. The
// EFI_BACKGROUND_ values are already shifted and are ORed in directly instead.
#define EFI_TEXT_ATTR(Foreground, Background) ((Foreground) | ((Background) << 4))

#endif  // EFI_PROTOCOL_SIMPLE_TEXT_OUT_H
