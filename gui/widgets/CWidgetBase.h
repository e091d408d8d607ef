// CWidgetBase: what the item tree needs to drive a widget from an item: a state (normal,
// grayed, suppressed), hover, focus and highlight flags, five sets of colours and images
// chosen by the appearance, a bound value with its value type and data kind, a property
// list (gui/widgets/GuiWidgetProperties.h), an event callback with a context, and a 100 ms
// scroll animation containers use to bring a focused child into view.
//
// Appearance sets are stored normal, focused, disabled, hover, hover-focused (side icons:
// normal, focused, hover, hover-focused, disabled). A colour of 0 in a set keeps the current
// colour.
#ifndef GUI_WIDGETS_CWIDGET_BASE_H
#define GUI_WIDGETS_CWIDGET_BASE_H

#include "efi/Uefi.h"
#include "gui/core/Animation.h"
#include "gui/widgets/CControlBase.h"

struct KeyStroke;

// GuiAppearance: index into the five-entry sets.
enum : UINT32 {
  GuiLookNormal = 0,
  GuiLookFocused = 1,
  GuiLookDisabled = 2,
  GuiLookHover = 3,
  GuiLookHoverFocused = 4,
  GuiLookCount = 5,
};

// GuiWidgetMessage: codes between views (CView::SendMessage, CView::PostMessageUp).
enum : UINT32 {
  MsgRelayout = 3,
  MsgNavLeft = 0x9006,
  MsgNavRight = 0x9007,
  MsgNavUp = 0x9008,
  MsgNavDown = 0x9009,
  MsgEnsureVisible = 0x900C,
  MsgNavNext = 0x900D,
  MsgCollapse = 0x900E,
  MsgExpand = 0x900F,
  MsgNavPageUp = 0x9010,
  MsgNavPageDown = 0x9011,
  MsgNavHome = 0x9012,
  MsgNavEnd = 0x9013,
  MsgChildFocusIn = 0x10001,
  MsgChildFocusOut = 0x10002,
  MsgChildPointerOver = 0x10003,
  MsgChildPointerLeave = 0x10004,
  MsgRefreshUp = 0x10009,
};

// An image of one appearance given as an id in an image package named by a GUID.
struct GuiPackageImage {
  UINT16 Id;
  EFI_GUID *Guid;  // 16-byte block, the GUI image package at construction (the widget owns
                   // the ten blocks of its package images and side icons as one allocation)
};

class CWidgetBase : public CControlBase, public CAnimationTarget {
 public:
  GUI_POOL_OBJECT

  explicit CWidgetBase(CView *Parent);
  ~CWidgetBase() override;

  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Navigation actions become navigation messages posted up the tree.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  // MsgEnsureVisible, MsgChildFocusIn and MsgChildFocusOut climb on; others are ignored.
  VOID OnMessage(UINT32 Code) override;
  VOID OnHighlightChanged() override;

  VOID Activate() override {}
  VOID SetProperties(GuiProperty *List) override;
  VOID SetCallbackContext(UINT64 Value) override { Context = Value; }
  UINT64 GetCallbackContext() override { return Context; }
  VOID SetValueType(UINT32 Type) override { ValueType = Type; }
  VOID SetDataKind(UINT32 Kind) override { DataKind = Kind; }
  VOID SetCallback(GuiWidgetCallback Function) override { Callback = Function; }
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  // Visible unless suppressed, navigable when normal.
  VOID SetState(INT32 NewState) override;
  INT32 GetState() override { return State; }
  VOID SetItemData(VOID *Block) override;
  VOID SetFocusable(UINT8 Flag) override;
  VOID Refresh() override;
  // Null in the base (containers return their inner list view).
  CView *GetContentView() override { return nullptr; }
  CHAR16 GetLastKeyChar();
  UINT16 GetLastKeyScanCode();
  // The last key record; null when OnlyKeyCode is 1 and the key-code input is absent.
  const KeyStroke *GetLastKey(UINT8 OnlyKeyCode);
  // The focus-list operations (gui/core/FocusList.h) on each key listener of the UI
  // manager (the key listeners are its focus lists). MoveFocus answers whether any list
  // found an element; *Out holds the last one found.
  BOOLEAN FocusListsMoveFocus(UINT8 Kind, CView **Out);
  VOID FocusListsMoveRun(CView *const *Elements, UINT32 Count);
  VOID FocusListsInsertRun(CView *Anchor, CView *const *Elements, UINT32 Count);
  VOID FocusListsRemoveRun(CView *Anchor, CView *const *Elements, UINT32 Count);
  // Control fill and border colours from the appearance (redraw only on a change).
  virtual VOID UpdateAppearance();
  // The state change of a widget drawn in its own view: the base's (hidden when suppressed),
  // then, while shown, the appearance of the new state.
  VOID SetStateAndAppearance(INT32 NewState);

  // The appearance the state, hover and focus select.
  UINT32 Appearance() const;
  // Calls the callback with the event (nothing without one). The widget holds itself for
  // the call: a callback that rebuilds the page this widget is on frees it only afterwards.
  // FALSE when the widget lost its view meanwhile (the caller must stop touching it).
  BOOLEAN RaiseEvent(INT32 Event, VOID *Detail);
  // The callback is set, the context is neither 0 nor -1 and the view is focusable.
  BOOLEAN ReportsEvents();

  // Scrolling a child into view (mode 1 leading edge, 2 trailing edge; axis 0 vertical,
  // 1 horizontal): animated over 100 ms, or at once (vertical only).
  VOID AnimateScrollTo(CView *ScrollTarget, CView *Child, CView *Viewport, INT32 Margin, INT32 Axis, INT32 Mode);
  VOID ScrollTo(CView *ScrollTarget, CView *Child, CView *Viewport, INT32 Margin, INT32 Axis, INT32 Mode);
  VOID OnAnimationStep(UINT32 Id, double Progress) override;

  // Image setters of the pages: with Id != 0 the bytes (at most 16) go into the package GUID
  // block of the appearance and the id is kept; with Id 0 a block of Length bytes becomes
  // the appearance's file image.
  VOID SetImageNormal(UINT16 Length, const VOID *Bytes, UINT16 Id) { SetImage(GuiLookNormal, Length, Bytes, Id); }
  VOID SetImageHover(UINT16 Length, const VOID *Bytes, UINT16 Id) { SetImage(GuiLookHover, Length, Bytes, Id); }
  VOID SetImageFocused(UINT16 Length, const VOID *Bytes, UINT16 Id) { SetImage(GuiLookFocused, Length, Bytes, Id); }
  VOID SetImage(UINT32 Look, UINT16 Length, const VOID *Bytes, UINT16 Id);
  VOID SetFontFile(UINT16 Length, const VOID *Bytes);
  // Frees the spare text, the file images and the font file of the last property list.
  VOID FreeStyleStrings();
  static VOID FreeAndClear(VOID **Field) { FreeAndNull(Field); }

  INT32 State;
  INT32 Hover;
  UINT8 SubclassFlags[4];
  UINT8 Focused;
  UINT8 Highlighted;
  UINT8 SubclassFlag;
  UINT64 Context;
  UINT32 ValueType;
  UINT32 DataKind;
  GuiWidgetCallback Callback;
  VOID *Value;       // owned
  UINT32 ValueSize;  // bytes of Value
  VOID *ItemData;    // owned, freed by the data kind
  GuiProperty *PropertyList;  // not owned
  UINT32 TextColors[GuiLookCount];
  UINT32 BackgroundColors[GuiLookCount];
  UINT32 FillColors[GuiLookCount];
  UINT32 BorderColors[GuiLookCount];
  UINT32 TitleColor;
  EFI_GUID *FileImages[GuiLookCount];  // owned; the disabled entry is never set
  GuiPackageImage PackageImages[GuiLookCount];
  GuiPackageImage SideIcons[GuiLookCount];
  VOID *SpareText;  // owned
  INT32 FontSize;   // 0: the text view's default
  EFI_GUID *FontFile;  // owned
  UINT32 TextHAlign;
  INT32 LayoutValues[8];  // properties 340-347
  CAnimation *ScrollAnimation;  // ScrollMotion below
  INT32 ScrollStartX, ScrollStartY, ScrollEndX, ScrollEndY;
  CView *ScrollTarget;  // not owned
  // The GUIDs the package images (first GuiLookCount) and side icons point at, and the
  // scroll animation, kept in the widget itself.
  EFI_GUID ImageGuids[2 * GuiLookCount];
  CAnimation ScrollMotion;
};

#endif  // GUI_WIDGETS_CWIDGET_BASE_H
