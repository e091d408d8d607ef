// The pointer cursor: a 32 x 32 view showing the arrow image of the GUI image package.
// The pointer input moves it and switches its image between the arrow and the hand.
#ifndef GUI_CORE_POINTER_CURSOR_H
#define GUI_CORE_POINTER_CURSOR_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"

#define ImageIdArrowCursor 2560
#define ImageIdHandCursor 2561
#define POINTER_CURSOR_SIZE 32

// A plain GUI object (reference count 2: the caller drops one) whose view is a new child of
// Parent (its layout is told), 32 x 32, showing image 2560 of the GUI image package with
// image visible set. Null when the pool is exhausted.
CGuiObject *CreatePointerCursor(CView *Parent);

#endif  // GUI_CORE_POINTER_CURSOR_H
