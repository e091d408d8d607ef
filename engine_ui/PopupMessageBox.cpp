// The message box: a framed text with a button row or a progress bar.
#include "setup_model/HookPoints.h"
#include "setup_model/PostPhase.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup_private.h"
#include "setup_model/HiiStrings.h"

// Shows a framed message box whose text is drawn by a child memo control, with buttons, a progress
// bar or a legend below it. Initialize reads a message template, measures the strings and sizes
// the box for text alone. SetType then selects the bottom part and adds the rows and width it
// needs, so it has to follow Initialize, which resets the type. Draw paints the base popup first
// and the button row, memo and legend over it. Key handling only moves the selection or reports it
// through the callback; it does not redraw.
static const UINTN MaxBoxWidth = 45;
// Foreground 15 on background 0, used for the selected button whatever colours the box kind has.
static const UINT8 SelectedButtonAttribute = 0x0F;
// Shared by ButtonRowWidth and DrawLabel: the row is sized for labels cut to this width, so both
// have to use the same limit.
static const UINTN ButtonLabelColumns = 10;

// Create installs this table in the object. It extends the common control methods with SetType,
// and a box has no height query of its own because Initialize works out the height.
MessageBoxMethods MessageBoxTable = {
    {{MessageBoxCreate, MessageBoxDestroy, MessageBoxInitialize, MessageBoxDraw, MessageBoxHandleAction,
      CallPopupSetCallback},
     SetFocusFlag,
     CallPopupSetPosition,
     CallPopupSetDimensions,
     CallPopupSetAttributes,
     UnsupportedGetHeight},
    MessageBoxSetType,
};

// The low nibble is the foreground and the high nibble the background; 0x4F, for example, is split
// by Initialize into 0x0F and 0x40. Kinds without a case, such as 0 and 2, get 0x1F.
UINT8 MessageBoxKindAttribute(UINT32 Kind) {
  switch (Kind) {
    case 1:
      return 0x71;
    case 3:
      return 0x2F;
    case 4:
    case 5:
      return 0x4F;
    case 6:
    case 7:
      return 0x7F;
    default:
      return 0x1F;
  }
}

// Accepts either a null *Object, for which it allocates a zeroed box, or memory the caller already
// holds, which is set up in place.
EFI_STATUS MessageBoxCreate(VOID **Object) {
  if (Object == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Allocated = FALSE;
  if (*Object == NULL) {
    *Object = PoolAllocZeroed(sizeof(MessageBox));
    if (*Object == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Remembered so that a failure below frees only memory obtained here and never the caller's.
    Allocated = TRUE;
  }
  EFI_STATUS Status = PopupBaseTable.Base.Create(Object);
  MessageBox *Box = static_cast<MessageBox *>(*Object);
  if (!EFI_ERROR(Status)) {
    // Set after the base Create has succeeded, so that this table is the one that stays in the
    // object.
    Box->Popup.Control.Object.Methods = &MessageBoxTable.Control.Base;
    // Create takes a VOID pointer by address, so the memo goes through a local and is stored back
    // even when the call fails.
    VOID *Memo = Box->Memo;
    Status = MemoControlTable.Control.Base.Create(&Memo);
    Box->Memo = static_cast<MemoControl *>(Memo);
  }
  if (EFI_ERROR(Status) && Allocated) {
    // A box that could not get its memo is not handed out half-built.
    FreeAndNull(Object);
  }
  return Status;
}

// Releases what the box owns before the base part goes, since the base Destroy may free the object
// itself. Each pointer is cleared, so an object kept with FreeObject FALSE holds no stale ones.
EFI_STATUS MessageBoxDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  MessageBox *Box = static_cast<MessageBox *>(Object);
  if (Box->Memo != NULL) {
    CallDestroy(Box->Memo, TRUE);
    Box->Memo = NULL;
  }
  FreeString(&Box->Legend);
  FreeAndNull(reinterpret_cast<VOID **>(&Box->OptionIds));
  Box->OptionCount = 0;
  // The saved screen is put back, not merely dropped, so closing the box uncovers what was there
  // before. Clearing the pointer keeps a second Destroy from restoring it again.
  if (Box->SavedScreen != NULL) {
    RestoreScreen(Box->SavedScreen);
    Box->SavedScreen = NULL;
  }
  return PopupBaseTable.Base.Destroy(Object, FreeObject);
}

// Changes the string id in the opcode whose address the memo was given. The box keeps the size
// measured for the earlier message, and Initialize overwrites the id, so call this afterwards.
VOID MessageBoxSetMessageId(MessageBox *Box, UINT16 MessageId) { Box->MemoOpcode.Prompt = MessageId; }

// Clears the graphics screen to black (the box is shown over a booting system's picture).
static VOID ClearGraphicsScreen(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  // Without a usable graphics protocol or mode information this does nothing, and the caller still
  // clears the text screen.
  if (gBS == NULL || EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, NULL, (VOID **)&Gop)) ||
      Gop == NULL || Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    return;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
  // A video fill reads only the first pixel of the buffer, so one pixel is enough and the source
  // position and row delta stay zero.
  Gop->Blt(Gop, &Black, EfiBltVideoFill, 0, 0, 0, 0, Gop->Mode->Info->HorizontalResolution,
           Gop->Mode->Info->VerticalResolution, 0);
}

// Kind and Legend have to be set beforehand because both are read here. The steps run from colours
// and strings to the width, then the memo, and last the height, which depends on how many lines
// the memo needs at that width.
EFI_STATUS MessageBoxInitialize(VOID *Object, VOID *HeaderArgument) {
  MessageBox *Box = static_cast<MessageBox *>(Object);
  ControlBase *Control = &Box->Popup.Control;
  EFI_STATUS Status = PopupBaseTable.Base.Initialize(Object, HeaderArgument);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Create normally supplies the memo; without one there is nothing to measure the message with.
  if (Box->Memo == NULL) {
    return EFI_NOT_READY;
  }
  UINT8 Attribute = MessageBoxKindAttribute(Box->Kind);
  Control->Foreground = (UINT8)(Attribute & 0x0F);
  Control->Background = (UINT8)(Attribute & 0xF0);
  // A container left from an earlier use must not be handed to the next callback.
  Control->Object.CallbackContainer = NULL;
  Box->Popup.Framed = 1;

  // For a message box the header's opcode field carries the address of a MessageTemplate, not of a
  // form opcode. It is dereferenced without a check, so the caller has to supply a valid one.
  const MessageTemplate *Template =
      reinterpret_cast<const MessageTemplate *>(static_cast<UINTN>(Control->Header.Opcode));
  FreeString(&Box->Popup.Title);
  // The title comes from the string package in the header, the message below from the one named in
  // the template.
  Box->Popup.Title = FetchPopupString(Control->Header.HiiHandle, Template->TitleId);

  CHAR16 *Message = FetchPopupString(Template->HiiHandle, (UINT16)Template->MessageId);
  // The width follows the widest message line or the title, whichever is larger, plus 4. A 20
  // column message under a 12 column title gives 24.
  UINTN Width = WidestLineColumns(Message, NULL);
  FreeString(&Message);
  UINTN TitleColumns = StringColumns(Box->Popup.Title);
  if (TitleColumns > Width) {
    Width = TitleColumns;
  }
  Width += 4;
  UINTN LegendColumns = WidestLineColumns(Box->Legend, NULL);
  // A legend counts only while no buttons are set. One of 30 columns asks for 38 and would widen
  // the box of 24.
  if ((Box->Type & 0x0F) == 0 && Box->Legend != NULL && LegendColumns + 8 > Width) {
    Width = LegendColumns + 8;
  }
  // A 60 column line would ask for 64 and is held to 45, which leaves the memo 43 columns.
  if (Width > MaxBoxWidth) {
    Width = MaxBoxWidth;
  }

  // An existing copy is kept, because a second Initialize would otherwise save a screen that may
  // already show the box.
  if (PostStatus == PostPhaseGraphicalSetup && Box->SavedScreen == NULL) {
    Box->SavedScreen = SaveScreen();
  } else if (PostStatus == PostPhaseBooting) {
    ClearGraphicsScreen();
    ClearScreen();
  }

  // The memo shows the message through a made-up subtitle opcode.
  Box->MemoOpcode.OpCode = EFI_IFR_SUBTITLE_OP;
  // The opcode is a member of the box and not a local, so the address passed in the memo header
  // stays valid after this method returns.
  Box->MemoOpcode.Length = sizeof(MemoSubtitleOpcode);
  Box->MemoOpcode.Prompt = (UINT16)Template->MessageId;
  Box->MemoOpcode.Help = 0;
  Box->MemoOpcode.Flags = 0;
  ControlHeader MemoHeader;
  // Fields not set below have to be zero, as the header is a stack variable.
  SetBytes(&MemoHeader, sizeof(MemoHeader), 0);
  MemoHeader.HiiHandle = Template->HiiHandle;
  MemoHeader.Flags = CONTROL_FLAG_PARSED;
  MemoHeader.Opcode = (UINT64)(UINTN)&Box->MemoOpcode;
  ControlMethods *MemoMethods = reinterpret_cast<ControlMethods *>(Box->Memo->Control.Object.Methods);
  Status = MemoMethods->Base.Initialize(Box->Memo, &MemoHeader);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A first pass with a placeholder height of 1: the memo needs its width before it can tell its
  // number of lines. The 2 columns taken off are the frame.
  Status = MemoMethods->SetDimensions(Box->Memo, (UINT16)(Width - 2), 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Stays 0 if the memo cannot give a height, which yields a box of 4 rows.
  UINT16 Lines = 0;
  MemoMethods->GetHeight(Box->Memo, NULL, &Lines);
  // Three lines give a box of 7 rows, of which the second SetDimensions call hands the memo 7 - 3
  // = 4.
  UINTN Height = (UINTN)Lines + 4;
  Box->Memo->Control.Foreground = Control->Foreground;
  Box->Memo->Control.Background = Control->Background;
  Status = MemoMethods->SetDimensions(Box->Memo, (UINT16)(Width - 2), (UINT16)(Height - 3));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MemoControlTable.SetJustification(Box->Memo, ALIGN_CENTRE);
  // The height just computed has no button row, so the type has to say the same; SetType compares
  // against it to decide whether to add rows.
  Box->Type = 0;
  return reinterpret_cast<ControlMethods *>(Control->Object.Methods)->SetDimensions(Object, (UINT16)Width,
                                                                                     (UINT16)Height);
}

// The width the button row needs: two buttons a third of the box apart, custom buttons a
// slot each, so that no label runs into the next.
static UINTN ButtonRowWidth(const MessageBox *Box) {
  // The low nibble of Type selects the buttons; the high nibble is the message justification, used
  // by Draw.
  UINT8 Buttons = (UINT8)(Box->Type & 0x0F);
  UINTN Widest = 0;
  UINTN Count = 0;
  if (Buttons == MSGBOX_BUTTONS_OK_CANCEL || Buttons == MSGBOX_BUTTONS_YES_NO) {
    UINT16 Ids[2] = {Buttons == MSGBOX_BUTTONS_YES_NO ? (UINT16)STRING_BUTTON_YES : (UINT16)STRING_BUTTON_OK,
                     Buttons == MSGBOX_BUTTONS_YES_NO ? (UINT16)STRING_BUTTON_NO : (UINT16)STRING_BUTTON_CANCEL};
    for (UINTN Index = 0; Index < 2; Index++) {
      CHAR16 *Label = FetchPopupString(TEMPLATE_ENGINE_HANDLE, Ids[Index]);
      UINTN Columns = StringColumns(Label);
      FreeString(&Label);
      Widest = Columns > Widest ? Columns : Widest;
    }
    // Longer labels are cut when drawn, so they need no more room than the cut length.
    Widest = Widest > ButtonLabelColumns ? ButtonLabelColumns : Widest;
    // DrawButtonRow starts the two labels a third of the width apart. With labels of up to 6
    // columns the result is 21, the third is 7, and one blank column remains between them.
    return 3 * (Widest + 1);
  }
  if (Buttons == MSGBOX_BUTTONS_CUSTOM && Box->OptionIds != NULL) {
    for (UINT16 Index = 0; Index < Box->OptionCount; Index++) {
      CHAR16 *Label = FetchPopupString(TEMPLATE_ENGINE_HANDLE, Box->OptionIds[Index]);
      UINTN Columns = StringColumns(Label);
      FreeString(&Label);
      Widest = Columns > Widest ? Columns : Widest;
    }
    Count = Box->OptionCount;
    // Each slot is the widest label plus 2: three options of at most 8 columns need 30, or 10 per
    // slot.
    return Count * (Widest + 2);
  }
  // Zero means no demand, since SetType only ever widens the box.
  return 0;
}

// For custom buttons OptionIds and OptionCount have to be in place first, because the width is
// derived from them here.
EFI_STATUS MessageBoxSetType(VOID *Object, UINT8 Type) {
  MessageBox *Box = static_cast<MessageBox *>(Object);
  ControlBase *Control = &Box->Popup.Control;
  BOOLEAN HadButtons = (Box->Type & 0x0F) != 0;
  Box->Type = Type;
  // The height changes only when a bottom row appears or disappears, so switching between two
  // button types leaves it alone. A box of 7 rows becomes 9 with buttons and 7 again without.
  if ((Type & 0x0F) != 0 && !HadButtons) {
    Control->Height = (UINT16)(Control->Height + 2);
  } else if ((Type & 0x0F) == 0 && HadButtons) {
    Control->Height = (UINT16)(Control->Height - 2);
  }
  UINTN Needed = ButtonRowWidth(Box);
  // On an 80 column screen the row may ask for 70. The test avoids an unsigned wrap on screens of
  // 10 columns or fewer.
  UINTN Limit = ScreenColumns > 10 ? (UINTN)ScreenColumns - 10 : 1;
  Needed = Needed > Limit ? Limit : Needed;
  if (Needed > Control->Width) {
    Control->Width = (UINT16)Needed;
    if (Box->Memo != NULL) {
      // The memo has to follow the box, staying 2 columns narrower for the frame.
      Box->Memo->Control.Width = (UINT16)(Needed - 2);
    }
  }
  return EFI_SUCCESS;
}

// Draws Text cut to Columns at Column of Row.
static VOID DrawLabel(INTN Column, INTN Row, const CHAR16 *Text, UINTN Columns, UINT8 Attribute) {
  if (Text == NULL) {
    return;
  }
  // Columns and characters are counted apart because a wide glyph takes two columns. The zeroed
  // extra character ends the cut copy.
  UINTN Fit = CharsInWidth(Text, Columns);
  CHAR16 *Cut = static_cast<CHAR16 *>(PoolAllocZeroed((Fit + 1) * sizeof(CHAR16)));
  if (Cut == NULL) {
    return;
  }
  CopyBytes(Cut, Text, Fit * sizeof(CHAR16));
  DrawString(Column, Row, Cut, Attribute);
  FreeString(&Cut);
}

// The legend centred on the bottom border as " %s ".
static VOID DrawBorderLegend(MessageBox *Box) {
  ControlBase *Control = &Box->Popup.Control;
  if (Box->Legend == NULL || Box->Legend[0] == 0) {
    return;
  }
  // The corners are left out, and 2 more columns go to the blanks around the text: a box 40 wide
  // has room for 36 columns of legend.
  UINTN Limit = Control->Width > 2 ? (UINTN)Control->Width - 2 : 0;
  CHAR16 *Cut = CutText(Box->Legend, Limit > 4 ? Limit - 2 : 0, 3);
  if (Cut == NULL) {
    return;
  }
  // Two blanks and the terminator, so 10 characters need a buffer of 13.
  UINTN Chars = WideStrLen(Cut) + 3;
  CHAR16 *Line = static_cast<CHAR16 *>(PoolAllocZeroed(Chars * sizeof(CHAR16)));
  if (Line != NULL) {
    WideSPrintN(Line, Chars, u" %s ", Cut);
    DrawAlignedString(Control->Column, (INTN)Control->Column + Control->Width, (INTN)Control->Row + Control->Height - 1,
                      ALIGN_CENTRE, Line, PopupAttribute(Control));
  }
  FreeString(&Line);
  FreeString(&Cut);
}

// Blocks of the progress bar for Percent in a bar of Cells cells: one block for every
// 100 / s percent, s the largest count not above Cells that divides 100, 99 or 98; a full
// bar at 100 %.
static UINTN ProgressBlocks(UINT64 Percent, UINTN Cells) {
  if (Cells == 0 || Percent == 0) {
    return 0;
  }
  // Handled apart because the steps below need not fill the bar: with 43 cells, 99 % gives only 33
  // blocks.
  if (Percent >= 100) {
    return Cells;
  }
  UINTN Step = 1;
  // Counts down so that the largest fitting divisor wins. For 43 cells it stops at 33, which
  // divides 99; the value 1 always matches, so the loop ends there at the latest.
  for (UINTN Value = Cells; Value >= 1; Value--) {
    if (100 % Value == 0 || 99 % Value == 0 || 98 % Value == 0) {
      Step = Value;
      break;
    }
  }
  // With a step of 33 each block stands for 100 / 33 = 3 percent, so 50 % gives 16 blocks.
  UINTN PercentPerBlock = 100 / Step;
  UINTN Blocks = (UINTN)Percent / PercentPerBlock;
  // Rounding down can overshoot: 98 cells give 1 percent per block, and 99 % would be 99 blocks.
  return Blocks > Cells ? Cells : Blocks;
}

static VOID DrawButtonRow(MessageBox *Box) {
  ControlBase *Control = &Box->Popup.Control;
  UINT8 Buttons = (UINT8)(Box->Type & 0x0F);
  if (Buttons == MSGBOX_BUTTONS_NONE) {
    return;
  }
  UINT8 Attribute = PopupAttribute(Control);
  INTN Column = Control->Column;
  INTN Width = Control->Width;
  // Counted up from the bottom border. A box at row 5 with 9 rows has its separator on row 11, its
  // buttons on 12 and its border on 13.
  INTN SeparatorRow = (INTN)Control->Row + Control->Height - 3;
  INTN ButtonRow = SeparatorRow + 1;
  // The two character codes are the left and right tee pieces that join the separator to the
  // frame.
  DrawSeparator(Column, SeparatorRow, Width, 0x251C, 0x2524, Attribute);

  if (Buttons == MSGBOX_BUTTONS_OK) {
    CHAR16 *Label = FetchPopupString(TEMPLATE_ENGINE_HANDLE, STRING_BUTTON_OK);
    if (Label != NULL) {
      // A single button is always the selected one, so Selected is not consulted.
      DrawAlignedString(Column, Column + Width, ButtonRow, ALIGN_CENTRE, Label, SelectedButtonAttribute);
    }
    FreeString(&Label);
  } else if (Buttons == MSGBOX_BUTTONS_OK_CANCEL || Buttons == MSGBOX_BUTTONS_YES_NO) {
    UINT16 Ids[2] = {STRING_BUTTON_OK, STRING_BUTTON_CANCEL};
    if (Buttons == MSGBOX_BUTTONS_YES_NO) {
      Ids[0] = STRING_BUTTON_YES;
      Ids[1] = STRING_BUTTON_NO;
    }
    // At column 0 and width 30 the labels start at 8 and 18.
    INTN Positions[2] = {Column + Width / 3 - 2, Column + 2 * (Width / 3) - 2};
    for (UINTN Index = 0; Index < 2; Index++) {
      CHAR16 *Label = FetchPopupString(TEMPLATE_ENGINE_HANDLE, Ids[Index]);
      // Holds the full label width, measured before DrawLabel cuts the text.
      Box->LabelWidth[Index] = (UINT8)StringColumns(Label);
      DrawLabel(Positions[Index], ButtonRow, Label, ButtonLabelColumns,
                Box->Selected == Index ? SelectedButtonAttribute : Attribute);
      FreeString(&Label);
    }
  } else if (Buttons == MSGBOX_BUTTONS_CUSTOM && Box->OptionCount != 0 && Box->OptionIds != NULL) {
    // The division rounds down, so spare columns stay at the right: 40 columns for three options
    // give slots of 13 and leave one over.
    INTN Slot = Width / Box->OptionCount;
    for (UINT16 Index = 0; Index < Box->OptionCount; Index++) {
      CHAR16 *Label = FetchPopupString(TEMPLATE_ENGINE_HANDLE, Box->OptionIds[Index]);
      if (Label != NULL) {
        DrawAlignedString(Column + Slot * Index, Column + Slot * (Index + 1), ButtonRow, ALIGN_CENTRE, Label,
                          Box->Selected == Index ? SelectedButtonAttribute : Attribute);
      }
      FreeString(&Label);
    }
  } else if (Buttons == MSGBOX_BUTTONS_PROGRESS) {
    UINT64 Percent = Box->Percent > 100 ? 100 : Box->Percent;
    CHAR16 Text[8];
    WideSPrintN(Text, 8, u"%d%%", (UINT32)Percent);
    // Written over the separator line, hence after it has been drawn.
    DrawAlignedString(Column, Column + Width, SeparatorRow, ALIGN_CENTRE, Text, Attribute);
    // The bar stays between the two frame columns.
    UINTN Cells = Width > 2 ? (UINTN)Width - 2 : 0;
    UINTN Blocks = ProgressBlocks(Percent, Cells);
    if (Blocks != 0) {
      CHAR16 *Bar = static_cast<CHAR16 *>(PoolAllocZeroed((Blocks + 1) * sizeof(CHAR16)));
      if (Bar != NULL) {
        for (UINTN Index = 0; Index < Blocks; Index++) {
          Bar[Index] = 0x2588;
        }
        // Keeps the box's background behind the blocks and changes only the foreground.
        DrawString(Column + 1, ButtonRow, Bar, (UINT8)(Control->Background | 0x03));
        FreeString(&Bar);
      }
    }
  }
}

EFI_STATUS MessageBoxDraw(VOID *Object) {
  MessageBox *Box = static_cast<MessageBox *>(Object);
  ControlBase *Control = &Box->Popup.Control;
  EFI_STATUS Status = PopupBaseTable.Base.Draw(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DrawButtonRow(Box);
  if (Box->Memo != NULL) {
    ControlMethods *MemoMethods = reinterpret_cast<ControlMethods *>(Box->Memo->Control.Object.Methods);
    // The position is set on every draw, so the memo follows a box that has been moved.
    MemoMethods->SetPosition(Box->Memo, (UINT16)(Control->Column + 1), (UINT16)(Control->Row + 2));
    // Replaces the centring set by Initialize with the value from the high nibble of Type.
    MemoControlTable.SetJustification(Box->Memo, (UINT8)(Box->Type >> 4));
    // The rows below the message belong to the button row.
    UINT16 MemoRows = Control->Height > 3 ? (UINT16)(Control->Height - 3) : 1;
    // For the three line example the box with buttons has 9 rows: 9 - 3 - 2 = 4, the same memo
    // height as before the buttons were added.
    if ((Box->Type & 0x0F) != 0 && MemoRows > 2) {
      MemoRows = (UINT16)(MemoRows - 2);
    }
    Box->Memo->Control.Height = MemoRows;
    MemoMethods->Base.Draw(Box->Memo);
  }
  UINT8 Buttons = (UINT8)(Box->Type & 0x0F);
  // The legend lies on the bottom border and is shown only where there is no button to choose.
  if (Buttons == MSGBOX_BUTTONS_NONE || Buttons == MSGBOX_BUTTONS_PROGRESS) {
    DrawBorderLegend(Box);
  }
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height + 1);
  FlushScreenBuffer();
  return EFI_SUCCESS;
}

// Stores the choice in the callback record before calling, so the receiver can read it there. A
// missing record does not stop the call; the receiver then gets null.
static VOID ReportSelection(MessageBox *Box, UINT8 Selection) {
  ControlBase *Control = &Box->Popup.Control;
  if (Control->Object.Callback == NULL) {
    return;
  }
  ControlCallbackData *Data = Control->Object.CallbackData;
  if (Data != NULL) {
    Data->Selection = Selection;
  }
  Control->Object.Callback(Control->Object.CallbackContainer, Box, Data);
}

// Keys without a meaning here still return success, so they count as handled; input other than
// keys is refused.
EFI_STATUS MessageBoxHandleAction(VOID *Object, InputAction *Action) {
  MessageBox *Box = static_cast<MessageBox *>(Object);
  if (Action == NULL || Action->Kind != InputKindKey) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Buttons = (UINT8)(Box->Type & 0x0F);
  switch (MapKeyToAction(&Action->Payload.Key)) {
    case ActionLeft:
      if (Buttons == MSGBOX_BUTTONS_CUSTOM) {
        // The selection stops at both ends and does not wrap round.
        if (Box->Selected > 0) {
          Box->Selected--;
        }
      } else if (Buttons == MSGBOX_BUTTONS_OK_CANCEL || Buttons == MSGBOX_BUTTONS_YES_NO) {
        Box->Selected = 0;
      }
      break;
    case ActionRight:
      if (Buttons == MSGBOX_BUTTONS_CUSTOM) {
        // Adding on the left side keeps the test right for an option count of 0, where subtracting
        // 1 would go wrong.
        if (Box->Selected + 1 < Box->OptionCount) {
          Box->Selected++;
        }
      } else if (Buttons == MSGBOX_BUTTONS_OK_CANCEL || Buttons == MSGBOX_BUTTONS_YES_NO) {
        Box->Selected = 1;
      }
      break;
    case ActionSelect:
      // A range test, so it depends on the button constants from OK to CUSTOM being consecutive. A
      // box with no buttons or with a progress bar reports nothing.
      if (Buttons >= MSGBOX_BUTTONS_OK && Buttons <= MSGBOX_BUTTONS_CUSTOM) {
        // The OK box reports 0 even if Selected still holds a value from another type.
        ReportSelection(Box, Buttons == MSGBOX_BUTTONS_OK ? 0 : Box->Selected);
      }
      break;
    case ActionAbort:
      // Leaving reports 1, the index of Cancel or No in the two button rows.
      ReportSelection(Box, 1);
      Action->Methods->ClearAction(Action);
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}
