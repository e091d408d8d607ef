#include "gui/widgets/CScrollBar.h"

#include "gui/core/View.h"
#include "gui/core/gfx/Gfx.h"
#include "gui/widgets/CWidgetBase.h"

#define THUMB_WIDTH 3
#define THUMB_RIGHT_GAP 7    // the thumb ends this far from the right edge
#define THUMB_MIN_LENGTH 10  // a computed length of 0 becomes this

// Redraws the scroll bar's view when its position changes or its children are laid out.
class CScrollBarRedrawNode : public CUpdateNode {
 public:
  GUI_POOL_OBJECT
  explicit CScrollBarRedrawNode(CView *Bar) : Target(Bar) {}
  VOID Update() override {
    if (Target != nullptr) {
      Target->RequestRedraw();
    }
  }
  CView *Target;  // the view that holds this node
};

// Keeps the limits and the thumb in step with the content view it is attached to.
class CScrollBarTrackNode : public CUpdateNode {
 public:
  GUI_POOL_OBJECT
  explicit CScrollBarTrackNode(CScrollBar *Bar) : Owner(Bar) {}
  ~CScrollBarTrackNode() override {
    if (Owner != nullptr) {
      Owner->ForgetContent();
    }
  }
  VOID Update() override {
    if (Owner != nullptr) {
      // A row shown or hidden lays the content out again without resizing it: a content
      // view that sizes itself fits its rows again first.
      if (Owner->ContentView != nullptr) {
        Owner->ContentView->FitToChildren();
      }
      Owner->Update();
      if (Owner->GetView() != nullptr) {
        Owner->GetView()->RequestRedraw();
      }
    }
  }
  CScrollBar *Owner;  // null once the scroll bar is gone
};

// The content's size changes the limits; its position (and a relayout) moves the thumb.
#define TRACK_EVENTS (ViewEventWidth | ViewEventHeight | ViewEventY)

CScrollBar::CScrollBar(CView *Parent, INT32 Mode)
    : Direction(Mode), ThumbGrabbed(0), ContentView(nullptr), TrackNode(nullptr) {
  Scroller.Direction = Mode;
  Scroller.Drag.Direction = Mode;
  CView *Own = CView::Create(Parent);
  if (Own == nullptr) {
    return;
  }
  Own->SetHandler(this);
  if (Parent != nullptr) {
    Parent->NotifyLayoutChildAdded(Own);
  }
  Own->SetClipChildren(1);
  Own->SetHitTestable(1);
  Own->SetContentDirty(1);
  CScrollBarRedrawNode *Node = GuiNew<CScrollBarRedrawNode>(Own);
  if (Node != nullptr) {
    Own->AddListener(Node, ViewEventY);
    Node->Release();
  }
}

CScrollBar::~CScrollBar() {
  Scroller.Animation.Stop();
  if (ContentView != nullptr && TrackNode != nullptr) {
    TrackNode->Owner = nullptr;
    ContentView->RemoveListener(TrackNode);
  }
  ContentView = nullptr;
  TrackNode = nullptr;
}

VOID CScrollBar::ForgetContent() {
  ContentView = nullptr;
  TrackNode = nullptr;
  Scroller.View = nullptr;
  Scroller.Drag.View = nullptr;
  Scroller.Drag.Active = 0;
}

VOID CScrollBar::Attach(CView *Content) {
  if (Content == nullptr || ContentView != nullptr) {
    return;
  }
  ContentView = Content;
  Scroller.View = Content;
  Scroller.Drag.View = Content;
  Update();
  CScrollBarTrackNode *Node = GuiNew<CScrollBarTrackNode>(this);
  if (Node != nullptr) {
    TrackNode = Node;
    Content->AddListener(Node, TRACK_EVENTS);
    Node->Release();
  }
}

VOID CScrollBar::OnWidthChanged() {
  CView *Own = GetView();
  if (ContentView == nullptr || Own == nullptr) {
    return;
  }
  Scroller.Drag.MinX = Own->GetWidth() - ContentView->GetWidth();
  Scroller.Drag.MaxX = 0;
  Scroller.FlingMinX = Scroller.Drag.MinX;
  Scroller.FlingMaxX = 0;
}

VOID CScrollBar::OnHeightChanged() {
  CView *Own = GetView();
  if (ContentView == nullptr || Own == nullptr) {
    return;
  }
  Scroller.Drag.MinY = Own->GetHeight() - ContentView->GetHeight();
  Scroller.Drag.MaxY = 0;
  Scroller.FlingMinY = Scroller.Drag.MinY;
  Scroller.FlingMaxY = 0;
}

VOID CScrollBar::Update() {
  OnWidthChanged();
  OnHeightChanged();
}

VOID CScrollBar::FollowViewport(const CView *Viewport, BOOLEAN AlongY) {
  CView *Own = GetView();
  if (Viewport == nullptr || Own == nullptr) {
    return;
  }
  if (AlongY) {
    INT32 Height = Viewport->GetHeight();
    if (ContentView != nullptr && !ContentView->GetAutoSize() && !ContentView->GetAutoHeight()) {
      ContentView->SetHeight(Height);
    }
    Own->SetHeight(Height);
  } else {
    INT32 Width = Viewport->GetWidth();
    if (ContentView != nullptr && !ContentView->GetAutoSize() && !ContentView->GetAutoWidth()) {
      ContentView->SetWidth(Width);
    }
    Own->SetWidth(Width);
  }
}

BOOLEAN CScrollBar::GetThumb(INT32 *Top, INT32 *Length) const {
  const CView *Own = View;
  if (Direction != ScrollVertical || Own == nullptr || ContentView == nullptr) {
    return FALSE;
  }
  INT64 Viewport = Own->GetHeight();
  INT64 Content = ContentView->GetHeight();
  if (Content <= Viewport) {
    return FALSE;
  }
  INT64 L = Viewport - (Content - Viewport) * Viewport / Content;
  if (L == 0) {
    L = THUMB_MIN_LENGTH;
  }
  INT64 T = -(static_cast<INT64>(ContentView->GetY()) * Viewport / Content);
  if (T + L > Viewport) {
    T = Viewport - L;
  }
  *Top = static_cast<INT32>(T);
  *Length = static_cast<INT32>(L);
  return TRUE;
}

VOID CScrollBar::Draw(GfxCanvas *Canvas) {
  INT32 Top = 0;
  INT32 Length = 0;
  if (Canvas == nullptr || !GetThumb(&Top, &Length)) {
    return;
  }
  INT32 Right = GetView()->GetWidth() - THUMB_RIGHT_GAP;
  GfxRect Thumb = {static_cast<float>(Right - THUMB_WIDTH), static_cast<float>(Top), static_cast<float>(Right),
                   static_cast<float>(Top + Length)};
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0xFFFFFFFF);
  Paint.AntiAlias = FALSE;
  GfxCanvasDrawRect(Canvas, &Thumb, &Paint);
}

VOID CScrollBar::OnPointerDown(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  (void)State;
  ThumbGrabbed = 0;
  INT32 Top = 0;
  INT32 Length = 0;
  CView *Own = GetView();
  if (Own != nullptr && GetThumb(&Top, &Length)) {
    // The press is relative to the view it landed on, which may be a row of the content.
    const CView *Origin = Target != nullptr ? Target : Own;
    INT32 LocalX = X + Origin->GetScreenX() - Own->GetScreenX();
    INT32 LocalY = Y + Origin->GetScreenY() - Own->GetScreenY();
    INT32 Right = Own->GetWidth() - THUMB_RIGHT_GAP;
    if (LocalX > Right - THUMB_WIDTH && LocalX <= Right && LocalY > Top && LocalY <= Top + Length) {
      ThumbGrabbed = 1;
    }
    // Moving the thumb along the whole viewport moves the content by its whole height.
    Scroller.Drag.ProportionalSpan = Own->GetHeight();
  }
  Scroller.Drag.Proportional = ThumbGrabbed;
  Scroller.Stop();
}

VOID CScrollBar::OnPointerUp(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Scroller.Fling();
  CGuiObject::OnPointerUp(X, Y, State, Target);
}

VOID CScrollBar::OnMessage(UINT32 Code) {
  switch (Code) {
    case MsgRelayout:
    case MsgNavLeft:
    case MsgNavRight:
    case MsgNavUp:
    case MsgNavDown:
    case MsgEnsureVisible:
    case MsgNavNext:
    case MsgNavPageUp:
    case MsgNavPageDown:
    case MsgNavHome:
    case MsgNavEnd:
    case MsgChildFocusIn:
    case MsgChildFocusOut:
      if (GetView() != nullptr) {
        GetView()->PostMessageUp(Code);
      }
      break;
    default:
      break;
  }
}
