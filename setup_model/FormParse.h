// Form package parsing: one formset (the IFR opcodes of a FORM_SET in an HII form package)
// becomes records of the setup data model: a SetupPage per FORM or FORM_MAP, a SetupControl
// per statement, question or check, a SetupVariable per varstore and a PageClassEntry per
// distinct (formset GUID, class, subclass). The records go to growable work lists that the
// setup data builder later joins into the current lists.
//
// IFR is outside input. Before anything is appended the whole package is checked: every
// opcode at least 2 bytes and inside the package, every opcode the parser reads at least
// as long as its fields, END never opening a scope, scopes balanced. A package that fails
// is refused with the " Unrecoverable Error" box naming the fault, nothing of it is added,
// and the parser reads no further.
#ifndef SETUP_MODEL_FORM_PARSE_H
#define SETUP_MODEL_FORM_PARSE_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// ---------------------------------------------------------------------------
// Work lists

// A growable pool buffer: Used bytes of Size, zero beyond Used.
struct WorkBuffer {
  UINT8 *Data;
  UINT32 Used;
  UINT32 Size;
};

struct RefreshEventEntry;

// The parser's work lists and the inputs the builder, the dynamic package handling and
// SendForm set for it; FormParseResetGlobals frees and clears them.
struct FormParseWorkLists {
  // Page offsets: an OffsetTable whose entry 0 is kept for the root page, so that the
  // first page appended gets page number 1; offsets are relative to ParsedPageRecords.Data.
  WorkBuffer ParsedPageOffsets;
  WorkBuffer ParsedPageRecords;
  // The control blob; ControlBlob (SetupData.h) always names ParsedControls.Data.
  WorkBuffer ParsedControls;
  // Variables and page classes: OffsetTables whose offsets are relative to the record
  // buffers.
  WorkBuffer ParsedVariableOffsets;
  WorkBuffer ParsedVariableRecords;
  WorkBuffer ParsedPageClassOffsets;
  WorkBuffer ParsedPageClassRecords;
  // The root page: a SetupPage with handle 0 whose controls are REFs to the first page of
  // each formset (and the zero offsets in front of them).
  WorkBuffer ParsedRootPage;
  UINT32 RootRefCount;
  // Formset GUIDs that the setup data section describes: their top pages are linked by
  // the builder and keep their own titles and flags.
  const EFI_GUID *ParserSectionFormSetGuids;
  UINT32 ParserSectionFormSetGuidCount;
  // Dynamic mode (a package added while setup runs): freed control slots are reused.
  BOOLEAN DynamicParseMode;
  // SendForm mode: the form browser passed a handle list. SendFormFormSetGuid names the
  // formset whose top page is shown (null: all top pages but driver health and user
  // credential).
  BOOLEAN SendFormMode;
  const EFI_GUID *SendFormFormSetGuid;
  // The controls with a REFRESH_ID (RefreshEventEntry below); null when none has one.
  RefreshEventEntry *RefreshEventTable;
  UINTN RefreshEventCount;
};

// The work lists of the setup model's parser, builder and dynamic package handling.
FormParseWorkLists *FormParseWork(VOID);
// TRUE while SendForm runs the setup on its handle list.
BOOLEAN SendFormMode(VOID);
// The formset whose top page SendForm shows; null for all top pages.
const EFI_GUID *SendFormFormSetGuid(VOID);

// Allocates the offset lists (page offsets with the root entry, variable and page-class
// offsets) when they do not exist yet. ParseFormSet calls it; the builder may call it to
// fill the lists from the section first. EFI_OUT_OF_RESOURCES when an allocation fails.
EFI_STATUS InitFormParseWorkLists(VOID);

// Number of pages including the root entry 0 (0 before InitFormParseWorkLists); page i,
// or null when out of range.
UINT32 ParsedPageCount(VOID);
SetupPage *ParsedPage(UINT32 PageNumber);
// Variables and page classes of the work lists; null when out of range.
UINT32 ParsedVariableCount(VOID);
SetupVariable *ParsedVariable(UINT32 Index);
UINT32 ParsedPageClassCount(VOID);
PageClassEntry *ParsedPageClass(UINT32 Index);

// Reserved1A of a control slot freed by the removal of its formset.
#define CONTROL_SLOT_FREE 0xF4EE
// Reserved1A of the root page's REF to a formset that was removed (handle 0): the next
// formset parsed while setup runs takes that REF instead of adding one to the root page.
#define ROOT_REF_VACANT 0xF4EF

// Copies a control record of Length bytes (at least 64) to the blob at the next 8-byte
// boundary and gives its blob offset. In dynamic mode a freed slot of the same size
// (HiiHandle 0 and CONTROL_SLOT_FREE) is reused first. EFI_OUT_OF_RESOURCES when the blob
// cannot grow. AppendPage in dynamic mode first offers the page to RelinkDynamicPage
// (DynamicPackage.h), which may place it into the slot of a removed page instead.
EFI_STATUS AppendControl(const SetupControl *Record, UINT32 Length, UINT32 *Offset);
// Copies a page (header and its ControlCount offsets) to the page records at the next
// 8-byte boundary and appends its offset.
EFI_STATUS AppendPage(const SetupPage *Page);
// Copies a 128-byte variable record and appends its offset; *Index (may be null) gets its
// variable index. From the 300th variable on " Unrecoverable Error" reports "Reached DUX
// Maximum supported variables" once per variable; the record is kept.
EFI_STATUS AppendVariable(const SetupVariable *Record, UINT32 *Index);
// Copies a page-class record and appends its offset.
EFI_STATUS AppendPageIdEntry(const PageClassEntry *Record);

// ---------------------------------------------------------------------------
// Parsing

// Parses the formset of Entry->FormPackage into the work lists.
//   EFI_UNSUPPORTED       the package is not a form package (type 2); nothing appended.
//   EFI_VOLUME_CORRUPTED  malformed IFR (see the file comment); the box is shown once and
//                         nothing appended.
//   EFI_INVALID_PARAMETER a FORM_MAP shorter than 22 bytes; handled like malformed IFR.
//   EFI_ABORTED           the first class GUID is neither platform setup nor driver health
//                         (nothing appended), or the formset is the driver-health formset
//                         (its pages are made).
//   EFI_OUT_OF_RESOURCES  a work list or record could not grow; the walk ends there.
// Sets Entry->Parsed in every case but EFI_UNSUPPORTED and EFI_OUT_OF_RESOURCES (a refused
// or foreign formset is not parsed again).
EFI_STATUS ParseFormSet(FormSetEntry *Entry);

// Shows the boot-time manager's info box " Unrecoverable Error" with the message and a
// 20-second time-out; when the box cannot be shown and a console output exists the
// message goes to the console output. Returns the box's status.
EFI_STATUS ShowUnrecoverableError(const CHAR16 *Message);

// ---------------------------------------------------------------------------
// Refresh events

// One control with a REFRESH_ID: its event (a member of the REFRESH_ID event group) and a
// pool copy of the control's 64-byte header. Pending is set by the event's notify function
// and cleared by ProcessPendingRefreshes.
struct RefreshEventEntry {
  EFI_EVENT Event;
  VOID     *ControlCopy;
  UINT8     Pending;
};
// Closes every refresh event and frees the table; a copy stays while its event could not
// be closed (it is that event's notify context).
VOID CloseRefreshEvents(VOID);

// The notify function of the refresh events (TPL_CALLBACK): it only marks its entry
// pending; no driver is called and no value written at that level.
VOID EFIAPI RefreshControlEvent(EFI_EVENT Event, VOID *Context);
// Runs the queued refreshes from the main flow: for every pending entry RunRefreshedControl.
// The redraw of the page is the front end's, after the call. Returns the entries served.
UINTN ProcessPendingRefreshes(VOID);
// The work of one signalled refresh (Control: the entry's header copy): the control's value
// is reloaded from its store; an interactive control keeps its old value and its driver
// gets CHANGING and CHANGED.
VOID RunRefreshedControl(SetupControl *Control);

// Frees the work lists, closes the refresh events and frees their table, and returns the
// parser inputs to their load-time values. ResetDriverGlobals calls it.
VOID FormParseResetGlobals(VOID);

#endif  // SETUP_MODEL_FORM_PARSE_H
