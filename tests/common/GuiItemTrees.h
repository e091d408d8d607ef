// Releasing the item trees a test built: the widgets the rows came up as, the data of every
// item (the pages own it in the application) and the items themselves.
#ifndef TESTS_COMMON_GUI_ITEM_TREES_H
#define TESTS_COMMON_GUI_ITEM_TREES_H

#include <string>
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

// The item's text as the GUI shows it (empty without one).
inline std::u16string ItemText(GuiItem *Item) {
  VOID *Text = nullptr;
  UINT32 Length = 0;
  if (Item == nullptr || EFI_ERROR(GetGuiItemText(GuiItemDataOf(Item), &Text, &Length)) || Text == nullptr) {
    return u"";
  }
  std::u16string Out(static_cast<const char16_t *>(Text));
  FreeAndNull(&Text);
  return Out;
}

// The first item below Node (depth first) with the local id, or null.
inline GuiItem *ByLocalId(GuiItem *Node, UINT32 LocalId) {
  for (GuiItem *Child = Node != nullptr ? Node->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
    if (Child->LocalId == LocalId) return Child;
    if (GuiItem *Below = ByLocalId(Child, LocalId)) return Below;
  }
  return nullptr;
}

// The item at or below Node whose widget's view is View, or null.
inline GuiItem *ItemOfView(GuiItem *Node, CView *View) {
  if (Node == nullptr || View == nullptr) return nullptr;
  if (GuiItemView(Node) == View) return Node;
  for (GuiItem *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    if (GuiItem *Found = ItemOfView(Child, View)) return Found;
  }
  return nullptr;
}

#endif  // TESTS_COMMON_GUI_ITEM_TREES_H
