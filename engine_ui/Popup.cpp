// The framed popup base, the text-entry popup and the static multi-line text.
#include "setup_model/HookPoints.h"
#include "efi/Ifr.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"

// ---------------------------------------------------------------------------
// Shared helpers

UINT8 HeaderOpcode(const ControlHeader *Header) {
  // Returns 0 for a missing header or opcode, so callers can compare the result with opcode values
  // without a separate check.
  if (Header == NULL || Header->Opcode == 0) {
    return 0;
  }
  return *reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Header->Opcode));
}

CHAR16 *FetchPopupString(UINT64 HiiHandle, UINT16 StringId) {
  // Id 0 stands for "no string" and gives null without a lookup.
  if (StringId == 0) {
    return NULL;
  }
  // The template marker is not a real HII handle and has to be translated before the lookup; other
  // values are handles carried as integers.
  EFI_HII_HANDLE Handle = HiiHandle == TEMPLATE_ENGINE_HANDLE
                              ? ENGINE_STRINGS_HANDLE
                              : reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(HiiHandle));
  return FetchHiiString(Handle, StringId, NULL);
}

// Returns a string that the caller releases with FreeString, or null when there is no prompt.
CHAR16 *FetchHeaderPrompt(const ControlHeader *Header) {
  if (Header == NULL || Header->Opcode == 0) {
    return NULL;
  }
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Header->Opcode));
  // The prompt id lies in bytes 2 and 3, so an opcode shorter than 4 bytes has none. The mask
  // removes the scope bit, which shares the length byte.
  if ((Op[1] & 0x7F) < 4) {
    return NULL;
  }
  UINT16 Prompt = GetIfrField16(Op, 2);
  return FetchPopupString(Header->HiiHandle, Prompt);
}

VOID GetPopupColors(UINT8 *Foreground, UINT8 *Background) {
  // Both are preset so that the outputs have defined values even if GetEngineColors leaves them
  // alone.
  UINT8 Fg = 0x0F;
  UINT8 Bg = 0x10;
  GetEngineColors(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &Fg, &Bg);
  *Foreground = Fg;
  *Background = Bg;
}

namespace {

BOOLEAN IsLineBreak(CHAR16 C) { return C == u'\n' || C == u'\r'; }

// Start of line Index of Text and its length; FALSE when the text has fewer lines.
BOOLEAN FindLine(const CHAR16 *Text, UINTN Index, const CHAR16 **Start, UINTN *Length) {
  if (Text == NULL || *Text == 0) {
    return FALSE;
  }
  const CHAR16 *P = Text;
  for (UINTN Line = 0;; Line++) {
    UINTN L = 0;
    while (P[L] != 0 && !IsLineBreak(P[L])) {
      L++;
    }
    if (Line == Index) {
      *Start = P;
      *Length = L;
      return TRUE;
    }
    P += L;
    if (*P == 0) {
      return FALSE;
    }
    // A carriage return directly followed by a newline is one break; either character alone is
    // also one.
    P += (P[0] == u'\r' && P[1] == u'\n') ? 2 : 1;
    if (*P == 0) {
      return FALSE;
    }
  }
}

}  // namespace

// Returns a terminated copy that the caller frees. Null means either that the line does not exist
// or that memory ran out, so loops should be bounded by a line count and not by this result.
CHAR16 *CopyTextLine(const CHAR16 *Text, UINTN Index) {
  const CHAR16 *Start = NULL;
  UINTN Length = 0;
  if (!FindLine(Text, Index, &Start, &Length)) {
    return NULL;
  }
  CHAR16 *Copy = static_cast<CHAR16 *>(PoolAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Copy != NULL) {
    CopyBytes(Copy, Start, Length * sizeof(CHAR16));
  }
  return Copy;
}

UINTN WidestLineColumns(const CHAR16 *Text, UINTN *Lines) {
  UINTN Widest = 0;
  UINTN Count = 0;
  const CHAR16 *Start = NULL;
  UINTN Length = 0;
  // FindLine decides where the text ends, so a line whose copy fails is still counted in Lines
  // even though it adds nothing to the width.
  for (; FindLine(Text, Count, &Start, &Length); Count++) {
    CHAR16 *Line = CopyTextLine(Text, Count);
    if (Line == NULL) {
      continue;  // a line that cannot be copied is not measured
    }
    UINTN Columns = StringColumns(Line);
    if (Columns > Widest) {
      Widest = Columns;
    }
    FreeString(&Line);
  }
  if (Lines != NULL) {
    *Lines = Count;
  }
  return Widest;
}

// Returns a new string in every successful case, so the caller frees it whether or not the text
// was shortened. Reserve is the number of columns kept back for the dots.
CHAR16 *CutText(const CHAR16 *Text, UINTN Columns, UINTN Reserve) {
  if (Text == NULL) {
    return NULL;
  }
  if (StringColumns(Text) <= Columns) {
    return WideStrDup(Text);
  }
  // With Columns 10 and Reserve 3, text worth 7 columns is kept and three dots follow. Width is
  // measured in columns, so Keep can be smaller than 7 when characters are wider than one column.
  UINTN Keep = Columns > Reserve ? CharsInWidth(Text, Columns - Reserve) : 0;
  // Four additional characters: three dots and the terminator, which comes from the zeroed
  // allocation.
  CHAR16 *Cut = static_cast<CHAR16 *>(PoolAllocZeroed((Keep + 4) * sizeof(CHAR16)));
  if (Cut == NULL) {
    return NULL;
  }
  CopyBytes(Cut, Text, Keep * sizeof(CHAR16));
  Cut[Keep] = u'.';
  Cut[Keep + 1] = u'.';
  Cut[Keep + 2] = u'.';
  return Cut;
}

VOID DrawSeparator(INTN Column, INTN Row, INTN Width, CHAR16 Left, CHAR16 Right, UINT8 Attribute) {
  // Both end characters need a column of their own, and a smaller width would make the Width - 1
  // index below meet or pass the left end.
  if (Width < 2) {
    return;
  }
  CHAR16 *Line = static_cast<CHAR16 *>(PoolAllocZeroed((UINTN)(Width + 1) * sizeof(CHAR16)));
  if (Line == NULL) {
    return;
  }
  Line[0] = Left;
  for (INTN Index = 1; Index < Width - 1; Index++) {
    Line[Index] = 0x2500;
  }
  Line[Width - 1] = Right;  // 0: the line stops before the last column
  DrawString(Column, Row, Line, Attribute);
  FreeString(&Line);
}

// ---------------------------------------------------------------------------
// PopupBase

static EFI_STATUS PopupBaseInitialize(VOID *Object, VOID *Header) {
  return ControlBaseTable.Base.Initialize(Object, Header);
}
// Accepts any focus change without recording it; PopupEdit replaces this entry with SetFocusFlag.
static EFI_STATUS PopupBaseSetFocus(VOID *Object, UINT8 Focus) {
  (VOID)Object, (VOID)Focus;
  return EFI_SUCCESS;
}

ControlMethods PopupBaseTable = {
    {PopupBaseCreate, PopupBaseDestroy, PopupBaseInitialize, PopupBaseDraw, UnsupportedHandleAction,
     CallControlSetCallback},
    PopupBaseSetFocus,
    PopupBaseSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    UnsupportedGetHeight,
};

EFI_STATUS PopupBaseCreate(VOID **Object) {
  // Derived from ControlBase: the methods below cast the same pointer to PopupBase or hand it to
  // ControlBaseTable.
  return CreateDerivedObject(Object, sizeof(PopupBase), &ControlBaseTable.Base, &PopupBaseTable.Base);
}

EFI_STATUS PopupBaseDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  PopupBase *Popup = static_cast<PopupBase *>(Object);
  // The popup owns both strings, so they are released before the base Destroy, which may free the
  // object itself.
  FreeString(&Popup->Title);
  FreeString(&Popup->Legend);
  return ControlBaseTable.Base.Destroy(Object, FreeObject);
}

EFI_STATUS PopupBaseSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return ControlBaseTable.SetPosition(Object, Column, Row);
}

// This and the three functions below look up PopupBaseTable at call time. PopupEditTable holds
// them instead of direct pointers, so an entry changed in the base table also takes effect for
// edit popups.
EFI_STATUS CallPopupSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  return PopupBaseTable.Base.SetCallback(Object, Container, Callback, Data);
}
EFI_STATUS CallPopupSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return PopupBaseTable.SetPosition(Object, Column, Row);
}
EFI_STATUS CallPopupSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  return PopupBaseTable.SetDimensions(Object, Width, Height);
}
EFI_STATUS CallPopupSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  return PopupBaseTable.SetAttributes(Object, Foreground, Background);
}

// Row is a screen row. How the text is laid out depends on the opcode in the header: string and
// password popups get a left-aligned wrapped block, others one centred line.
VOID DrawPopupLine(PopupBase *Popup, const CHAR16 *Text, INTN Row) {
  if (Text == NULL || *Text == 0) {
    return;
  }
  ControlBase *Control = &Popup->Control;
  UINT8 Opcode = HeaderOpcode(&Control->Header);
  UINT8 Attribute = PopupAttribute(Control);
  CHAR16 *Plain = NULL;
  if (Control->Header.Type == ControlTypeOneOf || Opcode == EFI_IFR_STRING_OP || Opcode == EFI_IFR_REF_OP ||
      Opcode == EFI_IFR_PASSWORD_OP) {
    // From here Text may point into Plain, so Plain must not be freed before the last use of Text.
    Plain = StripColorEscapes(Text);
    if (Plain == NULL) {
      return;
    }
    Text = Plain;
  }
  if (Opcode == EFI_IFR_PASSWORD_OP || Opcode == EFI_IFR_STRING_OP) {
    // PopupEditInitialize counts the title's lines with the same width less 3, so the rows it adds
    // match the lines wrapped here.
    UINTN Width = Control->Width > 3 ? Control->Width - 3u : 1u;
    DrawTextBlock((INTN)Control->Column + 2, Row, Width, (UINTN)ScreenRows, Text, Attribute);
    FreeString(&Plain);
    return;
  }
  // Four columns are kept back: one on each side for the frame and one on each side for the spaces
  // added around the text.
  UINTN Fit = Control->Width > 4 ? Control->Width - 4u : 0u;
  CHAR16 *Cut = CutText(Text, Fit, 3);
  // CutText has returned its own copy by now, so Text is no longer needed.
  FreeString(&Plain);
  if (Cut == NULL) {
    return;
  }
  // Room for the two spaces and the terminator.
  UINTN Chars = WideStrLen(Cut) + 3;
  CHAR16 *Line = static_cast<CHAR16 *>(PoolAllocZeroed(Chars * sizeof(CHAR16)));
  if (Line != NULL) {
    WideSPrintN(Line, Chars, u" %s ", Cut);
    // Centred on the whole screen, which agrees with the box because PopupBaseDraw centres that
    // too.
    DrawAlignedString(0, (INTN)ScreenColumns, Row, ALIGN_CENTRE, Line, Attribute);
  }
  FreeString(&Line);
  FreeString(&Cut);
}

// The position is worked out again on every draw, so a column or row set through SetPosition does
// not last for popups.
EFI_STATUS PopupBaseDraw(VOID *Object) {
  PopupBase *Popup = static_cast<PopupBase *>(Object);
  ControlBase *Control = &Popup->Control;
  // A box wider than the screen is narrowed in the control itself, so later draws and hit tests
  // see the reduced width.
  if (Control->Width > ScreenColumns) {
    Control->Width = (UINT16)(ScreenColumns - 10);
  }
  // On a screen of 80 by 25, a box 40 wide and 5 high lands at column 20, row 10. The signed
  // arithmetic lets a box taller than the screen give a negative row, which is then raised to 0.
  INTN Row = ((INTN)ScreenRows - (INTN)Control->Height) / 2;
  INTN Column = ((INTN)ScreenColumns - (INTN)Control->Width) / 2;
  Control->Row = (UINT16)(Row < 0 ? 0 : Row);
  Control->Column = (UINT16)(Column < 0 ? 0 : Column);
  Row = Control->Row;
  Column = Control->Column;
  INTN Width = Control->Width;
  INTN Height = Control->Height;
  UINT8 Attribute = PopupAttribute(Control);

  if (Popup->Sectioned == 0) {
    DrawShadowedBox(Column, Row, Width, Height, Attribute, Popup->Framed != 0, TRUE);
    DrawPopupLine(Popup, Popup->Title, Row);
    MarkRowsDirty((UINT64)Row, (UINT64)(Row + Height));
    return EFI_SUCCESS;
  }

  // Title and legend sections are added outside the control's own height, above and below it. With
  // Row 10, Height 6 and one legend line the frame covers rows 8 to 17: title on 9, separators on
  // 10 and 15, legend on 16.
  INTN TitleRows = Popup->Title != NULL && Popup->Title[0] != 0 ? 2 : 0;
  UINTN LegendLines = 0;
  if (Popup->Legend != NULL) {
    WidestLineColumns(Popup->Legend, &LegendLines);
  }
  // One row more than the legend has lines, for the bottom edge of the frame.
  INTN LegendRows = LegendLines != 0 ? (INTN)LegendLines + 1 : 0;
  FillRectangle(Column, Row - TitleRows, Width, Height + TitleRows + LegendRows, Attribute);
  DrawBoxFrame(Column, Row - TitleRows, Width, TitleRows + Height + LegendRows);
  if (TitleRows != 0) {
    // The title section ends in a line that meets the outer frame with tees.
    DrawSeparator(Column, Row, Width, 0x251C, 0x2524, 0);
    DrawPopupLine(Popup, Popup->Title, Row - 1);
  }
  if (LegendRows != 0) {
    DrawSeparator(Column, Row + Height - 1, Width, 0x251C, 0x2524, 0);
    for (UINTN Index = 0; Index < LegendLines; Index++) {
      CHAR16 *Line = CopyTextLine(Popup->Legend, Index);
      if (Line == NULL) {
        continue;
      }
      // Leaves the two frame columns out, so a long legend line is cut instead of overwriting the
      // border.
      UINTN Limit = Width > 2 ? (UINTN)Width - 2 : 0;
      CHAR16 *Cut = CutText(Line, Limit, 3);
      if (Cut != NULL) {
        DrawAlignedString(Column + 1, Column + Width - 1, Row + Height + (INTN)Index, ALIGN_CENTRE, Cut, Attribute);
      }
      FreeString(&Cut);
      FreeString(&Line);
    }
  }
  // The title section can start above the screen, and a negative row would turn into a huge value
  // in the unsigned cast.
  MarkRowsDirty((UINT64)(Row - TitleRows < 0 ? 0 : Row - TitleRows), (UINT64)(Row + Height + LegendRows));
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// PopupEdit

// The maximum length of the string or password opcode in the header (0 for others).
static UINT16 OpcodeMaximum(const ControlHeader *Header) {
  UINT8 Opcode = HeaderOpcode(Header);
  if (Opcode == 0) {
    return 0;
  }
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Header->Opcode));
  // The length is checked before the field is read: byte 14 needs at least 15 bytes, and bytes 15
  // and 16 need 17.
  UINT8 Length = (UINT8)(Op[1] & 0x7F);
  if (Opcode == EFI_IFR_STRING_OP && Length >= 15) {
    return GetIfrField8(Op, 14);
  }
  if (Opcode == EFI_IFR_PASSWORD_OP && Length >= 17) {
    return GetIfrField16(Op, 15);
  }
  return 0;
}

// Rounds up to whole rows: 100 characters in a popup 42 wide have 40 inner columns and need 3
// rows. Uses the control's current width, so it has to be called again after that or the masking
// changes.
static UINT16 EditInputRows(const PopupEdit *Edit) {
  UINT16 Inner = Edit->Popup.Control.Width > 2 ? (UINT16)(Edit->Popup.Control.Width - 2) : 1;
  if (Edit->Masked != 0 || Edit->MaxLength == 0) {
    return 1;
  }
  return (UINT16)((Edit->MaxLength + Inner - 1) / Inner);
}

// Extends the ControlMethods layout with two methods of its own, so the embedded Control part can
// be used wherever a ControlMethods table is expected.
PopupEditMethods PopupEditTable = {
    {{PopupEditCreate, PopupEditDestroy, PopupEditInitialize, PopupEditDraw, PopupEditHandleAction,
      CallPopupSetCallback},
     SetFocusFlag,
     CallPopupSetPosition,
     PopupEditSetDimensions,
     CallPopupSetAttributes,
     UnsupportedGetHeight},
    PopupEditSetMasked,
    PopupEditSetText,
};

EFI_STATUS PopupEditCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(PopupEdit), &PopupBaseTable.Base, &PopupEditTable.Control.Base);
}

EFI_STATUS PopupEditDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  // SavedScreen is cleared after the restore, so a second Destroy on an object that was kept does
  // not put an old screen back.
  if (Edit->SavedScreen != NULL) {
    RestoreScreen(Edit->SavedScreen);
    Edit->SavedScreen = NULL;
  }
  // Typed text may be a password: it never outlives the popup in pool memory.
  UINTN Bytes = ((UINTN)Edit->MaxLength + 1) * sizeof(CHAR16);
  // Both buffers hold MaxLength + 1 characters, a rule that Initialize and SetText keep. The
  // zeroing relies on it, so MaxLength must change together with the buffers.
  if (Edit->Text != NULL) {
    SetBytes(Edit->Text, Bytes, 0);
  }
  if (Edit->Backup != NULL) {
    SetBytes(Edit->Backup, Bytes, 0);
  }
  FreeString(&Edit->Text);
  FreeString(&Edit->Backup);
  FreeString(&Edit->BlankLine);
  return PopupBaseTable.Base.Destroy(Object, FreeObject);
}

// Replaces the text buffer with one of Chars characters holding as much of the old text.
static EFI_STATUS ResizeTextBuffer(PopupEdit *Edit, UINTN OldChars, UINTN Chars) {
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed(Chars * sizeof(CHAR16)));
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Edit->Text != NULL) {
    UINTN Keep = WideStrLen(Edit->Text);
    if (Keep > Chars - 1) {
      Keep = Chars - 1;
    }
    CopyBytes(Text, Edit->Text, Keep * sizeof(CHAR16));
    SetBytes(Edit->Text, OldChars * sizeof(CHAR16), 0);
    FreeString(&Edit->Text);
  }
  Edit->Text = Text;
  return EFI_SUCCESS;
}

// Can be called again on the same popup: title, text buffer, backup and dimensions are replaced,
// while the text typed or set so far is carried over as far as it fits.
EFI_STATUS PopupEditInitialize(VOID *Object, VOID *Header) {
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  ControlBase *Control = &Edit->Popup.Control;
  EFI_STATUS Status = PopupBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  GetPopupColors(&Control->Foreground, &Control->Background);
  Control->Object.CallbackContainer = NULL;
  Edit->Popup.Framed = 1;
  FreeString(&Edit->Popup.Title);
  Edit->Popup.Title = FetchHeaderPrompt(&Control->Header);

  // Taken before MaxLength changes, because the old buffers still have to be zeroed with their old
  // size.
  UINTN OldChars = (UINTN)Edit->MaxLength + 1;
  UINT16 Maximum = OpcodeMaximum(&Control->Header);
  UINTN TitleColumns = StringColumns(Edit->Popup.Title);
  // The box fits the longer of the title and the longest possible entry. A title of 22 columns and
  // a maximum of 20 give a width of 26.
  UINTN Width = (TitleColumns > Maximum ? TitleColumns : Maximum) + 4;
  UINTN Height = 0;
  UINTN Limit = ScreenColumns > 10 ? (UINTN)ScreenColumns - 10 : 1;
  if (Width > Limit) {
    Width = Limit;
    UINTN TitleLines = 0;
    CHAR16 *Wrapped = WrapText(Edit->Popup.Title, Width > 3 ? Width - 3 : 1, &TitleLines);
    FreeString(&Wrapped);
    // The first title line is drawn on the top frame row, so only the further lines add to the
    // height.
    if (TitleLines > 1) {
      Height += TitleLines - 1;
    }
  }
  Status = ResizeTextBuffer(Edit, OldChars, (UINTN)Maximum + 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Edit->Backup != NULL) {
    SetBytes(Edit->Backup, OldChars * sizeof(CHAR16), 0);
    FreeString(&Edit->Backup);
  }
  // Set once the text buffer has its new size and the old backup is gone. If the allocation below
  // fails, Destroy still finds sizes that fit.
  Edit->MaxLength = Maximum;
  Edit->Backup = static_cast<CHAR16 *>(PoolAllocZeroed(((UINTN)Maximum + 1) * sizeof(CHAR16)));
  if (Edit->Backup == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The screen is saved once only; a second save could capture this popup itself and Destroy would
  // then bring it back.
  if (Edit->SavedScreen == NULL) {
    Edit->SavedScreen = SaveScreen();
  }
  Control->Width = (UINT16)Width;  // the input rows depend on the width
  Edit->TextLines = EditInputRows(Edit);
  // The two additional rows are the top and bottom of the frame, so a masked popup with a one-line
  // title is 3 rows high.
  Height += (UINTN)Edit->TextLines + 2;
  // Called through the object's own table, so that PopupEditSetDimensions runs and builds the
  // blank line for this width.
  return reinterpret_cast<ControlMethods *>(Control->Object.Methods)->SetDimensions(Object, (UINT16)Width,
                                                                                     (UINT16)Height);
}

EFI_STATUS PopupEditSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  EFI_STATUS Status = PopupBaseTable.SetDimensions(Object, Width, Height);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The blank line depends on the width, so it is rebuilt on every change. If the allocation fails
  // it stays null, which PopupEditDraw checks.
  FreeString(&Edit->BlankLine);
  UINTN Inner = Width > 2 ? (UINTN)Width - 2 : 1;
  Edit->BlankLine = static_cast<CHAR16 *>(PoolAllocZeroed((Inner + 1) * sizeof(CHAR16)));
  if (Edit->BlankLine == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Inner; Index++) {
    Edit->BlankLine[Index] = u' ';
  }
  Edit->TextLines = EditInputRows(Edit);
  return EFI_SUCCESS;
}

EFI_STATUS PopupEditDraw(VOID *Object) {
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  ControlBase *Control = &Edit->Popup.Control;
  EFI_STATUS Status = PopupBaseTable.Base.Draw(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 Attribute = PopupAttribute(Control);
  INTN Column = (INTN)Control->Column + 1;
  // The input rows sit directly above the bottom frame line: with Row 10, Height 3 and one text
  // line the input is on row 11.
  INTN FirstRow = (INTN)Control->Row + (INTN)Control->Height - 1 - (INTN)Edit->TextLines;
  UINTN Inner = Control->Width > 2 ? (UINTN)Control->Width - 2 : 1;
  for (UINT16 Line = 0; Line < Edit->TextLines; Line++) {
    if (Edit->BlankLine != NULL) {
      DrawString(Column, FirstRow + Line, Edit->BlankLine, Attribute);
    }
  }
  UINTN Length = WideStrLen(Edit->Text);
  // Cursor position for an empty text; the branches below move it behind the last character.
  Edit->CursorColumn = (UINT16)Column;
  Edit->CursorRow = (UINT16)FirstRow;
  if (Length != 0) {
    if (Edit->Masked != 0 || Edit->MaskChar != 0) {
      // A masked text is one line of mask characters.
      UINTN Shown = Length < Inner ? Length : Inner;
      CHAR16 *Mask = static_cast<CHAR16 *>(PoolAllocZeroed((Shown + 1) * sizeof(CHAR16)));
      if (Mask != NULL) {
        for (UINTN Index = 0; Index < Shown; Index++) {
          Mask[Index] = Edit->MaskChar != 0 ? Edit->MaskChar : u'*';
        }
        DrawString(Column, FirstRow, Mask, Attribute);
        FreeString(&Mask);
      }
      Edit->CursorColumn = (UINT16)(Column + (INTN)Shown);
    } else {
      UINTN Lines = 0;
      CHAR16 *Wrapped = WrapText(Edit->Text, Inner, &Lines);
      if (Wrapped != NULL) {
        // DrawTextBlock gets the original text and the same width; the wrapped copy serves only to
        // find where the cursor belongs.
        DrawTextBlock(Column, FirstRow, Inner, Edit->TextLines, Edit->Text, Attribute);
        UINTN LastRow = Lines > 0 ? Lines - 1 : 0;
        // Copied before LastRow is limited to the visible rows, because the index has to name a
        // line of the wrapped text.
        CHAR16 *Last = CopyTextLine(Wrapped, LastRow);
        if (LastRow >= Edit->TextLines) {
          LastRow = Edit->TextLines - 1u;
        }
        Edit->CursorRow = (UINT16)(FirstRow + (INTN)LastRow);
        Edit->CursorColumn = (UINT16)(Column + (INTN)StringColumns(Last));
        FreeString(&Last);
        FreeString(&Wrapped);
      }
    }
  }
  MarkRowsDirty((UINT64)FirstRow, (UINT64)(FirstRow + Edit->TextLines));
  return EFI_SUCCESS;
}

// Takes the backup before the first change of an edit.
static VOID BeginModification(PopupEdit *Edit) {
  // State marks an edit in progress: 0 means Backup is out of date, 1 means it holds the text from
  // before the first change. Later changes therefore do not overwrite the backup.
  if (Edit->Popup.Control.State == 0 && Edit->Backup != NULL && Edit->Text != NULL) {
    WideStrCopy(Edit->Backup, (UINTN)Edit->MaxLength + 1, Edit->Text);
    Edit->Popup.Control.State = 1;
  }
}

static VOID RestoreBackup(PopupEdit *Edit) {
  if (Edit->Popup.Control.State != 0 && Edit->Text != NULL && Edit->Backup != NULL) {
    WideStrCopy(Edit->Text, (UINTN)Edit->MaxLength + 1, Edit->Backup);
    Edit->Popup.Control.State = 0;
  }
}

static VOID CallEditCallback(PopupEdit *Edit, BOOLEAN WithData) {
  ControlBase *Control = &Edit->Popup.Control;
  if (Control->Object.Callback == NULL) {
    return;
  }
  // Null data is how the receiver learns that the popup was left. An entry made while no
  // CallbackData is registered looks the same, so RunEditPopup registers a record.
  ControlCallbackData *Data = NULL;
  if (WithData) {
    Data = Control->Object.CallbackData;
    if (Data != NULL) {
      const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Header.Opcode));
      Data->Value.VariableIndex = Control->Header.VariableIndex;
      // The question header's varstore offset follows its varstore id.
      Data->Value.Offset = Op != NULL && (Op[1] & 0x7F) >= 12 ? (UINT32)GetIfrField16(Op, 10) : 0;
      // A header without a default width reports the maximum length in bytes: 20 characters give
      // 40.
      Data->Value.Width = Control->Header.DefaultWidth != 0 ? Control->Header.DefaultWidth
                                                           : (UINT32)Edit->MaxLength * (UINT32)sizeof(CHAR16);
      // The record holds the address of the live buffer and not a copy, so it is valid only until
      // the text is changed or freed.
      Data->Value.Value = (UINT64)(UINTN)Edit->Text;
    }
  }
  Control->Object.Callback(Control->Object.CallbackContainer, Edit, Data);
}

// Keys and pointer events are consumed even when they change nothing, which keeps them from
// reaching controls behind the popup; only timer ticks and empty actions are refused.
EFI_STATUS PopupEditHandleAction(VOID *Object, InputAction *Action) {
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  ControlBase *Control = &Edit->Popup.Control;
  if (Action == NULL || Action->Kind == InputKindTimer || Action->Kind == InputKindNone) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindPointer) {
    ActionCode Code = MapPointerToAction(&Action->Payload.Pointer);
    if (Code == ActionPointerClick || Code == ActionSelect || Code == ActionAbort) {
      const PointerPayload *P = &Action->Payload.Pointer;
      BOOLEAN Inside = P->Column >= Control->Column && P->Column < (UINT32)Control->Column + Control->Width &&
                       P->Row >= Control->Row && P->Row < (UINT32)Control->Row + Control->Height;
      // A click outside the box or an abort cancels the edit. A click inside has no effect.
      if (!Inside || Code == ActionAbort) {
        RestoreBackup(Edit);
        CallEditCallback(Edit, FALSE);
      }
    }
    return EFI_SUCCESS;
  }
  KeyStroke *Key = &Action->Payload.Key;
  UINTN Length = WideStrLen(Edit->Text);
  switch (MapKeyToAction(Key)) {
    case ActionLeft:
    case ActionRight:
    case ActionUp:
    case ActionDown:
    case ActionTab:
      CallDraw(Object);
      return EFI_SUCCESS;
    case ActionSelect:
      // The callback runs before State is reset. After that the accepted text is the new starting
      // point, and the next change takes a fresh backup.
      CallEditCallback(Edit, TRUE);
      Control->State = 0;
      return EFI_SUCCESS;
    case ActionBackspace:
      if (Length != 0) {
        BeginModification(Edit);
        Edit->Text[Length - 1] = 0;
      }
      return EFI_SUCCESS;
    case ActionAbort:
      // The original text is put back before the callback, so the owner finds it unchanged when
      // told that the popup was left.
      RestoreBackup(Edit);
      CallEditCallback(Edit, FALSE);
      return EFI_SUCCESS;
    default:
      break;
  }
  CHAR16 Char = Key->UnicodeChar;
  if ((Key->ScanCode == 0 && Char == 0) || Key->Key == 31 || Key->Key == 85 || Key->Key == 103) {
    return EFI_SUCCESS;  // only a modifier or a lock key
  }
  // A masked entry takes only the characters from 0x20 to 0x7E; a plain one takes everything from
  // 0x20 up. A key with a scan code but no character fails both tests and runs the invalid-key
  // hook.
  BOOLEAN Printable = Edit->Masked != 0 ? (Char >= 0x20 && Char <= 0x7E) : (Char >= 0x20);
  if (!Printable) {
    RunHookInvalidKey();
    return EFI_SUCCESS;
  }
  // The buffer has MaxLength + 1 characters, so the terminator written below still fits after the
  // last permitted character. Once the text is full, further characters are ignored.
  if (Edit->Text != NULL && Length < Edit->MaxLength) {
    BeginModification(Edit);
    Edit->Text[Length] = Char;
    Edit->Text[Length + 1] = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS PopupEditSetMasked(VOID *Object, UINT8 Masked) {
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  Edit->Masked = Masked;
  if (Masked == 1) {
    Edit->MaskChar = u'*';
  }
  // Masking can change the number of input rows but not the height, so call this before
  // Initialize, which derives the height from the rows.
  Edit->TextLines = EditInputRows(Edit);
  return EFI_SUCCESS;
}

EFI_STATUS PopupEditSetText(VOID *Object, const CHAR16 *Text) {
  PopupEdit *Edit = static_cast<PopupEdit *>(Object);
  UINTN Length = WideStrLen(Text);
  // MaxLength has 16 bits, and Length + 1 must still fit the range used for buffer sizes.
  if (Length > 0xFFFE) {
    Length = 0xFFFE;
  }
  // Once a buffer exists its size is fixed, and a longer text is cut: with MaxLength 8, a text of
  // 12 characters keeps its first 8.
  UINTN Capacity = (UINTN)Edit->MaxLength + 1;
  if (Edit->Text == NULL) {
    // Before Initialize the buffer holds the whole text; Initialize then cuts it to the
    // opcode's maximum.
    Capacity = Length + 1;
    Edit->Text = static_cast<CHAR16 *>(PoolAllocZeroed(Capacity * sizeof(CHAR16)));
    if (Edit->Text == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Records the provisional buffer's size, from which Initialize and Destroy work out how much
    // to zero.
    Edit->MaxLength = (UINT16)Length;
  }
  UINTN Copy = Length < Capacity - 1 ? Length : Capacity - 1;
  SetBytes(Edit->Text, Capacity * sizeof(CHAR16), 0);
  if (Text != NULL) {
    CopyBytes(Edit->Text, Text, Copy * sizeof(CHAR16));
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// MemoControl

MemoControlMethods MemoControlTable = {
    {{MemoControlCreate, MemoControlDestroy, MemoControlInitialize, MemoControlDraw, MemoControlHandleAction,
      UnsupportedSetCallback},
     UnsupportedSetFocus,
     CallControlSetPosition,
     MemoControlSetDimensions,
     CallControlSetAttributes,
     MemoControlGetHeight},
    MemoControlSetJustification,
};

EFI_STATUS MemoControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(MemoControl), &ControlBaseTable.Base, &MemoControlTable.Control.Base);
}

EFI_STATUS MemoControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  FreeString(&static_cast<MemoControl *>(Object)->BlankLine);
  return ControlBaseTable.Base.Destroy(Object, FreeObject);
}

EFI_STATUS MemoControlInitialize(VOID *Object, VOID *Header) {
  MemoControl *Memo = static_cast<MemoControl *>(Object);
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 Foreground = 0;
  GetPopupColors(&Foreground, &Memo->Control.Background);
  // Only the popup background is taken over; the foreground returned by GetPopupColors is dropped
  // and 0 used instead.
  Memo->Control.Foreground = 0;
  Memo->Justification = ALIGN_LEFT;
  Memo->ScrollOffset = 0;
  // The refresh interval is a bit field in the header flags. The countdown starts at the full
  // interval, so the first refresh is not due at once.
  Memo->RefreshCountdown =
      (UINT8)((Memo->Control.Header.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  return EFI_SUCCESS;
}

EFI_STATUS MemoControlSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  MemoControl *Memo = static_cast<MemoControl *>(Object);
  EFI_STATUS Status = ControlBaseTable.SetDimensions(Object, Width, Height);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FreeString(&Memo->BlankLine);
  Memo->BlankLine = static_cast<CHAR16 *>(PoolAllocZeroed(((UINTN)Width + 1) * sizeof(CHAR16)));
  if (Memo->BlankLine == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 Index = 0; Index < Width; Index++) {
    Memo->BlankLine[Index] = u' ';
  }
  return EFI_SUCCESS;
}

EFI_STATUS MemoControlDraw(VOID *Object) {
  MemoControl *Memo = static_cast<MemoControl *>(Object);
  ControlBase *Control = &Memo->Control;
  CHAR16 *Text = FetchHeaderPrompt(&Control->Header);
  // A missing and an empty text both end with this error, before anything has been painted.
  if (Text == NULL || Text[0] == 0) {
    FreeString(&Text);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 Attribute = PopupAttribute(Control);
  FillRectangle(Control->Column, Control->Row, Control->Width, Control->Height, Attribute);
  UINTN Lines = 0;
  CHAR16 *Wrapped = WrapText(Text, Control->Width != 0 ? Control->Width : 1, &Lines);
  FreeString(&Text);
  if (Wrapped == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN First = 0;
  // Only frame type 2 scrolls, and only when the text is taller than the control. With 30 lines
  // and a height of 10 the offset is limited to 20, which shows the last ten lines.
  if (Control->FrameType == 2 && Lines > Control->Height) {
    if (Memo->ScrollOffset > Lines - Control->Height) {
      Memo->ScrollOffset = (UINT16)(Lines - Control->Height);
    }
    First = Memo->ScrollOffset;
  }
  Memo->LinesShown = 0;
  for (UINTN Line = First; Line < Lines && Line - First < Control->Height; Line++) {
    CHAR16 *Part = CopyTextLine(Wrapped, Line);
    if (Part == NULL) {
      continue;  // an allocation failure drops this line only
    }
    // Subtracting First turns a line number of the text into a row of the control, so a line that
    // could not be copied leaves its row blank.
    DrawAlignedString(Control->Column, (INTN)Control->Column + Control->Width,
                      (INTN)Control->Row + (INTN)(Line - First), Memo->Justification, Part, Attribute);
    Memo->LinesShown++;
    FreeString(&Part);
  }
  FreeString(&Wrapped);
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

// Success is returned only for the timer tick on which a refresh falls due. A key that scrolled
// still gives EFI_UNSUPPORTED, so the caller may go on to offer it elsewhere.
EFI_STATUS MemoControlHandleAction(VOID *Object, InputAction *Action) {
  MemoControl *Memo = static_cast<MemoControl *>(Object);
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindTimer) {
    UINT8 Count = (UINT8)((Memo->Control.Header.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
    if (Count == 0) {
      return EFI_UNSUPPORTED;
    }
    // With an interval of 3 the ticks count 2, 1, 0; the third one reloads the counter and reports
    // success.
    if (Memo->RefreshCountdown > 0) {
      Memo->RefreshCountdown--;
    }
    if (Memo->RefreshCountdown == 0) {
      Memo->RefreshCountdown = Count;
      return EFI_SUCCESS;  // the owner refreshes
    }
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindKey && Memo->Control.FrameType == 2) {
    ActionCode Code = MapKeyToAction(&Action->Payload.Key);
    if (Code == ActionHelpUp) {
      if (Memo->ScrollOffset > 0) {
        Memo->ScrollOffset--;
      }
      CallDraw(Object);
    } else if (Code == ActionHelpDown) {
      // Raised without looking at the text's length, because the draw that follows limits the
      // offset for a text taller than the control.
      Memo->ScrollOffset++;
      CallDraw(Object);
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS MemoControlSetJustification(VOID *Object, UINT8 Justification) {
  if (Justification > ALIGN_RIGHT) {
    return EFI_INVALID_PARAMETER;
  }
  static_cast<MemoControl *>(Object)->Justification = Justification;
  return EFI_SUCCESS;
}

EFI_STATUS MemoControlGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Lines) {
  MemoControl *Memo = static_cast<MemoControl *>(Object);
  (VOID)FrameLayout;  // the text application's frames are not laid out in this system
  if (Lines == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Lines = 0;
  CHAR16 *Text = FetchHeaderPrompt(&Memo->Control.Header);
  if (Text == NULL) {
    return EFI_SUCCESS;
  }
  // Wraps at the same width as MemoControlDraw, so the count equals the lines drawn there when
  // nothing is cut off.
  UINTN Count = 0;
  CHAR16 *Wrapped = WrapText(Text, Memo->Control.Width != 0 ? Memo->Control.Width : 1, &Count);
  FreeString(&Wrapped);
  FreeString(&Text);
  *Lines = (UINT16)(Count > 0xFFFF ? 0xFFFF : Count);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The modal loop

VOID RunPopupLoop(VOID *Popup, InputAction *Source, volatile UINT8 *Done, UINT8 Pending) {
  // Done is changed from within CallHandleAction by the owner's callback, hence volatile. Pending
  // is the value that means "still open", and anything else ends the loop.
  while (*Done == Pending) {
    // The action object is reused, so the previous input has to be cleared before the next one is
    // fetched.
    if (Source->Kind != InputKindNone) {
      Source->Methods->ClearAction(Source);
    }
    CallDraw(Popup);
    if (EFI_ERROR(Source->Methods->GetAction(Source))) {
      continue;
    }
    CallHandleAction(Popup, Source);
    FlushScreenBuffer();
  }
}

// ---------------------------------------------------------------------------
// The modal edit loop of the string and password controls

enum : UINT8 { EditPopupPending = 0, EditPopupEntered = 1, EditPopupLeft = 2 };

// Shared between RunEditPopup, which polls State, and the popup's callback, which sets it while an
// action is being handled.
struct EditPopupResult {
  volatile UINT8 State;
};

// The popup's callback: data means the text was entered, null that the popup was left.
static VOID EditPopupResultCallback(VOID *Container, VOID *Popup, VOID *Data) {
  (VOID)Popup;
  EditPopupResult *Result = static_cast<EditPopupResult *>(Container);
  if (Result != NULL) {
    Result->State = Data != NULL ? EditPopupEntered : EditPopupLeft;
  }
}

// Needs an initialized popup. TRUE means the text was entered and can be read from Edit->Text
// until the popup is destroyed; FALSE also covers a failure to create the input source.
BOOLEAN RunEditPopup(PopupEdit *Edit, BOOLEAN ShowCursor) {
  EditPopupResult Result;
  Result.State = EditPopupPending;
  ControlCallbackData Data;
  SetBytes(&Data, sizeof(Data), 0);
  // Result and Data live in this frame, so the callback registered here has meaning only while the
  // loop below runs.
  PopupEditTable.Control.Base.SetCallback(Edit, &Result, EditPopupResultCallback, &Data);
  Edit->Popup.Control.Object.CallbackContainer = &Result;
  InputAction *Source = NULL;
  if (EFI_ERROR(InputActionTable.Create(&Source))) {
    return FALSE;
  }
  BOOLEAN Cursor = ShowCursor && gST != NULL && gST->ConOut != NULL;
  while (Result.State == EditPopupPending) {
    if (Source->Kind != InputKindNone) {
      Source->Methods->ClearAction(Source);
    }
    CallDraw(Edit);
    FlushScreenBuffer();
    if (Cursor) {
      // Placed after the flush, because writing to the console moves the cursor, and PopupEditDraw
      // has just computed where it belongs.
      gST->ConOut->SetCursorPosition(gST->ConOut, Edit->CursorColumn, Edit->CursorRow);
      gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    }
    if (EFI_ERROR(Source->Methods->GetAction(Source))) {
      // With no input ready, the loop sleeps on the console's key event instead of spinning. If
      // there is nothing to wait on or the wait fails, the popup counts as left, since the loop
      // could otherwise never end.
      UINTN Index = 0;
      EFI_EVENT Wait = (gST != NULL && gST->ConIn != NULL) ? gST->ConIn->WaitForKey : NULL;
      if (Wait == NULL || gBS == NULL || EFI_ERROR(gBS->WaitForEvent(1, &Wait, &Index))) {
        Result.State = EditPopupLeft;
      }
      continue;
    }
    CallHandleAction(Edit, Source);
    FlushScreenBuffer();
  }
  if (Cursor) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  InputActionTable.Destroy(Source, TRUE);
  SetBytes(&Data, sizeof(Data), 0);  // the callback data may have pointed at a typed secret
  return Result.State == EditPopupEntered;
}
