/*
 * Turns a page's constant row table into a tree of GuiItem and frees it again. BuildPageItems
 * allocates one zeroed array with an item per row, fills every item, links children to parents by
 * LocalId and applies the style table last; row 0 becomes the root. FreePageItems releases what
 * the items hold, while the array stays for the caller to free. Rows can be taken out of a
 * writable table beforehand with RemovePageRecordsById.
 */
#include "gui/pages/GuiPageRecords.h"

#include "gui/core/GuiItemWidgets.h"
#include "setup_model/HelperLib.h"

// The first entry for the id wins; a missing description, role table or entry gives GuiRoleNone.
UINT32 GuiPageRoleOf(const GuiPageDesc *Desc, UINT32 LocalId) {
  for (UINTN I = 0; Desc != nullptr && Desc->Roles != nullptr && I < Desc->RoleCount; I++) {
    if (Desc->Roles[I].LocalId == LocalId) {
      return Desc->Roles[I].Role;
    }
  }
  return GuiRoleNone;
}

static BOOLEAN IsListRole(UINT32 Role) { return Role == GuiRoleList || Role == GuiRoleListLeavable; }

// Roles whose items show their own text id.
static BOOLEAN IsTextRole(UINT32 Role) {
  return Role == GuiRoleLabel || Role == GuiRoleButton || Role == GuiRoleActivate || Role == GuiRoleBbsRow ||
         Role == GuiRoleNone;
}

// Frees one item's data with its own record or list source.
static VOID FreeRowData(GuiItem *Item) {
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data == nullptr) {
    return;
  }
  // A list owns its name strings as well, so these go first, while the source that points to them
  // still exists.
  if (IsListRole(Data->Role) && Data->Target != nullptr) {
    GuiListSource *Source = static_cast<GuiListSource *>(Data->Target);
    for (UINT16 I = 0; Source->Names != nullptr && I < Source->Count; I++) {
      FreeAndNull(reinterpret_cast<VOID **>(&Source->Names[I]));
    }
    FreeAndNull(reinterpret_cast<VOID **>(&Source->Names));
  }
  if (Data->Role != GuiRolePasswordField) {
    FreeAndNull(&Data->Target);
  }
  FreeAndNull(&Data->Text);
  FreeOptionVector(&Data->Options);
  FreeAndNull(reinterpret_cast<VOID **>(&Item->Data));
}

// Fills item I of the array from its row; FALSE when an allocation failed.
static BOOLEAN FillRowItem(const GuiPageDesc *Desc, const GuiPageRecord *Row, GuiItem *Item) {
  UINT32 Role = GuiPageRoleOf(Desc, Row->LocalId);
  GuiItemHandler Handler = reinterpret_cast<GuiItemHandler>(static_cast<UINTN>(Row->Handler));
  VOID *Target = nullptr;
  if (IsListRole(Role)) {
    GuiListSource *Source = static_cast<GuiListSource *>(PoolAllocZeroed(sizeof(GuiListSource)));
    if (Source != nullptr) {
      Source->ListCallback = Desc->ListCallback;
    }
    Target = Source;
  } else {
    GuiOwnItem *Own = static_cast<GuiOwnItem *>(PoolAllocZeroed(sizeof(GuiOwnItem)));
    if (Own != nullptr) {
      // Id 0 in the row means no text, so it is replaced by GUI_OWN_NO_TEXT, as is the id of a
      // role that shows none.
      Own->TextId = IsTextRole(Role) && Row->TextId != 0 ? static_cast<UINT16>(Row->TextId) : GUI_OWN_NO_TEXT;
      if (Desc->Form == GuiOwnLong) {
        // A long-form page's rows carry event callbacks.
        Own->EventCallback = reinterpret_cast<GuiItemEventCallback>(static_cast<UINTN>(Row->Handler));
        Own->ListCallback = Desc->ListCallback;
      } else {
        Own->ActivateCallback = Handler;
      }
    }
    Target = Own;
  }
  if (Target == nullptr) {
    return FALSE;
  }
  GuiItemData *Data = NewGuiItemData(GuiSourceOwn, Role, Target);
  if (Data == nullptr) {
    // The item does not hold Target yet, so FreeRowData could not find it later.
    FreeAndNull(&Target);
    return FALSE;
  }
  Item->Data = Data;
  Item->ValueType = Row->ValueType;
  Item->WidgetKind = Row->WidgetKind;
  Item->ItemId = Row->ItemId;
  Item->LocalId = Row->LocalId;
  Item->DirtyLevel = GuiDirtyValues;
  // A list takes input even when its row has no handler, since it works through the page's
  // ListCallback.
  Item->Interactive = (Handler != nullptr || IsListRole(Role)) ? 1 : 0;
  return TRUE;
}

EFI_STATUS BuildPageItems(const GuiPageDesc *Desc, GuiItem **Items) {
  if (Items != nullptr) {
    *Items = nullptr;
  }
  if (Desc == nullptr || Items == nullptr || Desc->Rows == nullptr || Desc->RowCount == 0 ||
      Desc->Rows[0].ParentLocalId != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Bytes = 0;
  if (!SafeMulUintn(Desc->RowCount, sizeof(GuiItem), &Bytes)) {
    return EFI_OUT_OF_RESOURCES;
  }
  GuiItem *Array = static_cast<GuiItem *>(PoolAllocZeroed(Bytes));
  if (Array == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < Desc->RowCount; I++) {
    if (!FillRowItem(Desc, &Desc->Rows[I], &Array[I])) {
      for (UINTN J = 0; J <= I; J++) {
        FreeRowData(&Array[J]);
      }
      FreeAndNull(reinterpret_cast<VOID **>(&Array));
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // Children in table order under the first row of their parent's LocalId. The array itself
  // is the (LocalId, item) lookup in row order. A root whose LocalId is 0 takes every other
  // row of parent 0.
  for (UINTN I = 1; I < Desc->RowCount; I++) {
    UINT32 ParentId = Desc->Rows[I].ParentLocalId;
    GuiItem *Parent = nullptr;
    if (ParentId == 0) {
      Parent = Desc->Rows[0].LocalId == 0 ? &Array[0] : nullptr;
    } else {
      for (UINTN J = 0; J < Desc->RowCount && Parent == nullptr; J++) {
        if (J != I && Desc->Rows[J].LocalId == ParentId) {
          Parent = &Array[J];
        }
      }
    }
    if (Parent != nullptr) {
      (VOID)AppendGuiItem(Parent, &Array[I]);
    }
  }
  // Rows left out of the tree (no parent, or parents that only name each other) keep
  // nothing allocated and are unlinked.
  for (UINTN I = 1; I < Desc->RowCount; I++) {
    GuiItem *Node = &Array[I];
    // The step limit ends the climb when two rows name each other as parent. With 3 rows the
    // deepest item reaches the root in 2 steps and the loop allows 4, so a valid row is not cut
    // off.
    for (UINTN Steps = 0; Node != nullptr && Node != &Array[0] && Steps <= Desc->RowCount; Steps++) {
      Node = Node->Parent;
    }
    if (Node != &Array[0]) {
      FreeRowData(&Array[I]);
      Array[I].Data = GUI_ITEM_NO_DATA;
    }
  }
  ApplyStyleTable(&Array[0], Desc->Style);
  *Items = Array;
  return EFI_SUCCESS;
}

VOID FreePageItems(GuiItem *Root) {
  if (Root == nullptr) {
    return;
  }
  GuiItem *Child = Root->FirstChild;
  while (Child != nullptr) {
    // Read before the recursive call, so the walk does not depend on the child after its contents
    // are freed.
    GuiItem *Next = Child->NextSibling;
    FreePageItems(Child);
    Child = Next;
  }
  FreeGuiPropertyList(&Root->Properties);
  FreeRowData(Root);
  // The pointer is just dropped here, so widgets have to be released before this call.
  Root->Widget = nullptr;
}

// Compacts the table in place and keeps the order: removing 63 from 62, 63, 64 moves 64 to index 1
// and sets the count to 2. Children of a removed row stay in the table, but BuildPageItems then
// finds no parent for them and leaves them out.
EFI_STATUS RemovePageRecordsById(GuiPageRecord *Rows, UINTN *RowCount, const UINT32 *LocalIds, UINTN IdCount) {
  if (Rows == nullptr || RowCount == nullptr || *RowCount == 0 || LocalIds == nullptr || IdCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Kept = 0;
  for (UINTN I = 0; I < *RowCount; I++) {
    BOOLEAN Listed = FALSE;
    for (UINTN J = 0; J < IdCount && !Listed; J++) {
      Listed = Rows[I].LocalId == LocalIds[J];
    }
    if (!Listed) {
      if (Kept != I) {
        Rows[Kept] = Rows[I];
      }
      Kept++;
    }
  }
  *RowCount = Kept;
  return EFI_SUCCESS;
}
