// The date and time dialog ("System Date & Time setting"), opened by the clock of the simple
// and advanced pages: six number fields (month, day, year; hour, minute, second) that follow
// the real-time clock once a second until the user types into one of them, and Save and
// Cancel. Save writes the edited time to the clock (SetTime); Cancel and Esc leave it.
//
// The edited time is the navigation record's EFI_TIME (GuiNavigationState().EditedTime): the core
// stores a committed field into it with the field's rule (ApplyGuiTimeField: years 1998 to
// 2097, a day within its month, hours and minutes past their range to 0).
#ifndef GUI_PAGES_DATE_TIME_DIALOG_H
#define GUI_PAGES_DATE_TIME_DIALOG_H

#include "efi/Uefi.h"
#include "gui/core/GuiItem.h"

// The clock's item handler: reads the clock, builds the dialog anew and runs it as a modal
// dialog over the page shown now (which is shown again when it ends). EFI_SUCCESS when the
// dialog ran (whatever its end), EFI_OUT_OF_RESOURCES when it could not be built.
EFI_STATUS OpenDateTimeDialog(GuiItemData *Data, VOID *Detail);
// Page builder: the dialog's tree into its slot (an earlier tree is released first).
VOID BuildDateTimeDialog(VOID);
// The dialog's root, or null.
GuiItem *DateTimeDialogRoot(VOID);

// Item callbacks of the table.
// The root's timer tick: while the fields follow the clock, the clock is read again and the
// fields show it.
EFI_STATUS DateTimeDialogTick(GuiItemData *Data, VOID *Detail);
// A field's event: with a detail (its text changes while typing) the fields stop following
// the clock; without (a value was committed) the fields show the edited time again.
EFI_STATUS DateTimeFieldChanged(GuiItemData *Data, VOID *Detail);
// Save: SetTime with the edited time, then the dialog ends.
EFI_STATUS SaveDateTime(GuiItemData *Data, VOID *Detail);
// Cancel: the dialog ends without writing.
EFI_STATUS CancelDateTime(GuiItemData *Data, VOID *Detail);

// The fields' texts (roles 0x10020-0x10025: the year as 16-bit, the others as 8-bit values in
// a 2-byte block) and their limits records; EFI_UNSUPPORTED for other roles.
EFI_STATUS DateTimeOwnText(GuiItemData *Data, VOID **Text, UINT32 *Length);
EFI_STATUS DateTimeOwnOptions(GuiItem *Item, VOID **Out, UINT16 *Size);

#endif  // GUI_PAGES_DATE_TIME_DIALOG_H
