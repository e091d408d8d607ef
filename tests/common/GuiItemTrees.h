// Releasing the item trees a test built: the widgets the rows came up as, the data of every
// item (the pages own it in the application) and the items themselves.
#ifndef TESTS_COMMON_GUI_ITEM_TREES_H
#define TESTS_COMMON_GUI_ITEM_TREES_H

#include <vector>

#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemWidgets.h"
#include "setup_model/HelperLib.h"

// Frees the data of every item below and at the item.
inline void FreeAllGuiItemData(GuiItem *Item) {
  for (; Item != nullptr; Item = Item->NextSibling) {
    FreeAllGuiItemData(Item->FirstChild);
    GuiItemData *Data = GuiItemDataOf(Item);
    if (Data != nullptr) {
      FreeAndNull(&Data->Text);
      FreeOptionVector(&Data->Options);
      FreeAndNull(reinterpret_cast<VOID **>(&Item->Data));
    }
  }
}

inline void FreeGuiItemTrees(std::vector<GuiItem *> *Trees) {
  for (GuiItem *Tree : *Trees) {
    ReleaseGuiItemWidgets(Tree);
    FreeAllGuiItemData(Tree);
    FreeGuiItemTree(Tree);
  }
  Trees->clear();
}

#endif  // TESTS_COMMON_GUI_ITEM_TREES_H
