// The text post screen and its message area.
#include "boot/PostScreen.h"

#include "boot/BootLogo.h"
#include "boot/BootOptions.h"
#include "boot/BootTimeManager.h"
#include "boot/HookTable.h"
#include "boot/ModuleEntry.h"
#include "efi/Protocol/ConsoleControl.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"

// The message area in text cells: the top and bottom rows both belong to it, while the right limit
// is the first column outside it. Bottom and right start at the buffer's maxima, and AreaBottom
// and AreaRight cut them to the current text size at each use.
UINTN MessageAreaTop = 0;
UINTN MessageAreaBottom = SCREEN_MAX_ROWS;
UINTN MessageAreaLeft = 0;
UINTN MessageAreaRight = SCREEN_MAX_COLUMNS;
// Where the next message starts. The row may equal TextRows(), one past the last row; the next
// write then scrolls before it draws.
UINTN PostCursorColumn = 0;
UINTN PostCursorRow = 0;
// Stays 0 until RedrawPostMessages has placed the area. Until then WritePostMessage fills the
// screen buffer without flushing it, so early messages are kept and shown later.
UINT8 MessageAreaPlaced = 0;
// Loaded from the password record by ReadQuietBootSetting. ApplyPostKeyRequests clears it when the
// user leaves the logo for the text screen.
UINT8 QuietBootActive = 0;

EFI_GUID SignOnImageFileGuid = {0x63819805, 0x67BB, 0x46EF, {0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4}};

struct PostScreenState {
  BOOLEAN StartDone;        // StartPostScreen has run
  UINT8 MessageAttribute;   // EFI text attribute of message text
};

static PostScreenState Post = {FALSE, 0};

static const CHAR16 Blank = u' ';
// Light grey on black in EFI text attributes.
static const UINT8 BlankAttribute = 0x07;

// ---------------------------------------------------------------------------
// Cells

// The text size the buffer can hold: the recorded size, never more than the buffer.
static UINTN TextColumns(VOID) {
  // The result is never 0, so callers can divide by it; TextRows gives the same guarantee to
  // callers that subtract 1 from it.
  UINTN Columns = (UINTN)ScreenColumns;
  if (Columns > SCREEN_MAX_COLUMNS) Columns = SCREEN_MAX_COLUMNS;
  return Columns == 0 ? 1 : Columns;
}
static UINTN TextRows(VOID) {
  UINTN Rows = (UINTN)ScreenRows;
  if (Rows > SCREEN_MAX_ROWS) Rows = SCREEN_MAX_ROWS;
  return Rows == 0 ? 1 : Rows;
}
// The area's limits as far as the screen reaches: the last row and the column limit.
static UINTN AreaBottom(VOID) {
  // The bottom is an inclusive row: on a 24-row screen, a limit of 24 or more becomes 23.
  UINTN Last = TextRows() - 1;
  return MessageAreaBottom < Last ? MessageAreaBottom : Last;
}
static UINTN AreaRight(VOID) {
  // The right limit is exclusive: on an 80-column screen a limit of 100 becomes 80, and the last
  // column used is 79.
  UINTN Columns = TextColumns();
  return MessageAreaRight < Columns ? MessageAreaRight : Columns;
}

// TRUE with *Index the cell of (Column, Row) when it lies on the screen.
static BOOLEAN CellIndex(UINTN Column, UINTN Row, UINTN *Index) {
  // Cells lie row by row at the current width: with 80 columns, column 5 of row 2 is cell 165. A
  // change of ScreenColumns therefore changes the place of every cell below the first row, which
  // is why ResizePostTextArea repacks the buffer.
  if (DrawnScreen() == NULL || Column >= TextColumns() || Row >= TextRows()) {
    return FALSE;
  }
  *Index = Row * TextColumns() + Column;
  return TRUE;
}

// Does nothing when either cell is off the screen, so the scrolling and moving loops need no
// bounds checks of their own.
static VOID CopyCell(UINTN FromColumn, UINTN FromRow, UINTN ToColumn, UINTN ToRow) {
  UINTN From = 0;
  UINTN To = 0;
  if (CellIndex(FromColumn, FromRow, &From) && CellIndex(ToColumn, ToRow, &To)) {
    DrawnScreen()->Attributes[To] = DrawnScreen()->Attributes[From];
    DrawnScreen()->Chars[To] = DrawnScreen()->Chars[From];
  }
}

// Right is exclusive. Without SetAttribute the cells keep their colours and only the characters
// are cleared.
static VOID BlankRow(UINTN Row, UINTN Left, UINTN Right, BOOLEAN SetAttribute) {
  for (UINTN Column = Left; Column < Right; Column++) {
    UINTN Index = 0;
    if (CellIndex(Column, Row, &Index)) {
      DrawnScreen()->Chars[Index] = Blank;
      if (SetAttribute) {
        DrawnScreen()->Attributes[Index] = BlankAttribute;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Message area

VOID ScrollPostMessageArea(VOID) {
  // Copies from the top down, so each row is read before it is overwritten; the top row is lost.
  // Only the buffer changes here, and the caller has to mark the rows dirty and flush. An area of
  // a single row is just blanked.
  UINTN Bottom = AreaBottom();
  UINTN Right = AreaRight();
  for (UINTN Row = MessageAreaTop; Row < Bottom; Row++) {
    for (UINTN Column = MessageAreaLeft; Column < Right; Column++) {
      CopyCell(Column, Row + 1, Column, Row);
    }
  }
  BlankRow(Bottom, MessageAreaLeft, Right, FALSE);
}

// Draws the first Count characters of Text at (Column, Row) in the post-message attribute;
// returns the columns they take.
static UINTN WritePiece(const CHAR16 *Text, UINTN Count, UINTN Column, UINTN Row) {
  // The extra zeroed character terminates the piece, which DrawString and StringColumns need
  // because Text goes on after Count characters.
  CHAR16 *Piece = (CHAR16 *)PoolAllocZeroed((Count + 1) * sizeof(CHAR16));
  if (Piece == NULL) {
    return Count;  // the piece is dropped; the text goes on after it
  }
  CopyBytes(Piece, Text, Count * sizeof(CHAR16));
  DrawString((INTN)Column, (INTN)Row, Piece, Post.MessageAttribute);
  UINTN Columns = StringColumns(Piece);
  FreeAndNull((VOID **)&Piece);
  return Columns;
}

// Splits the text into pieces that end at a line break or at the column limit, and scrolls only
// when a piece is about to be drawn below the area. With NewLine set, the text wraps at the area's
// right limit and the next message starts on a fresh row; otherwise it wraps at the screen width
// and the cursor stays behind the text, so that the next call continues the line.
VOID WritePostMessage(const CHAR16 *Text, UINT8 NewLine) {
  if (Text == NULL || DrawnScreen() == NULL) {
    return;
  }
  UINTN Bottom = AreaBottom();
  UINTN Column = PostCursorColumn;
  UINTN Row = PostCursorRow;
  UINTN Limit = TextColumns();
  if (NewLine != 0) {
    // The previous message ended on the bottom row and left the cursor below it. Scrolling is
    // delayed until now so that the last message does not leave an empty row under it.
    if (Row > Bottom) {
      ScrollPostMessageArea();
      Column = MessageAreaLeft;
      Row = Bottom;
    }
    Limit = AreaRight();
  } else if (Column >= Limit) {
    Column %= Limit;
  }
  // The last row that really received text. Row can run ahead of it through trailing line breaks,
  // so the flush and the next message's row use this value.
  UINTN LastRow = Row;

  const CHAR16 *Next = Text;
  while (*Next != 0) {
    if (*Next == u'\r' && Next[1] == u'\n') {
      Next += 2;
      Row++;
      Column = 0;
      continue;
    }
    if (*Next == u'\r') {
      Next++;
      Column = 0;
      continue;
    }
    if (*Next == u'\n') {
      Next++;
      Row++;
      Column = 0;
      continue;
    }
    if (Column >= Limit) {
      Row++;
      Column = 0;
    }
    // How many of the next characters fit in the rest of the row. A two-column glyph at column 79
    // of 80 gives 0 and is moved to the next row, where the fit is measured again.
    UINTN Fit = CharsInWidth(Next, Limit - Column);
    if (Fit == 0) {
      if (Column > 0) {
        Row++;
        Column = 0;
        continue;
      }
      Fit = 1;  // a glyph wider than the whole line: written alone, so the text moves on
    }
    // Checked right before drawing, so trailing line breaks alone do not scroll here.
    if (Row > Bottom) {
      ScrollPostMessageArea();
      Row = Bottom;
    }
    Column += WritePiece(Next, Fit, Column, Row);
    LastRow = Row;
    Next += Fit;
  }

  // Marked from the top of the area, not from the first row written, because a scroll may have
  // moved every row above.
  if (MessageAreaPlaced != 0) {
    MarkRowsDirty(MessageAreaTop, LastRow);
    FlushScreenBuffer();
  }
  if (NewLine != 0) {
    PostCursorColumn = MessageAreaLeft;
    // After text on the last row of a 24-row screen this gives 24, the row past the end that makes
    // the next message scroll first.
    PostCursorRow = LastRow + 1 < TextRows() ? LastRow + 1 : TextRows();
    return;
  }
  // Here trailing line breaks left the cursor below the area. It has to be a real row because the
  // next call may continue on it, so the scroll is done now and flushed separately.
  if (Row > Bottom) {
    ScrollPostMessageArea();
    Row = Bottom;
    if (MessageAreaPlaced != 0) {
      MarkRowsDirty(MessageAreaTop, Row);
      FlushScreenBuffer();
    }
  }
  PostCursorColumn = Column >= TextColumns() ? Column % TextColumns() : Column;
  PostCursorRow = Row;
}

VOID ResizePostTextArea(UINTN NewColumns, UINTN OldColumns) {
  // Only shrinking is handled. ScreenColumns must still hold the old width when this is called, as
  // the comparison with it would otherwise reject the new one.
  if (DrawnScreen() == NULL || NewColumns == 0 || NewColumns >= (UINTN)ScreenColumns || NewColumns >= OldColumns ||
      OldColumns > SCREEN_MAX_COLUMNS) {
    return;
  }
  // Only the rows above the cursor row are repacked. Going from 100 to 80 columns, column 5 of row
  // 2 moves from cell 205 to cell 165.
  UINTN Rows = PostCursorRow < SCREEN_MAX_ROWS ? PostCursorRow : SCREEN_MAX_ROWS;
  // Row r moves from r x OldColumns to r x NewColumns: never past where it is read from.
  for (UINTN Row = 0; Row < Rows; Row++) {
    for (UINTN Column = 0; Column < NewColumns; Column++) {
      UINTN From = Row * OldColumns + Column;
      UINTN To = Row * NewColumns + Column;
      DrawnScreen()->Attributes[To] = DrawnScreen()->Attributes[From];
      DrawnScreen()->Chars[To] = DrawnScreen()->Chars[From];
    }
  }
  for (UINTN Index = Rows * NewColumns; Index < SCREEN_MAX_CELLS; Index++) {
    DrawnScreen()->Chars[Index] = Blank;
  }
}

// Moves the message rows First..Last (inclusive) to start at row To; the rows they leave
// become blanks with attribute 7.
static VOID MoveMessageRows(UINTN First, UINTN Last, UINTN To) {
  // The ranges may overlap, so a move down copies the last row first and a move up the first row
  // first. Moving rows 0..2 to 2 copies 2 to 4, 1 to 3 and 0 to 2, then blanks rows 0 and 1. Last
  // must not be below First.
  UINTN Columns = TextColumns();
  UINTN Count = Last - First + 1;
  if (To > First) {
    for (UINTN Step = Count; Step > 0; Step--) {
      UINTN Row = First + Step - 1;
      for (UINTN Column = 0; Column < Columns; Column++) {
        CopyCell(Column, Row, Column, To + (Row - First));
      }
    }
    for (UINTN Row = First; Row < To && Row <= Last; Row++) {
      BlankRow(Row, 0, Columns, TRUE);
    }
  } else if (To < First) {
    for (UINTN Row = First; Row <= Last; Row++) {
      for (UINTN Column = 0; Column < Columns; Column++) {
        CopyCell(Column, Row, Column, To + (Row - First));
      }
    }
    // Blanking starts after the moved block, but not above its old start. Moving rows 3..5 to 1
    // fills rows 1..3, so rows 4 and 5 are blanked.
    UINTN Vacated = To + Count > First ? To + Count : First;
    for (UINTN Row = Vacated; Row <= Last; Row++) {
      BlankRow(Row, 0, Columns, TRUE);
    }
  }
}

// The first call moves the messages collected so far below NewTop and fixes the area there. Later
// calls leave the top and the messages in place, and only trim the limits and send the rows again.
VOID RedrawPostMessages(UINTN NewTop) {
  UINTN Rows = TextRows();
  // The sign-on image can be taller than the screen, so one row is kept for messages.
  if (NewTop >= Rows) {
    NewTop = Rows - 1;
  }
  if (MessageAreaPlaced == 0 && DrawnScreen() != NULL) {
    // The messages are the rows from the top to the cursor row (the cursor row only when
    // text stands before the cursor).
    UINTN LastMessage = PostCursorRow;
    if (PostCursorColumn == 0 && LastMessage > MessageAreaTop) {
      LastMessage--;
    }
    if (LastMessage >= Rows) {
      LastMessage = Rows - 1;
    }
    BOOLEAN HaveMessages = PostCursorRow > MessageAreaTop || PostCursorColumn > 0;
    if (HaveMessages && LastMessage >= MessageAreaTop) {
      UINTN Count = LastMessage - MessageAreaTop + 1;
      UINTN Room = Rows - NewTop;
      // With 24 rows, a new top of 5 and messages in rows 0..21, 22 rows meet room for 19. Rows
      // 3..21 first move to 0..18 and the cursor from 22 to 19; the second move then puts them in
      // rows 5..23 and the cursor at 24.
      if (Count > Room) {
        // The oldest messages give way: the rest moves up by the overflow first.
        UINTN Overflow = Count - Room;
        MoveMessageRows(MessageAreaTop + Overflow, LastMessage, MessageAreaTop);
        LastMessage -= Overflow;
        PostCursorRow = PostCursorRow > Overflow ? PostCursorRow - Overflow : 0;
      }
      if (NewTop != MessageAreaTop) {
        MoveMessageRows(MessageAreaTop, LastMessage, NewTop);
        PostCursorRow = PostCursorRow + NewTop - MessageAreaTop;
      }
    } else if (PostCursorRow == MessageAreaTop) {
      // There are no messages to move, but the cursor must follow the top, or the first message
      // would land above the area.
      PostCursorRow = NewTop;
    }
    MessageAreaTop = NewTop;
    if (PostCursorRow > Rows) {
      PostCursorRow = Rows;
    }
  }
  // From here on the stored limits fit the current screen, with the bottom as an inclusive row.
  if (MessageAreaBottom > Rows - 1) {
    MessageAreaBottom = Rows - 1;
  }
  if (MessageAreaRight > TextColumns()) {
    MessageAreaRight = TextColumns();
  }
  MessageAreaPlaced = 1;
  if (PostCursorRow > MessageAreaTop) {
    MarkRowsDirty(MessageAreaTop, PostCursorRow - 1);
    FlushScreenBuffer();
  }
}

// ---------------------------------------------------------------------------
// The screen

static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *PostConOut(VOID) { return gST != NULL ? gST->ConOut : NULL; }

// The console's current text size; FALSE (and 80 x 24) when it cannot be read.
static BOOLEAN QueryTextSize(UINTN *Columns, UINTN *Rows) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = PostConOut();
  *Columns = 80;
  *Rows = 24;
  // A negative mode number means the console has no mode set, and QueryMode cannot be asked about
  // it.
  if (Out == NULL || Out->Mode == NULL || Out->Mode->Mode < 0) {
    return FALSE;
  }
  UINTN ModeColumns = 0;
  UINTN ModeRows = 0;
  if (EFI_ERROR(Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &ModeColumns, &ModeRows)) || ModeColumns == 0 ||
      ModeRows == 0) {
    return FALSE;
  }
  *Columns = ModeColumns;
  *Rows = ModeRows;
  return TRUE;
}

static VOID SetConsoleMode(ConsoleControlScreenMode Mode) {
  // Despite its name, PostScreenStarted is the console control protocol's interface; without one,
  // the mode switch is skipped.
  if (PostScreenStarted != NULL) {
    PostScreenStarted->SetMode(PostScreenStarted, Mode);
  }
}

static VOID ReadQuietBootSetting(VOID) {
  // A record that is missing, unreadable or too short leaves quiet boot off, which gives the text
  // post screen. The size is checked before the field is read.
  QuietBootActive = 0;
  PasswordRecord *Record = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadPasswordRecord(&Record, &Size)) || Record == NULL) {
    return;
  }
  if (Size >= sizeof(PasswordRecord)) {
    QuietBootActive = Record->QuietBoot;
  }
  FreePasswordRecord(&Record, Size);
}

// The console was cleared outside the text screen: every cell must be sent again.
static VOID ForgetFlushedScreen(VOID) {
  if (FlushedScreen() != NULL) {
    SetBytes(FlushedScreen(), sizeof(ScreenBuffer), 0);
  }
}

VOID StartPostScreen(VOID) {
  if (Post.StartDone) {
    return;
  }
  // Set before any work, so a nested call from one of the hooks below returns at once.
  Post.StartDone = TRUE;
  // The interface and the quiet boot setting must be loaded first: SetConsoleMode uses the one,
  // and the choice between logo and text screen depends on the other.
  PostScreenStarted = (ConsoleControlProtocol *)ConsoleWatch(ConsoleWatchConsoleControl)->Interface;
  InitLanguageList();
  ReadQuietBootSetting();

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = PostConOut();
  BOOLEAN Graphics = (ConsoleReadyBits & CONSOLE_READY_GRAPHICS_OUTPUT) != 0 && PostScreenGraphicsOutput() != NULL;
  BOOLEAN LogoShown = Graphics && QuietBootActive != 0;
  if (Out != NULL) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    // The recorded size changes here only when the console cannot be read or is smaller in both
    // directions. A console larger in both gets a new text mode, but not under the logo; a mixed
    // case changes nothing.
    if (!QueryTextSize(&Columns, &Rows)) {
      ScreenRows = 24;
      ScreenColumns = 80;
    } else if (Rows < ScreenRows && Columns < ScreenColumns) {
      // The buffer is repacked before ScreenColumns changes, since ResizePostTextArea compares the
      // new width with the recorded one.
      ResizePostTextArea(Columns, (UINTN)ScreenColumns);
      ScreenColumns = Columns;
      ScreenRows = Rows;
    } else if (Rows > ScreenRows && Columns > ScreenColumns && !LogoShown) {
      SelectTextMode();
    }
  }

  if (LogoShown) {
    PostStatus = PostPhaseLogoShown;
    SetConsoleMode(ConsoleControlScreenGraphics);
    RunHookPostLogo();
    ProgressBarState *Bar = ProgressBar();
    if (Bar != NULL) {
      Bar->Visible = 1;
      if (Bar->Initialised != 0) {
        (VOID)BootTimeManagerProgressUpdate();
      }
    }
  }

  if (Out != NULL) {
    // With the logo up, the messages stay in the buffer unflushed until RedrawPostScreen places
    // them, for example after Tab.
    if (!LogoShown) {
      ClearGraphicsScreen();
      InvalidateBootLogoTable();
      RedrawPostScreen();
    }
    RunHookPostScreenReady();
  }
}

// Draws the sign-on image at the top-left corner of the centred text grid; returns the
// text rows it covers (0 when there is none).
static UINTN DrawSignOnImage(VOID) {
  UINTN ScreenWidth = 0;
  UINTN ScreenHeight = 0;
  if (PostScreenGraphicsOutput() == NULL || EFI_ERROR(GetGraphicsResolution(&ScreenWidth, &ScreenHeight))) {
    return 0;
  }
  VOID *Data = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadRawSectionFromAnyVolume(&SignOnImageFileGuid, &Data, &Size)) || Data == NULL) {
    return 0;
  }
  // The casts keep the subtraction signed: a text grid larger than the screen gives a negative
  // offset instead of a huge unsigned one.
  INTN X = ((INTN)ScreenWidth - (INTN)(TextColumns() * POST_CELL_WIDTH)) / 2;
  INTN Y = ((INTN)ScreenHeight - (INTN)(TextRows() * POST_CELL_HEIGHT)) / 2;
  UINTN Width = 0;
  UINTN Height = 0;
  EFI_STATUS Status = DrawImage(Data, Size, 0, X, Y, FALSE, &Width, &Height);
  FreeAndNull(&Data);
  InvalidateBootLogoTable();
  if (EFI_ERROR(Status)) {
    return 0;
  }
  // Rounds up, so an image one pixel taller than a text row counts as two rows and no message row
  // overlaps it.
  return (Height + POST_CELL_HEIGHT - 1) / POST_CELL_HEIGHT;
}

VOID RedrawPostScreen(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = PostConOut();
  if (Out == NULL) {
    return;
  }
  // The phase is only set to the text screen while it is below the setup and boot menu phase, so a
  // redraw never takes a later phase back.
  if (PostStatus < PostPhaseSetupBootMenu) {
    PostStatus = PostPhaseTextScreen;
  }
  SetConsoleMode(ConsoleControlScreenText);
  UINTN Columns = 0;
  UINTN Rows = 0;
  // The result can be ignored because a failed query still fills in 80 x 24.
  QueryTextSize(&Columns, &Rows);
  if (Rows > ScreenRows && Columns > ScreenColumns) {
    SelectTextMode();
  }
  Out->EnableCursor(Out, FALSE);
  Out->SetAttribute(Out, BlankAttribute);
  Out->ClearScreen(Out);
  ForgetFlushedScreen();
  // In setup or the boot menu only the cleared screen is wanted: no sign-on image, no post
  // messages and no redraw hook.
  if (PostStatus >= PostPhaseSetupBootMenu) {
    InvalidateBootLogoTable();
    return;
  }
  UINTN ImageRows = DrawSignOnImage();
  Out->ClearScreen(Out);
  Out->EnableCursor(Out, FALSE);
  ForgetFlushedScreen();
  // The rows covered by the image become the top of the message area, so messages start right
  // below it, or at row 0 without an image.
  RedrawPostMessages(ImageRows);
  RunHookPostScreenRedrawn();
}

// Clearing StartDone lets StartPostScreen run in full again, and clearing MessageAreaPlaced makes
// the next RedrawPostMessages place the area anew.
VOID PostScreenResetGlobals(VOID) {
  MessageAreaTop = 0;
  MessageAreaBottom = SCREEN_MAX_ROWS;
  MessageAreaLeft = 0;
  MessageAreaRight = SCREEN_MAX_COLUMNS;
  PostCursorColumn = 0;
  PostCursorRow = 0;
  MessageAreaPlaced = 0;
  Post.MessageAttribute = 0;
  QuietBootActive = 0;
  Post.StartDone = FALSE;
}

// Applies to text drawn from now on; cells already in the buffer keep their attribute. The start
// value 0 is black on black in EFI terms, so a colour has to be set before the first message.
VOID SetPostMessageAttribute(UINT8 Attribute) { Post.MessageAttribute = Attribute; }

UINT8 GetPostMessageAttribute(VOID) { return Post.MessageAttribute; }
