// Paths: a growable list of commands in user coordinates, replayed into the 2D library
// when drawn or used as a clip.
#include <math.h>

#include "gui/core/gfx/GfxPrivate.h"
#include "setup_model/HelperLib.h"

// Control-point distance of a quarter circle drawn as one cubic, per unit radius.
#define GFX_KAPPA 0.5522847498f

// All zero is a valid empty path: the first command allocates the buffer. For a path that already
// holds commands use Reset or Finish, as this would drop the buffer without freeing it.
VOID GfxPathInit(GfxPath *Path) {
  if (Path != NULL) {
    SetBytes(Path, sizeof(*Path), 0);
  }
}

// Leaves the path as Init does, so it can be filled again or finished twice.
VOID GfxPathFinish(GfxPath *Path) {
  if (Path != NULL) {
    FreeAndNull((VOID **)&Path->Verbs);
    SetBytes(Path, sizeof(*Path), 0);
  }
}

// Keeps the buffer for the next shape, and the fill rule as well; only the commands and the
// failure mark go.
VOID GfxPathReset(GfxPath *Path) {
  if (Path != NULL) {
    Path->Count = 0;
    Path->Failed = FALSE;
  }
}

// Adds one cleared command, or returns null once the path has failed. A failure sticks until Reset
// or Finish, so callers can issue a whole shape without checking each step. The pointer holds only
// until the next Append, which may move the buffer.
static GfxPathVerb *Append(GfxPath *Path, GfxVerbKind Kind) {
  if (Path == NULL || Path->Failed) {
    return NULL;
  }
  if (Path->Count == Path->Capacity) {
    UINT32 NewCapacity = Path->Capacity == 0 ? 16 : Path->Capacity * 2;
    // Doubling from 16 reaches this limit of 1048576 commands exactly; the next doubling marks the
    // path failed, long before the 32-bit count could wrap.
    if (NewCapacity > 0x100000) {
      Path->Failed = TRUE;
      return NULL;
    }
    VOID *Grown = ResizePool(Path->Verbs, Path->Capacity * sizeof(GfxPathVerb),
                             NewCapacity * sizeof(GfxPathVerb));
    if (Grown == NULL) {
      Path->Failed = TRUE;
      return NULL;
    }
    Path->Verbs = (GfxPathVerb *)Grown;
    Path->Capacity = NewCapacity;
  }
  GfxPathVerb *Verb = &Path->Verbs[Path->Count++];
  SetBytes(Verb, sizeof(*Verb), 0);
  Verb->Kind = Kind;
  return Verb;
}

// Count must not exceed 6, the size of P.
static VOID AppendPoints(GfxPath *Path, GfxVerbKind Kind, const float *Points, UINT32 Count) {
  GfxPathVerb *Verb = Append(Path, Kind);
  if (Verb != NULL) {
    for (UINT32 Index = 0; Index < Count; Index++) {
      Verb->P[Index] = Points[Index];
    }
  }
}

VOID GfxPathMoveTo(GfxPath *Path, float X, float Y) {
  float P[2] = {X, Y};
  AppendPoints(Path, GfxVerbMove, P, 2);
}

VOID GfxPathLineTo(GfxPath *Path, float X, float Y) {
  float P[2] = {X, Y};
  AppendPoints(Path, GfxVerbLine, P, 2);
}

VOID GfxPathQuadTo(GfxPath *Path, float X1, float Y1, float X2, float Y2) {
  float P[4] = {X1, Y1, X2, Y2};
  AppendPoints(Path, GfxVerbQuad, P, 4);
}

VOID GfxPathCubicTo(GfxPath *Path, float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  float P[6] = {X1, Y1, X2, Y2, X3, Y3};
  AppendPoints(Path, GfxVerbCubic, P, 6);
}

// Stored as given; the angles become radians and the sign of the sweep picks the direction only
// when the path is replayed.
VOID GfxPathArc(GfxPath *Path, float CenterX, float CenterY, float Radius, float StartDeg, float SweepDeg) {
  float P[5] = {CenterX, CenterY, Radius, StartDeg, SweepDeg};
  AppendPoints(Path, GfxVerbArc, P, 5);
}

VOID GfxPathClose(GfxPath *Path) { Append(Path, GfxVerbClose); }

VOID GfxPathAddRect(GfxPath *Path, const GfxRect *Rect) {
  if (Rect == NULL) {
    return;
  }
  // Runs right along the top and then down, the same direction as the round rectangle and the
  // oval. Nested shapes therefore add up under the winding rule; a hole needs the even-odd rule.
  GfxPathMoveTo(Path, Rect->Left, Rect->Top);
  GfxPathLineTo(Path, Rect->Right, Rect->Top);
  GfxPathLineTo(Path, Rect->Right, Rect->Bottom);
  GfxPathLineTo(Path, Rect->Left, Rect->Bottom);
  GfxPathClose(Path);
}

VOID GfxPathAddRoundRect(GfxPath *Path, const GfxRect *Rect, float RadiusX, float RadiusY) {
  if (Rect == NULL) {
    return;
  }
  float W = Rect->Right - Rect->Left;
  float H = Rect->Bottom - Rect->Top;
  float Rx = RadiusX < 0 ? 0 : RadiusX;
  float Ry = RadiusY < 0 ? 0 : RadiusY;
  // Limits each radius on its own, so opposite corners meet at most: a 100 by 40 box with both
  // radii 30 gets 30 and 20. A box of zero or negative size ends up with no positive radius and
  // goes the plain way below.
  if (Rx > W / 2) Rx = W / 2;
  if (Ry > H / 2) Ry = H / 2;
  if (Rx <= 0 || Ry <= 0) {
    GfxPathAddRect(Path, Rect);
    return;
  }
  float L = Rect->Left, T = Rect->Top, R = Rect->Right, B = Rect->Bottom;
  float Kx = Rx * GFX_KAPPA, Ky = Ry * GFX_KAPPA;
  GfxPathMoveTo(Path, L + Rx, T);
  GfxPathLineTo(Path, R - Rx, T);
  // Each control point lies on a box edge, Kx or Ky from the curve's end towards the corner, so
  // the curve leaves and joins the straight edges without a kink. For a radius of 10 that is about
  // 5.52.
  GfxPathCubicTo(Path, R - Rx + Kx, T, R, T + Ry - Ky, R, T + Ry);
  GfxPathLineTo(Path, R, B - Ry);
  GfxPathCubicTo(Path, R, B - Ry + Ky, R - Rx + Kx, B, R - Rx, B);
  GfxPathLineTo(Path, L + Rx, B);
  GfxPathCubicTo(Path, L + Rx - Kx, B, L, B - Ry + Ky, L, B - Ry);
  GfxPathLineTo(Path, L, T + Ry);
  GfxPathCubicTo(Path, L, T + Ry - Ky, L + Rx - Kx, T, L + Rx, T);
  GfxPathClose(Path);
}

VOID GfxPathAddOval(GfxPath *Path, const GfxRect *Bounds) {
  if (Bounds == NULL) {
    return;
  }
  float Cx = (Bounds->Left + Bounds->Right) / 2, Cy = (Bounds->Top + Bounds->Bottom) / 2;
  float Rx = (Bounds->Right - Bounds->Left) / 2, Ry = (Bounds->Bottom - Bounds->Top) / 2;
  float Kx = Rx * GFX_KAPPA, Ky = Ry * GFX_KAPPA;
  // Starts at the rightmost point and goes through bottom, left and top, one cubic per quarter.
  GfxPathMoveTo(Path, Cx + Rx, Cy);
  GfxPathCubicTo(Path, Cx + Rx, Cy + Ky, Cx + Kx, Cy + Ry, Cx, Cy + Ry);
  GfxPathCubicTo(Path, Cx - Kx, Cy + Ry, Cx - Rx, Cy + Ky, Cx - Rx, Cy);
  GfxPathCubicTo(Path, Cx - Rx, Cy - Ky, Cx - Kx, Cy - Ry, Cx, Cy - Ry);
  GfxPathCubicTo(Path, Cx + Kx, Cy - Ry, Cx + Rx, Cy - Ky, Cx + Rx, Cy);
  GfxPathClose(Path);
}

VOID GfxPathAddCircle(GfxPath *Path, float CenterX, float CenterY, float Radius) {
  GfxRect Bounds = {CenterX - Radius, CenterY - Radius, CenterX + Radius, CenterY + Radius};
  GfxPathAddOval(Path, &Bounds);
}

VOID GfxEmitPath(cairo_t *Cr, const GfxPath *Path) {
  // A failed path draws nothing at all rather than a shape cut short.
  if (Path == NULL || Path->Failed) {
    return;
  }
  // The rule stays set in the context after this call, so a later fill or clip there uses it too.
  cairo_set_fill_rule(Cr, Path->FillRule == GfxFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  for (UINT32 Index = 0; Index < Path->Count; Index++) {
    const GfxPathVerb *V = &Path->Verbs[Index];
    switch (V->Kind) {
      case GfxVerbMove:
        cairo_move_to(Cr, V->P[0], V->P[1]);
        break;
      case GfxVerbLine:
        cairo_line_to(Cr, V->P[0], V->P[1]);
        break;
      case GfxVerbQuad: {
        // Without a current point the quadratic's own control point stands in as the start, which
        // is also where cairo begins a curve in that case.
        double X0 = V->P[0], Y0 = V->P[1];
        if (cairo_has_current_point(Cr)) {
          cairo_get_current_point(Cr, &X0, &Y0);
        }
        // The quadratic as a cubic: control points two thirds of the way to its control.
        double C1x = X0 + 2.0 / 3.0 * (V->P[0] - X0), C1y = Y0 + 2.0 / 3.0 * (V->P[1] - Y0);
        double C2x = V->P[2] + 2.0 / 3.0 * (V->P[0] - V->P[2]);
        double C2y = V->P[3] + 2.0 / 3.0 * (V->P[1] - V->P[3]);
        // From (0, 0) with control (3, 3) and end (6, 0) the cubic's control points are (2, 2) and
        // (4, 2).
        cairo_curve_to(Cr, C1x, C1y, C2x, C2y, V->P[2], V->P[3]);
        break;
      }
      case GfxVerbCubic:
        cairo_curve_to(Cr, V->P[0], V->P[1], V->P[2], V->P[3], V->P[4], V->P[5]);
        break;
      case GfxVerbArc: {
        double Start = V->P[3] * M_PI / 180.0;
        double End = (V->P[3] + V->P[4]) * M_PI / 180.0;
        // cairo_arc raises an end angle below the start by full turns, so a sweep of -90 from 90
        // degrees would run 270 degrees the other way. Both calls first draw a line from the
        // current point, if there is one, to the arc's start.
        if (V->P[4] >= 0) {
          cairo_arc(Cr, V->P[0], V->P[1], V->P[2], Start, End);
        } else {
          cairo_arc_negative(Cr, V->P[0], V->P[1], V->P[2], Start, End);
        }
        break;
      }
      case GfxVerbClose:
        cairo_close_path(Cr);
        break;
    }
  }
}
