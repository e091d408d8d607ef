// Focus searches shared by the containers that move the key focus among their children
// (placement panel, page containers, sliding page), and the message helpers they use.
#ifndef GUI_WIDGETS_WIDGET_NAVIGATION_H
#define GUI_WIDGETS_WIDGET_NAVIGATION_H

#include "efi/Uefi.h"

class CView;

// The first focusable view after Start among its next siblings (before it among its
// previous siblings when Forward is FALSE), searched depth first; when none and Wrap is set,
// the search goes on once from Container's first (last) child. Null when nothing is found.
// A null Start searches only the wrapped round.
CView *FindFocusableAround(CView *Container, CView *Start, BOOLEAN Forward, BOOLEAN Wrap);

// Gives View the key focus through the UI manager unless it has it already (a row whose
// only focusable view is the focused one keeps its focus without a focus-out and -in).
VOID MoveFocusTo(CView *View);

// The nearest ancestor of View (View itself excluded) that has a handler, or null.
CView *NearestHandlerAncestor(CView *View);

// The application's desktop view, or null before the GUI is built.
CView *GuiDesktopView(VOID);

#endif  // GUI_WIDGETS_WIDGET_NAVIGATION_H
