// The text application's page: six frames of the current layout, the texts of the title,
// tab, help and navigation frames, and the page's own key handling (leaving a page).
#include "setup_model/HookPoints.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/Callback.h"
#include "setup_model/Commit.h"
#include "setup_model/Condition.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/HelperLib.h"

#define ENGINE_STRING_EMPTY_HELP 0x4B
#define ENGINE_STRING_NAVIGATION_HELP 0x97

// The entries are matched by position, so their order must follow the declaration of
// EngineObjectMethods.
EngineObjectMethods EnginePageTable = {
    EnginePageCreate, EnginePageDestroy, EnginePageInitialize, EnginePageDraw, EnginePageHandleAction,
    CallBaseSetCallback,
};

// Makes only the bare object. The frames come later, in EnginePageInitialize.
EFI_STATUS EnginePageCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(EnginePage), &EngineObjectTable, &EnginePageTable);
}

// The page owns its hot keys and frames, so they go first, then the base part, and the object's
// own memory last.
EFI_STATUS EnginePageDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  EnginePage *Page = static_cast<EnginePage *>(Object);
  for (UINT32 Index = 0; Index < Page->HotKeyCount && Page->HotKeys != NULL; Index++) {
    (VOID)CallDestroy(Page->HotKeys[Index], TRUE);
  }
  FreeAndNull((VOID **)&Page->HotKeys);
  // A zero count beside the null array keeps a later loop from reaching freed entries.
  Page->HotKeyCount = 0;
  for (UINT32 Index = 0; Index < Page->FrameCount && Page->Frames != NULL; Index++) {
    (VOID)CallDestroy(Page->Frames[Index], TRUE);
  }
  FreeAndNull((VOID **)&Page->Frames);
  Page->FrameCount = 0;
  // FALSE leaves the memory to the step below, so that it is not freed twice.
  EFI_STATUS Status = EngineObjectTable.Destroy(Object, FALSE);
  if (FreeObject) {
    // This clears only the local parameter. The caller's own pointer still holds the old address.
    FreeAndNull(&Object);
  }
  return Status;
}

// A frame that cannot be created or initialized does not stop the others, so a page can exist with
// gaps in its frame array.
EFI_STATUS EnginePageInitialize(VOID *Object, VOID *PageRecord) {
  EnginePage *Page = static_cast<EnginePage *>(Object);
  const SetupPage *Record = static_cast<const SetupPage *>(PageRecord);
  if (Page == NULL || Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The head and at most the two first control offsets the record really has.
  SetBytes(&Page->Record, sizeof(Page->Record), 0);
  // A record with one control copies one offset after the head, and a record with five copies two.
  // FillFrame gets the original record, so the items frame still sees the whole list.
  UINTN Offsets = Record->ControlCount < 2 ? Record->ControlCount : 2;
  CopyBytes(&Page->Record, Record, sizeof(SetupPage) + Offsets * sizeof(UINT32));
  Page->ActiveFrame = 0;
  Page->Frames = static_cast<EngineFrame **>(PoolAllocZeroed(PAGE_FRAME_COUNT * sizeof(EngineFrame *)));
  if (Page->Frames == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The count covers all slots before any is filled. The zeroed allocation makes a failed slot
  // null, and code that reads a frame must test for that.
  Page->FrameCount = PAGE_FRAME_COUNT;
  const FrameLayout *Layout = CurrentFrameLayout();
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Index = 0; Index < PAGE_FRAME_COUNT; Index++) {
    VOID *Created = NULL;
    if (EFI_ERROR(EngineFrameTable.Base.Create(&Created))) {
      // Skipping keeps the slot empty instead of moving later frames down, which would break the
      // match between slots and layout rows.
      continue;
    }
    EngineFrame *Frame = static_cast<EngineFrame *>(Created);
    // FillFrame needs the number, both for the control headers and to recognise page 0.
    Frame->PageNumber = Record->PageNumber;
    if (EFI_ERROR(EngineFrameTable.Base.Initialize(Frame, const_cast<FrameLayout *>(&Layout[Index])))) {
      (VOID)CallDestroy(Frame, TRUE);
      continue;
    }
    // Stored before filling, so the page owns the frame and EnginePageDestroy releases it even
    // when the filling fails.
    Page->Frames[Index] = Frame;
    Status = FillFrame(Frame, Layout[Index].Type, Record);
  }
  return Status;
}

// Searches the layout table, not the frames, and returns the frame at the matching index. The
// items type is the third row in both tables, giving Frames[2]. The result is null if that frame
// could not be made.
EngineFrame *FindFrameByType(EnginePage *Page, UINT32 Type) {
  if (Page == NULL || Page->Frames == NULL) {
    return NULL;
  }
  const FrameLayout *Layout = CurrentFrameLayout();
  for (UINT32 Index = 0; Index < PAGE_FRAME_COUNT && Index < Page->FrameCount; Index++) {
    if (Layout[Index].Type == Type) {
      return Page->Frames[Index];
    }
  }
  return NULL;
}

BOOLEAN PageHasOpenPopup(EnginePage *Page) {
  for (UINT32 Type = 0; Type < PAGE_FRAME_COUNT; Type++) {
    EngineFrame *Frame = FindFrameByType(Page, Type);
    // The comparison with ControlCount covers empty frames. Only the focused control of each frame
    // is examined.
    if (Frame != NULL && Frame->Focused < Frame->ControlCount && Frame->Controls[Frame->Focused]->State == 1) {
      return TRUE;
    }
  }
  return FALSE;
}

// An identifier of 0 leaves the old text and handle in place. The text goes into the first
// control, which FillTextFrame adds.
VOID SetFrameText(EnginePage *Page, UINT32 Type, UINT64 HiiHandle, UINT16 StringId) {
  EngineFrame *Frame = FindFrameByType(Page, Type);
  if (Frame == NULL || Frame->ControlCount == 0 || StringId == 0) {
    return;
  }
  ControlBase *Control = Frame->Controls[0];
  Control->Header.HiiHandle = HiiHandle;
  // The method table serves as a type check. A memo's opcode is a writable subtitle record, while
  // the tab control's points to the constant PageTabMarker, which must not be written.
  if (Control->Object.Methods == &MemoControlTable.Control.Base && Control->Header.Opcode != 0) {
    MemoSubtitleOpcode *Subtitle = (MemoSubtitleOpcode *)(UINTN)Control->Header.Opcode;
    Subtitle->Prompt = StringId;
  }
}

VOID UpdateItemHelp(EnginePage *Page) {
  // The empty text is set first, so the previous help does not remain when nothing is focused or
  // the focused control has no help.
  SetFrameText(Page, FrameTypeItemHelp, TEMPLATE_ENGINE_HANDLE, ENGINE_STRING_EMPTY_HELP);
  EngineFrame *Items = FindFrameByType(Page, FrameTypeItems);
  if (Items == NULL || Items->Focused >= Items->ControlCount) {
    return;
  }
  ControlBase *Focused = Items->Controls[Items->Focused];
  if (Focused->Focused && Focused->Header.HelpId != 0) {
    SetFrameText(Page, FrameTypeItemHelp, Focused->Header.HiiHandle, Focused->Header.HelpId);
  }
}

// The texts are set before any drawing, because the memos show shared records that may still hold
// another page's prompts.
EFI_STATUS EnginePageDraw(VOID *Object) {
  EnginePage *Page = static_cast<EnginePage *>(Object);
  if (Page == NULL || Page->Frames == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UpdateItemHelp(Page);
  UINT16 TitleId = Page->Record.Reserved0C;
  // A nonzero identifier is looked up in the page's own package; otherwise the title falls back to
  // the engine's banner string.
  if (TitleId != 0) {
    SetFrameText(Page, FrameTypeTitle, Page->Record.HiiHandle, TitleId);
  } else {
    SetFrameText(Page, FrameTypeTitle, TEMPLATE_ENGINE_HANDLE, BANNER_TITLE_STRING_ID);
  }
  EngineFrame *Tabs = FindFrameByType(Page, FrameTypePageTabs);
  if (Tabs != NULL && Tabs->ControlCount != 0) {
    Tabs->Controls[0]->Header.HiiHandle =
        Page->Record.TitleId != 0 ? Page->Record.HiiHandle : TEMPLATE_ENGINE_HANDLE;
  }
  SetFrameText(Page, FrameTypeNavigationHelp, TEMPLATE_ENGINE_HANDLE, ENGINE_STRING_NAVIGATION_HELP);
  EngineApplication *Application = CurrentApplication;
  if (Application != NULL && Application->Redraw) {
    Application->PageSwitch = PageSwitchNone;
    // A page switch leaves nothing of the previous page on the screen.
    for (UINT32 Index = 0; Index < Page->FrameCount; Index++) {
      EngineFrame *Frame = Page->Frames[Index];
      if (Frame != NULL) {
        // The two colour halves are combined into one attribute: the items frame's 0x01 and 0x70
        // give 0x71.
        FillRectangle(Frame->Layout.Left, Frame->Layout.Top, Frame->Layout.Width, Frame->Layout.Height,
                      (UINT8)(Frame->Layout.Foreground | Frame->Layout.Background));
      }
    }
  }
  EngineFrame *Items = FindFrameByType(Page, FrameTypeItems);
  // With a popup open only the items frame is drawn, so the other frames are not painted over it.
  if (Items != NULL && Items->Focused < Items->ControlCount && Items->Controls[Items->Focused]->State == 1) {
    return EngineFrameTable.Base.Draw(Items);
  }
  // Drawing the items frame may scroll the focus: the help follows and the frames are drawn
  // once more (once only).
  for (UINT32 Pass = 0; Pass < 2; Pass++) {
    BOOLEAN Again = FALSE;
    for (UINT32 Index = 0; Index < Page->FrameCount; Index++) {
      EngineFrame *Frame = Page->Frames[Index];
      if (Frame == NULL) {
        continue;
      }
      // Remembered because drawing can change Focused, and the comparison afterwards is how the
      // scroll is noticed.
      UINT32 Before = Frame->Focused;
      (VOID)CallDraw(Frame);
      // Leaving the loop here restarts from the first frame with the new help text. The test on
      // Pass stops a second focus change from causing another round.
      if (Frame == Items && Frame->Focused != Before && Pass == 0) {
        UpdateItemHelp(Page);
        Again = TRUE;
        break;
      }
    }
    if (!Again) {
      break;
    }
  }
  return EFI_SUCCESS;
}

// The page to go back to: the previous page of the history, else the parent.
static UINT32 PageToReturnTo(EnginePage *Page) {
  // FindPreviousPage fills both values, but only the page is used. The parent is the answer when
  // there is no application or the search fails.
  UINT32 Previous = 0;
  UINT32 Position = 0;
  if (CurrentApplication != NULL && !EFI_ERROR(FindPreviousPage(CurrentApplication->CurrentPage, &Previous, &Position))) {
    return Previous;
  }
  return Page->Record.ParentPage;
}

// Leaves Page for its previous or parent page: the items frame is focused at its top.
static VOID LeavePage(EnginePage *Page) {
  // CurrentApplication is used below without a test, so callers must make sure that it exists.
  EngineFrame *Items = FindFrameByType(Page, FrameTypeItems);
  if (Items != NULL) {
    // The scroll position is reset before the visible range is computed from it, so the page
    // starts at its top when it is shown again.
    Items->FirstVisible = 0;
    ComputeVisibleRange(Items, &Items->FirstVisible);
    for (UINT32 Index = 0; Index < Items->ControlCount; Index++) {
      if (FocusControl(Items, Index)) {
        break;
      }
    }
  }
  UINT32 Target = PageToReturnTo(Page);
  // A target beyond the page list leaves the current page selected, but the redraw is still
  // requested.
  if (Target < CurrentApplication->PageCount) {
    CurrentApplication->CurrentPage = Target;
  }
  CurrentApplication->Redraw = 1;
  CurrentApplication->PageSwitch = PageSwitchEnterLeave;
}

VOID GoToParentPage(VOID) {
  EnginePage *Page = CurrentApplicationPage();
  if (Page == NULL) {
    return;
  }
  // Read before LeavePage changes CurrentPage, because the history call at the end needs both the
  // page being left and the page now shown.
  UINT32 Number = Page->Record.PageNumber;
  // A page without a parent leaves the application instead. A page that is its own parent does
  // nothing and adds no history.
  if (Page->Record.ParentPage == 0) {
    CurrentApplication->ExitRequest = RevertAndLeave() ? 1 : 0;
  } else if (Number != Page->Record.ParentPage) {
    // A true answer keeps the user on the page.
    if (!CheckInconsistentIf(Number)) {
      LeavePage(Page);
    }
  } else {
    return;
  }
  (VOID)PushPageHistory(Number, CurrentApplication->CurrentPage);
}

// Keys and pointer events have separate mappings to action codes; any other kind of input is never
// an abort.
static BOOLEAN IsAbortAction(InputAction *Action) {
  if (Action->Kind == InputKindKey) {
    return MapKeyToAction(&Action->Payload.Key) == ActionAbort;
  }
  if (Action->Kind == InputKindPointer) {
    return MapPointerToAction(&Action->Payload.Pointer) == ActionAbort;
  }
  return FALSE;
}

// Destroys every page and builds them again from the current page table (after a package
// change that may have replaced the records the controls point into).
static VOID RebuildApplicationPages(EngineApplication *Application) {
  // Saved because the loop below uses CurrentPage as its running index while pages are added.
  UINT32 Current = Application->CurrentPage;
  for (UINT32 Index = 0; Index < Application->PageCount; Index++) {
    (VOID)CallDestroy(Application->Pages[Index], TRUE);
  }
  FreeAndNull((VOID **)&Application->Pages);
  // The count must drop to zero with the array, so that AddPage starts from an empty list.
  Application->PageCount = 0;
  for (UINT32 Index = 0; PageTable != NULL && Index < PageTable->Count; Index++) {
    SetupPage *Record = NULL;
    if (!EFI_ERROR(GetPageRecord(Index, &Record))) {
      Application->CurrentPage = Index;
      (VOID)EngineApplicationTable.AddPage(Application, Record);
    }
  }
  // The new table may be shorter: with page 7 shown and only five pages rebuilt, page 0 is
  // selected.
  Application->CurrentPage = Current < Application->PageCount ? Current : 0;
  Application->Redraw = 1;
}

// An action is offered to the frames first, then to the hot keys, and is tested as an abort last.
// Pending package changes are handled after that, whether or not the action was used.
EFI_STATUS EnginePageHandleAction(VOID *Object, InputAction *Action) {
  EnginePage *Page = static_cast<EnginePage *>(Object);
  if (Page == NULL || Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Kept in a local because RebuildApplicationPages may destroy this page before the history call
  // at the end.
  UINT32 Number = Page->Record.PageNumber;
  EFI_STATUS Status = EFI_UNSUPPORTED;
  // The first frame that accepts the action ends the search, so the order of the type numbers
  // decides who is asked first.
  for (UINT32 Type = 0; Type < PAGE_FRAME_COUNT && EFI_ERROR(Status); Type++) {
    EngineFrame *Frame = FindFrameByType(Page, Type);
    if (Frame != NULL) {
      Status = EngineFrameTable.Base.HandleAction(Frame, Action);
    }
  }
  if (EFI_ERROR(Status)) {
    // A modal page swallows keys its frames did not use, so neither hot keys nor abort can leave
    // it. This return also skips the package step.
    if ((Page->Record.Flags & PAGE_FLAG_MODAL) != 0) {
      if (Action->Kind == InputKindKey) {
        Action->Kind = InputKindNone;
      }
      return EFI_UNSUPPORTED;
    }
    for (UINT32 Index = 0; Index < Page->HotKeyCount && EFI_ERROR(Status); Index++) {
      Status = CallHandleAction(Page->HotKeys[Index], Action);
    }
    if (EFI_ERROR(Status) && IsAbortAction(Action) && CurrentApplication != NULL) {
      // Unlike GoToParentPage, an abort on a page without a parent does not ask to exit. It goes
      // back through the history, and if no previous page is found the action stays unhandled.
      if (Page->Record.ParentPage == 0) {
        if (CurrentApplicationPage() == NULL) {
          return EFI_ABORTED;
        }
        UINT32 Previous = 0;
        UINT32 Position = 0;
        Status = FindPreviousPage(CurrentApplication->CurrentPage, &Previous, &Position);
        if (!EFI_ERROR(Status) && Previous < CurrentApplication->PageCount) {
          CurrentApplication->CurrentPage = Previous;
          CurrentApplication->Redraw = 1;
          CurrentApplication->PageSwitch = PageSwitchEnterLeave;
        }
      } else if (Number != Page->Record.ParentPage) {
        if (!CheckInconsistentIf(Number)) {
          LeavePage(Page);
        }
        // Success is reported even when the inconsistency check kept the page, so the abort is
        // still used up.
        Status = EFI_SUCCESS;
      }
      if (!EFI_ERROR(Status)) {
        Action->Methods->ClearAction(Action);
      }
    }
  }
  // Package changes queued by the HII database are applied here, as the graphical main
  // loop applies them: not while a driver callback runs (the step waits for the next pass)
  // and not while a frame holds an open popup.
  if (PackagesChanged() && CurrentApplication != NULL && !PageHasOpenPopup(Page)) {
    if (InDriverCallback) {
      Status = EFI_SUCCESS;
    } else if (ClearPackagesChangedWhenIdle()) {
      // This status replaces the earlier one, so the history call below is skipped as well.
      Status = EFI_NOT_FOUND;
    } else {
      // The queue is coalesced and consumed node by node, oldest first.
      (VOID)ApplyPackageNotifications();
      // Removed formsets free their control records: every page is built again from the
      // setup data, so no control of a freed record is drawn or offered an action again.
      // Nothing of this page object is touched after this.
      RebuildApplicationPages(CurrentApplication);
      Status = EFI_SUCCESS;
    }
  }
  // Only the saved number and the application are used here, since the page object may be gone
  // after a rebuild.
  if (Status == EFI_SUCCESS && CurrentApplication != NULL) {
    (VOID)PushPageHistory(Number, CurrentApplication->CurrentPage);
  }
  return Status;
}
