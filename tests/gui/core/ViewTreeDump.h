// A text dump of a view tree for tests: one line per view, indented two spaces per depth,
// children in painting order:
//   id=7 x=10 y=20 w=100 h=30 at=(110,20) visible=1 focus
// "focus" marks the view given as focused (normally the focus list's FocusedView()).
#ifndef TESTS_GUI_CORE_VIEW_TREE_DUMP_H
#define TESTS_GUI_CORE_VIEW_TREE_DUMP_H

#include <string>

class CView;

std::string DumpViewTree(const CView *Root, const CView *Focused = nullptr);

#endif  // TESTS_GUI_CORE_VIEW_TREE_DUMP_H
