// The widget library's entry: the one factory table {widget kind, create function} and its
// registration with the GUI core (GuiSetWidgetFactory). The graphical launch calls
// RegisterGuiWidgets once at GUI start, before the first page is built.
#ifndef GUI_WIDGETS_GUI_WIDGETS_H
#define GUI_WIDGETS_GUI_WIDGETS_H

#include "efi/Uefi.h"
#include "gui/core/GuiPageCalls.h"  // RegisterGuiWidgets
#include "gui/core/GuiRegistry.h"

// Hands the factory table to the GUI core.
// The table (static data): one row per widget kind; *Count receives the row count.
const GuiWidgetFactoryRow *GuiWidgetFactoryTable(UINTN *Count);

#endif  // GUI_WIDGETS_GUI_WIDGETS_H
