// The text application's frame layouts, frame filling by frame type, the built-in labels
// and the hot zones with their two callbacks.
#include "setup_model/HookPoints.h"
#include "efi/Ifr.h"
#include "engine_ui/EngineColors.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"

// clang-format off
const FrameLayout FrameLayout100x31[PAGE_FRAME_COUNT] = {
  // type                     active bordered  width height top left  fg    bg
  {FrameTypeTitle,             1,    0, 0,     100,   1,    0,   0,  0x0F, 0x10, {0, 0}},
  {FrameTypePageTabs,          1,    0, 0,     100,   1,    1,   0,  0x07, 0x10, {0, 0}},
  {FrameTypeItems,             1,    0, 0,      64,  26,    3,   1,  0x01, 0x70, {0, 0}},
  {FrameTypeItemHelp,          1,    0, 0,      32,  11,    3,  67,  0x01, 0x70, {0, 0}},
  {FrameTypeNavigationHelp,    1,    0, 0,      32,  13,   16,  67,  0x01, 0x70, {0, 0}},
  {FrameTypeVersion,           1,    0, 0,     100,   1,   30,   0,  0x07, 0x10, {0, 0}},
};

// Row order matters: EnginePageInitialize stores the frame made from row N at Frames[N], and
// FindFrameByType turns a type back into that index. Both tables list the types in the same order,
// so an index means the same frame in either.
const FrameLayout FrameLayout80x24[PAGE_FRAME_COUNT] = {
  {FrameTypeTitle,             1,    0, 0,      80,   1,    0,   0,  0x0F, 0x10, {0, 0}},
  {FrameTypePageTabs,          1,    0, 0,      80,   1,    1,   0,  0x07, 0x10, {0, 0}},
  {FrameTypeItems,             1,    0, 0,      51,  20,    3,   1,  0x01, 0x70, {0, 0}},
  {FrameTypeItemHelp,          1,    0, 0,      25,   9,    3,  54,  0x01, 0x70, {0, 0}},
  {FrameTypeNavigationHelp,    1,    0, 0,      25,   9,   13,  54,  0x01, 0x70, {0, 0}},
  {FrameTypeVersion,           1,    0, 0,      80,   1,   23,   0,  0x07, 0x10, {0, 0}},
};

// The item help zones of both layouts use this callback, so their rows have a callable function
// although a click there changes nothing.
static VOID EmptyZoneCallback(VOID *Container, VOID *Zone, VOID *Data) {
  (VOID)Container;
  (VOID)Zone;
  (VOID)Data;
}

// The first three rows belong to the 100x31 layout and the next three to 80x24. Left and top
// repeat the position of the matching frame, for example 67 and 16 for the large navigation help.
// NavigationHelpClick counts rows from that top, so a frame that moves needs its zone moved too.
const HotZoneEntry HotZoneTable[7] = {
  // left top right bottom callback              flag
  {1,    3,  65,  29,    ItemsAreaClick,        0},
  {67,   3,  99,  14,    EmptyZoneCallback,     1},
  {67,  16,  99,  29,    NavigationHelpClick,   1},
  {1,    3,  52,  21,    ItemsAreaClick,        0},
  {54,   3,  78,  11,    EmptyZoneCallback,     1},
  {54,  13,  78,  21,    NavigationHelpClick,   1},
  {0,    0,   0,   0,    NULL,                  0},
};

// The built-in labels of the page without page number: {0, prompt, help}.
static const UINT16 BuiltInLabels[6][3] = {
  {0, 0x22, 0x23},  // Load Fail-Safe Defaults
  {0, 0x25, 0x26},  // Load Optimized Defaults
  {0, 0x28, 0x29},  // Save & Exit Setup
  {0, 0x30, 0x99},  // Exit Without Saving
  {0, 0x2B, 0x2C},  // Save & reset
  {0, 0x32, 0x9A},  // Reset Without Saving
};
// clang-format on

struct TextLayoutState {
  // The subtitle records the text frames' memos show, one per frame type (the prompt is set
  // by SetFrameText when the page is drawn).
  MemoSubtitleOpcode FrameOpcodes[6];
};

// Keeps the starting records apart from the working copy, because SetFrameText and FillFrameByType
// overwrite prompts in Layout.
static constexpr TextLayoutState LayoutAtLoad = {{
    {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0}, {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0}, {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0},
    {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0}, {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0}, {EFI_IFR_SUBTITLE_OP, 7, 7, 0, 0},
}};

// Controls keep the address of these records as their opcode, so they need static storage. Every
// page uses the same record for a frame type, which is why EnginePageDraw sets the prompts again
// before it draws.
static TextLayoutState Layout = LayoutAtLoad;

// Copies over the records in place, so addresses already given to memo controls stay valid.
VOID TextLayoutResetGlobals(VOID) { CopyBytes(&Layout, &LayoutAtLoad, sizeof(Layout)); }

// The page-tab control's opcode position: a non-null marker (the control reads none).
static const UINT8 PageTabMarker[2] = {0, 2};

#define ENGINE_STRING_NAVIGATION_HELP 0x97

// Any answer other than FRAME_LAYOUT_100X31 selects the 80x24 table, so callers never get null.
const FrameLayout *CurrentFrameLayout(VOID) {
  return LayoutFrameTable() == FRAME_LAYOUT_100X31 ? FrameLayout100x31 : FrameLayout80x24;
}

// A made-up control header of the engine's own package.
static VOID EngineHeader(SetupControl *Record, UINT16 Type, const VOID *Opcode, UINT32 Page) {
  // Only some fields are set below. The clearing leaves the prompt and help identifiers zero
  // unless the caller fills them, as AddLabelControl does.
  SetBytes(Record, sizeof(*Record), 0);
  Record->HiiHandle = TEMPLATE_ENGINE_HANDLE;
  Record->Type = Type;
  Record->Flags = CONTROL_FLAG_PARSED;
  Record->Page = (UINT16)Page;
  // Only the address is stored, so the opcode memory must outlive the control made from this
  // header. The callers here pass static tables or records.
  Record->Opcode = (UINT64)(UINTN)Opcode;
}

// Adds one subtitle control and stretches it over the frame's inner area. The frame's Layout and
// PageNumber must be set beforehand, since both are read here.
EFI_STATUS FillTextFrame(EngineFrame *Frame, UINT32 Type) {
  if (Frame == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The type is also the index into Layout.FrameOpcodes below, so this check has to come before
  // that access.
  if (Type != FrameTypeTitle && Type != FrameTypeItemHelp && Type != FrameTypeNavigationHelp &&
      Type != FrameTypePageTabs && Type != FrameTypeVersion) {
    return EFI_UNSUPPORTED;
  }
  SetupControl Record;
  EngineHeader(&Record, ControlTypeSubtitle, &Layout.FrameOpcodes[Type], Frame->PageNumber);
  EFI_STATUS Status = EngineFrameTable.AddControl(Frame, &Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The control just added is taken to be the last one, so this is valid only directly after a
  // successful AddControl.
  ControlBase *Memo = Frame->Controls[Frame->ControlCount - 1];
  ControlMethods *Methods = reinterpret_cast<ControlMethods *>(Memo->Object.Methods);
  UINT16 Border = Frame->Layout.Bordered ? 1 : 0;
  // Item help gives up one column: the unbordered 32-column frame yields a memo 31 wide. The
  // arithmetic is signed so that a tiny bordered frame goes negative instead of wrapping to a huge
  // width.
  INTN Width = (INTN)Frame->Layout.Width - 2 * Border - (Type == FrameTypeItemHelp ? 1 : 0);
  INTN Height = (INTN)Frame->Layout.Height - 2 * Border;
  (VOID)Methods->SetPosition(Memo, (UINT16)(Frame->Layout.Left + Border), (UINT16)(Frame->Layout.Top + Border));
  // Zero or negative sizes are raised to 1 before the conversion to UINT16.
  Status = Methods->SetDimensions(Memo, (UINT16)(Width > 0 ? Width : 1), (UINT16)(Height > 0 ? Height : 1));
  Memo->Foreground = Frame->Layout.Foreground;
  Memo->Background = Frame->Layout.Background;
  // The frame holds its own position for each control. It is copied again here because SetPosition
  // has just moved the memo.
  Frame->Cells[Frame->ControlCount - 1].Row = Memo->Row;
  Frame->Cells[Frame->ControlCount - 1].Column = Memo->Column;
  return Status;
}

// Count and FocusSet are running values that the caller keeps across several calls. Count is
// required, while FocusSet may be null when no focus is wanted.
EFI_STATUS AddLabelControl(EngineFrame *Frame, UINT32 Ignored, const UINT16 *LabelIds, UINT32 *Count,
                           UINT32 *FocusSet) {
  (VOID)Ignored;
  if (Frame == NULL || LabelIds == NULL || Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SetupControl Record;
  EngineHeader(&Record, ControlTypeLabel, LabelIds, Frame->PageNumber);
  Record.PromptId = LabelIds[1];
  Record.HelpId = LabelIds[2];
  EFI_STATUS Status = EngineFrameTable.AddControl(Frame, &Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Once FocusSet is 1 the later labels no longer try for the focus, so the first label that
  // accepts it keeps it.
  if (FocusSet != NULL && *FocusSet == 0 && FocusControl(Frame, Frame->ControlCount - 1)) {
    *FocusSet = 1;
  }
  (*Count)++;
  return EFI_SUCCESS;
}

EFI_STATUS FillItemsFrame(EngineFrame *Frame, const SetupPage *Page) {
  if (Frame == NULL || Page == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // Page number 0 shows the six built-in labels; the control list in its page record is not read.
  if (Frame->PageNumber == 0) {
    UINT32 Count = 0;
    UINT32 FocusSet = 0;
    for (UINTN Index = 0; Index < 6; Index++) {
      Status = AddLabelControl(Frame, 0, BuiltInLabels[Index], &Count, &FocusSet);
    }
    return Status;
  }
  BOOLEAN Focused = FALSE;
  // ControlOffsets holds byte offsets into ControlBlob. Without a blob the loop does not run and
  // the frame stays empty with EFI_SUCCESS.
  for (UINT32 Index = 0; Index < Page->ControlCount && ControlBlob != NULL; Index++) {
    const SetupControl *Record = reinterpret_cast<const SetupControl *>(ControlBlob + Page->ControlOffsets[Index]);
    EFI_STATUS Added = EngineFrameTable.AddControl(Frame, const_cast<SetupControl *>(Record));
    // Running out of memory ends the filling. Any other error skips just that record, and the
    // result stays EFI_SUCCESS.
    if (Added == EFI_OUT_OF_RESOURCES) {
      return Added;
    }
    // FocusControl may refuse a control, so each added one is tried until the first accepts.
    if (!EFI_ERROR(Added) && !Focused) {
      Focused = FocusControl(Frame, Frame->ControlCount - 1);
    }
  }
  return Status;
}

// Call this through FillFrame, which sets the colours around it. Page may be null except for the
// items frame, where FillItemsFrame rejects it.
static EFI_STATUS FillFrameByType(EngineFrame *Frame, UINT32 Type, const SetupPage *Page) {
  switch (Type) {
    case FrameTypeItems:
      return FillItemsFrame(Frame, Page);
    case FrameTypeTitle:
    case FrameTypeVersion: {
      EFI_STATUS Status = FillTextFrame(Frame, Type);
      if (!EFI_ERROR(Status)) {
        MemoControl *Memo = reinterpret_cast<MemoControl *>(Frame->Controls[Frame->ControlCount - 1]);
        (VOID)MemoControlTable.SetJustification(Memo, ALIGN_CENTRE);
        if (Type == FrameTypeVersion) {
          // EnginePageDraw sets the title, help and navigation prompts but not this one, so the
          // version text is chosen when the frame is filled.
          Layout.FrameOpcodes[FrameTypeVersion].Prompt = BANNER_VERSION_STRING_ID;
        }
      }
      return Status;
    }
    case FrameTypeItemHelp:
    case FrameTypeNavigationHelp:
      return FillTextFrame(Frame, Type);
    case FrameTypePageTabs: {
      SetupControl Record;
      EngineHeader(&Record, ControlTypePageTabs, PageTabMarker, Frame->PageNumber);
      if (Page != NULL) {
        // The tab control starts with the package handle of its page; EnginePageDraw chooses the
        // handle again at each draw.
        Record.HiiHandle = Page->HiiHandle;
      }
      return EngineFrameTable.AddControl(Frame, &Record);
    }
    case FrameTypeNone:
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

EFI_STATUS FillFrame(EngineFrame *Frame, UINT32 Type, const SetupPage *Page) {
  if (Frame == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The controls made now take the frame's background from the engine's colours.
  UINT8 Saved[ENGINE_COLOR_COUNT];
  // The colours are shared engine state. The status is held in a local so that they are restored
  // on failure as well; a return between the two calls would leave the frame's background in
  // force.
  SetEngineBackgroundColors(Frame->Layout.Background, Saved);
  const EFI_STATUS Status = FillFrameByType(Frame, Type, Page);
  RestoreEngineColors(Saved);
  return Status;
}

// ---------------------------------------------------------------------------
// Hot-zone callbacks

// The pointer action the application is handling, or null.
static PointerPayload *ApplicationPointer(EngineApplication *Application) {
  // The payload is read as pointer data only after Kind confirms it.
  if (Application == NULL || Application->ActionSource == NULL ||
      Application->ActionSource->Kind != InputKindPointer) {
    return NULL;
  }
  return &Application->ActionSource->Payload.Pointer;
}

VOID ItemsAreaClick(VOID *Container, VOID *Zone, VOID *Data) {
  (VOID)Zone;
  (VOID)Data;
  EngineApplication *Application = static_cast<EngineApplication *>(Container);
  PointerPayload *Pointer = ApplicationPointer(Application);
  if (Pointer != NULL && Pointer->Kind == 1) {
    // The answer is stored either way, so a refusal also clears an exit request set earlier.
    Application->ExitRequest = RevertAndLeave() ? 1 : 0;
  }
}

// Treats the help text as a menu in which the clicked row selects the command. In the 100x31
// layout the zone starts at row 16, so a click on row 21 gives offset 5 and reverts to the stored
// values.
VOID NavigationHelpClick(VOID *Container, VOID *Zone, VOID *Data) {
  (VOID)Data;
  EngineApplication *Application = static_cast<EngineApplication *>(Container);
  const HotZoneObject *Self = static_cast<const HotZoneObject *>(Zone);
  PointerPayload *Pointer = ApplicationPointer(Application);
  // The row must not lie above the zone, because the unsigned subtraction below would wrap.
  if (Pointer == NULL || Self == NULL || Pointer->Row < Self->Top) {
    return;
  }
  ActionCode Code = MapPointerToAction(Pointer);
  if (Code != ActionPointerClick && Code != ActionSelect) {
    return;
  }
  UINT32 Offset = Pointer->Row - Self->Top;
  // Offsets 4 to 6 do nothing on page 0, while 7 and 8 work on every page.
  BOOLEAN FirstPage = Application->CurrentPage == 0;
  EFI_STATUS Status = EFI_SUCCESS;
  switch (Offset) {
    case 4:
      if (!FirstPage) {
        (VOID)ShowTemplateMessageBox(&MsgGeneralHelp, 0x11, &Status);
      }
      break;
    case 5:
      if (!FirstPage) {
        RevertToStoredValues(TRUE);
      }
      break;
    case 6:
      if (!FirstPage) {
        RunHookLoadDefaults(StdDefaultValues, &MsgLoadOptimizedDefaults);
      }
      break;
    case 7:
      // The exit is requested only if the commit reports success; otherwise the application keeps
      // running.
      if (CommitAllVariables(&MsgSaveAndExit)) {
        SavedFlag = 1;
        Application->ExitRequest = 1;
      }
      break;
    case 8:
      GoToParentPage();
      break;
    default:
      break;
  }
}
