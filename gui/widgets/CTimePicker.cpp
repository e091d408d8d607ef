/*
 * Supplies the time-specific steps of the date picker: copying hour, minute and second between the
 * bound value and the Working array, stepping a field and formatting it.
 */
#include "gui/widgets/CTimePicker.h"

#include "gui/core/TextView.h"
#include "gui/core/View.h"

#define PICKER_TIME_TITLE_INK 0xFF404040U
// Offsets of the hour, minute and second in the EFI_TIME value.
#define PICKER_HOUR_OFFSET 4
#define PICKER_TIME_BYTES  7

CTimePicker::CTimePicker(CView *Parent) : CDatePicker(Parent) {
  if (Title != nullptr) {
    Title->GetView()->SetForegroundColor(PICKER_TIME_TITLE_INK);
  }
}

BOOLEAN CTimePicker::ReadWorking() {
  // The last byte touched is at offset 6, so a value shorter than 7 bytes is refused before
  // anything is copied.
  if (Value == nullptr || ValueSize < PICKER_TIME_BYTES) {
    return FALSE;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Value) + PICKER_HOUR_OFFSET;
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    Working[I] = Bytes[I];
  }
  return TRUE;
}

VOID CTimePicker::WriteWorking() {
  if (Value == nullptr || ValueSize < PICKER_TIME_BYTES) {
    return;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Value) + PICKER_HOUR_OFFSET;
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    Bytes[I] = static_cast<UINT8>(Working[I]);
  }
}

VOID CTimePicker::StepField(UINT32 Field, BOOLEAN Up) {
  INT32 Last = Field == 0 ? 23 : 59;
  INT32 &V = Working[Field];
  // Values outside the range are brought back in: a minute of 75 becomes 0 going up and 59 going
  // down. Within it, hour 23 goes up to 0 and hour 0 goes down to 23.
  V = Up ? (V >= Last ? 0 : V + 1) : (V <= 0 || V > Last ? Last : V - 1);
}

VOID CTimePicker::FormatField(UINT32 Field, CHAR16 *Buffer) {
  WideSPrintN(Buffer, PICKER_FIELD_CHARS, Field == 2 ? u"%02d" : u" %02d ", static_cast<UINT32>(Working[Field]));
}
