// Registration points through which the layers above the GUI core give it what it calls but
// must not define: the setup pages' hot-key table, the page show of the main loop, and the
// widget library's kind-to-constructor table. Each is set once at start by the layer that
// owns it (gui/pages, gui/widgets); until then each has a default that does nothing (no hot
// key matches, no page is shown, no widget is made).
#ifndef GUI_CORE_GUI_REGISTRY_H
#define GUI_CORE_GUI_REGISTRY_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

class CGuiObject;
class CView;

// Set by the item events when the language changed: the main loop calls the page-show
// handler (which shows the advanced page again with the remembered focus item) and clears it.
extern UINT8 MainPagesRefreshFlag;

// --- Hot keys

// The table the key dispatch searches (DispatchGuiHotkey, gui/core/Input.h): Count rows, or
// none with a null table. The rows are not copied: the table is static data of its owner.
VOID GuiSetHotKeyTable(const HotKeyEntry *Table, UINTN Count);
const HotKeyEntry *GuiHotKeyTable(UINTN *Count);

// --- Page show

// Shows the advanced page again (ShowGuiPage with the advanced page root and the item data
// remembered for focusing); the main loop calls it in the pass after MainPagesRefreshFlag
// was set.
typedef VOID (*GuiPageShowHandler)(VOID);
// Null: the default, which does nothing.
VOID GuiSetPageShowHandler(GuiPageShowHandler Handler);
// Runs the handler when one is set.
VOID GuiShowPageAgain(VOID);

// --- Widget factory

// Makes the widget of one kind inside Parent (its view is a new child of Parent) and
// returns it with the creator's reference already dropped (the widget belongs to its view),
// or null when the pool is exhausted. The object derives from CGuiWidget
// (gui/core/GuiWidget.h): the item tree configures it through those operations.
typedef CGuiObject *(*GuiWidgetCreateFunction)(CView *Parent);

// One row of the widget factory: the widget kind of the item tree and its constructor.
struct GuiWidgetFactoryRow {
  UINT32 Kind;
  GuiWidgetCreateFunction Create;
};

// The table CreateGuiWidget searches: Count rows, or none with a null table. The rows are
// not copied: the table is static data of the widget library.
VOID GuiSetWidgetFactory(const GuiWidgetFactoryRow *Rows, UINTN Count);
// The first row of the kind, or null.
const GuiWidgetFactoryRow *GuiFindWidgetFactoryRow(UINT32 Kind);
// The widget of the kind made by its row's constructor; null for a kind without a row (or a
// row without a constructor) and when the constructor fails.
CGuiObject *CreateGuiWidget(UINT32 Kind, CView *Parent);

// Returns every registration point to its default and clears MainPagesRefreshFlag.
VOID GuiRegistryReset(VOID);

#endif  // GUI_CORE_GUI_REGISTRY_H
