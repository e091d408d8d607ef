/*
 * Keeps one static record of tables and a handler that higher layers fill in through the setters,
 * and that the core reads or calls without naming those layers. An empty entry is null with a zero
 * count, and lookups then return null while the page show does nothing.
 */
#include "gui/core/GuiRegistry.h"

UINT8 MainPagesRefreshFlag = 0;

// What the layers above registered; all null at load and after the reset.
struct GuiRegistrations {
  const HotKeyEntry *HotKeys;
  UINTN HotKeyCount;
  GuiPageShowHandler PageShow;
  const GuiWidgetFactoryRow *WidgetRows;
  UINTN WidgetRowCount;
};

static GuiRegistrations Registrations;

VOID GuiSetHotKeyTable(const HotKeyEntry *Table, UINTN Count) {
  Registrations.HotKeys = Table;
  // Forcing 0 keeps a caller that loops up to the count from reading through a null table.
  Registrations.HotKeyCount = Table != nullptr ? Count : 0;
}

const HotKeyEntry *GuiHotKeyTable(UINTN *Count) {
  if (Count != nullptr) {
    *Count = Registrations.HotKeyCount;
  }
  return Registrations.HotKeys;
}

VOID GuiSetPageShowHandler(GuiPageShowHandler Handler) { Registrations.PageShow = Handler; }

VOID GuiShowPageAgain(VOID) {
  if (Registrations.PageShow != nullptr) {
    Registrations.PageShow();
  }
}

VOID GuiSetWidgetFactory(const GuiWidgetFactoryRow *Rows, UINTN Count) {
  Registrations.WidgetRows = Rows;
  Registrations.WidgetRowCount = Rows != nullptr ? Count : 0;
}

const GuiWidgetFactoryRow *GuiFindWidgetFactoryRow(UINT32 Kind) {
  // If two rows share a kind, the earlier one hides the later.
  for (UINTN Row = 0; Row < Registrations.WidgetRowCount; Row++) {
    if (Registrations.WidgetRows[Row].Kind == Kind) {
      return &Registrations.WidgetRows[Row];
    }
  }
  return nullptr;
}

CGuiObject *CreateGuiWidget(UINT32 Kind, CView *Parent) {
  const GuiWidgetFactoryRow *Row = GuiFindWidgetFactoryRow(Kind);
  return Row != nullptr && Row->Create != nullptr ? Row->Create(Parent) : nullptr;
}

VOID GuiRegistryReset(VOID) {
  // Only the pointers are dropped; the rows stay with their owners.
  Registrations = GuiRegistrations{};
  MainPagesRefreshFlag = 0;
}
