/*
 * Keeps a picture of the text console in memory and sends the console only the parts that changed.
 * Drawing calls clip to the current screen size, change the drawn buffer and widen one dirty row
 * range; a flush later compares those rows with the flushed buffer, writes the differing runs and
 * then copies drawn over flushed. The buffers must be allocated first, since without them drawing
 * and flushing return without effect. Text mode selection settles the screen size, which is also
 * the row stride of both buffers. Two small helpers create and close timer events.
 */
#include "engine_ui/TextScreen.h"

#include "efi/Protocol/SimpleTextOut.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// The drawn and the flushed screen buffers, allocated by AllocScreenBuffers.
struct TextScreenState {
  ScreenBuffer *DrawnScreen;
  // Differences between this buffer and DrawnScreen decide what a flush outputs. It changes only
  // on allocation, when RestoreScreen zeroes it and when a flush ends, so drawing code must leave
  // it alone.
  ScreenBuffer *FlushedScreen;
};
static TextScreenState Screens = {NULL, NULL};

// The pointer stays valid only until the next AllocScreenBuffers or TextScreenResetGlobals, which
// free the buffer behind it.
ScreenBuffer *DrawnScreen(VOID) { return Screens.DrawnScreen; }
ScreenBuffer *FlushedScreen(VOID) { return Screens.FlushedScreen; }
// The column count is also the stride of the buffers: row 1 starts at cell 100 on a 100-column
// screen and at cell 80 on an 80-column one. Content drawn before a change of width therefore
// lands on other cells afterwards.
UINT64 ScreenColumns = SCREEN_MAX_COLUMNS;
UINT64 ScreenRows = SCREEN_MAX_ROWS;
UINT64 DirtyRowFirst = SCREEN_DIRTY_NONE;
UINT64 DirtyRowLast = SCREEN_DIRTY_NONE;

// A run of one attribute this long or shorter is written whole; longer unchanged heads and
// tails are skipped.
#define FLUSH_SHORT_RUN 10

// The screen in use, never larger than the buffers.
static UINTN Columns(VOID) { return ScreenColumns < SCREEN_MAX_COLUMNS ? (UINTN)ScreenColumns : SCREEN_MAX_COLUMNS; }
static UINTN Rows(VOID) { return ScreenRows < SCREEN_MAX_ROWS ? (UINTN)ScreenRows : SCREEN_MAX_ROWS; }
static UINTN CellCount(VOID) { return Columns() * Rows(); }

// Looked up on each use rather than cached; callers treat null as no console and skip the output.
static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut(VOID) { return gST != NULL ? gST->ConOut : NULL; }

// Keeps a single interval, not a set: marking rows 3 and 20 makes the flush examine 3 to 20, where
// RowUnchanged drops the untouched rows between them.
VOID MarkRowsDirty(UINT64 First, UINT64 Last) {
  if (First > Last) {
    UINT64 Swap = First;
    First = Last;
    Last = Swap;
  }
  if (DirtyRowFirst == SCREEN_DIRTY_NONE || First < DirtyRowFirst) {
    DirtyRowFirst = First;
  }
  // The explicit test for SCREEN_DIRTY_NONE is needed here, because 0xFFFF is larger than a real
  // row and Last > DirtyRowLast would never hold for the first mark.
  if (DirtyRowLast == SCREEN_DIRTY_NONE || Last > DirtyRowLast) {
    DirtyRowLast = Last;
  }
}

// ---------------------------------------------------------------------------
// Buffers

EFI_STATUS AllocScreenBuffers(VOID) {
  // Freeing first lets the function be called again without leaking the previous pair.
  FreeAndNull((VOID **)&Screens.DrawnScreen);
  FreeAndNull((VOID **)&Screens.FlushedScreen);
  Screens.DrawnScreen = (ScreenBuffer *)PoolAllocZeroed(sizeof(ScreenBuffer));
  Screens.FlushedScreen = (ScreenBuffer *)PoolAllocZeroed(sizeof(ScreenBuffer));
  if (Screens.DrawnScreen == NULL || Screens.FlushedScreen == NULL) {
    // Either both buffers exist or neither does; the one that was allocated is given back.
    FreeAndNull((VOID **)&Screens.DrawnScreen);
    FreeAndNull((VOID **)&Screens.FlushedScreen);
    return EFI_OUT_OF_RESOURCES;
  }
  // Blanks in the drawn buffer against zeros in the flushed one make the cells differ, so the
  // first flush of a row outputs it. No row is marked dirty here.
  ClearScreenBuffer(EFI_LIGHTGRAY);
  return EFI_SUCCESS;
}

VOID ClearScreenBuffer(UINT8 Attribute) {
  if (Screens.DrawnScreen == NULL) {
    return;
  }
  Screens.DrawnScreen->Signature = SCREEN_SIGNATURE_ACTIVE;
  // Fills the full capacity, not just the cells in use, so the content stays valid when the screen
  // size changes later. Marking rows dirty is left to the caller.
  for (UINTN Index = 0; Index < SCREEN_MAX_CELLS; Index++) {
    Screens.DrawnScreen->Attributes[Index] = Attribute;
    Screens.DrawnScreen->Chars[Index] = u' ';
  }
}

VOID ClearScreen(VOID) {
  ClearScreenBuffer(EFI_LIGHTGRAY);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  if (Out != NULL) {
    Out->EnableCursor(Out, FALSE);
    Out->SetAttribute(Out, EFI_LIGHTGRAY);
    Out->ClearScreen(Out);
  }
  MarkRowsDirty(0, Rows() - 1);
}

// The caller owns the copy and hands it back through RestoreScreen, which frees it.
ScreenBuffer *SaveScreen(VOID) {
  if (Screens.DrawnScreen == NULL) {
    return NULL;
  }
  ScreenBuffer *Copy = (ScreenBuffer *)PoolAlloc(sizeof(ScreenBuffer));
  if (Copy == NULL) {
    return NULL;
  }
  CopyBytes(Copy, Screens.DrawnScreen, sizeof(ScreenBuffer));
  // The different signature lets RestoreScreen tell a saved copy from the live buffer, which it
  // must not take and free.
  Copy->Signature = SCREEN_SIGNATURE_SAVED;
  return Copy;
}

VOID RestoreScreen(ScreenBuffer *Copy) {
  // When a check fails the copy is not freed and still belongs to the caller.
  if (Copy == NULL || Copy->Signature != SCREEN_SIGNATURE_SAVED || Screens.DrawnScreen == NULL ||
      Screens.FlushedScreen == NULL) {
    return;
  }
  // Zero both buffers so that every cell differs from what the console shows.
  SetBytes(Screens.DrawnScreen, sizeof(ScreenBuffer), 0);
  // A saved cell with attribute 0 matches the zeroed attribute, but its character, a blank for
  // instance, still differs from 0, so FlushRun finds it.
  SetBytes(Screens.FlushedScreen, sizeof(ScreenBuffer), 0);
  CopyBytes(Screens.DrawnScreen->Attributes, Copy->Attributes, sizeof(Copy->Attributes));
  CopyBytes(Screens.DrawnScreen->Chars, Copy->Chars, sizeof(Copy->Chars));
  // Zeroing the whole structure also wiped the signature, so it is set again.
  Screens.DrawnScreen->Signature = SCREEN_SIGNATURE_ACTIVE;
  MarkRowsDirty(0, Rows() - 1);
  FlushScreenBuffer();
  // Clears only this function's parameter; the caller's own pointer is stale after a successful
  // restore and must not be used again.
  FreeAndNull((VOID **)&Copy);
}

// ---------------------------------------------------------------------------
// Flush

// Cells the glyph at Index takes (a wide glyph two, else one).
static UINTN GlyphCells(const ScreenBuffer *Buffer, UINTN Index) { return IsWideGlyph(Buffer->Chars[Index]) ? 2 : 1; }

// Attributes take one byte per cell, so Count serves as the byte length there, while the
// characters need it scaled.
static BOOLEAN RowUnchanged(UINTN RowStart, UINTN Count) {
  return BytesCompare(&Screens.DrawnScreen->Attributes[RowStart], &Screens.FlushedScreen->Attributes[RowStart],
                      Count) == 0 &&
         BytesCompare(&Screens.DrawnScreen->Chars[RowStart], &Screens.FlushedScreen->Chars[RowStart],
                      Count * sizeof(CHAR16)) == 0;
}

// State of one flush: the attribute set last and where the console's cursor is expected.
struct FlushState {
  UINTN Attribute;  // 0 before the first SetAttribute
  // FALSE from the zero fill in FlushScreenBuffer, which forces the first WriteRun to position the
  // cursor.
  BOOLEAN CursorKnown;
  UINTN CursorColumn;
  UINTN CursorRow;
  // A wide glyph fills two cells but takes one character, so a full row plus terminator is the
  // longest content.
  CHAR16 *Line;     // Columns() + 1 characters
};

// Writes the glyphs of cells [Start, End) of the row through ConOut.
static VOID WriteRun(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, FlushState *State, UINTN Row, UINTN Start, UINTN End,
                     UINT8 Attribute) {
  if (Start >= End) {
    return;
  }
  UINTN RowStart = Row * Columns();
  if (Attribute != State->Attribute) {
    Out->SetAttribute(Out, Attribute);
    State->Attribute = Attribute;
  }
  // Adjacent runs need no cursor move: after cells 0 to 29 of a row are written, a run starting at
  // 30 finds the cursor already there.
  if (!State->CursorKnown || State->CursorColumn != Start || State->CursorRow != Row) {
    Out->SetCursorPosition(Out, Start, Row);
  }
  UINTN Length = 0;
  // The console advances two columns for a wide glyph by itself, so its second cell is not sent:
  // with a wide glyph at cell 4 the next character comes from cell 6.
  for (UINTN Cell = Start; Cell < End; Cell += GlyphCells(Screens.DrawnScreen, RowStart + Cell)) {
    State->Line[Length++] = Screens.DrawnScreen->Chars[RowStart + Cell];
  }
  State->Line[Length] = 0;
  Out->OutputString(Out, State->Line);
  State->CursorKnown = TRUE;
  // After the last column the console wraps: on 80 columns, a run ending at 80 in row 5 leaves the
  // cursor at column 0 of row 6.
  if (End >= Columns()) {
    State->CursorColumn = 0;
    State->CursorRow = Row + 1;
  } else {
    State->CursorColumn = End;
    State->CursorRow = Row;
  }
}

// Writes the changed part of the run [Start, End) of one attribute.
static VOID FlushRun(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, FlushState *State, UINTN Row, UINTN Start, UINTN End) {
  UINTN RowStart = Row * Columns();
  UINT8 Attribute = Screens.DrawnScreen->Attributes[RowStart + Start];
  UINTN Length = End - Start;
  // A run of up to 10 cells is sent whole even if nothing in it changed, and so is a longer one
  // with any changed attribute. Only long runs with equal attributes go on to the character
  // comparison.
  if (Length <= FLUSH_SHORT_RUN || BytesCompare(&Screens.DrawnScreen->Attributes[RowStart + Start],
                                                &Screens.FlushedScreen->Attributes[RowStart + Start], Length) != 0) {
    WriteRun(Out, State, Row, Start, End, Attribute);
    return;
  }
  // Same attributes: find the first and the last glyph whose character changed.
  BOOLEAN Found = FALSE;
  UINTN FirstDiff = 0;
  UINTN LastDiff = 0;
  for (UINTN Cell = Start; Cell < End; Cell += GlyphCells(Screens.DrawnScreen, RowStart + Cell)) {
    if (Screens.DrawnScreen->Chars[RowStart + Cell] != Screens.FlushedScreen->Chars[RowStart + Cell]) {
      if (!Found) {
        FirstDiff = Cell;
        Found = TRUE;
      }
      // Holds the first cell of the last changed glyph, so a wide glyph's second cell still has to
      // be added below.
      LastDiff = Cell;
    }
  }
  if (!Found) {
    return;  // the whole run is on the console already
  }
  // The cell after the last change, one glyph further when the console still shows a wide
  // glyph that the change only half covers.
  UINTN Index = RowStart + LastDiff;
  BOOLEAN DrawnWide = IsWideGlyph(Screens.DrawnScreen->Chars[Index]);
  UINTN DiffEnd = LastDiff + (DrawnWide ? 2 : 1);
  // Two cases leave half of an old wide glyph behind: a narrow character drawn over its first
  // cell, or a wide one whose second cell hits its first. A wide glyph drawn at cells 8 and 9 over
  // an old one at 9 and 10 also damages cell 10, so that cell is rewritten too.
  BOOLEAN Extend = (!DrawnWide && IsWideGlyph(Screens.FlushedScreen->Chars[Index])) ||
                   (DrawnWide && LastDiff + 1 < End && IsWideGlyph(Screens.FlushedScreen->Chars[Index + 1]));
  if (Extend && DiffEnd < End) {
    DiffEnd += GlyphCells(Screens.DrawnScreen, RowStart + DiffEnd);
  }
  if (DiffEnd > End) {
    DiffEnd = End;
  }
  UINTN WriteStart = Start;
  UINTN WriteEnd = End;
  // Example with narrow glyphs: in a run from 0 to 60 with changes at 25 and 30, the head of 25
  // and the tail of 30 cells both exceed 10, so only cells 25 to 30 are written.
  if (FirstDiff - Start > FLUSH_SHORT_RUN) {
    WriteStart = FirstDiff;  // a long unchanged head is skipped
  }
  if (End - LastDiff > FLUSH_SHORT_RUN) {
    WriteEnd = DiffEnd;  // so is a long unchanged tail
  }
  WriteRun(Out, State, Row, WriteStart, WriteEnd, Attribute);
}

VOID FlushScreenBuffer(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  if (DirtyRowFirst == SCREEN_DIRTY_NONE || DirtyRowLast == SCREEN_DIRTY_NONE || Out == NULL ||
      Screens.DrawnScreen == NULL || Screens.FlushedScreen == NULL) {
    return;
  }
  UINT64 First = DirtyRowFirst;
  UINT64 Last = DirtyRowLast;
  // The dirty rows are extern variables that other code can set directly, so their order is not
  // taken for granted.
  if (First > Last) {
    First = DirtyRowLast;
    Last = DirtyRowFirst;
  }
  if (First >= Rows()) {
    return;
  }
  if (Last >= Rows()) {
    Last = Rows() - 1;
  }
  FlushState State;
  SetBytes(&State, sizeof(State), 0);
  State.Line = (CHAR16 *)PoolAlloc((Columns() + 1) * sizeof(CHAR16));
  if (State.Line == NULL) {
    // The fallback needs no line buffer. The flushed copy and the dirty range stay as they are, so
    // the next flush examines the same rows again.
    FlushScreenRows(First, Last);
    return;
  }
  UINTN Width = Columns();
  for (UINTN Row = (UINTN)First; Row <= (UINTN)Last; Row++) {
    UINTN RowStart = Row * Width;
    if (RowUnchanged(RowStart, Width)) {
      continue;
    }
    // The bottom-right cell is never written: the console would scroll.
    UINTN RowEnd = Row == Rows() - 1 ? Width - 1 : Width;
    Out->EnableCursor(Out, FALSE);
    // Matches what FlushState expects when the previous row was written to its end; otherwise
    // WriteRun positions the cursor itself.
    Out->SetCursorPosition(Out, 0, Row);
    UINTN Cell = 0;
    while (Cell < RowEnd) {
      UINT8 Attribute = Screens.DrawnScreen->Attributes[RowStart + Cell];
      UINTN RunEnd = Cell;
      // Steps by glyph, so only the attribute of a wide glyph's first cell counts and the glyph is
      // not split between runs.
      while (RunEnd < RowEnd && Screens.DrawnScreen->Attributes[RowStart + RunEnd] == Attribute) {
        RunEnd += GlyphCells(Screens.DrawnScreen, RowStart + RunEnd);
      }
      // A wide glyph starting in the last cell steps one past the row.
      if (RunEnd > RowEnd) {
        RunEnd = RowEnd;
      }
      FlushRun(Out, &State, Row, Cell, RunEnd);
      Cell = RunEnd;
    }
  }
  UINTN FirstCell = (UINTN)First * Width;
  UINTN Count = ((UINTN)Last - (UINTN)First + 1) * Width;
  // Must follow the output loop, as FlushRun compares against the old flushed content. The range
  // includes the bottom-right cell although it is not written; otherwise a change there would make
  // the last row look changed on each flush.
  CopyBytes(&Screens.FlushedScreen->Attributes[FirstCell], &Screens.DrawnScreen->Attributes[FirstCell], Count);
  CopyBytes(&Screens.FlushedScreen->Chars[FirstCell], &Screens.DrawnScreen->Chars[FirstCell], Count * sizeof(CHAR16));
  DirtyRowFirst = SCREEN_DIRTY_NONE;
  DirtyRowLast = SCREEN_DIRTY_NONE;
  FreeAndNull((VOID **)&State.Line);
}

VOID FlushScreenRows(UINT64 First, UINT64 Last) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  if (Out == NULL || Screens.DrawnScreen == NULL) {
    return;
  }
  if (First > Last) {
    UINT64 Swap = First;
    First = Last;
    Last = Swap;
  }
  if (First >= Rows()) {
    return;
  }
  if (Last >= Rows()) {
    Last = Rows() - 1;
  }
  // The cursor is set once; moving on to the following rows relies on the console wrapping after
  // the last column.
  Out->SetCursorPosition(Out, 0, (UINTN)First);
  // Attribute 0 is a valid value, so a separate flag tells that none has been set yet.
  BOOLEAN HaveAttribute = FALSE;
  UINT8 Attribute = 0;
  CHAR16 One[2] = {0, 0};
  for (UINTN Index = (UINTN)First * Columns(); Index < ((UINTN)Last + 1) * Columns(); Index++) {
    if (!HaveAttribute || Screens.DrawnScreen->Attributes[Index] != Attribute) {
      Attribute = Screens.DrawnScreen->Attributes[Index];
      Out->SetAttribute(Out, Attribute);
      HaveAttribute = TRUE;
    }
    One[0] = Screens.DrawnScreen->Chars[Index];
    Out->OutputString(Out, One);
  }
}

VOID SelectTextMode(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  if (Out == NULL || Out->Mode == NULL) {
    return;
  }
  Out->Reset(Out, FALSE);
  UINTN MaxMode = Out->Mode->MaxMode > 0 ? (UINTN)Out->Mode->MaxMode : 0;
  UINTN Mode = 0;
  for (; Mode < MaxMode; Mode++) {
    UINTN ModeColumns = 0;
    UINTN ModeRows = 0;
    // QueryMode may report an error for a number below MaxMode, since modes can be unsupported;
    // such a mode is passed over.
    if (!EFI_ERROR(Out->QueryMode(Out, Mode, &ModeColumns, &ModeRows)) && ModeColumns == ScreenColumns &&
        ModeRows == ScreenRows) {
      break;
    }
  }
  // Without a match Mode is MaxMode, which fails.
  if (EFI_ERROR(Out->SetMode(Out, Mode))) {
    // The size variables are updated too, so later drawing clips and strides by the fallback size
    // instead of the requested one.
    ScreenRows = 24;
    ScreenColumns = 80;
    Out->SetMode(Out, 0);
  }
}

// ---------------------------------------------------------------------------
// Drawing

static const UINT8 ForegroundCodes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
// The position in both colour tables is the EFI colour number: the ANSI codes for red, 31 and 41,
// stand at index 4, which is EFI_RED.
static const UINT8 BackgroundCodes[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// EFI colour of a foreground or background code: its place in the table, 0 when absent.
static UINT8 ColorIndex(UINTN Code, const UINT8 *Table) {
  for (UINT8 Index = 0; Index < 8; Index++) {
    if (Table[Index] == Code) {
      return Index;
    }
  }
  return 0;
}

// The attribute a colour escape of Length characters at Escape makes of Given.
static UINT8 ApplyColorEscape(const CHAR16 *Escape, UINTN Length, UINT8 Given) {
  // Up to three numbers between '[' and 'm': bright, foreground, background.
  BOOLEAN Present[3] = {FALSE, FALSE, FALSE};
  UINTN Value[3] = {0, 0, 0};
  UINTN Field = 0;
  // Starts after ESC and '[' and stops before the closing 'm'. A field without digits stays absent
  // and leaves its part of the attribute alone.
  for (UINTN Index = 2; Index + 1 < Length && Field < 3; Index++) {
    CHAR16 C = Escape[Index];
    if (C == u';') {
      Field++;
    } else if (Value[Field] < 1000) {
      // The limit of 1000 stops a field at four digits, so a long number cannot overflow.
      Value[Field] = Value[Field] * 10 + (UINTN)(C - u'0');
      Present[Field] = TRUE;
    }
  }
  UINT8 Attribute = Given;
  // Example: "1;37;44" on 0x07 gives 0x17 from background 44 (index 1), keeps 0x17 with foreground
  // 37 (index 7) and ends as 0x1F with bright. Bright has to come last because setting the
  // foreground clears bit 3.
  if (Present[2]) {
    Attribute = (UINT8)((ColorIndex(Value[2], BackgroundCodes) << 4) | (Given & 0x0F));
  }
  if (Present[1]) {
    Attribute = (UINT8)((Attribute & 0xF0) | ColorIndex(Value[1], ForegroundCodes));
  }
  if (Present[0]) {
    Attribute = (UINT8)(Value[0] != 0 ? (Attribute | 0x08) : (Attribute & ~0x08));
  }
  return Attribute;
}

VOID DrawString(INTN Column, INTN Row, const CHAR16 *Text, UINT8 Attribute) {
  if (Screens.DrawnScreen == NULL || Text == NULL || Text[0] == 0 || Row < 0 || (UINTN)Row >= Rows()) {
    return;
  }
  UINTN Width = StringColumns(Text);
  if (Width == 0) {
    return;
  }
  INTN ScreenWidth = (INTN)Columns();
  UINTN RowStart = (UINTN)Row * (UINTN)ScreenWidth;
  // Colours the full width up front, which also covers the second cell of wide glyphs; the loop
  // below sets only the first cell of each.
  if (Attribute != 0) {
    for (INTN Cell = Column; Cell < Column + (INTN)Width && Cell < ScreenWidth; Cell++) {
      if (Cell >= 0) {
        Screens.DrawnScreen->Attributes[RowStart + (UINTN)Cell] = Attribute;
      }
    }
  }
  UINT8 Current = Attribute;
  INTN Cell = Column;
  for (UINTN Index = 0; Text[Index] != 0 && Cell < ScreenWidth;) {
    CHAR16 C = Text[Index];
    if (C == GLYPH_NARROW_MARKER || C == GLYPH_WIDE_MARKER) {
      Index++;
      continue;
    }
    UINTN Escape = ColorEscapeLength(&Text[Index]);
    if (Escape != 0) {
      // Builds on the call's Attribute, not on Current, so escapes do not add up: each replaces
      // the effect of the one before, and an escape without numbers returns to the given
      // attribute.
      Current = ApplyColorEscape(&Text[Index], Escape, Attribute);
      Index += Escape;
      continue;
    }
    // Characters left of the screen still advance Cell: "Setup" at column -3 shows "up" from
    // column 0.
    if (Cell >= 0) {
      Screens.DrawnScreen->Chars[RowStart + (UINTN)Cell] = C;
      if (Current != 0) {
        Screens.DrawnScreen->Attributes[RowStart + (UINTN)Cell] = Current;
      }
    }
    Cell += IsWideGlyph(C) ? 2 : 1;
    Index++;
  }
  MarkRowsDirty((UINT64)Row, (UINT64)Row);
}

VOID DrawAlignedString(INTN StartColumn, INTN EndColumn, INTN Row, UINT8 Alignment, const CHAR16 *Text,
                       UINT8 Attribute) {
  // Centring may shorten the text, so it works on its own copy; null Text ends here as well.
  CHAR16 *Copy = DuplicateString(Text);
  if (Copy == NULL) {
    return;
  }
  INTN Width = (INTN)StringColumns(Copy);
  INTN Start = StartColumn;
  if (Alignment == ALIGN_RIGHT) {
    // EndColumn is exclusive: 8 columns of text in 10 to 50 start at 42 and end at 49. Text that
    // does not fit starts at StartColumn.
    if (Width < EndColumn && EndColumn - Width >= StartColumn) {
      Start = EndColumn - Width;
    }
  } else if (Alignment == ALIGN_CENTRE) {
    if (Width < EndColumn - StartColumn) {
      // For 10 to 50 and a width of 8 this gives 10 + 32 / 2 = 26.
      Start = StartColumn + (EndColumn - Width - StartColumn) / 2;
    } else {
      INTN Span = EndColumn - StartColumn;
      UINTN Keep = Span > 0 ? (UINTN)Span : 0;
      // Text that fills or exceeds the span starts at StartColumn and keeps at most as many
      // characters as the span has columns.
      if (Keep < WideStrLen(Copy)) {
        Copy[Keep] = 0;
      }
    }
  }
  DrawString(Start, Row, Copy, Attribute);
  FreeAndNull((VOID **)&Copy);
}

VOID DrawTextBlock(INTN Column, INTN Row, UINTN Width, UINTN MaxLines, const CHAR16 *Text, UINT8 Attribute) {
  UINTN Count = 0;
  CHAR16 *Wrapped = WrapText(Text, Width, &Count);
  if (Wrapped == NULL) {
    return;
  }
  CHAR16 *Line = Wrapped;
  // WrapText ends each line with LF, so the terminator after the last LF stops the loop. An empty
  // line draws nothing but still uses up a row.
  for (UINTN Drawn = 0; Drawn < MaxLines && *Line != 0; Drawn++) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\n') {
      End++;
    }
    BOOLEAN More = *End != 0;
    *End = 0;
    // The LF was just overwritten with a terminator in the wrapped copy, so DrawString sees one
    // line only.
    DrawString(Column, Row + (INTN)Drawn, Line, Attribute);
    if (!More) {
      break;
    }
    Line = End + 1;
  }
  FreeAndNull((VOID **)&Wrapped);
}

VOID DrawCharAt(CHAR16 Char, UINTN CellIndex) {
  // The bound also protects the division below: with zero columns CellCount is 0 and the function
  // returns here.
  if (Screens.DrawnScreen == NULL || CellIndex >= CellCount()) {
    return;
  }
  Screens.DrawnScreen->Chars[CellIndex] = Char;
  Screens.DrawnScreen->Attributes[CellIndex] = 0x0F;
  UINT64 Row = CellIndex / Columns();
  MarkRowsDirty(Row, Row);
}

VOID FillRectangle(INTN Column, INTN Row, INTN Width, INTN Height, UINT8 Attribute) {
  if (Screens.DrawnScreen == NULL || Screens.FlushedScreen == NULL || Width <= 0 || Height <= 0) {
    return;
  }
  INTN ScreenWidth = (INTN)Columns();
  INTN ScreenHeight = (INTN)Rows();
  // The last row and the last column of the screen are never filled.
  if (Row + Height >= ScreenHeight) {
    // On 31 rows, row 28 with height 5 is cut to 2, filling rows 28 and 29. A rectangle starting
    // below the screen gets a negative height and is dropped further down.
    Height = ScreenHeight - 1 - Row;
  }
  if (Column + Width >= ScreenWidth) {
    Width = ScreenWidth - Column - 1;
  }
  if (Row < 0) {
    // The part above the screen is taken off the height, so the lower edge stays where it was; the
    // columns are treated likewise.
    Height += Row;
    Row = 0;
  }
  if (Column < 0) {
    Width += Column;
    Column = 0;
  }
  if (Width <= 0 || Height <= 0) {
    return;
  }
  for (INTN Line = Row; Line < Row + Height; Line++) {
    UINTN RowStart = (UINTN)Line * (UINTN)ScreenWidth;
    // A wide glyph the rectangle would cut in half is removed.
    if (Column > 0 && IsWideGlyph(Screens.FlushedScreen->Chars[RowStart + (UINTN)Column - 1])) {
      // The check reads the flushed buffer, meaning the glyph the console shows now, which is why
      // this function requires both buffers.
      Screens.DrawnScreen->Chars[RowStart + (UINTN)Column - 1] = u' ';
    }
    for (INTN Cell = Column; Cell < Column + Width; Cell++) {
      Screens.DrawnScreen->Chars[RowStart + (UINTN)Cell] = u' ';
      Screens.DrawnScreen->Attributes[RowStart + (UINTN)Cell] = Attribute;
    }
  }
  MarkRowsDirty((UINT64)Row, (UINT64)(Row + Height - 1));
}

// One character of a frame, attributes kept; cells off the screen are skipped.
static VOID PutFrameChar(INTN Column, INTN Row, CHAR16 Char) {
  // Does not test the drawn buffer for null; DrawBoxFrame does so before its first call.
  if (Column < 0 || Row < 0 || (UINTN)Column >= Columns() || (UINTN)Row >= Rows()) {
    return;
  }
  Screens.DrawnScreen->Chars[(UINTN)Row * Columns() + (UINTN)Column] = Char;
  MarkRowsDirty((UINT64)Row, (UINT64)Row);
}

VOID DrawBoxFrame(INTN Column, INTN Row, INTN Width, INTN Height) {
  if (Screens.DrawnScreen == NULL || Height <= 0 || Width <= 0) {
    return;
  }
  // Inclusive edges: column 10 with width 20 gives 29, and the horizontal lines cover 11 to 28,
  // leaving the corners free.
  INTN Right = Column + Width - 1;
  INTN Bottom = Row + Height - 1;
  for (INTN Cell = Column + 1; Cell < Right; Cell++) {
    PutFrameChar(Cell, Row, 0x2500);
    PutFrameChar(Cell, Bottom, 0x2500);
  }
  for (INTN Line = Row + 1; Line < Bottom; Line++) {
    PutFrameChar(Column, Line, 0x2502);
    PutFrameChar(Right, Line, 0x2502);
  }
  PutFrameChar(Column, Row, 0x250C);
  PutFrameChar(Right, Row, 0x2510);
  // Drawn after the top corners, so in a frame one row high the bottom corners are the ones that
  // remain.
  PutFrameChar(Column, Bottom, 0x2514);
  PutFrameChar(Right, Bottom, 0x2518);
}

VOID DrawShadowedBox(INTN Column, INTN Row, INTN Width, INTN Height, UINT8 Attribute, BOOLEAN Framed,
                     BOOLEAN Shadowed) {
  if (Shadowed) {
    // Has to precede the box, which covers most of it. For a 20 x 4 box at column 10, row 5, only
    // columns 30 and 31 and row 9 of the shadow stay visible.
    FillRectangle(Column + 2, Row + 1, Width, Height, 0);
  }
  FillRectangle(Column, Row, Width, Height, Attribute);
  if (Framed && Width != 0) {
    // Comes after the fill, which would blank the frame characters; the frame keeps the fill's
    // attributes.
    DrawBoxFrame(Column, Row, Width, Height);
  }
}

// ---------------------------------------------------------------------------
// Timers

EFI_STATUS CreateTimerEvent(EFI_EVENT *Event, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_TIMER_DELAY Type,
                            UINT64 TriggerTime, EFI_TPL NotifyTpl) {
  if (Event == NULL || gBS == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Without a notify function the event is a plain timer that the caller has to poll or wait on.
  UINT32 EventType = EVT_TIMER | (Notify != NULL ? EVT_NOTIFY_SIGNAL : 0);
  EFI_STATUS Status = gBS->CreateEvent(EventType, NotifyTpl, Notify, Context, Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // TriggerTime is in units of 100 ns, so 10,000,000 is one second.
  Status = gBS->SetTimer(*Event, Type, TriggerTime);
  if (EFI_ERROR(Status)) {
    // A failed call leaves no event behind, and the cleared handle makes a later CloseTimerEvent
    // do nothing. On success the caller owns the event.
    gBS->CloseEvent(*Event);
    *Event = NULL;
  }
  return Status;
}

// May be called repeatedly for the same handle, since the first call clears it.
VOID CloseTimerEvent(EFI_EVENT *Event) {
  if (Event == NULL || *Event == NULL) {
    return;
  }
  if (gBS != NULL) {
    gBS->CloseEvent(*Event);
  }
  *Event = NULL;
}

// Drawing has no effect after this until AllocScreenBuffers runs again.
VOID TextScreenResetGlobals(VOID) {
  FreeAndNull((VOID **)&Screens.DrawnScreen);
  FreeAndNull((VOID **)&Screens.FlushedScreen);
  ScreenColumns = SCREEN_MAX_COLUMNS;
  ScreenRows = SCREEN_MAX_ROWS;
  DirtyRowFirst = SCREEN_DIRTY_NONE;
  DirtyRowLast = SCREEN_DIRTY_NONE;
  ResetScreenLayout();
}
