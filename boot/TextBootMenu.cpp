/*
 * Runs a text menu over BootNowList and later boots what was picked. ShowTextBootPopup copies the
 * names into Menu, draws the box and handles keys until a choice, Esc or a failed key read, then
 * frees the copies. It only records the choice; BootChosenThenRest, called separately, does the
 * booting. Menu is shared by the drawing functions, which work out the visible part of the list
 * from Highlight and HighlightRow, so both must be up to date before a redraw.
 */
#include "boot/TextBootMenu.h"

#include "boot/BootOptions.h"
#include "boot/Handshake.h"
#include "boot/HookTable.h"
#include "boot/LaunchBoot.h"
#include "boot/PostScreen.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"

// The box: title row 8, list frame from row 9, names from column 20 and row 10.
#define MENU_TITLE_COLUMN   30
#define MENU_TITLE_ROW      8
#define MENU_FRAME_COLUMN   17
#define MENU_FRAME_WIDTH    35
#define MENU_NAME_COLUMN    20
#define MENU_FIRST_ROW      10
// Names fill columns 20 to 47 at most and the right border is at 17 + 35 - 1 = 51, so a mark in
// column 50 touches neither.
#define MENU_MARK_COLUMN    50
#define MENU_VISIBLE_ROWS   8
#define MENU_NAME_CHARS     28
// 25 characters and three dots fill the 28 of MENU_NAME_CHARS.
#define MENU_KEPT_CHARS     25
#define MENU_PLAIN          0x07
#define MENU_HIGHLIGHT      0x0F


struct TextBootMenuState {
  UINT32 Chosen;           // BOOT_MENU_NO_CHOICE: none
  UINTN Highlight;         // the highlighted entry of the list
  // Must not exceed Highlight: the difference of the two is the index of the first visible name.
  UINTN HighlightRow;      // its row in the window (0 to 7)
  CHAR16 **Names;          // the shown names (copies), while the menu runs
  UINTN Count;
};

static TextBootMenuState Menu = {BOOT_MENU_NO_CHOICE, 0, 0, NULL, 0};

UINT32 ChosenBootDevice(VOID) { return Menu.Chosen; }
VOID SetChosenBootDevice(UINT32 DeviceIndex) { Menu.Chosen = DeviceIndex; }

// Writes no terminator when Source has Count characters or more, so the caller must provide for
// one. A NULL Source gives Count zeros.
VOID CopyWideTruncated(CHAR16 *Destination, const CHAR16 *Source, UINTN Count) {
  UINTN Index = 0;
  for (; Source != NULL && Index < Count && Source[Index] != 0; Index++) {
    Destination[Index] = Source[Index];
  }
  for (; Index < Count; Index++) {
    Destination[Index] = 0;
  }
}

static VOID FreeShownNames(VOID) {
  for (UINTN Index = 0; Menu.Names != NULL && Index < Menu.Count; Index++) {
    FreeAndNull((VOID **)&Menu.Names[Index]);
  }
  FreeAndNull((VOID **)&Menu.Names);
  Menu.Count = 0;
}

// Copies of the list's names (the list borrows them from the boot options), each longer
// than 28 characters cut to its first 25 and "...".
static BOOLEAN ShortenBootNames(VOID) {
  Menu.Names = (CHAR16 **)PoolAllocZeroed(BootNowCount * sizeof(CHAR16 *));
  if (Menu.Names == NULL) {
    return FALSE;
  }
  // Set before the copies are made, so that FreeShownNames covers the whole array when a later
  // allocation fails.
  Menu.Count = BootNowCount;
  for (UINTN Index = 0; Index < BootNowCount; Index++) {
    const CHAR16 *Name = BootNowList[Index].Name != NULL ? BootNowList[Index].Name : u"";
    // The extra zeroed character ends a name that uses all 28 places.
    CHAR16 *Copy = (CHAR16 *)PoolAllocZeroed((MENU_NAME_CHARS + 1) * sizeof(CHAR16));
    if (Copy == NULL) {
      FreeShownNames();
      return FALSE;
    }
    if (WideStrLen(Name) > MENU_NAME_CHARS) {
      CopyWideTruncated(Copy, Name, MENU_KEPT_CHARS);
      Copy[MENU_KEPT_CHARS] = L'.';
      Copy[MENU_KEPT_CHARS + 1] = L'.';
      Copy[MENU_KEPT_CHARS + 2] = L'.';
    } else {
      CopyWideTruncated(Copy, Name, MENU_NAME_CHARS);
    }
    Menu.Names[Index] = Copy;
  }
  return TRUE;
}

static UINTN VisibleRows(VOID) { return Menu.Count < MENU_VISIBLE_ROWS ? Menu.Count : MENU_VISIBLE_ROWS; }

static VOID DrawChar(INTN Column, INTN Row, CHAR16 Char, UINT8 Attribute) {
  CHAR16 Text[2] = {Char, 0};
  DrawString(Column, Row, Text, Attribute);
}

static VOID DrawListFrame(VOID) {
  // Two rows are added for the top and bottom lines: three names give a frame of height 5, rows 9
  // to 13.
  DrawBoxFrame(MENU_FRAME_COLUMN, MENU_FIRST_ROW - 1, MENU_FRAME_WIDTH, (INTN)VisibleRows() + 2);
  if (ScreenRows > MENU_FIRST_ROW - 1) {
    DrawChar(MENU_FRAME_COLUMN + MENU_FRAME_WIDTH - 1, MENU_FIRST_ROW - 1, 0x2524, 0);
    DrawChar(MENU_FRAME_COLUMN, MENU_FIRST_ROW - 1, 0x251C, 0);
  }
}

// U+25B2 on the first row when names are hidden above, U+25BC on the last when names are
// hidden below; a mark whose reason went is drawn over.
static VOID DrawPopupScrollMarks(VOID) {
  // With 12 names, Highlight 9 and HighlightRow 7, Top is 2: names 2 to 9 are visible, and since 2
  // + 8 is less than 12 both marks appear.
  const UINTN Top = Menu.Highlight - Menu.HighlightRow;
  const INTN LastRow = MENU_FIRST_ROW + (INTN)VisibleRows() - 1;
  DrawChar(MENU_MARK_COLUMN, MENU_FIRST_ROW, Top > 0 ? 0x25B2 : L' ', MENU_PLAIN);
  // The window's last row can lie below the end of a short screen; no mark is drawn then.
  if ((UINT64)LastRow < ScreenRows) {
    DrawChar(MENU_MARK_COLUMN, LastRow, Top + VisibleRows() < Menu.Count ? 0x25BC : L' ', MENU_PLAIN);
  }
}

static VOID DrawPopupRows(VOID) {
  static const CHAR16 Blank[] = u"                                 ";  // the frame's inside
  const UINTN Top = Menu.Highlight - Menu.HighlightRow;
  for (UINTN Row = 0; Row < VisibleRows(); Row++) {
    const INTN ScreenRow = MENU_FIRST_ROW + (INTN)Row;
    // Blanking the row first removes the rest of a longer name shown there before. It also wipes
    // the mark column, which is why the marks are drawn after the rows.
    DrawString(MENU_FRAME_COLUMN + 1, ScreenRow, Blank, MENU_PLAIN);
    DrawString(MENU_NAME_COLUMN, ScreenRow, Menu.Names[Top + Row], Row == Menu.HighlightRow ? MENU_HIGHLIGHT : MENU_PLAIN);
  }
  DrawListFrame();
  DrawPopupScrollMarks();
}

// The caller changes Menu.Highlight first; this sets only the row and redraws.
static VOID MovePopupHighlight(UINTN NewRow) {
  Menu.HighlightRow = NewRow;
  DrawPopupRows();
}

static VOID RedrawPopupRowsUp(VOID) { DrawPopupRows(); }
static VOID RedrawPopupRowsDown(VOID) { DrawPopupRows(); }

static VOID DrawPopup(VOID) {
  DrawString(MENU_TITLE_COLUMN, MENU_TITLE_ROW, u"BBS MENU", MENU_HIGHLIGHT);
  // This box covers rows 7 to 9 and shares row 9 with the list frame. DrawPopupRows has to follow,
  // because it puts the joining characters over the corners there.
  DrawBoxFrame(MENU_FRAME_COLUMN, MENU_TITLE_ROW - 1, MENU_FRAME_WIDTH, 3);
  DrawPopupRows();
  if (gST->ConOut != NULL) {
    gST->ConOut->SetCursorPosition(gST->ConOut, MENU_NAME_COLUMN, MENU_FIRST_ROW);
  }
  FlushScreenBuffer();
}

// The next key after the keys already waiting were dropped; FALSE when none can come.
static BOOLEAN ReadMenuKey(EFI_INPUT_KEY *Key) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = gST->ConIn;
  if (In == NULL) {
    return FALSE;
  }
  UINTN Index = 0;
  return !EFI_ERROR(gBS->WaitForEvent(1, &In->WaitForKey, &Index)) && !EFI_ERROR(In->ReadKeyStroke(In, Key));
}

VOID ShowTextBootPopup(VOID) {
  if (gST->ConOut == NULL || BootNowList == NULL || BootNowCount == 0) {
    return;
  }
  SelectTextMode();
  ClearGraphicsScreen();
  ClearScreen();
  // On failure the function leaves before the names are copied, so there is nothing to free.
  if (DrawnScreen() == NULL && EFI_ERROR(AllocScreenBuffers())) {
    return;
  }
  if (!ShortenBootNames()) {
    return;
  }
  Menu.Highlight = 0;
  Menu.HighlightRow = 0;
  DrawPopup();

  EFI_INPUT_KEY Key;
  if (gST->ConIn != NULL) {
    // Drops keys typed before the menu was visible; an Enter still waiting would otherwise pick
    // the first device at once.
    while (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
    }
  }
  for (;;) {
    if (!ReadMenuKey(&Key)) {
      break;  // no key can come: nothing is chosen
    }
    if (Key.ScanCode == SCAN_ESC) {
      Menu.Chosen = BOOT_MENU_NO_CHOICE;
      RunHookProceedToBoot();
      break;
    }
    if (Key.UnicodeChar == 0x0D && Menu.Highlight < Menu.Count) {
      // Taken from the list entry, since Highlight is only a position in the menu.
      Menu.Chosen = BootNowList[Menu.Highlight].DeviceIndex;
      break;
    }
    if (Key.ScanCode == SCAN_UP && Menu.Highlight > 0) {
      Menu.Highlight--;
      if (Menu.HighlightRow > 0) {
        MovePopupHighlight(Menu.HighlightRow - 1);
      } else {
        RedrawPopupRowsUp();
      }
    } else if (Key.ScanCode == SCAN_DOWN && Menu.Highlight + 1 < Menu.Count) {
      Menu.Highlight++;
      // With 12 names the first seven Down presses move the highlight from row 0 to row 7. The
      // eighth keeps row 7 while Highlight becomes 8, so the window scrolls and starts at name 1.
      if (Menu.HighlightRow + 1 < VisibleRows()) {
        MovePopupHighlight(Menu.HighlightRow + 1);
      } else {
        RedrawPopupRowsDown();
      }
    }
    FlushScreenBuffer();
  }
  FlushScreenBuffer();
  FreeShownNames();
}

VOID BootChosenThenRest(VOID) {
  if (EnterSetupFlag != 0 || Menu.Chosen == BOOT_MENU_NO_CHOICE) {
    return;
  }
  // SetChosenBootDevice can change Menu.Chosen between boots; the local copy keeps the loop
  // skipping the device that was tried first.
  const UINT32 Chosen = Menu.Chosen;
  (VOID)BootDeviceByIndex(Chosen);
  for (UINTN Index = 0; Index < BootNowCount; Index++) {
    if (Index != Chosen && !IsBootDeviceDisabled(Index, FALSE)) {
      (VOID)BootDeviceByIndex(Index);
    }
  }
}

VOID TextBootMenuResetGlobals(VOID) {
  FreeShownNames();
  Menu.Chosen = BOOT_MENU_NO_CHOICE;
  Menu.Highlight = 0;
  Menu.HighlightRow = 0;
}
