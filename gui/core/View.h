// CView: the node of the visual tree. The screen root, the desktop, every page, dialog and
// widget and every inner part of a widget is a view. A view owns its place in the tree
// (parent, children in painting order: first painted first, last on top), its geometry in
// integer pixels, its absolute screen position, its appearance, an optional layout manager
// (CLayout, gui/core/Layout.h), an optional handler (CGuiObject, gui/core/GuiObject.h) that
// receives its events, an optional image, an offscreen cache and a list of listeners
// (CUpdateNode) told about geometry and appearance changes.
//
// Rendering and the caches are in ViewRender.cpp, event forwarding, hit testing, messages
// and focus navigation in ViewEvents.cpp. The only object outside the tree that views call
// is the compositor (InvalidateView: add the view's screen area to the dirty list;
// RequestRedraw: mark the view dirty and ask the main loop for a repaint).
//
// Ownership (the counting rules and the holder are in gui/core/RefCount.h):
// - A view starts at 1. AppendChild adds one for the parent; a view built with a parent
//   appends itself and drops its own reference, so a child belongs to its parent;
//   RemoveChild drops the parent's reference and deletes the child at zero. A view without
//   parent belongs to its creator, who ends it with Release.
// - The handler is born at 2 and its creator drops one (GuiDropCreatorReference); the other
//   belongs to the view (SetHandler), which releases it when it is destroyed.
// - Listeners (CUpdateNode) and the layout are held with AddReference and given back with
//   Release when they are replaced or the view goes.
// - Protector: every call out to the handler (events, geometry notices, drawing) holds the
//   handler (GuiHold) for the call, so a handler that closes its own view finishes first.
// - Pointers to other views of the tree (focus target, highlighted child, origin, child
//   origin, LastFocusedView, the compositor's views, focus lists, the pointer dispatcher)
//   are cleared when the view or a subtree holding it leaves the tree.
//
// The geometry and appearance fields are private: their setters invalidate the area,
// discard or re-render what was drawn and tell the listeners (geometry setters the
// handler too). Every appearance setter ends with ViewEventAppearance.
#ifndef GUI_CORE_VIEW_H
#define GUI_CORE_VIEW_H

#include "efi/Uefi.h"
#include "setup_model/InputTypes.h"
#include "gui/core/GuiObject.h"
#include "gui/core/gfx/Gfx.h"

class CLayout;
class COffscreenCanvas;

// Alignment of a view in its parent (horizontal and vertical alike).
enum ViewAlign : INT32 {
  ViewAlignStart = 0,   // at the margin from the left (top) edge
  ViewAlignCenter = 1,  // centred (integer division toward zero)
  ViewAlignEnd = 2,     // at the margin from the right (bottom) edge
  ViewAlignNone = 3,    // the position is left alone
};

// Listener event codes (CView::NotifyListeners, the masks of CView::AddListener). A
// listener is told when its mask and the code share a bit, so a mask of ViewEventX also
// hears ViewEventToFront and a mask of ViewEventY also hears ViewEventRelayout.
enum ViewEvent : UINT64 {
  ViewEventX = 0x1,          // SetX
  ViewEventY = 0x2,          // SetY
  ViewEventWidth = 0x4,      // SetWidth
  ViewEventHeight = 0x8,     // SetHeight
  ViewEventDirty = 0x10,     // MarkDirty: the content is rendered again
  ViewEventToFront = 0x11,   // BringToFront
  ViewEventRelayout = 0x12,  // Relayout: the children were laid out again
  // An appearance setter: rotation, pivot, opacity, colours, picture cache, clipping,
  // drawing flags, alignment, visibility, overhang, scale, colour matrix, image.
  ViewEventAppearance = 0x20,
};

// The pointer events a view forwards to its handler (CView::DispatchPointer); "bubbles":
// a view without handler passes it to its parent.
enum ViewPointerEvent : UINT32 {
  ViewPointerReserved = 0,       // handler only
  ViewPointerDown = 1,           // bubbles
  ViewPointerUp = 2,             // bubbles
  ViewPointerUpOutside = 3,      // bubbles
  ViewPointerClick = 4,          // handler only
  ViewPointerTertiaryPress = 5,  // handler only
  ViewPointerDrag = 6,           // handler only
  ViewPointerOver = 7,           // bubbles
  ViewPointerLeave = 8,          // bubbles
  ViewPointerEventCount = 9,
};

// The two axes of the geometry (CView::SetPosition, SetExtent, UpdateScreen).
enum ViewAxis : UINT32 {
  ViewAxisX = 0,  // x, width
  ViewAxisY = 1,  // y, height
};

struct ViewListener {
  CUpdateNode *Node;  // null: empty entry
  UINT64 Mask;
};

#define VIEW_LISTENER_GROWTH 100

// What a view was asked for while layouts were held (CView::LayoutPending).
enum : UINT8 {
  ViewPendingFit = 0x1,       // FitToChildren
  ViewPendingRelayout = 0x2,  // Relayout
};

class CView {
 public:
  GUI_POOL_OBJECT

  // A view with the default fields; with a parent it is appended as the parent's last child
  // (and belongs to it) and takes the parent's foreground colour. Null when the pool is
  // exhausted. The constructor does not tell the parent's layout (NotifyLayoutChildAdded).
  static CView *Create(CView *Parent);
  explicit CView(CView *Parent);
  // Destruction (also run by RemoveChild at count zero): releases the layout, removes every
  // child, frees the cache and picture, leaves a parent that still holds it, releases the
  // handler and the listeners.
  ~CView();
  // Drops one reference; deletes the view at zero (a view without parent: its creator's).
  VOID Release();
  VOID AddReference() { ReferenceCount++; }

  // --- Tree and geometry (View.cpp)

  INT32 GetScreenX() const { return ScreenX; }
  INT32 GetScreenY() const { return ScreenY; }
  INT32 CompareX(const CView *Other) const { return Other->ScreenX - ScreenX; }
  INT32 CompareY(const CView *Other) const { return Other->ScreenY - ScreenY; }
  CView *GetParent() const { return Parent; }
  // Stores the parent and takes its origin: the parent's child-origin node when it has one,
  // this view has no origin yet and does not keep its origin; otherwise the parent itself.
  VOID SetParent(CView *NewParent);
  CGuiObject *GetHandler() const { return Handler; }
  // Stores the object; a non-null object is attached to this view (AttachView). Null only
  // clears the field (releases nothing).
  VOID SetHandler(CGuiObject *Object);
  // Links the child as the last child and adds the parent's reference; returns the child.
  // A child that still has another parent leaves it first (the reference moves with it);
  // appending a child that is already this view's child moves it to the end. Null for a
  // null child or one that would make a cycle (this view or one of its ancestors).
  CView *AppendChild(CView *Child);
  // The layout's OnChildAdded (this view, child) when there is a layout.
  VOID NotifyLayoutChildAdded(CView *Child);
  // Unlinks the child, clears its parent, tells the layout, then drops the parent's
  // reference (the child is deleted at zero). Nothing for a view that is not a child.
  // Ancestors whose focus target or highlighted child lies in the child's subtree forget it.
  VOID RemoveChild(CView *Child);
  VOID MoveChildLast(CView *Child);
  VOID MoveChildFirst(CView *Child);
  // The parent's MoveChildLast (MoveChildFirst), the area invalidated for the new painting
  // order; BringToFront then tells the listeners (ViewEventToFront).
  VOID BringToFront();
  VOID SendToBack();

  BOOLEAN IsDirty() const { return Dirty != 0; }

  // Listeners: the view holds a reference of each node (AddReference / Release).
  CUpdateNode *AddListener(CUpdateNode *Node, UINT64 Mask);
  VOID RemoveListener(CUpdateNode *Node);
  VOID NotifyListeners(UINT64 Event) {
    if (Listened != 0) {
      TellListeners(Event);
    }
  }

  CView *GetNextSibling() const { return NextSibling; }
  VOID SetNextSibling(CView *V) { NextSibling = V; }
  CView *GetPrevSibling() const { return PrevSibling; }
  VOID SetPrevSibling(CView *V) { PrevSibling = V; }
  CView *GetFirstChild() const { return FirstChild; }
  VOID SetFirstChild(CView *V) { FirstChild = V; }
  CView *GetLastChild() const { return LastChild; }
  VOID SetLastChild(CView *V) { LastChild = V; }

  // Resizes the view to its visible children when auto size, auto width or auto height is
  // set: width = fit padding A + fit padding B + the largest x + width, height = the largest
  // y + height.
  VOID FitToChildren();
  // FitToChildren, then Relayout when Flag is set.
  VOID ChildGeometryChanged(BOOLEAN Flag);
  // The layout's Relayout (this view) when there is one, then NotifyListeners(ViewEventRelayout).
  VOID Relayout();
  CLayout *GetLayout() const { return Layout; }
  // With a layout: stores it, takes a reference, lays the children out and returns it. With
  // null: returns the current layout and changes nothing. A layout replacing another
  // releases the old one.
  CLayout *SetLayout(CLayout *NewLayout);

  CView *GetFocusTarget() const { return FocusTarget; }
  VOID SetFocusTarget(CView *V) { FocusTarget = V; }

  UINT32 GetId() const { return Id; }
  VOID SetId(UINT32 Value) { Id = Value; }
  INT32 GetX() const { return X; }
  INT32 GetY() const { return Y; }
  INT32 GetWidth() const { return Width; }
  INT32 GetHeight() const { return Height; }
  // Position on an axis: invalidate the old and new areas, store, recompute the screen
  // positions of the subtree, invalidate pictures from the parent, notify listeners
  // (ViewEventX / ViewEventY), the handler's OnXChanged / OnYChanged and, when the value
  // changed, the parent's ChildGeometryChanged.
  VOID SetPosition(ViewAxis Axis, INT32 Value);
  VOID SetX(INT32 Value) { SetPosition(ViewAxisX, Value); }
  VOID SetY(INT32 Value) { SetPosition(ViewAxisY, Value); }
  // Extent on an axis: invalidate, store, relayout own children and the parent, drop the
  // cache when it changed, align, redraw, notify (ViewEventWidth / ViewEventHeight), the
  // handler's OnWidthChanged / OnHeightChanged, the parent's ChildGeometryChanged when
  // changed, and keep inside the clipping ancestor when asked.
  VOID SetExtent(ViewAxis Axis, INT32 Value);
  VOID SetWidth(INT32 Value) { SetExtent(ViewAxisX, Value); }
  VOID SetHeight(INT32 Value) { SetExtent(ViewAxisY, Value); }
  // Aligns View (and then each of its descendants, depth first) in its parent.
  static VOID ApplyAlignment(CView *View);
  // Recomputes the screen position on the axis for the view and its subtree (a dirty view
  // on the screen asks for its redraw). While every view is placed from its parent, a view
  // whose position comes out as it was ends the walk there: nothing under it moved.
  VOID UpdateScreen(ViewAxis Axis);
  VOID UpdateScreenX() { UpdateScreen(ViewAxisX); }
  VOID UpdateScreenY() { UpdateScreen(ViewAxisY); }
  VOID UnlinkChild(CView *Child);

  INT32 GetRotation() const { return Rotation; }
  VOID SetRotation(INT32 Degrees);
  INT32 GetPivotX() const { return PivotX; }
  VOID SetPivotX(INT32 Value);
  INT32 GetPivotY() const { return PivotY; }
  VOID SetPivotY(INT32 Value);
  UINT8 GetAlpha() const { return Alpha; }
  // Store, invalidate; flattened ancestors record their picture again.
  VOID SetAlpha(UINT8 Value);
  UINT32 GetBackgroundColor() const { return BackgroundColor; }
  VOID SetBackgroundColor(UINT32 Argb);
  UINT32 GetForegroundColor() const { return ForegroundColor; }
  VOID SetForegroundColor(UINT32 Argb);
  UINT8 GetPictureCache() const { return PictureCache; }
  VOID SetPictureCache(UINT8 Flag);
  UINT8 GetFocusable() const { return Focusable; }
  VOID SetFocusable(UINT8 Flag) { Focusable = Flag; }
  UINT8 GetKeyRedirect() const { return KeyRedirect; }
  VOID SetKeyRedirect(UINT8 Flag) { KeyRedirect = Flag; }
  UINT8 GetClipChildren() const { return ClipChildren; }
  VOID SetClipChildren(UINT8 Flag);
  UINT8 GetFlagA0() const { return FlagA0; }
  VOID SetFlagA0(UINT8 Flag) { FlagA0 = Flag; }
  UINT8 GetNavigable() const { return Navigable; }
  VOID SetNavigable(UINT8 Flag) { Navigable = Flag; }
  UINT8 GetShadow() const { return Shadow; }
  VOID SetShadow(UINT8 Flag);
  // Stores a flag that adds to the drawing (shadow, background, border, image): a set flag
  // marks the content dirty; the view is redrawn.
  VOID SetDrawingFlag(UINT8 *Field, UINT8 Flag);
  UINT8 GetFillBackground() const { return FillBackground; }
  VOID SetFillBackground(UINT8 Flag);
  UINT8 GetDrawBorder() const { return DrawBorder; }
  VOID SetDrawBorder(UINT8 Flag);
  INT32 GetHorizontalAlign() const { return HorizontalAlign; }
  VOID SetHorizontalAlign(INT32 Mode);
  INT32 GetVerticalAlign() const { return VerticalAlign; }
  VOID SetVerticalAlign(INT32 Mode);
  UINT8 GetVisible() const { return Visible; }
  // Invalidate (a hidden view paints nothing that would cover what it left), store, redraw,
  // the own layout's Relayout and the parent's Relayout.
  VOID SetVisible(UINT8 Flag);
  UINT8 GetKeepOrigin() const { return KeepOrigin; }
  VOID SetKeepOrigin(UINT8 Flag) { KeepOrigin = Flag; }
  CView *GetChildOrigin() const { return ChildOrigin; }
  VOID SetChildOrigin(CView *V) { ChildOrigin = V; }
  CView *GetOrigin() const { return Origin; }
  // Store, redraw, then SetX (x) and SetY (y) to recompute the screen position.
  VOID SetOrigin(CView *V);
  // The origin view is going away: the view is placed from its parent again (its screen
  // position is recomputed at the next move); nothing is drawn or told.
  VOID ForgetOrigin();
  UINT8 GetOverhang() const { return Overhang; }
  VOID SetOverhang(UINT8 Flag);
  INT32 GetAuxValue() const { return AuxValue; }
  VOID SetAuxValue(INT32 Value) { AuxValue = Value; }
  INT32 GetOverhangSize() const { return OverhangSize; }
  VOID SetOverhangSize(INT32 Value);
  INT32 GetAlignMarginX() const { return AlignMarginX; }
  VOID SetAlignMarginX(INT32 Value) { AlignMarginX = Value; }
  INT32 GetAlignMarginY() const { return AlignMarginY; }
  VOID SetAlignMarginY(INT32 Value) { AlignMarginY = Value; }
  float GetAuxFloat() const { return AuxFloat; }
  VOID SetAuxFloat(float Value);
  UINT8 GetHitTestable() const { return HitTestable; }
  VOID SetHitTestable(UINT8 Flag) { HitTestable = Flag; }
  UINT8 GetBlurBehind() const { return BlurBehind; }
  VOID SetBlurBehind(UINT8 Flag) { BlurBehind = Flag; }
  VOID *GetAuxPointer() const { return AuxPointer; }
  UINT8 GetImageVisible() const { return ImageVisible; }
  VOID SetImageVisible(UINT8 Flag);
  UINT8 GetContentDirty() const { return ContentDirty; }
  VOID SetContentDirty(UINT8 Flag) { ContentDirty = Flag; }
  UINT8 GetOpaque() const { return Opaque; }
  VOID SetOpaque(UINT8 Flag) { Opaque = Flag; }
  UINT8 GetExcludeFromLayout() const { return ExcludeFromLayout; }
  VOID SetExcludeFromLayout(UINT8 Flag) { ExcludeFromLayout = Flag; }
  UINT8 GetFlagF4() const { return FlagF4; }
  VOID SetFlagF4(UINT8 Flag) { FlagF4 = Flag; }
  INT32 GetFitPaddingA() const { return FitPaddingA; }
  VOID SetFitPaddingA(INT32 Value) { FitPaddingA = Value; }
  INT32 GetFitPaddingB() const { return FitPaddingB; }
  VOID SetFitPaddingB(INT32 Value) { FitPaddingB = Value; }
  UINT8 GetAutoSize() const { return AutoSize; }
  VOID SetAutoSize(UINT8 Flag) { AutoSize = Flag; }
  UINT8 GetAutoWidth() const { return AutoWidth; }
  VOID SetAutoWidth(UINT8 Flag) { AutoWidth = Flag; }
  UINT8 GetAutoHeight() const { return AutoHeight; }
  VOID SetAutoHeight(UINT8 Flag) { AutoHeight = Flag; }
  UINT8 GetKeepInside() const { return KeepInside; }
  VOID SetKeepInside(UINT8 Flag) { KeepInside = Flag; }
  UINT8 GetColorMatrixEnabled() const { return ColorMatrixEnabled; }
  VOID SetColorMatrixEnabled(UINT8 Flag);
  float GetScale() const { return Scale; }
  VOID SetScale(float Value);
  UINT8 GetKeepContents() const { return KeepContents; }
  VOID SetKeepContents(UINT8 Flag) { KeepContents = Flag; }
  CView *GetHighlightedChild() const { return HighlightedChild; }
  VOID SetHighlightedChild(CView *V) { HighlightedChild = V; }
  UINT8 GetTrackHighlight() const { return TrackHighlight; }
  VOID SetTrackHighlight(UINT8 Flag) { TrackHighlight = Flag; }
  UINT8 GetHighlighted() const { return Highlighted; }
  VOID SetHighlighted(UINT8 Flag) { Highlighted = Flag; }

  // --- Rendering and caches (ViewRender.cpp)

  // The compositor's InvalidateView with this view.
  VOID Invalidate();
  // Sets the dirty flag, then the compositor's RequestRedraw with this view.
  VOID RequestRedraw();
  // Re-renders, into the view's cache, every dirty view with content of its own in the
  // subtree (skipping offscreen and hidden subtrees). A view whose visible box a later view
  // paints over with opaque pixels is left dirty, without a cache made for it, while no view
  // on the screen blurs what lies behind it: the first render that finds it in sight renders
  // it. BeforePaint: the render the flush runs before it paints, which counts as covers only
  // views that will paint opaque pixels without a cache still to be made.
  VOID Render(BOOLEAN BeforePaint = FALSE);
  // Render for the subtree within Clip (the screen as the ancestors' clips leave it); Cover:
  // the later view found painting over an ancestor's box, tried first (or null).
  enum : UINT8 { RenderAll, RenderLeave, RenderLeaveStrict };
  VOID RenderWithin(const GfxRect *Clip, const CView *Cover, UINT8 Mode);
  // Renders the view's own content into its cache when it is dirty.
  VOID RenderOwn();
  // Paints the subtree into Canvas for the rectangle list (screen coordinates), clipped to
  // Clip and shifted by (-OffsetX, -OffsetY). With blur behind the list's first entry
  // becomes the screen rectangle (the list is the compositor's dirty list). A rotated view
  // is drawn whole and turned, with its subtree, into each rectangle its turned bounds meet.
  VOID Paint(GfxCanvas *Canvas, INT32 RectCount, GfxRect *Rects, const GfxRect *Clip, float OffsetX,
             float OffsetY);
  // NotifyListeners(ViewEventDirty), then sets the dirty flag.
  VOID MarkDirty();
  VOID InvalidatePicture() { PictureValid = 0; }
  // InvalidatePicture on this view and every ancestor that has the picture cache set.
  static VOID InvalidatePictureChain(CView *View);
  // The listed rectangles (bit i: Rects[i] within Clip, for the bits of Wanted; at most 64)
  // that painting the subtree fills with opaque pixels, whatever lay under them. The view
  // must be shown, unturned, without blur behind or picture cache, and its box must hold
  // the part; then its own cache (or plain fill) fills it when opaque at a full effective
  // alpha, or else one of its children does, searched Depth levels down. Parts that are not
  // whole pixels never count. Paint leaves out of a view's own content and of each child
  // the parts a later child fills so (searched CoverSearchDepth levels down): those pixels
  // are lost under it, so the result is the same.
  static constexpr UINT32 CoverSearchDepth = 3;
  UINT64 OpaqueParts(INT32 RectCount, const GfxRect *Rects, const GfxRect *Clip, UINT64 Wanted, UINT32 Depth) const;
  // Flattens the view and its subtree into Picture.
  VOID RecordPicture();
  // For the subtree: a view with a cache is marked dirty and its cache freed.
  VOID ReleaseCaches();
  // Hidden or entirely off the screen root (releasing the subtree's caches then).
  BOOLEAN IsOffscreen();
  VOID GetScreenRect(GfxRect *Out) const;
  COffscreenCanvas *GetCacheBitmap() const { return Cache; }
  // Sets content dirty, creates the cache at the view's size when needed and returns its
  // pixels (null when it cannot be made). The caller brackets writes with
  // GfxBitmapLockPixels / GfxBitmapUnlockPixels on the cache's bitmap.
  UINT32 *LockPixels();
  BOOLEAN IntersectsScreen() const;
  // The view's alpha times each ancestor's alpha, step by step (value * alpha / 255).
  UINT8 GetEffectiveAlpha() const;
  // Stores the coefficients (null: nothing); painted through them when enabled.
  VOID SetColorMatrix(const float Coefficients[20]);
  const GfxColorMatrix *GetColorMatrix() const { return &ColorMatrix; }
  // Images come from the image cache, which owns them; then RequestRedraw. Drawing an image
  // also needs image visible set.
  VOID SetImageById(const EFI_GUID *Package, UINT16 ImageId);
  VOID SetImageByPath(const CHAR16 *Path);
  VOID SetImageFromData(const VOID *Pixels, UINTN Size, const UINT8 Key[16]);
  // Makes the bitmap (normally the image cache's) the view's image, holding a reference of
  // it (ImageCacheRetain); the previous image's reference is given back.
  VOID SetImageBitmap(GfxBitmap *Bitmap);
  VOID ReleaseImage();
  GfxBitmap *GetImage() const { return Image; }

  // --- Events, hit testing and messages (ViewEvents.cpp)

  BOOLEAN ContainsPoint(INT32 Px, INT32 Py) const;
  // The deepest visible view under the screen point; with Flag 1 only children that are
  // hit-testable are answered (this view itself whether or not it is).
  CView *HitTest(INT32 Px, INT32 Py, UINT32 Flag);
  // Depth-first, pre-order from this view.
  CView *FindById(UINT32 SearchId);
  // The nearest ancestor with clip children set, else the compositor's screen root.
  CView *FindClipAncestor() const;
  VOID KeepInsideClipAncestor();
  static CView *FindNextFocusable(CView *Start);
  static CView *FindPrevFocusable(CView *Start);
  VOID UpdateHighlight();

  // Offers the pointer event to this view's handler (held for the call). Without a handler
  // a bubbling event goes on to the parent view, the others end here.
  VOID DispatchPointer(ViewPointerEvent Event, INT32 Px, INT32 Py, UINT32 State, CView *Target);
  VOID PointerReserved(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerReserved, Px, Py, State, Target);
  }
  VOID PointerDown(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerDown, Px, Py, State, Target);
  }
  VOID PointerUp(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerUp, Px, Py, State, Target);
  }
  VOID Click(INT32 Px, INT32 Py, UINT32 State, CView *Target) { DispatchPointer(ViewPointerClick, Px, Py, State, Target); }
  VOID PointerUpOutside(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerUpOutside, Px, Py, State, Target);
  }
  VOID SecondaryDown(INT32, INT32, UINT32, CView *) {}
  VOID SecondaryUp(INT32, INT32, UINT32, CView *) {}
  VOID TertiaryPress(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerTertiaryPress, Px, Py, State, Target);
  }
  VOID PointerDrag(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerDrag, Px, Py, State, Target);
  }
  VOID PointerOver(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerOver, Px, Py, State, Target);
  }
  VOID PointerLeave(INT32 Px, INT32 Py, UINT32 State, CView *Target) {
    DispatchPointer(ViewPointerLeave, Px, Py, State, Target);
  }
  // The handler's OnAction; FALSE without handler.
  BOOLEAN OnAction(ActionCode Action);
  VOID FocusIn();
  VOID FocusOut();
  VOID Tick(UINT32 Argument);
  VOID SendMessage(UINT32 Code);
  VOID BroadcastMessage(UINT32 Code);
  VOID PostMessageUp(UINT32 Code);
  UINTN HandlerHookA();
  VOID HandlerHookB();
  UINTN HandlerHookC();
  VOID HandlerHookD();

  // --- Fields, in the class's order

  CView *Parent;
  CView *FirstChild;
  CView *LastChild;
  CView *NextSibling;
  CView *PrevSibling;
  UINT8 Dirty;
  // The view's own bookkeeping, kept beside the tree links that every walk reads anyway.
  // Set only while its subtree leaves the tree (pointers into it are cleared) and, through
  // a teardown, on each view the teardown frees.
  UINT8 Departing;
  UINT8 LayoutPending;  // ViewPending* asked for while layouts were held
  // Set for good once the view is placed from an origin other than its parent (or had its
  // origin forgotten): its screen position may then lag its origin's until it moves.
  UINT8 PlacedElsewhere;
  // The views of the subtree (this one too) with an alignment on either axis: alignment
  // passes only the branches that have one.
  UINT32 AlignedViews;
  CGuiObject *Handler;
  COffscreenCanvas *Cache;
  UINT8 PictureValid;
  UINT8 Listened;  // ListenerCount != 0: NotifyListeners has someone to tell
  GfxBitmap *Picture;
 private:
  INT32 ScreenX;
  INT32 ScreenY;
 public:
  CLayout *Layout;
  CView *FocusTarget;
  UINT32 Id;
 private:
  INT32 X;
  INT32 Y;
  INT32 Width;
  INT32 Height;
  INT32 Rotation;
  INT32 PivotX;
  INT32 PivotY;
  UINT8 Alpha;
  UINT32 BackgroundColor;
  UINT32 ForegroundColor;
  UINT8 PictureCache;
 public:
  UINT8 Focusable;
  UINT8 KeyRedirect;
 private:
  UINT8 ClipChildren;
 public:
  UINT8 FlagA0;  // stored only (the widget base sets it on its views); nothing in the view reads it
  UINT8 Navigable;
 private:
  UINT8 Shadow;
  UINT8 FillBackground;
  UINT8 DrawBorder;
  INT32 HorizontalAlign;
  INT32 VerticalAlign;
  UINT8 Visible;
 public:
  UINT8 KeepOrigin;
  CView *ChildOrigin;
 private:
  CView *Origin;
  UINT8 Overhang;
 public:
  INT32 AuxValue;  // the blur style of a text view's glyph blur (0 to 3)
 private:
  INT32 OverhangSize;
 public:
  INT32 AlignMarginX;
  INT32 AlignMarginY;
 private:
  float AuxFloat;  // stored; a change redraws the view
 public:
  UINT8 HitTestable;
  UINT8 BlurBehind;
  VOID *AuxPointer;  // read only through GetAuxPointer (null)
 private:
  UINT8 ImageVisible;
 public:
  UINT8 ContentDirty;
  UINT8 Opaque;
  UINT8 ExcludeFromLayout;
  UINT8 FlagF4;  // stored only
  INT32 FitPaddingA;
  INT32 FitPaddingB;
  UINT8 AutoSize;
  UINT8 AutoWidth;
  UINT8 AutoHeight;
  UINT8 KeepInside;
 private:
  UINT8 ColorMatrixEnabled;
  float Scale;
 public:
  UINT8 KeepContents;
  CView *HighlightedChild;
  UINT8 TrackHighlight;
  UINT8 Highlighted;
  INT32 ListenerCapacity;
  INT32 ListenerCount;
  ViewListener *Listeners;
  GfxBitmap *Image;
  INT32 ImageWidth;
  INT32 ImageHeight;
 private:
  GfxColorMatrix ColorMatrix;
 public:
  INT32 ReferenceCount;

  // Layout hold, for building a tree of new widgets whose geometry is set piece by piece:
  // while held, the fit to the children and the relayout that a geometry change asks of a
  // view (ChildGeometryChanged, Relayout, a resize's own-layout pass) are only recorded on
  // the view. The last ReleaseLayouts runs them, children first, over the tree of Any (and
  // the screen root's), until none is asked for: the views end where the same changes made
  // one at a time put them, without laying a container out again for each child set.
  static VOID HoldLayouts();
  static VOID ReleaseLayouts(CView *Any);

 private:
  VOID TellListeners(UINT64 Event);
  // UpdateScreen for a view placed from its parent, whose screen position on the axis is
  // ParentScreen (while no view is placed elsewhere). Settled: ViewCompositorRedrawSettled
  // held when the walk began (nothing in the walk can make it fail again).
  VOID PlaceOnScreen(ViewAxis Axis, INT32 ParentScreen, BOOLEAN Settled);
  // Moves the children after this view came to Screen on the axis, then ScreenMoved.
  VOID ChildrenFollow(ViewAxis Axis, INT32 Screen, BOOLEAN Settled);
  // The redraw a dirty view asks for once its screen position changed.
  VOID ScreenMoved(BOOLEAN Settled);
  struct AxisFields;
  static const AxisFields Axes[2];
  // The end of every appearance setter: the flattened pictures from Stale up (this view
  // when its own drawing changed, the parent when only how it is painted did) are recorded
  // again, then the listeners hear ViewEventAppearance.
  VOID AppearanceChanged(CView *Stale);
};

// The view that most recently took the focus (set by the widgets' focus-in) or, in a
// container, passed a child's focus-in upwards; containers read it as their focused
// descendant. A view that is destroyed is no longer it (null then).
extern CView *LastFocusedView;

// Returns the views' globals to their load-time values.
VOID ViewResetGlobals(VOID);

#endif  // GUI_CORE_VIEW_H
