/*
 * Runs a modal dialog that edits a date and time held in the navigation record. OpenDateTimeDialog
 * reads the clock into that record, builds the item tree from the static tables below and stays in
 * the modal loop until a handler ends it. While DateTimeLive is set, the root's tick keeps copying
 * the clock into the record; the first typed character clears the flag. The fields hold no value
 * of their own: the item tree asks DateTimeOwnText for the number and DateTimeOwnOptions for the
 * limits, both chosen by the item's role. Save and Cancel clear the flag and ask the loop to quit,
 * after which control returns to OpenDateTimeDialog.
 */
#include "gui/pages/DateTimeDialog.h"

#include "efi/Uefi.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/UiManager.h"
#include "gui/pages/GuiDialogs_private.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "setup_model/EngineServices.h"
#include "setup_model/HelperLib.h"

// Strings of the system's package (resources/strings/engine.txt).
enum : UINT16 {
  StrDateTimeTitle = 0x0610,
  StrDateTimeHelp = 0x0611,
  StrMonth = 0x0612,
  StrDay = 0x0613,
  StrYear = 0x0614,
  StrSlash = 0x0615,
  StrHour = 0x0616,
  StrMinute = 0x0617,
  StrSecond = 0x0618,
  StrColon = 0x0619,
  StrSave = 0x061A,
};

// Local ids name an item within this tree: the table uses them for parents, the role map for roles
// and FindItemByLocalId for lookups. The matching ItemId in DateTimeRows is the local id plus 0x1B
// (0xA00A gives 0xA025), so the two ranges meet at 0xA01A and 0xA01B without overlapping.
enum : UINT32 {
  DtRootLocal = 0xA000, DtDimLocal = 0xA001, DtBandLocal = 0xA002, DtTitleLocal = 0xA003, DtHelpLocal = 0xA004,
  DtDateRowLocal = 0xA005, DtYearLocal = 0xA007, DtYearLabelLocal = 0xA006, DtMonthLabelLocal = 0xA009,
  DtMonthLocal = 0xA00A, DtSlash1Local = 0xA00B, DtDayLabelLocal = 0xA00C, DtDayLocal = 0xA00D,
  DtSlash2Local = 0xA00E, DtTimeRowLocal = 0xA00F, DtHourLabelLocal = 0xA010, DtHourLocal = 0xA011,
  DtColon1Local = 0xA012, DtMinuteLabelLocal = 0xA013, DtMinuteLocal = 0xA014, DtColon2Local = 0xA015,
  DtSecondLabelLocal = 0xA016, DtSecondLocal = 0xA017, DtButtonRowLocal = 0xA018, DtSaveLocal = 0xA019,
  DtCancelLocal = 0xA01A,
};

// The fields' roles: year, month, day, hour, minute, second.
enum : UINT32 {
  // IsFieldRole tests this as one closed range, so the year has to stay the lowest and the second
  // the highest, with no foreign role in between.
  DtRoleYear = 0x10020, DtRoleMonth = 0x10021, DtRoleDay = 0x10022,
  DtRoleHour = 0x10023, DtRoleMinute = 0x10024, DtRoleSecond = 0x10025,
};

#define H(Function) GUI_PAGE_HANDLER(Function)
#define DT_FIELD GuiValueS16  // the fields' value type: a 16-bit number

// A parent's row stands above the rows of its children. The field rows carry no TextId, because
// their content comes from DateTimeOwnText; the labels and buttons name a string instead.
static const GuiPageRecord DateTimeRows[] = {
    // Handler                   TextId            ValueType     WidgetKind             Parent            LocalId             ItemId
    {H(DateTimeDialogTick),      0,                0,            GuiKindSlidingPage,    0,                DtRootLocal,        0xA01B},
    {0,                          0,                0,            GuiKindPicture,        DtRootLocal,      DtDimLocal,         0xA01C},
    {0,                          0,                0,            GuiKindPicture,        DtRootLocal,      DtBandLocal,        0xA01D},
    {0,                          StrDateTimeTitle, GuiValueText, GuiKindTextLabel,      DtRootLocal,      DtTitleLocal,       0xA01E},
    {0,                          StrDateTimeHelp,  GuiValueText, GuiKindTextLabel,      DtRootLocal,      DtHelpLocal,        0xA01F},
    {0,                          0,                0,            GuiKindPageContainer,  DtRootLocal,      DtDateRowLocal,     0xA020},
    {0,                          StrMonth,         GuiValueText, GuiKindTextLabel,      DtDateRowLocal,   DtMonthLabelLocal,  0xA024},
    {0,                          StrDay,           GuiValueText, GuiKindTextLabel,      DtDateRowLocal,   DtDayLabelLocal,    0xA027},
    {0,                          StrYear,          GuiValueText, GuiKindTextLabel,      DtDateRowLocal,   DtYearLabelLocal,   0xA021},
    {H(DateTimeFieldChanged),    0,                DT_FIELD,     GuiKindEditBox,        DtDateRowLocal,   DtMonthLocal,       0xA025},
    {0,                          StrSlash,         GuiValueText, GuiKindTextLabel,      DtDateRowLocal,   DtSlash1Local,      0xA026},
    {H(DateTimeFieldChanged),    0,                DT_FIELD,     GuiKindEditBox,        DtDateRowLocal,   DtDayLocal,         0xA028},
    {0,                          StrSlash,         GuiValueText, GuiKindTextLabel,      DtDateRowLocal,   DtSlash2Local,      0xA029},
    {H(DateTimeFieldChanged),    0,                DT_FIELD,     GuiKindEditBox,        DtDateRowLocal,   DtYearLocal,        0xA022},
    {0,                          0,                0,            GuiKindPageContainer,  DtRootLocal,      DtTimeRowLocal,     0xA02A},
    {0,                          StrHour,          GuiValueText, GuiKindTextLabel,      DtTimeRowLocal,   DtHourLabelLocal,   0xA02B},
    {0,                          StrMinute,        GuiValueText, GuiKindTextLabel,      DtTimeRowLocal,   DtMinuteLabelLocal, 0xA02E},
    {0,                          StrSecond,        GuiValueText, GuiKindTextLabel,      DtTimeRowLocal,   DtSecondLabelLocal, 0xA031},
    {H(DateTimeFieldChanged),    0,                DT_FIELD,     GuiKindEditBox,        DtTimeRowLocal,   DtHourLocal,        0xA02C},
    {0,                          StrColon,         GuiValueText, GuiKindTextLabel,      DtTimeRowLocal,   DtColon1Local,      0xA02D},
    {H(DateTimeFieldChanged),    0,                DT_FIELD,     GuiKindEditBox,        DtTimeRowLocal,   DtMinuteLocal,      0xA02F},
    {0,                          StrColon,         GuiValueText, GuiKindTextLabel,      DtTimeRowLocal,   DtColon2Local,      0xA030},
    {H(DateTimeFieldChanged),    0,                DT_FIELD,     GuiKindEditBox,        DtTimeRowLocal,   DtSecondLocal,      0xA032},
    {0,                          0,                0,            GuiKindPageContainer,  DtRootLocal,      DtButtonRowLocal,   0xA033},
    {H(SaveDateTime),            StrSave,          GuiValueText, GuiKindPushButton,     DtButtonRowLocal, DtSaveLocal,        0xA034},
    {H(CancelDateTime),          StrCancel,        GuiValueText, GuiKindPushButton,     DtButtonRowLocal, DtCancelLocal,      0xA035},
};

// Keyed by LocalId, while DateTimeStyle is keyed by ItemId. A new number field needs its own role
// here, or DateTimeOwnText and DateTimeOwnOptions answer EFI_UNSUPPORTED for it.
static const GuiRoleMapRow DateTimeRoles[] = {
    {DtRootLocal, GuiRoleDialogRoot},   {DtTitleLocal, GuiRoleLabel},       {DtHelpLocal, GuiRoleLabel},
    {DtMonthLabelLocal, GuiRoleLabel},  {DtDayLabelLocal, GuiRoleLabel},    {DtYearLabelLocal, GuiRoleLabel},
    {DtSlash1Local, GuiRoleLabel},      {DtSlash2Local, GuiRoleLabel},      {DtHourLabelLocal, GuiRoleLabel},
    {DtMinuteLabelLocal, GuiRoleLabel}, {DtSecondLabelLocal, GuiRoleLabel}, {DtColon1Local, GuiRoleLabel},
    {DtColon2Local, GuiRoleLabel},      {DtMonthLocal, DtRoleMonth},        {DtDayLocal, DtRoleDay},
    {DtYearLocal, DtRoleYear},          {DtHourLocal, DtRoleHour},          {DtMinuteLocal, DtRoleMinute},
    {DtSecondLocal, DtRoleSecond},      {DtSaveLocal, GuiRoleButton},       {DtCancelLocal, GuiRoleButton},
};

// The entry with property 0 closes the item's group, so further properties belong before it.
#define DT_ROW_STYLE(Id, Y, Mode)                                                                                \
  {Id, 301, {0}}, {Id, 302, {Y}}, {Id, 303, {1024}}, {Id, 304, {80}}, {Id, 353, {Mode}}, {Id, 0, {0}}
#define DT_SMALL_LABEL_STYLE(Id, X, Y) DIALOG_LABEL_STYLE(Id, X, Y, 70, 10)
#define DT_SIGN_STYLE(Id, X, Y) {Id, 312, {1}}, DIALOG_LABEL_STYLE(Id, X, Y, 22, 24)
// Only X differs between the fields. A field at 370 with 70 for property 303 reaches 440, where
// the sign starts, and the sign's 22 lead to 462, the next field.
#define DT_FIELD_STYLE(Id, X)                                                                                    \
  {Id, 301, {X}}, {Id, 302, {34}}, {Id, 303, {70}}, {Id, 304, {46}}, {Id, 310, {18}}, {Id, 322, {10}},           \
      {Id, 323, {0}}, {Id, 333, {5}}, {Id, 305, {0xFFFFFFFFU}}, {Id, 314, {0xFF16212CU}}, {Id, 394, {1}},       \
      {Id, 336, {0xCC1CECFEU}}, {Id, 355, {1}}, {Id, 0, {0}}

// Both rows use the columns 370, 462 and 554, so the hour stands below the month, the minute below
// the day and the second below the year. Moving one column means changing its label, its field and
// the neighbouring signs in both rows.
static const GuiStyleRow DateTimeStyle[] = {
    {0xA01B, 354, {10}}, DIALOG_ROOT_STYLE(0xA01B),
    DIALOG_DIM_STYLE(0xA01C),
    DIALOG_BAND_STYLE(0xA01D, 216, 351),
    // The title and the help line (one line at this width).
    DIALOG_LABEL_STYLE(0xA01E, 212, 224, 600, 18),
    DIALOG_LABEL_STYLE(0xA01F, 212, 251, 600, 14),
    DT_ROW_STYLE(0xA020, 306, 3),
    DT_SMALL_LABEL_STYLE(0xA024, 370, 17),
    DT_SMALL_LABEL_STYLE(0xA027, 462, 17),
    DT_SMALL_LABEL_STYLE(0xA021, 554, 17),
    DT_FIELD_STYLE(0xA025, 370),
    DT_SIGN_STYLE(0xA026, 440, 43),
    DT_FIELD_STYLE(0xA028, 462),
    DT_SIGN_STYLE(0xA029, 532, 43),
    DT_FIELD_STYLE(0xA022, 554),
    DT_ROW_STYLE(0xA02A, 386, 5),
    DT_SMALL_LABEL_STYLE(0xA02B, 370, 17),
    DT_SMALL_LABEL_STYLE(0xA02E, 462, 17),
    DT_SMALL_LABEL_STYLE(0xA031, 554, 17),
    DT_FIELD_STYLE(0xA02C, 370),
    DT_SIGN_STYLE(0xA02D, 440, 40),
    DT_FIELD_STYLE(0xA02F, 462),
    DT_SIGN_STYLE(0xA030, 532, 40),
    DT_FIELD_STYLE(0xA032, 554),
    DT_ROW_STYLE(0xA033, 512, 4),
    DIALOG_BUTTON_STYLE(0xA034, 493, 10, 130, 35),
    DIALOG_BUTTON_STYLE(0xA035, 633, 10, 130, 35),
    {0, 0, {0}},
};

// The row and role counts are computed from the arrays, so adding an entry needs no count changed
// here.
static const GuiPageDesc DateTimeDesc = {
    DateTimeRows, sizeof(DateTimeRows) / sizeof(DateTimeRows[0]), DateTimeRoles,
    sizeof(DateTimeRoles) / sizeof(DateTimeRoles[0]), DateTimeStyle, GuiOwnLong, nullptr};

// The items BuildDateTimeDialog prepares for typing; a new edit box has to be added here as well
// as to the tables.
static const UINT32 FieldLocals[] = {DtMonthLocal, DtDayLocal, DtYearLocal, DtHourLocal, DtMinuteLocal, DtSecondLocal};

#pragma pack(push, 1)
// The limits record of a 16-bit signed field (the edit box's layout for a 2-byte number).
struct DateTimeFieldLimits {
  UINT32 Kind;  // GuiDataSigned16
  INT16 Minimum;
  INT16 Maximum;
  UINT8 Step;
  UINT8 Base;   // signed decimal
};
#pragma pack(pop)
// Without the packing, the 4-byte alignment of Kind would round the 10 bytes up to 12.
static_assert(sizeof(DateTimeFieldLimits) == 10, "limits record of a 16-bit field");

static BOOLEAN IsFieldRole(UINT32 Role) { return Role >= DtRoleYear && Role <= DtRoleSecond; }

// Only raises the quit flag, and only while a modal loop is running (ModalDepth not 0). The tree
// stays alive, as the button's callback is still on the stack; RunDialogLoop brings back the page
// below once the loop has returned.
static EFI_STATUS EndDialog(VOID) {
  CUiManager *Ui = GetUiManager();
  if (Ui != nullptr && Ui->ModalDepth != 0) {
    Ui->ModalQuit = 1;
  }
  return EFI_SUCCESS;
}

GuiItem *DateTimeDialogRoot(VOID) { return GuiDialogsRecord().DateTimeRoot; }

VOID BuildDateTimeDialog(VOID) {
  // BuildDialogTree empties the slot before it builds, so after a failure the root is null.
  // OpenDateTimeDialog relies on that to notice the failure.
  if (EFI_ERROR(BuildDialogTree(&DateTimeDesc, &GuiDialogsRecord().DateTimeRoot))) {
    return;
  }
  GuiItem *Root = GuiDialogsRecord().DateTimeRoot;
  Root->Interactive = 1;
  // The edit boxes sit below the two row containers and not directly below the root;
  // FindItemByLocalId searches the whole depth.
  for (UINT32 Local : FieldLocals) {
    GuiItem *Field = FindItemByLocalId(Root, Local);
    if (Field != nullptr) {
      Field->Interactive = 1;
      // The limits record is a 2-byte number's, freed with the widget by this kind.
      Field->DataKind = GuiDataSigned16;
    }
  }
}

// Shows the edited time in the six fields.
static VOID ShowEditedTime(VOID) {
  GuiItem *Root = GuiDialogsRecord().DateTimeRoot;
  if (Root != nullptr) {
    // The texts are fetched anew first, through DateTimeOwnText, so that the widget update that
    // follows has the current numbers to show.
    RefreshGuiItemTexts(Root);
    UpdateGuiItemWidgets(Root);
  }
}

EFI_STATUS OpenDateTimeDialog(GuiItemData *Data, VOID *Detail) {
  (VOID)Data, (VOID)Detail;
  // Each opening follows the clock again, even when typing had stopped that in the previous one.
  GuiDialogsRecord().DateTimeLive = 1;
  if (gRT != nullptr) {
    EFI_TIME Now = {};
    // The clock is read before the tree is built, so the fields have a current time from the start
    // and need not wait for the first tick. When the read fails, the edited time keeps what it
    // held.
    if (!EFI_ERROR(gRT->GetTime(&Now, nullptr))) {
      GuiSetEditedTime(&Now);
    }
  }
  BuildDateTimeDialog();
  if (GuiDialogsRecord().DateTimeRoot == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  (VOID)RunDialogLoop(GuiDialogsRecord().DateTimeRoot, nullptr);
  // Covers the ends that pass through neither button, such as Esc; a later tick then leaves the
  // edited time alone.
  GuiDialogsRecord().DateTimeLive = 0;
  return EFI_SUCCESS;
}

EFI_STATUS DateTimeDialogTick(GuiItemData *Data, VOID *Detail) {
  (VOID)Data, (VOID)Detail;
  // The LastShownRoot test pauses the updates while another page or dialog is shown in place of
  // this one. Without the flag test, a tick would replace a number the user has just entered with
  // the clock's.
  if (!GuiDialogsRecord().DateTimeLive || GuiDialogsRecord().DateTimeRoot == nullptr ||
      GuiItemTreeView()->LastShownRoot != GuiDialogsRecord().DateTimeRoot || gRT == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_TIME Now = {};
  if (!EFI_ERROR(gRT->GetTime(&Now, nullptr))) {
    GuiSetEditedTime(&Now);
  }
  ShowEditedTime();
  return EFI_SUCCESS;
}

EFI_STATUS DateTimeFieldChanged(GuiItemData *Data, VOID *Detail) {
  (VOID)Data;
  // Typing stops the clock for the rest of this opening: the commit that follows comes without a
  // detail and does not set the flag again. Otherwise a minute changed to 30 would be lost at the
  // next tick.
  if (Detail != nullptr) {
    GuiDialogsRecord().DateTimeLive = 0;
  } else {
    ShowEditedTime();
  }
  return EFI_SUCCESS;
}

EFI_STATUS SaveDateTime(GuiItemData *Data, VOID *Detail) {
  (VOID)Data, (VOID)Detail;
  // A field being typed in when Save is clicked has not been committed: what it shows is
  // not taken (only committed fields are in the edited time).
  if (gRT != nullptr) {
    // A local copy, because SetTime takes a pointer to a record that is not const.
    EFI_TIME Time = GuiNavigationState().EditedTime;
    (VOID)gRT->SetTime(&Time);
  }
  // Cleared before the dialog ends, so a tick that still arrives cannot overwrite the edited time.
  GuiDialogsRecord().DateTimeLive = 0;
  return EndDialog();
}

EFI_STATUS CancelDateTime(GuiItemData *Data, VOID *Detail) {
  (VOID)Data, (VOID)Detail;
  GuiDialogsRecord().DateTimeLive = 0;
  return EndDialog();
}

// DialogOwnText passes on the roles it does not handle itself, so foreign roles do arrive here and
// are turned away before any output is written. On success the caller receives a new pool block.
EFI_STATUS DateTimeOwnText(GuiItemData *Data, VOID **Text, UINT32 *Length) {
  if (Data == nullptr || Data->Source != GuiSourceOwn || !IsFieldRole(Data->Role)) {
    return EFI_UNSUPPORTED;
  }
  const EFI_TIME &T = GuiNavigationState().EditedTime;
  // The year needs both bytes (2024 is 0x07E8); the other members are single bytes and are
  // widened, so the six fields share one value type and one length.
  UINT16 Value = 0;
  switch (Data->Role) {
    case DtRoleYear: Value = T.Year; break;
    case DtRoleMonth: Value = T.Month; break;
    case DtRoleDay: Value = T.Day; break;
    case DtRoleHour: Value = T.Hour; break;
    case DtRoleMinute: Value = T.Minute; break;
    // Only DtRoleSecond can get here, since IsFieldRole has already excluded roles outside the
    // range.
    default: Value = T.Second; break;
  }
  UINT16 *Block = static_cast<UINT16 *>(PoolAllocZeroed(sizeof(UINT16)));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Block = Value;
  *Text = Block;
  *Length = sizeof(UINT16);
  return EFI_SUCCESS;
}

// Reached from DialogOwnOptions for the field roles. The 10-byte record is allocated for each call
// and handed to the caller through Out.
EFI_STATUS DateTimeOwnOptions(GuiItem *Item, VOID **Out, UINT16 *Size) {
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data == nullptr || Data->Source != GuiSourceOwn || !IsFieldRole(Data->Role)) {
    return EFI_UNSUPPORTED;
  }
  // Any number of the field's digits may be typed: the core brings it into range when it
  // is committed (a year of four digits, the others of two).
  DateTimeFieldLimits *Limits = static_cast<DateTimeFieldLimits *>(PoolAllocZeroed(sizeof(DateTimeFieldLimits)));
  if (Limits == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Limits->Kind = GuiDataSigned16;
  Limits->Minimum = 0;
  // The limit follows the digit count and not the calendar: 75 may be typed as a minute, and it is
  // the commit that applies the real range. 9999 still fits the signed 16-bit member.
  Limits->Maximum = Data->Role == DtRoleYear ? 9999 : 99;
  Limits->Step = 1;
  Limits->Base = GuiBaseSigned;
  *Out = Limits;
  *Size = sizeof(DateTimeFieldLimits);
  return EFI_SUCCESS;
}
