// CTimePicker (kind 1011): a time of day (value type 109: an EFI_TIME of which it reads
// and writes only the hour, minute and second at offsets 4, 5 and 6). It is the date
// picker's twin (CDatePicker.h): the same panel, keys, layout, properties and appearance,
// with the fields hours (" %02d "), minutes (" %02d ") and seconds ("%02d"). Hours wrap
// between 23 and 0, minutes and seconds between 59 and 0.
#ifndef GUI_WIDGETS_CTIME_PICKER_H
#define GUI_WIDGETS_CTIME_PICKER_H

#include "efi/Uefi.h"
#include "gui/widgets/CDatePicker.h"

class CTimePicker : public CDatePicker {
 public:
  GUI_POOL_OBJECT

  explicit CTimePicker(CView *Parent);

 protected:
  BOOLEAN ReadWorking() override;
  VOID WriteWorking() override;
  VOID StepField(UINT32 Field, BOOLEAN Up) override;
  VOID FormatField(UINT32 Field, CHAR16 *Buffer) override;
};

#endif  // GUI_WIDGETS_CTIME_PICKER_H
