// Widget properties: the GuiPropertyId values and the table through which CWidgetBase
// applies a property list (gui/core/GuiStyle.h). Each row names an id, the value size it
// needs and its setter; a node shorter than its id's size is ignored and reported (status
// code GUI_STATUS_SHORT_PROPERTY), ids without a row are left to the leaf classes.
#ifndef GUI_WIDGETS_GUI_WIDGET_PROPERTIES_H
#define GUI_WIDGETS_GUI_WIDGET_PROPERTIES_H

#include "efi/Uefi.h"
#include "gui/core/GuiStyle.h"

class CWidgetBase;

// Reported (error code) for every property node too short for its id.
#define GUI_STATUS_SHORT_PROPERTY   0x03052001U
#define GUI_STATUS_ERROR_CODE_TYPE  0x80000002U  // EFI_ERROR_CODE | EFI_ERROR_MAJOR

// GuiPropertyId (the ids the widget base and the leaf widgets read).
enum : UINT32 {
  PropX = 301,
  PropY = 302,
  PropWidth = 303,
  PropHeight = 304,
  PropTextColor = 305,
  PropBackgroundColor = 306,
  PropSpareText = 308,
  PropFontFile = 309,
  PropFontSize = 310,
  PropTextHAlign = 312,
  PropImage = 313,
  PropTextColorFocused = 314,
  PropTextColorDisabled = 315,
  PropTextColorHover = 316,
  PropTextColorHoverFocused = 317,
  PropPaddingX = 322,
  PropPaddingY = 323,
  PropImageFocused = 324,
  PropImageHover = 326,
  PropImageHoverFocused = 327,
  PropTextVAlign = 328,
  PropAlpha = 329,
  PropAutoHeight = 330,
  PropAutoWidth = 331,
  PropAutoSize = 332,
  PropTextX = 333,
  PropTextAux = 334,
  PropFocusable = 335,
  PropBackgroundColorFocused = 336,
  PropBackgroundColorHover = 337,
  PropBackgroundColorHoverFocused = 338,
  PropBackgroundColorDisabled = 339,
  PropScrollAxis = 340,   // 340-347: the eight layout values
  PropMarginLeft = 342,
  PropMarginTop = 343,
  PropSpacingX = 344,
  PropSpacingY = 345,
  PropListStart = 346,
  PropListSpacing = 347,
  PropIconAutoSize = 349,
  PropIconWidth = 350,
  PropButtonWidth = 351,
  PropIconPlacement = 352,
  PropNavigationMode = 353,
  PropTimerPeriod = 354,
  PropDirectEdit = 355,
  PropTrackHighlight = 366,
  PropImageFile = 367,
  PropImageFileFocused = 368,
  PropImageFileHover = 370,
  PropImageFileHoverFocused = 371,
  PropImageIndex = 372,
  PropImageIndexFocused = 373,
  PropImageIndexHover = 375,
  PropImageIndexHoverFocused = 376,
  PropSideIconFile = 377,   // 377-381
  PropSideIconIndex = 382,  // 382-386
  PropActivateOnMove = 388,
  PropActivateOnFocus = 392,
  PropDrawBorder = 393,
  PropFillBackground = 394,
  PropShadow = 395,
  PropButtonAux396 = 396,  // title background (never from a style row)
  PropButtonAux397 = 397,  // focused title background
  PropButtonFlag399 = 399,
  PropNoWrap = 400,
  PropNotifyLeave = 401,
  PropMinHeight = 402,
  PropClipContent = 405,
  PropTitleAutoHeight = 406,
  PropPlacementMode = 407,
  PropTitleX = 403,
  PropTitleY = 404,
  PropKeyRedirect = 409,
  PropFillColor = 1000,    // 1000-1004
  PropBorderColor = 1005,  // 1005-1009
  PropTitleColor = 1024,
};

// A setter of the table: applies one node whose value holds at least the row's size.
typedef VOID (*GuiPropertySetter)(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node);

struct GuiPropertyRow {
  UINT32 FirstId;  // the row serves FirstId..LastId
  UINT32 LastId;
  UINT16 Size;     // bytes the value needs (0: any length)
  GuiPropertySetter Set;
};

// The common rows; *Count receives their number.
const GuiPropertyRow *GuiWidgetPropertyTable(UINTN *Count);
// The row serving the id in Rows, or null.
const GuiPropertyRow *FindGuiPropertyRow(const GuiPropertyRow *Rows, UINTN Count, UINT32 Id);
// Applies every node of the list that a row of Rows serves, in list order: a node shorter
// than its row's size is skipped and reported.
VOID ApplyGuiPropertyRows(CWidgetBase *Widget, const GuiProperty *List, const GuiPropertyRow *Rows, UINTN Count);
// Reads a node's value of up to 4 bytes (little-endian, zero-extended).
UINT32 GuiPropertyNumber(const GuiProperty *Node);

#endif  // GUI_WIDGETS_GUI_WIDGET_PROPERTIES_H
