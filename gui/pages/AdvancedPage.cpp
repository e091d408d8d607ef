// The advanced mode page: the frame, the tabs (one per top-level engine page) and moving
// between forms (tabs, sub-pages, back).
#include "gui/pages/AdvancedPage.h"

#include <stdarg.h>

#include "efi/Guids.h"
#include "efi/Protocol/HiiString.h"
#include "engine_ui/MessageTemplates.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiItemLists.h"
#include "gui/pages/DateTimeDialog.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/Tooltip.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/pages/GuiPageRecords.h"
#include "gui/pages/GuiDialogs.h"
#include "gui/pages/GuiDialogs_private.h"
#include "gui/core/TextView.h"
#include "gui/widgets/CDatePicker.h"
#include "gui/widgets/CPageContainer.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/CWidgetBase.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/HelperLib.h"
#include "setup_model/FormParse.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/SetupPages.h"
#include "setup_model/ValueAccess.h"

// One record holds the whole state of the page: the cached tree pointers, the page shown, the
// favourites counters and the list of dropped tab pages. It starts zeroed, ReleaseGuiPages puts it
// back to that state except for HiiStrings, and AdvancedPageState hands it out read-only.
static AdvancedPageStateRecord AdvancedPage = {};

VOID GuiPageStandinsResetGlobals(VOID);

// "Last Modified": the change log of the last save.
static EFI_STATUS LastModifiedCallback(GuiItemData *Data, VOID *Detail) {
  (VOID)Data;
  (VOID)Detail;
  OpenChangeLogViewer();
  return 0;
}

#define H(Function) GUI_PAGE_HANDLER(Function)
#define ADV_HOT_KEYS_TOOLTIP_TEXT 0x208
// Must equal the number of rows in AdvancedFrameRows, because BuildAdvancedFrame sizes its working
// copy with it. A larger number would leave zeroed rows at the end of the table, and a smaller one
// does not compile.
#define ADV_FRAME_ROWS 33
// The LocalId of the picture row that BuildAdvancedFrame takes out when HideBoardItemsFlag is set;
// the two must change together.
#define ADV_LOGO_LOCAL_ID 0x7004
#define ADV_TAB_TITLE_MARGIN 10  // pixels left and right of a title that widened its tab

// The frame.
static const GuiPageRecord AdvancedFrameRows[ADV_FRAME_ROWS] = {
    // Handler  TextId  ValueType     WidgetKind                 Parent  LocalId  ItemId
    {0,         0,      0,            GuiKindPageContainer,      0,      0x7000,  30720},
    {0,         0,      0,            GuiKindPageContainer,      0x7000, 0x7001,  30721},
    {0,         0,      0,            GuiKindPicture,            0x7000, 0x7002,  30722},
    {0,         0,      0,            GuiKindPicture,            0x7000, 0x7003,  30723},
    {0,         0,      0,            GuiKindPicture,            0x7000, 0x7004,  30724},
    {0,         0,      0,            GuiKindPicture,            0x7000, 0x7005,  30725},
    {0,         4,      GuiValueText, GuiKindTextLabel,          0x7000, 0x7006,  30726},
    {0,         0,      0,            GuiKindSetupPageContainer, 0x7000, 0x7017,  30743},
    {0,         0,      0,            GuiKindHorizontalList,     0x7017, 0x7018,  30744},
    {0,         0,      0,            GuiKindPageContainer,      0x7017, 0x701A,  30747},
    {0,         0,      0,            GuiKindPicture,            0x7017, 0x701E,  30752},
    {0,         0,      GuiValueText, GuiKindTextLabel,          0x7017, 0x701F,  30753},
    {0,         0,      0,            GuiKindPageContainer,      0x7000, 0x7007,  30727},
    {0,         0,      0,            GuiKindPageContainer,      0x7007, 0x7008,  30728},
    {H(OpenDateTimeDialog), 0, 0,     GuiKindClockDisplay,       0x7008, 0x7009,  30729},
    {0,         0,      0,            GuiKindPicture,            0x7007, 0x700A,  30730},
    {0,         0,      0,            GuiKindPicture,            0x7007, 0x700B,  30731},
    {0,         0,      0,            GuiKindHorizontalList,     0x7007, 0x700C,  30732},
    {H(LanguageButtonCallback), 0xC7, GuiValueText, GuiKindPushButton, 0x700C, 0x7012, 30738},
    {H(FavoritesPageNavigate), 0xC8,  GuiValueText, GuiKindPushButton, 0x700C, 0x700F, 30735},
    {H(OpenFanPage), 0xCC,  GuiValueText, GuiKindPushButton,         0x700C, 0x7013,  30739},
    {H(HotKeysButtonCallback), 0xCB,  GuiValueText, GuiKindPushButton, 0x700C, 0x700D, 30733},
    {0,         0,      0,            GuiKindPlacementPanel,     0x7000, 0x7028,  30767},
    {H(LastModifiedCallback), 0x113, GuiValueText, GuiKindPushButton, 0x7028, 0x702B, 30770},
    {0,         0,      0,            GuiKindPicture,            0x7028, 0x702C,  30771},
    {H(SwitchToSimpleMode), 0x114, GuiValueText, GuiKindPushButton,  0x7028, 0x702D,  30772},
    {0,         0,      0,            GuiKindPicture,            0x7028, 0x702C,  30771},
    {H(FaqSearchButtonCallback), 0x211, GuiValueText, GuiKindPushButton, 0x7028, 0x702E, 30773},
    {0,         0,      0,            GuiKindPageContainer,      0x7000, 0x7020,  30754},
    {0,         0,      0,            GuiKindPlacementPanel,     0x7020, 0x7021,  30755},
    {0,         0,      0,            GuiKindPlacementPanel,     0x7021, 0x7022,  30756},
    {0,         0,      0,            GuiKindPicture,            0x7022, 0x7023,  30757},
    {0,         0xCE,   GuiValueText, GuiKindTextLabel,          0x7022, 0x7024,  30758},
};

// Keyed by the LocalId column of AdvancedFrameRows, not by ItemId. Role 0x10028 has a further
// effect: BuildAdvancedFrame copies the row's TextId into the items that carry it.
static const GuiRoleMapRow AdvancedFrameRoles[] = {
    {0x7000, GuiRoleAdvancedContent},
    {0x7009, 0x10015}, {0x702B, 0x10015}, {0x702D, 0x10015},
    {0x7017, 0x10010}, {0x701A, 0x10010},
    {0x7018, 0x1000F},
    {0x7020, 0x10019},
    {0x700D, 0x10028}, {0x700F, 0x10028}, {0x7012, 0x10028}, {0x7013, 0x10028}, {0x702E, 0x10028},
    {0x7006, 0x10013}, {0x7024, 0x10013},
};

// The FAQ panel: a translucent box with the FAQ page's code picture and a line of text,
// shown over the bottom right of the page.
static const GuiPageRecord AdvancedFaqRows[] = {
    // Handler  TextId  ValueType     WidgetKind                 Parent  LocalId  ItemId
    {0,         0,      0,            GuiKindSlidingPage,        0,      0x702F,  30774},
    {0,         0,      0,            GuiKindPicture,            0x702F, 0x7030,  30775},
    {0,         0,      0,            GuiKindPageContainer,      0x702F, 0x7031,  30776},
    {0,         0,      0,            GuiKindPicture,            0x7031, 0x7032,  30777},
    {0,         0x212,  GuiValueText, GuiKindTextLabel,          0x7031, 0x7033,  30778},
};

// Keyed by LocalId, as the frame's role table is.
static const GuiRoleMapRow AdvancedFaqRoles[] = {
    {0x702F, GuiRoleDialogRoot}, {0x7032, GuiRoleButton}, {0x7033, GuiRoleLabel},
};

// Expands to four rows without a comma at the end, so each use supplies its own. Positions count
// from the parent: the strip 30744 has Y 0 inside 30743, which itself starts at Y 81.
#define XYWH(Id, X, Y, W, H) {Id, PropX, {X}}, {Id, PropY, {Y}}, {Id, PropWidth, {W}}, {Id, PropHeight, {H}}
// A row with property 0 closes the rows of one item, and a row with item id 0 closes a whole
// table. Every group of rows added to a table here follows the same pattern.
#define END_OF(Id) {Id, 0, {0}}

// The frame's style. The image package's pictures fall back to the fill colours.
static const GuiStyleRow AdvancedFrameStyle[] = {
    XYWH(30720, 0, 0, 1024, 768), {30720, PropBackgroundColor, {0xFF101820U}}, {30720, PropFillBackground, {1}},
    END_OF(30720),
    XYWH(30722, 0, 0, 1024, 768), END_OF(30722),
    XYWH(30723, 0, 0, 1024, 768), END_OF(30723),
    XYWH(30724, 19, 15, 67, 14), END_OF(30724),
    XYWH(30725, 105, 14, 360, 19), END_OF(30725),
    XYWH(30726, 0, 738, 1024, 22), {30726, PropTextHAlign, {1}}, {30726, PropFontSize, {14}},
    {30726, PropTextColor, {0xFFFFFFFFU}}, END_OF(30726),
    XYWH(30743, 0, 81, 1024, 607), END_OF(30743),
    XYWH(30744, 44, 0, 749, 29), {30744, PropListSpacing, {30}}, {30744, PropTrackHighlight, {1}},
    {30744, PropBackgroundColor, {0xFF1A2633U}}, {30744, PropFillBackground, {1}}, END_OF(30744),
    {30745, PropWidth, {120}}, {30745, PropHeight, {29}}, {30745, PropFontSize, {18}}, {30745, PropTextHAlign, {1}},
    {30745, PropTextColor, {0xFFFFFFFFU}}, {30745, PropTextColorFocused, {0xFF1CECFEU}},
    {30745, PropTextColorHover, {0xFF1CECFEU}}, {30745, PropActivateOnFocus, {1}}, END_OF(30745),
    XYWH(30747, 0, 30, 837, 466), {30747, PropBackgroundColor, {0xFF16212CU}}, {30747, PropFillBackground, {1}},
    {30747, PropClipContent, {1}}, END_OF(30747),
    XYWH(30752, 11, 518, 26, 26), END_OF(30752),
    XYWH(30753, 50, 514, 777, 40), {30753, PropFontSize, {13}}, {30753, PropTextColor, {0xFFFFFFFFU}}, END_OF(30753),
    XYWH(30727, 0, 0, 1024, 81), {30727, PropBackgroundColor, {0xFF0B1118U}}, {30727, PropFillBackground, {1}},
    END_OF(30727),
    XYWH(30728, 18, 43, 170, 36), END_OF(30728),
    XYWH(30729, 0, 0, 170, 36), {30729, PropFontSize, {16}}, {30729, PropTextColor, {0xFFFFFFFFU}}, END_OF(30729),
    XYWH(30730, 198, 45, 3, 24), END_OF(30730),
    XYWH(30731, 202, 41, 822, 30), END_OF(30731),
    XYWH(30732, 208, 46, 816, 20), {30732, PropListSpacing, {16}}, END_OF(30732),
    {30733, PropWidth, {120}}, {30733, PropButtonWidth, {200}}, {30733, PropHeight, {18}}, {30733, PropFontSize, {13}},
    {30733, PropTextColor, {0xFFFFFFFFU}}, {30733, PropTextColorHover, {0xFF1CECFEU}}, {30733, PropNotifyLeave, {1}},
    END_OF(30733),
    {30735, PropWidth, {120}}, {30735, PropButtonWidth, {200}}, {30735, PropHeight, {18}}, {30735, PropFontSize, {13}},
    {30735, PropTextColor, {0xFFFFFFFFU}}, {30735, PropTextColorHover, {0xFF1CECFEU}}, {30735, PropNotifyLeave, {1}},
    END_OF(30735),
    {30738, PropWidth, {120}}, {30738, PropButtonWidth, {200}}, {30738, PropHeight, {18}}, {30738, PropFontSize, {13}},
    {30738, PropTextColor, {0xFFFFFFFFU}}, {30738, PropTextColorHover, {0xFF1CECFEU}}, {30738, PropNotifyLeave, {1}},
    END_OF(30738),
    {30739, PropWidth, {120}}, {30739, PropButtonWidth, {200}}, {30739, PropHeight, {18}}, {30739, PropFontSize, {13}},
    {30739, PropTextColor, {0xFFFFFFFFU}}, {30739, PropTextColorHover, {0xFF1CECFEU}}, {30739, PropNotifyLeave, {1}},
    END_OF(30739),
    XYWH(30754, 844, 80, 180, 608), END_OF(30754),
    XYWH(30755, 0, 0, 180, 608), {30755, PropBackgroundColor, {0xFF0F1A24U}}, {30755, PropFillBackground, {1}},
    END_OF(30755),
    XYWH(30756, 0, 0, 180, 30), END_OF(30756),
    XYWH(30758, 10, 4, 160, 22), {30758, PropFontSize, {14}}, {30758, PropTextColor, {0xFF1CECFEU}}, END_OF(30758),
    XYWH(30767, 0, 708, 1024, 29), {30767, PropBackgroundColor, {0xFF0B1118U}}, {30767, PropFillBackground, {1}},
    END_OF(30767),
    {30770, PropWidth, {150}}, {30770, PropButtonWidth, {200}}, {30770, PropHeight, {26}}, {30770, PropFontSize, {14}},
    {30770, PropTextColor, {0xFFFFFFFFU}}, {30770, PropTextColorHover, {0xFF1CECFEU}}, END_OF(30770),
    {30771, PropWidth, {3}}, {30771, PropHeight, {24}}, END_OF(30771),
    {30772, PropWidth, {150}}, {30772, PropButtonWidth, {200}}, {30772, PropHeight, {26}}, {30772, PropFontSize, {14}},
    {30772, PropTextColor, {0xFFFFFFFFU}}, {30772, PropTextColorHover, {0xFF1CECFEU}}, END_OF(30772),
    {30773, PropWidth, {150}}, {30773, PropButtonWidth, {200}}, {30773, PropHeight, {26}}, {30773, PropFontSize, {14}},
    {30773, PropTextColor, {0xFFFFFFFFU}}, {30773, PropTextColorHover, {0xFF1CECFEU}}, {30773, PropNotifyLeave, {1}},
    END_OF(30773),
    {0, 0, {0}},
};

// The panel covers X 700 to 1000 of the 1024 pixel wide page. The text starts at 101, which is the
// picture's left edge of 10 plus its width of 81 plus a gap of 10. The backing picture's fill has
// alpha 0x80, so the page shines through it.
static const GuiStyleRow AdvancedFaqStyle[] = {
    XYWH(30774, 700, 609, 300, 100), END_OF(30774),
    XYWH(30775, 0, 0, 300, 100), {30775, PropBackgroundColor, {0x80FFFFFFU}}, END_OF(30775),
    XYWH(30776, 0, 0, 300, 100), {30776, PropTrackHighlight, {1}}, END_OF(30776),
    XYWH(30777, 10, 10, 81, 81), {30777, PropBackgroundColor, {0xFF16212CU}}, END_OF(30777),
    // A fixed height: the label wraps its text at its width only then.
    XYWH(30778, 101, 10, 190, 80), {30778, PropFontSize, {12}},
    {30778, PropTextColor, {0xFF000000U}}, END_OF(30778),
    {0, 0, {0}},
};

// A row of the form list and its children.
#define ROW_STYLE(Id, Left, Top)                                                                       \
  {Id, PropWidth, {816}}, {Id, PropHeight, {28}}, {Id, PropX, {Left}}, {Id, PropY, {Top}},             \
      {Id, PropBackgroundColorFocused, {0x55FFFFFFU}}, {Id, PropBackgroundColorHover, {0x20FFFFFFU}}, END_OF(Id)
// The width is a parameter because prompts share the row with other items. A prompt 500 wide ends
// 20 pixels before the value column, which VALUE_STYLE and PICKER_STYLE start at X 520.
#define PROMPT_STYLE(Id, Color, W)                                                                     \
  {Id, PropX, {0}}, {Id, PropWidth, {W}}, {Id, PropHeight, {25}}, {Id, PropFontSize, {14}},            \
      {Id, PropTextColor, {Color}}, {Id, PropTextColorDisabled, {0xFF727271U}}, {Id, PropTextVAlign, {1}}, END_OF(Id)
// The value column runs from 520 to 770, inside the row width of 816. A change of the start or
// width belongs in PICKER_STYLE too, or dates and times no longer line up with the other values.
#define VALUE_STYLE(Id, Color)                                                                         \
  {Id, PropX, {520}}, {Id, PropWidth, {250}}, {Id, PropHeight, {25}}, {Id, PropFontSize, {14}},        \
      {Id, PropTextColor, {Color}}, {Id, PropTextColorHover, {0xFF1CECFEU}},                           \
      {Id, PropTextColorDisabled, {0xFF727271U}}, {Id, PropTextVAlign, {1}}, END_OF(Id)

// A date or time picker: its value as the other values; open, three fields of 70 x 24 with
// their arrows above and below, and Set and Cancel under them.
#define PICKER_STYLE(Id)                                                                               \
  {Id, PropX, {520}}, {Id, PropWidth, {250}}, {Id, PropHeight, {25}}, {Id, PropFontSize, {14}},        \
      {Id, PropTextColor, {0xFFFFFFFFU}}, {Id, PropTextColorFocused, {0xFF1CECFEU}},                   \
      {Id, PropTextColorDisabled, {0xFF727271U}}, {Id, PropAutoHeight, {1}},                           \
      {Id, PropPickerFieldWidth, {70}},                                                                \
      {Id, PropPickerFieldHeight, {24}}, {Id, PropMarginTop, {2}}, {Id, PropSpacingX, {8}},            \
      {Id, PropSpacingY, {3}}, END_OF(Id)

// Shared by all form contents; the navigation hooks hand it out as well. The left edges keep the
// texts in line: plain rows start at 50, a row with the 15 pixel submenu arrow at 35 and one with
// the 27 pixel parent arrow at 23, so an arrow at the row's left edge ends at 50 in both cases.
const GuiStyleRow FormContentStyle[] = {
    XYWH(AdvTabPageItem, 0, 0, 837, 466), END_OF(AdvTabPageItem),
    // The background picture falls back to the tab area's colour: a page sliding in covers
    // the one fading out.
    XYWH(AdvTabBackgroundItem, 0, 0, 837, 466), {AdvTabBackgroundItem, PropBackgroundColor, {0xFF16212CU}},
    END_OF(AdvTabBackgroundItem),
    XYWH(AdvFormListItem, 0, 5, 837, 456), {AdvFormListItem, PropListSpacing, {2}}, END_OF(AdvFormListItem),
    ROW_STYLE(GuiIdRow, 50, 5),
    ROW_STYLE(AdvParentRowItem, 23, 5),
    {AdvTextRowItem, PropWidth, {816}}, {AdvTextRowItem, PropHeight, {28}}, {AdvTextRowItem, PropX, {50}},
    END_OF(AdvTextRowItem),
    // A date or time row grows with its picker's open panel (the rows below move down).
    {AdvDateRowItem, PropWidth, {816}}, {AdvDateRowItem, PropHeight, {28}}, {AdvDateRowItem, PropX, {50}},
    {AdvDateRowItem, PropAutoHeight, {1}}, {AdvDateRowItem, PropMarginTop, {1}},
    {AdvDateRowItem, PropBackgroundColorFocused, {0x55FFFFFFU}}, {AdvDateRowItem, PropBackgroundColorHover, {0x20FFFFFFU}},
    END_OF(AdvDateRowItem),
    ROW_STYLE(AdvRefRowItem, 35, 5),
    PROMPT_STYLE(0x10001, 0xFFFFFFFFU, 500),
    PROMPT_STYLE(0x1000B, 0xFFFFFFFFU, 500),
    PROMPT_STYLE(0x10009, 0xFFFFFFFFU, 500),
    PROMPT_STYLE(0x10013, 0xFFFFFFFFU, 450),
    PROMPT_STYLE(0x10018, 0xFFFFFFFFU, 450),
    {0x10002, PropX, {18}}, {0x10002, PropWidth, {700}}, {0x10002, PropHeight, {25}}, {0x10002, PropFontSize, {14}},
    {0x10002, PropTextColor, {0xFFFFFFFFU}}, {0x10002, PropTextColorFocused, {0xFFFFFFFFU}},
    {0x10002, PropTextColorDisabled, {0xFF727271U}}, END_OF(0x10002),
    PROMPT_STYLE(0x10005, 0xFF9FA0A0U, 300),
    PROMPT_STYLE(0x1000D, 0xFF9FA0A0U, 550),
    PROMPT_STYLE(0x10006, 0xFFB5B5B6U, 500),
    {AdvSeparatorItem, PropWidth, {750}}, {AdvSeparatorItem, PropHeight, {10}},
    {AdvSeparatorItem, PropBackgroundColor, {0xFF9FA0A0U}}, END_OF(AdvSeparatorItem),
    {AdvSubmenuArrowItem, PropWidth, {15}}, {AdvSubmenuArrowItem, PropHeight, {25}}, END_OF(AdvSubmenuArrowItem),
    {AdvParentArrowItem, PropWidth, {27}}, {AdvParentArrowItem, PropHeight, {25}}, END_OF(AdvParentArrowItem),
    {AdvParentButtonItem, PropX, {30}}, {AdvParentButtonItem, PropWidth, {736}}, {AdvParentButtonItem, PropHeight, {25}},
    {AdvParentButtonItem, PropFontSize, {14}}, {AdvParentButtonItem, PropTextColor, {0xFF1CECFEU}},
    END_OF(AdvParentButtonItem),
    VALUE_STYLE(0x10007, 0xFFB5B5B6U),
    VALUE_STYLE(0x10012, 0xFFFFFFFFU),
    VALUE_STYLE(0x1000C, 0xFFFFFFFFU),
    VALUE_STYLE(0x1000A, 0xFFFFFFFFU),
    VALUE_STYLE(0x10004, 0xFFFFFFFFU),
    PICKER_STYLE(0x1000F),
    PICKER_STYLE(0x10010),
    VALUE_STYLE(0x10001 + 1, 0xFFFFFFFFU),
    {0, 0, {0}},
};

// --- Texts of the page's own items

static EFI_STATUS GiveText(CHAR16 *Text, VOID **Out, UINT32 *Length) {
  // Hands over the pointer itself without a copy, so the text must not be freed here. A null text
  // gives EFI_NOT_FOUND and leaves both outputs untouched.
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Out = Text;
  *Length = static_cast<UINT32>((WideStrLen(Text) + 1) * sizeof(CHAR16));
  return EFI_SUCCESS;
}

// Installed by RegisterGuiPages as the text source for the GUI's own items. It answers for two
// roles, tab buttons and title paths, and passes everything else, including items without a
// target, on to DialogOwnText.
static EFI_STATUS AdvancedOwnText(GuiItemData *Data, VOID **Text, UINT32 *Length) {
  if (Data == nullptr || Data->Target == nullptr) {
    return DialogOwnText(Data, Text, Length);
  }
  if (Data->Role == 0x10004) {
    // The title comes from PageNumber, not RememberedPage, so a tab keeps its formset's title
    // while one of its sub-pages is shown. A page without an HII handle has no string package to
    // read from and gives no text.
    const TabButtonRecord *Tab = static_cast<const TabButtonRecord *>(Data->Target);
    SetupPage *Page = nullptr;
    if (GetPageRecord(Tab->PageNumber, &Page) != EFI_SUCCESS || Page == nullptr || Page->HiiHandle == 0) {
      return EFI_NOT_FOUND;
    }
    EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle));
    return GiveText(FetchHiiString(Handle, Page->TitleId, nullptr), Text, Length);
  }
  if (Data->Role == 0x10018) {
    const FormLinkRecord *Link = static_cast<const FormLinkRecord *>(Data->Target);
    // The level is set to 0 before the path is built, so that a level left by other code does not
    // carry over into this title.
    GuiSetTitleLevel(0);
    return GiveText(BuildPageTitlePath(Link->PageNumber), Text, Length);
  }
  return DialogOwnText(Data, Text, Length);
}

// --- Tabs

GuiItem *FindTabPageByPage(UINT32 PageNumber) {
  // Looks only at the container's direct children. Tab pages in RemovedTabPages are skipped
  // although they are still linked in the tree: after page 7 is dropped, a search for 7 passes
  // over the old item and returns null, which makes TabPageFor build a new one.
  GuiItem *Container = AdvancedPage.TabPages;
  for (GuiItem *Tab = Container != nullptr ? Container->FirstChild : nullptr; Tab != nullptr; Tab = Tab->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Tab);
    if (Tab->ItemId != AdvTabPageItem || Data == nullptr || Data->PageNumber != PageNumber) {
      continue;
    }
    BOOLEAN Removed = FALSE;
    for (UINTN I = 0; I < AdvancedPage.RemovedTabPageCount; I++) {
      Removed = Removed || AdvancedPage.RemovedTabPages[I] == Tab;
    }
    if (!Removed) {
      return Tab;
    }
  }
  return nullptr;
}

GuiItem *FindTabPageByForm(UINT64 FormId) {
  GuiItem *Container = AdvancedPage.TabPages;
  for (GuiItem *Tab = Container != nullptr ? Container->FirstChild : nullptr; Tab != nullptr; Tab = Tab->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Tab);
    if (Tab->ItemId == AdvTabPageItem && Data != nullptr && Data->FormId == FormId) {
      return Tab;
    }
  }
  return nullptr;
}

// Items that have no view yet are passed over. Both ways of opening a form call this before
// ShowTabPage, which makes just its own tab page visible again; without it the form shown before
// would stay visible underneath.
VOID HideAllTabPages(VOID) {
  GuiItem *Container = AdvancedPage.TabPages;
  for (GuiItem *Tab = Container != nullptr ? Container->FirstChild : nullptr; Tab != nullptr; Tab = Tab->NextSibling) {
    CView *View = Tab->ItemId == AdvTabPageItem ? GuiItemView(Tab) : nullptr;
    if (View != nullptr) {
      View->SetVisible(0);
    }
  }
}

// The tab page of page n, built when it has none yet.
static GuiItem *TabPageFor(UINT32 PageNumber) {
  // BuildFormContent takes a range of pages whose end is not included, so n to n + 1 builds a
  // single page. The new item is found by searching again, and the result is still null when the
  // build added no tab page; callers test for that.
  GuiItem *Tab = FindTabPageByPage(PageNumber);
  if (Tab == nullptr) {
    BuildFormContent(PageNumber, PageNumber + 1);
    Tab = FindTabPageByPage(PageNumber);
  }
  return Tab;
}

// Moves the focus to the first focusable child. When there is no view, no UI manager or nothing
// focusable, the focus stays where it was.
static VOID FocusFirstRow(CView *View) {
  CUiManager *Ui = FindUiManager();
  CView *First = View != nullptr ? CView::FindNextFocusable(View->GetFirstChild()) : nullptr;
  if (Ui != nullptr && First != nullptr) {
    Ui->SetFocus(First);
  }
}

// The favourites' path limit of the title paths follows the favourites mode and depth.
static VOID SyncFavoritesPath(VOID) {
  // Must run after each change of the mode or depth and before titles are read again, since
  // BuildPageTitlePath works outside this record and sees only what is pushed here.
  GuiSetPathLimit(AdvancedPage.FavoritesMode, AdvancedPage.FavoritesDepth);
}

// Shows tab page t of page n as the current form (the steps OpenTabPage and GotoFormPage
// share); TRUE when it shows another form than before.
static BOOLEAN ShowTabPage(GuiItem *Tab, SetupPage *Page, GuiItem *UpdateRoot) {
  // Comes first because RefreshGuiItemTexts below fetches the title path, which depends on the
  // favourites limit.
  SyncFavoritesPath();
  // The number of the page shown is kept in four places: this record, the GUI core,
  // CurrentFormPage and the dynamic package code. All four are set before the texts are refreshed
  // and the dynamic items rebuilt, so that this work sees the new page.
  AdvancedPage.CurrentPageNumber = Page->PageNumber;
  GuiSetCurrentPageNumber(Page->PageNumber);
  GuiSetCurrentRoot(AdvancedPage.AdvancedPageRoot);
  CurrentFormPage = Page->PageNumber;
  SetDynamicShownPage(Page->PageNumber);
  RefreshGuiItemTexts(Tab);
  RebuildDynamicPageItems(Tab, Page);
  // The flag is consumed here. Rebuilt rows are new items, so the old focus may no longer lead to
  // a row; RestoreControlFocus makes the code below look for the row of the same control instead.
  if (GuiNavigationState().ListRowsRebuiltFlag) {
    GuiSetListRowsRebuilt(0);
    AdvancedPage.RestoreControlFocus = 1;
  }
  // A tab page gets its widgets the first time it is shown, and only when the page root already
  // has a view for them to belong to. The two binding passes run in order, 1 and then 2, after all
  // the widgets of the subtree exist.
  if (GuiItemView(Tab) == nullptr && GuiItemView(AdvancedPage.AdvancedPageRoot) != nullptr) {
    CreateGuiItemWidgets(Tab);
    BindGuiItemTree(Tab, 1);
    BindGuiItemTree(Tab, 2);
  }
  // OpenTabPage passes the tab page itself as the root to update, while GotoFormPage passes the
  // whole advanced page.
  UpdateGuiItemWidgets(UpdateRoot);
  // The help line belongs to the row focused next.
  RowFocusCallback(GuiItemDataOf(Tab), &AdvancedPage);
  // The old content is saved before it is overwritten, because PlayTabTransition fades it out.
  // Showing the same tab page twice makes both pointers equal, a case PlayTabTransition checks
  // for.
  AdvancedPage.PreviousFormContent = AdvancedPage.CurrentFormContent;
  AdvancedPage.CurrentFormContent = Tab;
  SetGuiCurrentTabPage(Tab);
  // The comparison has to come before the new id is stored, or the result would always be FALSE
  // and no transition would play.
  BOOLEAN FormChanged = AdvancedPage.CurrentFormId != Page->FormId;
  AdvancedPage.CurrentFormId = Page->FormId;
  CView *View = GuiItemView(Tab);
  // Without a view the state above has already moved to the new form, but there is nothing to show
  // or focus yet.
  if (View == nullptr) {
    return FormChanged;
  }
  View->SetVisible(1);
  View->BringToFront();
  CUiManager *Ui = FindUiManager();
  BOOLEAN Focused = FALSE;
  // Tried once: the request is cleared whether or not a row was found, so it cannot pull the focus
  // on a later, unrelated page change. If no row matches, the first focusable row gets the focus
  // below.
  if (AdvancedPage.RestoreControlFocus && Ui != nullptr) {
    CView *Row = FindRowForControl(Tab);
    if (Row != nullptr) {
      Ui->SetFocus(Row);
      // Sent after the focus is set, so that a row outside the visible part of the list is
      // scrolled into view.
      Row->SendMessage(MsgEnsureVisible);
      Focused = TRUE;
    }
    AdvancedPage.RestoreControlFocus = 0;
  }
  if (!Focused) {
    FocusFirstRow(View);
  }
  return FormChanged;
}

// The handler of the tab buttons. It leaves the favourites mode and opens the page the tab
// remembers, which may be a sub-page that GotoFormPage stored there earlier, not necessarily the
// tab's top page. It returns 0 on every path, including failures.
EFI_STATUS OpenTabPage(GuiItemData *TabData, VOID *Detail) {
  (VOID)Detail;
  const TabButtonRecord *Record = TabData != nullptr ? static_cast<const TabButtonRecord *>(TabData->Target) : nullptr;
  if (Record == nullptr) {
    return 0;
  }
  AdvancedPage.FavoritesMode = 0;
  HideAllTabPages();
  // Stops the pages of the last change while PreviousFormContent and CurrentFormContent still name
  // them; ShowTabPage overwrites both.
  StopTabTransition();
  GuiItem *Tab = TabPageFor(Record->RememberedPage);
  SetupPage *Page = nullptr;
  if (Tab == nullptr || GetPageRecord(Record->RememberedPage, &Page) != EFI_SUCCESS || Page == nullptr) {
    // The favourites mode was cleared above, and ShowTabPage, which normally passes that on to the
    // title paths, is not reached on this path.
    SyncFavoritesPath();
    return 0;
  }
  // Here the focus item is the tab button's data, while GotoFormPage records the data of the tab
  // page.
  AdvancedPage.PageFocusItem = TabData;
  GuiSetFocusData(TabData);
  BOOLEAN FormChanged = ShowTabPage(Tab, Page, Tab);
  // The transition plays only when a different form appears, the tab was not chosen by SelectTab,
  // and the Setup variable leaves it on. The variable is read last, only when the two cheaper
  // tests have passed.
  if (FormChanged && !AdvancedPage.SelectingTab && QuerySetupFlag450()) {
    PlayTabTransition();
  }
  // Tells SelectTab that this tab has been opened, so that it does not call the handler a second
  // time after the focus has already done so.
  AdvancedPage.LastTabData = TabData;
  return 0;
}

// The tab button of a form id, or null.
static GuiItem *TabButtonFor(UINT64 FormId) {
  // Matches on the FormId stored when the tab was built, which does not follow RememberedPage. A
  // missing strip or an unknown id gives null.
  GuiItem *Strip = AdvancedPage.TabStrip;
  for (GuiItem *Button = Strip != nullptr ? Strip->FirstChild : nullptr; Button != nullptr;
       Button = Button->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Button);
    const TabButtonRecord *Record = Data != nullptr ? static_cast<const TabButtonRecord *>(Data->Target) : nullptr;
    if (Record != nullptr && Record->FormId == FormId) {
      return Button;
    }
  }
  return nullptr;
}

// The page's top-level ancestor (the page below the main form), at most a page-table's
// count of steps up, so that a cycle of parents ends.
static SetupPage *TopLevelPageOf(UINT32 PageNumber) {
  // With main page 1, page 3 below it and page 9 below page 3, a call with 9 looks up 9, climbs to
  // 3, finds that its parent is the main page and returns page 3.
  SetupPage *Page = nullptr;
  // A path without a cycle cannot be longer than the table. With 5 pages the loop makes at most 5
  // lookups and then returns null.
  UINT32 Steps = PageTable != nullptr ? PageTable->Count : 0;
  for (UINT32 N = PageNumber; Steps-- > 0;) {
    if (GetPageRecord(N, &Page) != EFI_SUCCESS || Page == nullptr) {
      return nullptr;
    }
    // Parent 0 marks a page without a parent, which counts as top level just like a child of the
    // main form.
    if (Page->ParentPage == 0 || Page->ParentPage == AdvancedPage.MainPageNumber) {
      return Page;
    }
    N = Page->ParentPage;
  }
  return nullptr;
}

// Opens a page by number, forwards or back, and is also the first of the navigation hooks. A page
// that cannot be built or read returns null before anything is hidden, so the form on screen stays
// visible.
GuiItem *GotoFormPage(UINT32 PageNumber) {
  StopTabTransition();
  GuiItem *Tab = TabPageFor(PageNumber);
  SetupPage *Page = nullptr;
  if (Tab == nullptr || GetPageRecord(PageNumber, &Page) != EFI_SUCCESS || Page == nullptr) {
    return nullptr;
  }
  // In favourites mode the depth counts the steps below the favourites page. From depth 0, opening
  // two sub-pages gives 2, and one step back, announced by BeginBackMove, gives 1. It does not go
  // below 0, and the direction falls back to forward after each move, so it has to be set anew for
  // every step back.
  if (AdvancedPage.FavoritesMode) {
    if (AdvancedPage.FavoritesBack == 0) {
      AdvancedPage.FavoritesDepth++;
    } else if (AdvancedPage.FavoritesBack == 1 && AdvancedPage.FavoritesDepth > 0) {
      AdvancedPage.FavoritesDepth--;
    }
    AdvancedPage.FavoritesBack = 0;
  }
  HideAllTabPages();
  // In favourites mode the page belongs to the favourites tab, wherever it sits in the page tree.
  // Otherwise it belongs to the tab of its top-level ancestor.
  SetupPage *Top = AdvancedPage.FavoritesMode ? nullptr : TopLevelPageOf(PageNumber);
  GuiItem *Button = TabButtonFor(AdvancedPage.FavoritesMode ? ADV_FAVORITES_FORM_ID : (Top != nullptr ? Top->FormId : 0));
  GuiItemData *ButtonData = GuiItemDataOf(Button);
  if (ButtonData != nullptr && ButtonData->Target != nullptr) {
    // The tab will return to this page: OpenTabPage reads RememberedPage the next time the tab is
    // activated. PageNumber in the same record stays on the top page.
    static_cast<TabButtonRecord *>(ButtonData->Target)->RememberedPage = static_cast<UINT16>(PageNumber);
  }
  // Moves inside a tab play no transition, so the answer of ShowTabPage about a changed form is
  // not needed here.
  AdvancedPage.PageFocusItem = GuiItemDataOf(Tab);
  (VOID)ShowTabPage(Tab, Page, AdvancedPage.AdvancedPageRoot);
  return Tab;
}

// Opens a tab from code instead of by the user. SelectingTab is set for the whole call and keeps
// OpenTabPage from playing the transition, both when the focus triggers it and when the handler is
// called directly below.
VOID SelectTab(UINT64 FormId) {
  AdvancedPage.SelectingTab = 1;
  GuiItem *Button = TabButtonFor(FormId);
  CView *View = GuiItemView(Button);
  CUiManager *Ui = FindUiManager();
  if (View != nullptr && Ui != nullptr) {
    Ui->SetFocus(View);
    // What the focus and the tab page shown asked of the views (scroll bars, lists) is
    // done now, so that the page is drawn as it stays.
    CUpdateList *Updates = GetUpdateList();
    if (Updates != nullptr) {
      Updates->Flush();
    }
  }
  // A tab button that does not activate on focus is opened here.
  GuiItemData *Data = GuiItemDataOf(Button);
  const TabButtonRecord *Record = Data != nullptr ? static_cast<const TabButtonRecord *>(Data->Target) : nullptr;
  // When the focus has already opened the tab, LastTabData equals its data and the handler is not
  // called again. Callers that want the tab opened even if it was the last one set LastTabData to
  // null first, as ShowStartForm does.
  if (Record != nullptr && Record->EventCallback != nullptr && AdvancedPage.LastTabData != Data) {
    (VOID)Record->EventCallback(Data, nullptr);
  }
  AdvancedPage.SelectingTab = 0;
}

// Walks the page table once and appends a button to the strip for each page that qualifies. The
// main form gets no button but supplies MainPageNumber, so it has to come before its child pages
// in the table: until it has been met, only a parent of 0 counts as top level.
VOID BuildAdvancedTabs(VOID) {
  GuiItem *Strip = AdvancedPage.TabStrip;
  if (Strip == nullptr) {
    return;
  }
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    SetupPage *Page = nullptr;
    // Pages without an HII handle and pages marked as removed get no tab.
    if (GetPageRecord(Number, &Page) != EFI_SUCCESS || Page == nullptr || Page->HiiHandle == 0 ||
        Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE) {
      continue;
    }
    if (Page->FormId == ADV_MAIN_FORM_ID) {
      AdvancedPage.MainPageNumber = static_cast<UINT16>(Number);
      continue;
    }
    // A page below another page, or one with bit 0 of its flags set, normally gets no tab. Page 9
    // with parent 3 and main page 1 is left out here and is reached through its parent's form
    // instead.
    if ((Page->ParentPage != 0 && Page->ParentPage != AdvancedPage.MainPageNumber) || (Page->Flags & 1) != 0) {
      // SendForm's setup offers its formset's top page, even where another formset leads to it.
      if (!IsSendFormTopPage(Page)) {
        continue;
      }
    } else if (SendFormMode() && !IsSendFormTopPage(Page)) {
      continue;  // SendForm's setup offers no other formset
    }
    GuiItem *Button = NewGuiItem();
    // The literal size has to cover the whole TabButtonRecord; it must grow when fields are added
    // to the record. The zeroed memory also leaves FormsetGuid all zero when the page has no class
    // record.
    TabButtonRecord *Record = static_cast<TabButtonRecord *>(PoolAllocZeroed(56));
    GuiItemData *Data = Record != nullptr ? NewGuiItemData(GuiSourceOwn, 0x10004, Record) : nullptr;
    if (Button == nullptr || Data == nullptr) {
      FreeAndNull(reinterpret_cast<VOID **>(&Button));
      FreeAndNull(reinterpret_cast<VOID **>(&Record));
      return;
    }
    PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
    Record->FormId = Page->FormId;
    if (Class != nullptr) {
      Record->FormsetGuid = Class->FormSetGuid;
    }
    // The favourites tab has its own handler, because OpenTabPage switches the favourites mode
    // off.
    Record->EventCallback = Page->FormId == ADV_FAVORITES_FORM_ID ? OpenFavoritesTab : OpenTabPage;
    // Starts equal to PageNumber, so the first activation opens the top page. GotoFormPage later
    // changes RememberedPage alone, and the title is still read through PageNumber.
    Record->RememberedPage = static_cast<UINT16>(Number);
    Record->PageNumber = static_cast<UINT16>(Number);
    Record->FormIdCopy = Page->FormId;
    Record->ParentPageNumber = static_cast<UINT16>(Page->ParentPage);
    Button->Data = Data;
    Button->WidgetKind = GuiKindPushButton;
    Button->ValueType = GuiValueText;
    Button->ItemId = AdvTabButtonItem;
    Button->LocalId = 28697;
    Button->DirtyLevel = GuiDirtyValues;
    Button->Interactive = 1;
    AppendGuiItem(Strip, Button);
  }
  // The style has to be applied again here: when BuildAdvancedFrame applied the same table, the
  // strip had no buttons yet.
  ApplyStyleTable(Strip, AdvancedFrameStyle);
}

// Builds the item tree from the row table and caches the pointers that the rest of the page works
// with. An existing tree is kept, so a second call changes nothing; after a failure
// AdvancedPageRoot stays null, which BuildAdvancedPage tests.
VOID BuildAdvancedFrame(VOID) {
  if (AdvancedPage.Items != nullptr) {
    return;
  }
  // A board that hides its own items shows no logo.
  GuiPageRecord Rows[ADV_FRAME_ROWS];
  // Works on a copy because the removal below edits the rows, while the constant table must stay
  // whole for a later build.
  CopyBytes(Rows, AdvancedFrameRows, sizeof(Rows));
  UINTN RowCount = ADV_FRAME_ROWS;
  // RowCount is passed by address so that it shrinks along with the rows; the description below
  // must use it and not ADV_FRAME_ROWS.
  if (HideBoardItemsFlag != 0) {
    static const UINT32 Logo[] = {ADV_LOGO_LOCAL_ID};
    (VOID)RemovePageRecordsById(Rows, &RowCount, Logo, 1);
  }
  GuiPageDesc Desc = {Rows, RowCount, AdvancedFrameRoles, sizeof(AdvancedFrameRoles) / sizeof(AdvancedFrameRoles[0]),
                      nullptr, GuiOwnLong, nullptr};
  if (EFI_ERROR(BuildPageItems(&Desc, &AdvancedPage.Items))) {
    return;
  }
  GuiItem *Root = &AdvancedPage.Items[0];
  AdvancedPage.AdvancedPageRoot = Root;
  SetGuiAdvancedPage(Root);
  Root->Interactive = 1;
  // Items[I] was built from Rows[I], so both arrays are read with the same index. This holds after
  // the logo row has been taken out, since the rows behind it moved up before the build.
  for (UINTN I = 0; I < Desc.RowCount; I++) {
    GuiItem *Item = &AdvancedPage.Items[I];
    GuiItemData *Data = GuiItemDataOf(Item);
    // The hover buttons show their table text too.
    if (Data != nullptr && Data->Role == 0x10028 && Data->Target != nullptr) {
      static_cast<GuiOwnItem *>(Data->Target)->TextId = static_cast<UINT16>(Rows[I].TextId);
    }
    if (Item->LocalId == 0x7017) {
      Item->Interactive = 1;
    }
  }
  ApplyStyleTable(Root, AdvancedFrameStyle);
  // The cached pointers point into the Items array and are valid until ReleaseGuiPages. The tab
  // strip and the tab page container must be found before any tab or form is built.
  AdvancedPage.HelpLine = FindGuiItemById(Root, AdvHelpLineItem);
  AdvancedPage.TabPages = FindGuiItemById(Root, AdvTabPagesItem);
  AdvancedPage.TabStrip = FindGuiItemById(Root, AdvTabStripItem);
}

// The panel is a tree of its own, separate from the frame, with its own array and root. Only the
// items are made here; FaqSearchButtonCallback creates the widgets on first use.
VOID BuildAdvancedFaqPanel(VOID) {
  if (AdvancedPage.FaqItems != nullptr) {
    return;
  }
  GuiPageDesc Desc = {AdvancedFaqRows,  sizeof(AdvancedFaqRows) / sizeof(AdvancedFaqRows[0]),
                      AdvancedFaqRoles, sizeof(AdvancedFaqRoles) / sizeof(AdvancedFaqRoles[0]),
                      AdvancedFaqStyle, GuiOwnShort,
                      nullptr};
  if (EFI_ERROR(BuildPageItems(&Desc, &AdvancedPage.FaqItems))) {
    return;
  }
  AdvancedPage.AdvancedFaqRoot = &AdvancedPage.FaqItems[0];
  AdvancedPage.AdvancedFaqRoot->Interactive = 1;
}

// The order matters: the frame supplies the tab strip and the tab page container, then the tabs
// fill the strip, and then the form contents are built. A second call returns at once while the
// items exist.
VOID BuildAdvancedPage(VOID) {
  if (AdvancedPage.Items != nullptr) {
    return;
  }
  AdvancedPage.PreviousFormContent = nullptr;
  AdvancedPage.CurrentFormContent = nullptr;
  BuildAdvancedFrame();
  if (AdvancedPage.AdvancedPageRoot == nullptr) {
    return;
  }
  BuildAdvancedTabs();
  BuildAdvancedFaqPanel();
  // These forms are built ahead of time, and any other page is built by TabPageFor when it is
  // first opened. An id that no page carries is skipped, and so is the main form, which has no
  // content page of its own here.
  static const UINT16 Forms[] = {ADV_MAIN_FORM_ID, ADV_START_FORM_ID, 10009, 10010, 10003, 10013, 10015, 10017, 10018};
  for (UINT16 FormId : Forms) {
    SetupPage *Page = FindPageByFormId(FormId);
    if (Page != nullptr && FormId != ADV_MAIN_FORM_ID) {
      BuildFormContent(Page->PageNumber, Page->PageNumber + 1);
    }
  }
  AdvancedPage.FavoritesDepth = 0;
  AdvancedPage.FavoritesBack = 0;
  SyncFavoritesPath();
}

// --- Tab transition

#define ADV_TRANSITION_OFF_BYTE 450

// TRUE when byte 450 of the Setup variable is 0, meaning the tab transition may play. If the
// variable cannot be read or is too short the answer is FALSE, so the transition stays off in
// doubt.
BOOLEAN QuerySetupFlag450(VOID) {
  if (SetupValueAccess.FindVariable == nullptr) {
    return FALSE;
  }
  VOID *Setup = nullptr;
  UINTN Size = 0;
  BOOLEAN Clear = FALSE;
  // The size test keeps the read inside the buffer: offset 450 needs at least 451 bytes.
  if (!EFI_ERROR(SetupValueAccess.FindVariable(u"Setup", &gSetupVariableGuid, &Setup, &Size)) && Setup != nullptr &&
      Size > ADV_TRANSITION_OFF_BYTE) {
    Clear = static_cast<const UINT8 *>(Setup)[ADV_TRANSITION_OFF_BYTE] == 0;
  }
  // The buffer filled in by FindVariable is released here, which is why the answer was copied into
  // Clear beforehand.
  FreeAndNull(&Setup);
  return Clear;
}

// The page container of a tab page, or null while it has no widget.
static CPageContainer *TabContainerOf(GuiItem *Tab) {
  // The kind is tested before the cast below, since GuiItemWidget gives no type of its own; a
  // widget of another kind must not be treated as a page container.
  if (Tab == nullptr || Tab->WidgetKind != GuiKindPageContainer) {
    return nullptr;
  }
  return static_cast<CPageContainer *>(GuiItemWidget(Tab));
}

VOID StopTabTransition(VOID) {
  // Both pages can be moving at the same time, the old one fading out and the new one coming in.
  // The two entries may name the same tab page.
  GuiItem *Pages[] = {AdvancedPage.PreviousFormContent, AdvancedPage.CurrentFormContent};
  for (GuiItem *Tab : Pages) {
    CPageContainer *Container = TabContainerOf(Tab);
    if (Container != nullptr) {
      Container->StopTransition();
    }
  }
}

// Relies on ShowTabPage having just set the previous and the current content. When both are the
// same page there is nothing to fade out, and only the incoming half runs.
VOID PlayTabTransition(VOID) {
  GuiItem *Previous = AdvancedPage.PreviousFormContent;
  CPageContainer *Old = Previous != AdvancedPage.CurrentFormContent ? TabContainerOf(Previous) : nullptr;
  if (Old != nullptr) {
    // The container is stopped before FadeOut changes, so that a run still under way does not
    // continue in the other direction.
    Old->StopTransition();
    Old->FadeOut = 1;
    Old->StartTransition();
  }
  CPageContainer *New = TabContainerOf(AdvancedPage.CurrentFormContent);
  if (New != nullptr) {
    New->StopTransition();
    New->FadeOut = 0;
    New->StartTransition();
  }
  // The first step at once, so that the new page never shows at its end place first.
  CUiManager *Ui = FindUiManager();
  // The request is cleared as its step is carried out here, so the same request is not left
  // standing to be served once more.
  if (Ui != nullptr && Ui->AnimationRequest) {
    Ui->AnimationRequest = 0;
    Ui->Broadcast(GuiLoopAnimation);
  }
}

// --- The bars

// The pointer report's first 16-bit value: 0 entered, 1 left.
static UINT16 PointerSide(const VOID *Detail) {
  // Copied bytewise because the report arrives as an untyped pointer. Detail must not be null;
  // both callers treat a null Detail as a press before they get here.
  UINT16 Side = 0;
  CopyBytes(&Side, Detail, sizeof(Side));
  return Side;
}

// One handler for three events: a null Detail is a press and opens the panel, pointer entry brings
// it to the front, and pointer exit sends it behind the page.
EFI_STATUS FaqSearchButtonCallback(GuiItemData *Data, VOID *Detail) {
  GuiItem *Faq = AdvancedPage.AdvancedFaqRoot;
  if (Faq == nullptr || AdvancedPage.AdvancedPageRoot == nullptr) {
    return 0;
  }
  // The widgets are made on the first event of any kind and kept from then on; later calls only
  // refresh the texts and values.
  if (GuiItemView(Faq) == nullptr) {
    CreateGuiItemWidgets(Faq);
    BindGuiItemTree(Faq, 1);
  }
  RefreshGuiItemTexts(Faq);
  UpdateGuiItemWidgets(Faq);
  CView *View = GuiItemView(Faq);
  if (View == nullptr) {
    return 0;
  }
  if (Detail == nullptr) {
    // The advanced page is shown after the panel and would cover it, so the panel is raised last.
    ShowGuiPage(Faq, nullptr);
    ShowGuiPage(AdvancedPage.AdvancedPageRoot, Data);
    View->BringToFront();
  } else if (PointerSide(Detail) == 0) {
    View->BringToFront();
  } else {
    View->SendToBack();
  }
  return 0;
}

// A press, with a null Detail, opens the hot key help. A pointer report shows the tooltip on entry
// and hides it on exit.
EFI_STATUS HotKeysButtonCallback(GuiItemData *Data, VOID *Detail) {
  (VOID)Data;
  if (Detail == nullptr) {
    HelpHotkey(nullptr, nullptr, nullptr);
    return 0;
  }
  CGuiApplication *App = FindGuiApplication();
  CTooltip *Tooltip = App != nullptr ? App->Tooltip : nullptr;
  CView *TipView = Tooltip != nullptr ? Tooltip->GetView() : nullptr;
  if (TipView == nullptr) {
    return 0;
  }
  if (PointerSide(Detail) != 0) {
    // The tooltip is hidden by moving it behind the page, not by making it invisible, so a redraw
    // is requested to bring up what it covered.
    TipView->SendToBack();
    TipView->RequestRedraw();
    return 0;
  }
  // The pointer's place as this pass reported it (the cursor's view follows it only after
  // the pass has been dispatched).
  CUiManager *Ui = FindUiManager();
  // App cannot be null here: TipView was reached through it and has been tested.
  CView *Screen = App->ScreenRoot;
  if (Ui == nullptr || Screen == nullptr) {
    return 0;
  }
  INT32 X = Ui->PointerX;
  INT32 Y = Ui->PointerY;
  // If the tooltip would pass the right or the bottom edge of the screen, X moves to a fixed
  // distance from the right edge. Y stays tied to the pointer in both cases.
  if (X + ADV_TOOLTIP_WIDTH >= Screen->GetWidth() || Y + ADV_TOOLTIP_EDGE_Y >= Screen->GetHeight()) {
    X = Screen->GetWidth() - ADV_TOOLTIP_EDGE_SHIFT;
  }
  TipView->SetX(X);
  TipView->SetY(Y + ADV_TOOLTIP_BELOW);
  TipView->SetWidth(ADV_TOOLTIP_WIDTH);
  TipView->SetHeight(ADV_TOOLTIP_HEIGHT);
  TipView->SetVisible(1);
  CHAR16 *Text = FetchHiiString(ENGINE_STRINGS_HANDLE, ADV_HOT_KEYS_TOOLTIP_TEXT, nullptr);
  // The fetched string belongs to this function and is freed once the tooltip has been given it.
  // If no string is found, the tooltip keeps the text it had.
  if (Text != nullptr) {
    Tooltip->SetText(Text);
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
  }
  TipView->BringToFront();
  return 0;
}

EFI_STATUS SwitchToSimpleMode(GuiItemData *Data, VOID *Detail) {
  (VOID)Data;
  (VOID)Detail;
  // Stored before the switch so that ToggleModeHotkey can put the same focus item back when the
  // user returns.
  AdvancedPage.SimpleModeReturnItem = AdvancedPage.PageFocusItem;
  EnterSimpleMode(0);
  return 0;
}

VOID ToggleModeHotkey(VOID *Context, VOID *Object, VOID *Data) {
  (VOID)Context;
  (VOID)Object;
  (VOID)Data;
  // The root shown last decides the direction. When it is neither the advanced page nor the simple
  // mode page, for example a dialog's own root, the key does nothing.
  GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
  if (Shown == nullptr) {
    return;
  }
  if (Shown == AdvancedPage.AdvancedPageRoot) {
    (VOID)SwitchToSimpleMode(nullptr, nullptr);
  } else if (Shown == SimpleModeRoot()) {
    // Restored before LeaveSimpleMode runs, so that the page state is already back in place when
    // that call does its work.
    AdvancedPage.PageFocusItem = AdvancedPage.SimpleModeReturnItem;
    LeaveSimpleMode();
  }
}

GuiItem *SetupScreenRoot(VOID) { return AdvancedPage.AdvancedPageRoot; }

// A tab whose title is wider than the tab grows to fit it on one line (at most the strip's
// width): a long formset title (SendForm's formset, another driver's top-level formset)
// would otherwise wrap below the strip and the tab would show nothing.
static VOID FitTabsToTitles(VOID) {
  // Needs the views and the laid out titles, so it has to run after ShowGuiPage has shown the
  // page; without a view for the strip the loop does not start.
  GuiItem *Strip = AdvancedPage.TabStrip;
  CView *StripView = GuiItemView(Strip);
  for (GuiItem *Tab = StripView != nullptr ? Strip->FirstChild : nullptr; Tab != nullptr; Tab = Tab->NextSibling) {
    CView *Own = GuiItemView(Tab);
    if (Tab->ItemId != AdvTabButtonItem || Tab->WidgetKind != GuiKindPushButton || Own == nullptr) {
      continue;
    }
    CPushButton *Button = static_cast<CPushButton *>(GuiItemWidget(Tab));
    CView *Title = Button->Title != nullptr ? Button->Title->GetView() : nullptr;
    if (Title == nullptr || Button->FaceView == nullptr || Button->Title->Text == nullptr) {
      continue;
    }
    if (Title->GetWidth() <= Button->FaceView->GetWidth()) {
      continue;
    }
    // Frame is the part of the tab outside its face. A tab 120 wide with a face of 110 and a title
    // of 200 gives a frame of 10 and a wanted width of 200 + 10 + 2 * 10 = 230. The limit below
    // keeps one tab from growing wider than the strip.
    const INT32 Frame = Own->GetWidth() - Button->FaceView->GetWidth();
    INT32 Wanted = Title->GetWidth() + Frame + 2 * ADV_TAB_TITLE_MARGIN;
    if (Wanted > StripView->GetWidth()) {
      Wanted = StripView->GetWidth();
    }
    Own->SetWidth(Wanted);
    Button->Title->SetText(Button->Title->Text, 0);  // laid out again in the wider face
  }
}

// Shows the page for the first time. The page is shown first because the tab widths depend on its
// views, then all the forms are hidden, and finally SelectTab opens one of them.
VOID ShowSetupStartPage(VOID) {
  GuiItem *Root = AdvancedPage.AdvancedPageRoot;
  if (Root == nullptr) {
    return;
  }
  AdvancedPage.PageFocusItem = GuiItemDataOf(Root);
  GuiSetCurrentRoot(Root);
  GuiSetFocusData(AdvancedPage.PageFocusItem);
  ShowGuiPage(Root, nullptr);
  FitTabsToTitles();
  HideAllTabPages();
  // Cleared so that SelectTab calls the handler even if the start tab was the last one opened.
  AdvancedPage.LastTabData = nullptr;
  // SendForm's setup opens on the formset it was asked for.
  UINT32 SendFormStart = 0;
  SetupPage *Start = nullptr;
  if (FindSendFormStartPage(&SendFormStart) && !EFI_ERROR(GetPageRecord(SendFormStart, &Start)) && Start != nullptr) {
    SelectTab(Start->FormId);
    return;
  }
  SelectTab(ADV_START_FORM_ID);
  // SelectTab has just made the opened tab the focus item. Keeping it here gives ToggleModeHotkey
  // an item to return to even when simple mode was not entered through SwitchToSimpleMode.
  AdvancedPage.SimpleModeReturnItem = AdvancedPage.PageFocusItem;
}

// --- Formatted HII strings

EFI_STATUS SetHiiStringFormatted(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR16 *Format, ...) {
  // Formats the text once and stores it under the same string id in every language of the package
  // list, so all languages show the same text. The string protocol is located on first use and
  // kept; a failed search leaves the pointer null, and the next call tries again.
  if (AdvancedPage.HiiStrings == nullptr) {
    EFI_STATUS Located = gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr,
                                             reinterpret_cast<VOID **>(&AdvancedPage.HiiStrings));
    if (EFI_ERROR(Located) || AdvancedPage.HiiStrings == nullptr) {
      AdvancedPage.HiiStrings = nullptr;
      return EFI_ERROR(Located) ? Located : EFI_NOT_FOUND;
    }
  }
  // The limit of 2048 characters includes the terminating null, and WideVSPrintN is given the same
  // number; the two must change together.
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed(2048 * sizeof(CHAR16)));
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  va_list Args;
  va_start(Args, Format);
  (VOID)WideVSPrintN(Text, 2048, Format, Args);
  va_end(Args);
  EFI_HII_STRING_PROTOCOL *Strings = AdvancedPage.HiiStrings;
  UINTN Size = 0;
  // With a size of 0 this call only asks for the size of the language list, so
  // EFI_BUFFER_TOO_SMALL is the expected answer. Any other status is returned as it is, and no
  // string is changed.
  EFI_STATUS Status = Strings->GetLanguages(Strings, Handle, nullptr, &Size);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    return Status;
  }
  // The extra zeroed byte guarantees that the list ends with a null for the loop below.
  CHAR8 *Languages = static_cast<CHAR8 *>(PoolAllocZeroed(Size + 1));
  if (Languages == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Strings->GetLanguages(Strings, Handle, Languages, &Size);
  if (!EFI_ERROR(Status)) {
    // Cuts the list in place. For "en-US;fr-FR" the semicolon becomes a null, SetString gets
    // "en-US", the semicolon is put back and Code moves on to "fr-FR".
    CHAR8 *Code = Languages;
    while (*Code != 0) {
      CHAR8 *End = Code;
      while (*End != 0 && *End != ';') {
        End++;
      }
      CHAR8 Separator = *End;
      *End = 0;
      Status = Strings->SetString(Strings, Handle, StringId, Code, Text, nullptr);
      *End = Separator;
      // A null separator means that this was the last code, and stepping past it would leave the
      // list. A failure also ends the loop; languages written before it keep the new text, and the
      // failing status is returned.
      if (EFI_ERROR(Status) || Separator == 0) {
        break;
      }
      Code = End + 1;
    }
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Languages));
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  return Status;
}

// --- Registration, release, reset

// The engine items of a dropped tab page lose their records (the formset's controls went).
static VOID ForgetEngineTargets(GuiItem *Item) {
  // Goes through all descendants but leaves Item itself alone; DropTabPage clears that one. Only
  // engine items are touched, because their targets point at records owned by the formset, while
  // the GUI's own items keep theirs.
  for (GuiItem *Child = Item != nullptr ? Item->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Child);
    if (Data != nullptr && Data->Source == GuiSourceEngine) {
      Data->Target = nullptr;
      FreeOptionVector(&Data->Options);
    }
    ForgetEngineTargets(Child);
  }
}

// Takes a tab page out of use without freeing it. The item stays linked in the tree and is only
// put on the removed list, which FindTabPageByPage consults; FreeAdvancedPage frees it together
// with the other tab pages.
static VOID DropTabPage(GuiItem *TabPage) {
  // A page already on the list is not added a second time.
  for (UINTN I = 0; I < AdvancedPage.RemovedTabPageCount; I++) {
    if (AdvancedPage.RemovedTabPages[I] == TabPage) {
      return;
    }
  }
  UINTN Bytes = 0;
  // The size check and the allocation both come before any change, so a failure leaves the list
  // and the tab page exactly as they were.
  if (!SafeMulUintn(AdvancedPage.RemovedTabPageCount + 1, sizeof(GuiItem *), &Bytes)) {
    return;
  }
  GuiItem **List = static_cast<GuiItem **>(PoolAllocZeroed(Bytes));
  if (List == nullptr) {
    return;
  }
  if (AdvancedPage.RemovedTabPages != nullptr) {
    // Copies the old entries only. With 2 pages on the list and 8 byte pointers, Bytes is 24 and
    // 16 are copied; the last slot takes the new page.
    CopyBytes(List, AdvancedPage.RemovedTabPages, Bytes - sizeof(GuiItem *));
    FreeAndNull(reinterpret_cast<VOID **>(&AdvancedPage.RemovedTabPages));
  }
  List[AdvancedPage.RemovedTabPageCount] = TabPage;
  AdvancedPage.RemovedTabPages = List;
  AdvancedPage.RemovedTabPageCount++;
  ForgetEngineTargets(TabPage);
  GuiItemData *Data = GuiItemDataOf(TabPage);
  if (Data != nullptr) {
    Data->Target = nullptr;
  }
  CView *View = GuiItemView(TabPage);
  if (View != nullptr) {
    View->SetVisible(0);
  }
  // The tree view must not go on naming a page whose records are gone.
  if (GuiItemTreeView()->CurrentTabPage == TabPage) {
    SetGuiCurrentTabPage(nullptr);
  }
}

static VOID ShowStartForm(VOID) {
  // Cleared first because the start tab may also have been the last one opened, and SelectTab
  // would then not call its handler again.
  AdvancedPage.LastTabData = nullptr;
  HideAllTabPages();
  SelectTab(ADV_START_FORM_ID);
}

// Esc is about to move up a level: the favourites count it as a step back.
static VOID BeginBackMove(VOID) { AdvancedPage.FavoritesBack = 1; }

// The entries are positional and have to follow the field order of GuiNavigationHooks. The table
// is static because only its address is registered.
static const GuiNavigationHooks AdvancedNavigationHooks = {
    GotoFormPage, FindTabPageByPage, ShowConfirmPage, nullptr, FormContentStyle, DropTabPage, ShowStartForm,
    BuildFormControlRow,
    BeginBackMove,
};

// The model's action requests: the confirmations through the confirm page, and leaving
// the form shown.
static VOID ShowModelConfirmation(UINTN Which) {
  // Translates the model's request code into a message and the exit code that goes with it.
  // Unknown codes are ignored.
  switch (Which) {
    case SETUP_CONFIRM_RESET_WITHOUT_SAVING: AdvancedNavigationHooks.ShowConfirm(&MsgResetWithoutSaving, 10); break;
    case SETUP_CONFIRM_SAVE_AND_EXIT: AdvancedNavigationHooks.ShowConfirm(&MsgSaveAndExit, GuiExitCodeSaveAndExit); break;
    case SETUP_CONFIRM_EXIT_WITHOUT_SAVING:
      AdvancedNavigationHooks.ShowConfirm(&MsgExitWithoutSaving, GuiExitCodeExitWithoutSaving);
      break;
    default: break;
  }
}
static VOID LeaveModelForm(VOID) { (VOID)LeaveCurrentGuiForm(); }
static const SetupPageCalls AdvancedPageCalls = {ShowModelConfirmation, LeaveModelForm};

// Connects this page to the GUI core and the setup model. It has to run before items ask for texts
// or raise events, since both go through the functions set here. The tables passed by address are
// static and so outlive the call.
VOID RegisterGuiPages(VOID) {
  GuiSetOwnItemTextFunction(AdvancedOwnText);
  GuiSetItemEventCallback(HandleGuiItemEvent);
  GuiSetNavigationHooks(&AdvancedNavigationHooks);
  RegisterSetupPageCalls(&AdvancedPageCalls);
  RegisterDialogPages();
}

// The tab pages (run-time subtrees) and the frame.
static VOID FreeAdvancedPage(VOID) {
  // The frame's items lie in one array, but tab pages and tab buttons were added one by one at run
  // time. Those are freed first, each on its own, and then the frame as a whole.
  if (AdvancedPage.Items == nullptr) {
    return;
  }
  GuiItem *Root = &AdvancedPage.Items[0];
  GuiItem *Container = FindGuiItemById(Root, AdvTabPagesItem);
  GuiItem *Strip = FindGuiItemById(Root, AdvTabStripItem);
  GuiItem *Parents[] = {Container, Strip};
  for (GuiItem *Parent : Parents) {
    GuiItem *Child = Parent != nullptr ? Parent->FirstChild : nullptr;
    while (Child != nullptr) {
      // Read before the child is freed, since the link lies inside it.
      GuiItem *Next = Child->NextSibling;
      FreeFormContent(Child);
      Child = Next;
    }
    if (Parent != nullptr) {
      // Unlinked so that FreePageItems does not walk into the children that were just freed.
      Parent->FirstChild = nullptr;
    }
  }
  FreePageItems(Root);
  FreeAndNull(reinterpret_cast<VOID **>(&AdvancedPage.Items));
}

// Takes the pages down in dependency order: the model's calls are cut off first, then the widgets
// go, then the items they were made from, and last the state that points at them.
VOID ReleaseGuiPages(VOID) {
  RegisterSetupPageCalls(nullptr);
  ReleaseDialogPages();
  if (AdvancedPage.AdvancedPageRoot != nullptr) {
    ReleaseGuiItemWidgets(AdvancedPage.AdvancedPageRoot);
  }
  if (AdvancedPage.AdvancedFaqRoot != nullptr) {
    ReleaseGuiItemWidgets(AdvancedPage.AdvancedFaqRoot);
    FreePageItems(AdvancedPage.AdvancedFaqRoot);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&AdvancedPage.FaqItems));
  FreeAdvancedPage();
  FreeAndNull(reinterpret_cast<VOID **>(&AdvancedPage.RemovedTabPages));
  // The located HII string protocol outlives the pages.
  EFI_HII_STRING_PROTOCOL *HiiStrings = AdvancedPage.HiiStrings;
  // Clears every cached pointer into the freed trees at once. With Items null again,
  // BuildAdvancedPage can build the page anew.
  AdvancedPage = AdvancedPageStateRecord{};
  AdvancedPage.HiiStrings = HiiStrings;
  // The tree view holds its own pointers to the page and the current tab page, and these have to
  // go as well.
  if (GuiItemTreeView()->AdvancedPage != nullptr) {
    SetGuiAdvancedPage(nullptr);
    SetGuiCurrentTabPage(nullptr);
  }
}

// The record is static, so the pointer stays valid after a release, but the item pointers inside
// it are then null.
const AdvancedPageStateRecord *AdvancedPageState(VOID) { return &AdvancedPage; }

// Only stores the mode; the title paths follow when ShowTabPage next calls SyncFavoritesPath.
VOID SetFavoritesMode(UINT8 Mode) { AdvancedPage.FavoritesMode = Mode; }

// Applies to the next GotoFormPage in favourites mode only: 0 counts as a step deeper, 1 as a step
// back, and any other value leaves the depth alone once.
VOID SetFavoritesBack(UINT8 Back) { AdvancedPage.FavoritesBack = Back; }

// Lets a tab handler elsewhere record its tab as opened, so that SelectTab does not call it twice.
// Null forces the next SelectTab to open its tab.
VOID SetLastTabData(GuiItemData *TabData) { AdvancedPage.LastTabData = TabData; }

// Unlike ReleaseGuiPages alone, this also forgets the string protocol, so SetHiiStringFormatted
// locates it again.
VOID AdvancedPageResetGlobals(VOID) {
  ReleaseGuiPages();
  AdvancedPage.HiiStrings = nullptr;
}

VOID GuiPagesResetGlobals(VOID) {
  AdvancedPageResetGlobals();
  GuiPageStandinsResetGlobals();
}
