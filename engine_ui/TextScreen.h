// The engine's text screen: an in-memory cell screen (drawn and last-flushed copies) that
// every text-mode picture is drawn into, and the flush that copies only what changed to
// the system table's ConOut; the drawing primitives, text-mode selection and the small
// text and timer helpers the engine shares.
//
// Coordinates are cells: cell (column, row) is index row * ScreenColumns + column. All
// drawing clips to the current screen and only changes the drawn buffer and the dirty rows;
// nothing reaches the console until FlushScreenBuffer.
#ifndef ENGINE_UI_TEXT_SCREEN_H
#define ENGINE_UI_TEXT_SCREEN_H

#include "efi/Uefi.h"
#include "setup_model/EngineServices.h"

#define SCREEN_MAX_COLUMNS 100
#define SCREEN_MAX_ROWS    31
#define SCREEN_MAX_CELLS   (SCREEN_MAX_COLUMNS * SCREEN_MAX_ROWS)

// "SACT": a live buffer; "SSAV": a copy made by SaveScreen.
#define SCREEN_SIGNATURE_ACTIVE 0x54434153U
#define SCREEN_SIGNATURE_SAVED  0x56415353U

// No dirty row.
#define SCREEN_DIRTY_NONE 0xFFFFULL

// The escape character that starts a colour escape: ESC '[' bright ';' fg ';' bg 'm'.
#define COLOR_ESCAPE_CHAR 0x1B
// The longest colour escape, in characters, and the buffer CaptureColorEscape fills.
#define COLOR_ESCAPE_MAX_CHARS 11
#define COLOR_ESCAPE_BUFFER_CHARS 12

// Narrow and wide markers of HII strings: skipped by drawing, take no cell.
#define GLYPH_NARROW_MARKER 0xFFF0
#define GLYPH_WIDE_MARKER   0xFFF1

#pragma pack(push, 1)
struct ScreenBuffer {
  UINT32 Signature;
  UINT8 Attributes[SCREEN_MAX_CELLS];
  CHAR16 Chars[SCREEN_MAX_CELLS];
};
#pragma pack(pop)
static_assert(sizeof(ScreenBuffer) == 4 + 3 * SCREEN_MAX_CELLS, "screen buffer layout");

// The drawn and the flushed buffer (null before AllocScreenBuffers).
ScreenBuffer *DrawnScreen(VOID);
ScreenBuffer *FlushedScreen(VOID);
// The wanted and then the actual text size (100 x 31 at load; SelectTextMode may fall back
// to 80 x 24).
extern UINT64 ScreenColumns;
extern UINT64 ScreenRows;
// The rows the next flush examines; SCREEN_DIRTY_NONE in either: nothing to flush.
extern UINT64 DirtyRowFirst;
extern UINT64 DirtyRowLast;

// ---------------------------------------------------------------------------
// Screen and console

// (Re)allocates both buffers (the previous ones are freed): the flushed one zero-filled, the
// drawn one cleared. EFI_OUT_OF_RESOURCES when either allocation fails (both are then null).
EFI_STATUS AllocScreenBuffers(VOID);
// Signature "SACT", every attribute set to Attribute, every character a blank (drawn buffer).
VOID ClearScreenBuffer(UINT8 Attribute);
// ClearScreenBuffer(7); with ConOut: cursor off, attribute 7, ClearScreen; marks every row
// dirty. The flushed copy is left as it is.
VOID ClearScreen(VOID);
// A pool copy of the drawn buffer with signature "SSAV", or null.
ScreenBuffer *SaveScreen(VOID);
// Puts a SaveScreen copy back, flushes every cell and frees the copy; anything without
// "SSAV" (null included) is ignored.
VOID RestoreScreen(ScreenBuffer *Copy);
// Writes the changes of the dirty rows to ConOut, skipping unchanged runs; never writes the
// bottom-right cell.
VOID FlushScreenBuffer(VOID);
// Cell-by-cell output of whole rows First..Last (the fallback of the flush).
VOID FlushScreenRows(UINT64 First, UINT64 Last);
// Picks the console mode of ScreenColumns x ScreenRows; when that fails, 80 x 24 and mode 0.
VOID SelectTextMode(VOID);
// Widens the dirty range to hold First..Last.
VOID MarkRowsDirty(UINT64 First, UINT64 Last);

// ---------------------------------------------------------------------------
// Drawing. Columns and rows are signed so that a shape partly off the screen is clipped,
// never wrapped round.

// Characters with colour escapes; Attribute 0 keeps the cells' attributes.
VOID DrawString(INTN Column, INTN Row, const CHAR16 *Text, UINT8 Attribute);
// Alignment 0 centre, 1 left, 2 right within StartColumn..EndColumn.
#define ALIGN_CENTRE 0
#define ALIGN_LEFT   1
#define ALIGN_RIGHT  2
VOID DrawAlignedString(INTN StartColumn, INTN EndColumn, INTN Row, UINT8 Alignment, const CHAR16 *Text,
                       UINT8 Attribute);
// Wraps Text to Width columns (WrapText) and draws at most MaxLines lines, one per row.
VOID DrawTextBlock(INTN Column, INTN Row, UINTN Width, UINTN MaxLines, const CHAR16 *Text, UINT8 Attribute);
// One character with attribute 0x0F at a linear cell index (ignored outside the screen).
VOID DrawCharAt(CHAR16 Char, UINTN CellIndex);
// Blanks in one attribute; the last row and the last column of the screen are never filled.
VOID FillRectangle(INTN Column, INTN Row, INTN Width, INTN Height, UINT8 Attribute);
// A single-line frame drawn with attribute 0 (the cells keep their attributes).
VOID DrawBoxFrame(INTN Column, INTN Row, INTN Width, INTN Height);
// Optional black shadow two columns right and one row down, the filled box, optional frame.
VOID DrawShadowedBox(INTN Column, INTN Row, INTN Width, INTN Height, UINT8 Attribute, BOOLEAN Framed,
                     BOOLEAN Shadowed);

// ---------------------------------------------------------------------------
// Text helpers

// Columns one character takes: 0 for the width markers 0xFFF0 and 0xFFF1, 2 for a wide
// glyph, else 1.
UINTN CharColumns(CHAR16 Char);
// How many leading characters of Text (up to its terminator or a line end) fit in Columns
// columns; colour escapes take no column.
UINTN CharsInWidth(const CHAR16 *Text, UINTN Columns);
// A new pool string: Text wrapped to Width columns, every line ended by LF (CR LF, a lone
// CR and LF in the source each end a line); *LineCount (optional) receives the number of
// lines. A line breaks at its last blank that fits (the blank is dropped), else hard; every
// line takes at least one character, so a width below one glyph still ends. A colour escape
// in effect at the end of a line is repeated at the start of the next unless that line
// starts with its own. The result is sized in a first pass. Null (count 0) for null Text
// or a failed allocation.
CHAR16 *WrapText(const CHAR16 *Text, UINTN Width, UINTN *LineCount);
// Base code 10: decimal digits; 16: hexadecimal digits (0-9, a-f, A-F); 32: a signed
// decimal with an optional leading '-'. Reading stops at the first other character; any
// other base code, or null Text, gives 0.
INT64 ParseNumber(const CHAR16 *Text, UINTN BaseCode);

// Width in columns of the text (CharColumns of each character; colour escapes take none).
UINTN StringColumns(const CHAR16 *Text);
// TRUE when the character's glyph is two columns wide.
BOOLEAN IsWideGlyph(CHAR16 Char);
// A pool copy without colour escapes (ESC '[' ... 'm' and the written-out "\x1b[" ... 'm').
CHAR16 *StripColorEscapes(const CHAR16 *Text);
// Leaves in Buffer (COLOR_ESCAPE_BUFFER_CHARS characters) the last colour escape of Line, as
// ESC '[' ... 'm'; an escape too long for the buffer is not taken. A line without an escape
// leaves the buffer as it was.
VOID CaptureColorEscape(const CHAR16 *Line, CHAR16 *Buffer);
// Length in characters of the colour escape at Text (ESC '[' digits and ';' 'm', at most
// COLOR_ESCAPE_MAX_CHARS), or 0 when Text does not start with one.
UINTN ColorEscapeLength(const CHAR16 *Text);
// Pool copies; null on failure or null input. AsciiToUnicode widens, UnicodeToAscii keeps
// the low byte of each character.
CHAR16 *DuplicateString(const CHAR16 *Text);
CHAR8 *DuplicateAsciiString(const CHAR8 *Text);
CHAR16 *AsciiToUnicode(const CHAR8 *Text);
CHAR8 *UnicodeToAscii(const CHAR16 *Text);
// "0%d" below 10, else "%d", into a buffer of 10 characters.
VOID FormatTwoDigits(UINTN Number, CHAR16 *Buffer);

// ---------------------------------------------------------------------------
// Timer helpers

// CreateEvent (EVT_TIMER, plus EVT_NOTIFY_SIGNAL with a notify function) and SetTimer; when
// SetTimer fails the event is closed again and the failure returned.
EFI_STATUS CreateTimerEvent(EFI_EVENT *Event, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_TIMER_DELAY Type,
                            UINT64 TriggerTime, EFI_TPL NotifyTpl);
// Closes a non-null event and clears the handle.
VOID CloseTimerEvent(EFI_EVENT *Event);

// ---------------------------------------------------------------------------
// Layout values of the text-mode controls (set by SetScreenLayout).

UINT64 LayoutLeftMargin(VOID);   // 2
UINT64 LayoutValueColumn(VOID);  // 24 on 80 columns, 37 on 100
UINT64 LayoutRightMargin(VOID);  // 2
// The current frame layout table; 0 the 80 x 24 table, 1 the 100 x 31 table.
UINT64 LayoutFrameTable(VOID);
// The layout values as at load (TextScreenResetGlobals).
VOID ResetScreenLayout(VOID);
#define FRAME_LAYOUT_80X24  0
#define FRAME_LAYOUT_100X31 1

// SelectTextMode, then the layout values for the resulting ScreenColumns.
VOID SetScreenLayout(VOID);
// Formats banner strings 4 ("Version %x.%02x.%04x." and a year) and 3 (a year) of the
// engine's package in every language of the language table.
VOID SetBannerStrings(VOID);
#define ENGINE_VERSION_MAJOR 2
#define ENGINE_VERSION_MINOR 0x17
#define ENGINE_VERSION_BUILD 0x1246
#define BANNER_TITLE_STRING_ID   3
#define BANNER_VERSION_STRING_ID 4

// Frees the buffers and returns every global of the screen to its load-time value.
VOID TextScreenResetGlobals(VOID);

#endif  // ENGINE_UI_TEXT_SCREEN_H
