// CTitledPicture (kind 1017): a picture (CPicture) with a one-line title over it. The bound
// value is the title text, placed at the given offsets (properties 403 and 404) or centred
// on the picture when neither is given. It has no action of its own.
#ifndef GUI_WIDGETS_CTITLED_PICTURE_H
#define GUI_WIDGETS_CTITLED_PICTURE_H

#include "efi/Uefi.h"
#include "gui/widgets/CPicture.h"

class CTextView;

// The title's offsets when none is given.
#define TITLE_OFFSET_NONE (-1)

class CTitledPicture : public CPicture {
 public:
  GUI_POOL_OBJECT

  // The picture, then the title inside its base layer, offsets none.
  explicit CTitledPicture(CView *Parent);

  // The picture's properties, then the offsets; the title is white, centred, sizes itself
  // to its text (50 pixels wide before a text arrives), its size the font size (9 without
  // one) times the vertical scale, its background the normal background when that is set.
  VOID SetProperties(GuiProperty *List) override;
  // The title text: placed at (title x, title y) unless both are none, then centred.
  // Nothing changes without a value or for an empty text.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  // As the picture; the title shows unless the state is suppressed.
  VOID SetState(INT32 NewState) override;

  CTextView *Title;  // owned through the view tree
  INT32 TitleX;
  INT32 TitleY;
};

#endif  // GUI_WIDGETS_CTITLED_PICTURE_H
