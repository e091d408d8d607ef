/*
 * Walks a view tree depth first, appending one line per view to a shared string, parents before
 * children; a null root gives an empty string.
 */
#include "tests/gui/core/ViewTreeDump.h"

#include <cstdio>

#include "gui/core/View.h"

static void DumpView(const CView *View, const CView *Focused, int Depth, std::string *Out) {
  char Line[160];
  // An empty string padded to Depth * 2 makes the indent: depth 3 gives six spaces.
  std::snprintf(Line, sizeof(Line), "%*sid=%u x=%d y=%d w=%d h=%d at=(%d,%d) visible=%u%s\n", Depth * 2, "",
                View->GetId(), View->GetX(), View->GetY(), View->GetWidth(), View->GetHeight(), View->GetScreenX(),
                View->GetScreenY(), View->GetVisible(), View == Focused ? " focus" : "");
  *Out += Line;
  for (const CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    DumpView(C, Focused, Depth + 1, Out);
  }
}

std::string DumpViewTree(const CView *Root, const CView *Focused) {
  std::string Out;
  if (Root != nullptr) {
    DumpView(Root, Focused, 0, &Out);
  }
  return Out;
}
