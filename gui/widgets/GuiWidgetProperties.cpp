/*
 * Turns a linked list of typed property nodes into fields of a widget and calls on its view.
 * ApplyGuiPropertyRows walks the list, looks up the row whose id range holds the node's id, checks
 * the value's length and hands the node to that row's setter. The setters trust that check and do
 * no range tests of their own on the id, so row ranges, size column and index arithmetic have to
 * change together. Some setters only store a value, others also push it to the view, and geometry
 * and view flags exist in the view alone.
 */
#include "gui/widgets/GuiWidgetProperties.h"

#include "gui/core/View.h"
#include "gui/widgets/CWidgetBase.h"
#include "setup_model/HelperLib.h"

// Copies into a zeroed number, so a short value is zero-extended and a long one is cut to its
// first 4 bytes: the two bytes 2C 01 give 300.
UINT32 GuiPropertyNumber(const GuiProperty *Node) {
  UINT32 Number = 0;
  CopyBytes(&Number, Node->Value, Node->Length < sizeof(Number) ? Node->Length : sizeof(Number));
  return Number;
}

// Zero extension means two bytes FF FF would read as 65535, not -1; the setters using this have
// rows that demand the full 4 bytes.
static INT32 Signed(const GuiProperty *Node) { return static_cast<INT32>(GuiPropertyNumber(Node)); }
// Reads the first byte without looking at Length, so it depends on a row size of at least 1.
static UINT8 Flag(const GuiProperty *Node) { return Node->Value[0] != 0 ? 1 : 0; }
static UINT16 Word(const GuiProperty *Node) { return static_cast<UINT16>(GuiPropertyNumber(Node)); }

// --- Setters

static VOID SetGeometry(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  CView *V = W->GetView();
  // Without a view the value is dropped, since the widget keeps no copy of it.
  if (V == nullptr) {
    return;
  }
  switch (Id) {
    case PropX: V->SetX(Signed(Node)); break;
    case PropY: V->SetY(Signed(Node)); break;
    case PropWidth: V->SetWidth(Signed(Node)); break;
    case PropHeight: V->SetHeight(Signed(Node)); break;
    default: break;
  }
}

// The normal colour is both stored and shown at once; the other appearances, set by
// SetTextColorLook, are only stored.
static VOID SetTextColor(CWidgetBase *W, UINT32, const GuiProperty *Node) {
  W->TextColors[GuiLookNormal] = GuiPropertyNumber(Node);
  if (W->GetView() != nullptr) {
    W->GetView()->SetForegroundColor(W->TextColors[GuiLookNormal]);
  }
}

static VOID SetBackgroundColor(CWidgetBase *W, UINT32, const GuiProperty *Node) {
  W->BackgroundColors[GuiLookNormal] = GuiPropertyNumber(Node);
  if (W->GetView() != nullptr) {
    W->GetView()->SetBackgroundColor(W->BackgroundColors[GuiLookNormal]);
  }
}

static VOID SetSpareText(CWidgetBase *W, UINT32, const GuiProperty *Node) {
  // Freeing first lets a second node with this id replace the text without leaking the earlier
  // one.
  FreeAndNull(&W->SpareText);
  // The extra zeroed CHAR16 terminates the text, as the node's bytes need not: a 4-byte value gets
  // a 6-byte block. If the allocation fails, the field stays null.
  W->SpareText = PoolAllocZeroed(Node->Length + sizeof(CHAR16));
  if (W->SpareText != nullptr) {
    CopyBytes(W->SpareText, Node->Value, Node->Length);
  }
}

static VOID SetFontFileProperty(CWidgetBase *W, UINT32, const GuiProperty *Node) {
  W->SetFontFile(Node->Length, Node->Value);
}

static VOID SetFontSize(CWidgetBase *W, UINT32, const GuiProperty *Node) { W->FontSize = Signed(Node); }
static VOID SetTextHAlign(CWidgetBase *W, UINT32, const GuiProperty *Node) { W->TextHAlign = Node->Value[0]; }

// Appearance of the ids of one five-entry group: normal, focused, (disabled), hover, hover-focused.
static UINT32 FileImageLook(UINT32 Id) {
  switch (Id) {
    case 324: return GuiLookFocused;
    case 326: return GuiLookHover;
    case 327: return GuiLookHoverFocused;
    default: return GuiLookNormal;
  }
}

static VOID SetFileImage(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  UINT32 Look = FileImageLook(Id);
  // The final 0 is the image id, which makes SetImage treat the bytes as a file image rather than
  // a package GUID.
  W->SetImage(Look, Node->Length, Node->Value, 0);
  if (W->FileImages[Look] != nullptr && W->GetView() != nullptr) {
    W->GetView()->SetImageById(W->FileImages[Look], 0);
  }
}

static VOID SetTextColorLook(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  // Follows the order of the ids, with one entry per id of the row: 316 - 314 = 2 picks
  // GuiLookHover, whose value is 3.
  static const UINT32 Looks[] = {GuiLookFocused, GuiLookDisabled, GuiLookHover, GuiLookHoverFocused};
  W->TextColors[Looks[Id - PropTextColorFocused]] = GuiPropertyNumber(Node);
}

// The content view gets the value twice, as its align margin and as its position. The widget's own
// view only gets the margin and is not moved.
static VOID SetPadding(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  CView *V = W->GetView();
  CView *Content = W->ContentView;
  INT32 Value = Signed(Node);
  if (Id == PropPaddingX) {
    if (V != nullptr) V->SetAlignMarginX(Value);
    if (Content != nullptr) {
      Content->SetAlignMarginX(Value);
      Content->SetX(Value);
    }
  } else {
    if (V != nullptr) V->SetAlignMarginY(Value);
    if (Content != nullptr) {
      Content->SetAlignMarginY(Value);
      Content->SetY(Value);
    }
  }
}

static VOID SetViewFlag(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  CView *V = W->GetView();
  if (V == nullptr) {
    return;
  }
  switch (Id) {
    // Alpha is passed as the raw byte, while the flags below are reduced to 0 or 1: a byte of 0x80
    // is alpha 128 but flag 1.
    case PropAlpha: V->SetAlpha(Node->Value[0]); break;
    case PropAutoHeight: V->SetAutoHeight(Flag(Node)); break;
    case PropAutoWidth: V->SetAutoWidth(Flag(Node)); break;
    case PropAutoSize: V->SetAutoSize(Flag(Node)); break;
    case PropFocusable: V->SetFocusable(Flag(Node)); break;
    case PropTrackHighlight: V->SetTrackHighlight(Flag(Node)); break;
    case PropDrawBorder: V->SetDrawBorder(Flag(Node)); break;
    case PropFillBackground: V->SetFillBackground(Flag(Node)); break;
    case PropShadow: V->SetShadow(Flag(Node)); break;
    case PropKeyRedirect: V->SetKeyRedirect(Flag(Node)); break;
    default: break;
  }
}

static VOID SetBackgroundLook(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  // Here the disabled id comes last, unlike the text colours, so the two tables cannot be shared:
  // 339 - 336 = 3 picks GuiLookDisabled.
  static const UINT32 Looks[] = {GuiLookFocused, GuiLookHover, GuiLookHoverFocused, GuiLookDisabled};
  W->BackgroundColors[Looks[Id - PropBackgroundColorFocused]] = GuiPropertyNumber(Node);
}

static VOID SetLayoutValue(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  // The row's eight ids match the eight array entries, for example 346 - 340 = 6.
  W->LayoutValues[Id - PropScrollAxis] = Signed(Node);
}

// File ids and index ids lie 5 apart, so 368 and 373 both mean the focused image; 367 and 372 take
// the default.
static UINT32 PackageImageLook(UINT32 Id) {
  switch (Id) {
    case 368: case 373: return GuiLookFocused;
    case 370: case 375: return GuiLookHover;
    case 371: case 376: return GuiLookHoverFocused;
    default: return GuiLookNormal;
  }
}

// GUID and id arrive in separate nodes, in either order, so both setters call this. As long as the
// id is 0 there is nothing to show.
static VOID ShowPackageImage(CWidgetBase *W, UINT32 Look) {
  GuiPackageImage *Image = &W->PackageImages[Look];
  if (Image->Guid != nullptr && Image->Id != 0 && W->GetView() != nullptr) {
    W->GetView()->SetImageById(Image->Guid, Image->Id);
  }
}

static VOID SetPackageImageFile(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  UINT32 Look = PackageImageLook(Id);
  if (W->PackageImages[Look].Guid != nullptr) {
    // Overwrites the block the widget owns and leaves the pointer alone; the cap keeps a value
    // longer than 16 bytes from running past it.
    CopyBytes(W->PackageImages[Look].Guid, Node->Value, Node->Length < sizeof(EFI_GUID) ? Node->Length : sizeof(EFI_GUID));
  }
  ShowPackageImage(W, Look);
}

static VOID SetPackageImageIndex(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  UINT32 Look = PackageImageLook(Id);
  W->PackageImages[Look].Id = Word(Node);
  ShowPackageImage(W, Look);
}

static VOID SetSideIconFile(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  // The offset is the index directly, because side icons have their own order; a GuiLook value
  // would select the wrong entry.
  GuiPackageImage *Icon = &W->SideIcons[Id - PropSideIconFile];
  if (Icon->Guid != nullptr) {
    CopyBytes(Icon->Guid, Node->Value, Node->Length < sizeof(EFI_GUID) ? Node->Length : sizeof(EFI_GUID));
  }
}

static VOID SetSideIconIndex(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  W->SideIcons[Id - PropSideIconIndex].Id = Word(Node);
}

static VOID SetFillColorLook(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  // These ids run in GuiLook order, so no table is needed: 1003 - 1000 = 3 is GuiLookHover.
  W->FillColors[Id - PropFillColor] = GuiPropertyNumber(Node);
}

static VOID SetBorderColorLook(CWidgetBase *W, UINT32 Id, const GuiProperty *Node) {
  W->BorderColors[Id - PropBorderColor] = GuiPropertyNumber(Node);
}

static VOID SetTitleColor(CWidgetBase *W, UINT32, const GuiProperty *Node) { W->TitleColor = GuiPropertyNumber(Node); }

// One row per id range, in id order.
static const GuiPropertyRow CommonRows[] = {
    // FirstId                       LastId                          Size  Setter
    {PropX,                          PropHeight,                     4,    SetGeometry},
    {PropTextColor,                  PropTextColor,                  4,    SetTextColor},
    {PropBackgroundColor,            PropBackgroundColor,            4,    SetBackgroundColor},
    {PropSpareText,                  PropSpareText,                  0,    SetSpareText},
    {PropFontFile,                   PropFontFile,                   16,   SetFontFileProperty},
    {PropFontSize,                   PropFontSize,                   4,    SetFontSize},
    {PropTextHAlign,                 PropTextHAlign,                 1,    SetTextHAlign},
    {PropImage,                      PropImage,                      16,   SetFileImage},
    {PropTextColorFocused,           PropTextColorHoverFocused,      4,    SetTextColorLook},
    {PropPaddingX,                   PropPaddingY,                   4,    SetPadding},
    {PropImageFocused,               PropImageFocused,               16,   SetFileImage},
    {PropImageHover,                 PropImageHoverFocused,          16,   SetFileImage},
    {PropAlpha,                      PropAutoSize,                   1,    SetViewFlag},
    {PropFocusable,                  PropFocusable,                  1,    SetViewFlag},
    {PropBackgroundColorFocused,     PropBackgroundColorDisabled,    4,    SetBackgroundLook},
    {PropScrollAxis,                 PropListSpacing,                4,    SetLayoutValue},
    {PropTrackHighlight,             PropTrackHighlight,             1,    SetViewFlag},
    {PropImageFile,                  PropImageFileFocused,           16,   SetPackageImageFile},
    {PropImageFileHover,             PropImageFileHoverFocused,      16,   SetPackageImageFile},
    {PropImageIndex,                 PropImageIndexFocused,          2,    SetPackageImageIndex},
    {PropImageIndexHover,            PropImageIndexHoverFocused,     2,    SetPackageImageIndex},
    {PropSideIconFile,               PropSideIconFile + 4,           16,   SetSideIconFile},
    {PropSideIconIndex,              PropSideIconIndex + 4,          2,    SetSideIconIndex},
    {PropDrawBorder,                 PropShadow,                     1,    SetViewFlag},
    {PropKeyRedirect,                PropKeyRedirect,                1,    SetViewFlag},
    {PropFillColor,                  PropFillColor + 4,              4,    SetFillColorLook},
    {PropBorderColor,                PropBorderColor + 4,            4,    SetBorderColorLook},
    {PropTitleColor,                 PropTitleColor,                 4,    SetTitleColor},
};

// The rows are static and stay valid for the caller; Count must not be null.
const GuiPropertyRow *GuiWidgetPropertyTable(UINTN *Count) {
  *Count = sizeof(CommonRows) / sizeof(CommonRows[0]);
  return CommonRows;
}

// A linear search with both range ends included. The first match wins, so overlapping ranges would
// hide the later row, and an id in a gap, such as 325, gives null.
const GuiPropertyRow *FindGuiPropertyRow(const GuiPropertyRow *Rows, UINTN Count, UINT32 Id) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Id >= Rows[Index].FirstId && Id <= Rows[Index].LastId) {
      return &Rows[Index];
    }
  }
  return nullptr;
}

// A null list does nothing, and when an id occurs twice the later node is applied last.
VOID ApplyGuiPropertyRows(CWidgetBase *Widget, const GuiProperty *List, const GuiPropertyRow *Rows, UINTN Count) {
  for (const GuiProperty *Node = List; Node != nullptr; Node = Node->Next) {
    const GuiPropertyRow *Row = FindGuiPropertyRow(Rows, Count, Node->Id);
    if (Row == nullptr) {
      continue;
    }
    // Guards the setters that read Value[0] or whole numbers unchecked. A row size of 0 lets any
    // length through, and a short node leaves the old value in place while the rest of the list is
    // still applied.
    if (Node->Length < Row->Size) {
      ReportStatus(GUI_STATUS_ERROR_CODE_TYPE, GUI_STATUS_SHORT_PROPERTY);
      continue;
    }
    // The id is passed along because one row can serve several ids and the setter derives its case
    // or index from it.
    Row->Set(Widget, Node->Id, Node);
  }
}
