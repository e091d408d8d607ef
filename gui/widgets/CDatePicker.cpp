/*
 * Lets the user edit a date held as four bytes in the widget's value. Closed, the picker shows the
 * formatted value as a title; open, it shows a panel with day, month and year fields, arrows above
 * and below them, and two end buttons. Opening copies the value into Working, the arrows and keys
 * change that copy, and confirming writes it back before the listener is told. Field index 0, 1 or
 * 2 means day, month or year in the per-field arrays. The Open flag decides how layout, colours
 * and input behave, so it has to change before the panel is closed or laid out again.
 */
#include "gui/widgets/CDatePicker.h"

#include "efi/Guids.h"
#include "gui/core/FocusList.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/Layout.h"
#include "gui/core/TextView.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"

#define PICKER_TITLE_WIDTH     300
#define PICKER_DATE_TITLE_INK  0xFFFFFFFFU
#define PICKER_FIELD_INK       0xFF404040U
// The shorter word starts further right, so that both titles sit near the middle of buttons of the
// same width.
#define PICKER_SET_TITLE_X     30
#define PICKER_CANCEL_TITLE_X  15
// The buttons' size until the pages style them (the arrows follow the field width).
#define PICKER_ARROW_HEIGHT    16
#define PICKER_BUTTON_WIDTH    100
#define PICKER_BUTTON_HEIGHT   26
#define PICKER_ARROW_FACE      0xFF45474AU
#define PICKER_PANEL_FACE      0xFF2B2C2DU
#define PICKER_FOCUS_FACE      0xCC1CECFEU
#define PICKER_ARROW_INK       0xFFFFFFFFU
// These two years bound stepping only; a stored year outside them is still read and shown until
// the user steps it.
#define PICKER_YEAR_FIRST      1990
#define PICKER_YEAR_LAST       2100
// Bytes of the date record in the value (year, month, day).
#define PICKER_DATE_BYTES      4

// Follows the panel's layout: the picker's OnHeightChanged on each relayout of the panel.
class CPickerHeightRelay : public CUpdateNode {
 public:
  GUI_POOL_OBJECT
  explicit CPickerHeightRelay(CDatePicker *Owner) : Picker(Owner) {}
  // The panel's listener list holds a reference to this node, so the node can outlive the picker;
  // the null test covers that case. The hold keeps the picker referenced while its layout runs.
  VOID Update() override {
    if (Picker != nullptr) {
      GuiHold<CDatePicker> Hold(Picker);
      Picker->OnHeightChanged();
    }
  }
  CDatePicker *Picker;  // cleared by the picker's destructor
};

namespace {

// An unchecked downcast. It is valid because the setters using it are installed in PickerRows,
// which SetProperties applies with the picker itself.
CDatePicker *Picker(CWidgetBase *Widget) { return static_cast<CDatePicker *>(Widget); }

// 2024 and 2000 are leap years, 2100 is not.
BOOLEAN IsLeap(INT32 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

// A month outside 1 to 12 yields 31 instead of indexing past the table, which matters because
// ReadWorking does not check the month it reads. February 2024 gives 29, February 2023 gives 28.
INT32 LastDay(INT32 Year, INT32 Month) {
  static const UINT8 Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) {
    return 31;
  }
  return Month == 2 && IsLeap(Year) ? 29 : Days[Month - 1];
}

// The picker a button callback's context names.
CDatePicker *FromContext(UINT64 Context) { return reinterpret_cast<CDatePicker *>(static_cast<UINTN>(Context)); }

// The six arrow callbacks: event 9 from the button steps its field.
template <UINT32 Field, BOOLEAN Up>
VOID OnArrow(UINT64 Context, INT32 *Event, VOID *Detail) {
  (void)Detail;
  CDatePicker *Owner = FromContext(Context);
  if (Owner == nullptr || Event == nullptr || Event[0] != GuiEventActivate) {
    return;
  }
  // The step alters Working and the shown text; the widget's value stays as it was until the user
  // confirms.
  if (Up) {
    Owner->StepUp(Field);
  } else {
    Owner->StepDown(Field);
  }
}

// The callback context carries just the picker, so the field and direction are fixed at compile
// time, one function per arrow.
const GuiWidgetCallback UpCallbacks[PickerFieldCount] = {OnArrow<0, TRUE>, OnArrow<1, TRUE>, OnArrow<2, TRUE>};
const GuiWidgetCallback DownCallbacks[PickerFieldCount] = {OnArrow<0, FALSE>, OnArrow<1, FALSE>, OnArrow<2, FALSE>};

// Returns null when the button or its view cannot be made, so users of the button pointers test
// them. The creator's reference is dropped here, which is why the picker's destructor does not
// release the buttons.
CPushButton *NewButton(CView *Parent, CDatePicker *Owner, GuiWidgetCallback Callback) {
  CPushButton *Button = GuiDropCreatorReference(GuiNew<CPushButton>(Parent));
  if (Button == nullptr || Button->GetView() == nullptr) {
    return nullptr;
  }
  // A plain pointer without a reference: the callback receives the picker back through
  // FromContext.
  Button->SetCallbackContext(reinterpret_cast<UINT64>(Owner));
  Button->SetCallback(Callback);
  Button->GetView()->SetHitTestable(1);
  // Buttons start suppressed like the closed panel; OpenPanel sets them to normal and ClosePanel
  // suppresses them again.
  Button->SetState(GuiStateSuppressed);
  return Button;
}

CTextView *NewText(CView *Parent, UINT32 Ink) {
  CTextView *Text = GuiDropCreatorReference(CTextView::Create(Parent));
  if (Text == nullptr || Text->GetView() == nullptr) {
    return nullptr;
  }
  // The size follows the vertical screen scale and is cut to a whole number: a scale of 1.5 gives
  // 30.
  Text->FontSize = static_cast<INT32>(20.0f * GuiScaleY);
  Text->VerticalAlignment = 1;
  Text->MultiLine = 0;
  Text->WordWrap = 0;
  Text->GetView()->SetForegroundColor(Ink);
  return Text;
}

// Colour 0 stands for "not set" and leaves the view as it is; an unchanged colour is not set
// again.
VOID SetInk(CView *View, UINT32 Color) {
  if (View != nullptr && Color != 0 && View->GetForegroundColor() != Color) {
    View->SetForegroundColor(Color);
  }
}

// --- Properties of the picker (the widget base has applied its own rows first).

// The image properties: file GUIDs (519-536), package GUIDs (565-581) and ids (582-597).
enum : UINT8 { ImageByFile = 0, ImageByPackage = 1, ImageById = 2 };

// Ties one property id to the way its picture is given, the button group it belongs to and the
// look it serves.
struct PickerImageRow {
  UINT32 Id;
  UINT8 How;
  UINT8 Group;
  UINT8 Image;
};

// Ids inside the ranges of PickerRows but without a row here, such as offset 1 of the up arrow's
// file images, reach SetImageProperty and are ignored there.
const PickerImageRow ImageRows[] = {
    // Id                              How             Group              Image
    {PropPickerUpImageFile + 0,        ImageByFile,    PickerGroupUp,     PickerImageNormal},
    {PropPickerUpImageFile + 2,        ImageByFile,    PickerGroupUp,     PickerImageHover},
    {PropPickerUpImageFile + 3,        ImageByFile,    PickerGroupUp,     PickerImageFocused},
    {PropPickerDownImageFile + 0,      ImageByFile,    PickerGroupDown,   PickerImageNormal},
    {PropPickerDownImageFile + 2,      ImageByFile,    PickerGroupDown,   PickerImageHover},
    {PropPickerDownImageFile + 3,      ImageByFile,    PickerGroupDown,   PickerImageFocused},
    {PropPickerSetImageFile + 0,       ImageByFile,    PickerGroupSet,    PickerImageNormal},
    {PropPickerSetImageFile + 2,       ImageByFile,    PickerGroupSet,    PickerImageHover},
    {PropPickerSetImageFile + 3,       ImageByFile,    PickerGroupSet,    PickerImageFocused},
    {PropPickerCancelImageFile + 0,    ImageByFile,    PickerGroupCancel, PickerImageNormal},
    {PropPickerCancelImageFile + 2,    ImageByFile,    PickerGroupCancel, PickerImageHover},
    {PropPickerCancelImageFile + 3,    ImageByFile,    PickerGroupCancel, PickerImageFocused},
    {PropPickerUpPackage + 0,          ImageByPackage, PickerGroupUp,     PickerImageNormal},
    {PropPickerUpPackage + 2,          ImageByPackage, PickerGroupUp,     PickerImageHover},
    {PropPickerUpPackage + 3,          ImageByPackage, PickerGroupUp,     PickerImageFocused},
    {PropPickerDownPackage + 0,        ImageByPackage, PickerGroupDown,   PickerImageNormal},
    {PropPickerDownPackage + 2,        ImageByPackage, PickerGroupDown,   PickerImageHover},
    {PropPickerDownPackage + 4,        ImageByPackage, PickerGroupDown,   PickerImageFocused},
    {PropPickerSetPackage + 0,         ImageByPackage, PickerGroupSet,    PickerImageNormal},
    {PropPickerSetPackage + 2,         ImageByPackage, PickerGroupSet,    PickerImageHover},
    {PropPickerSetPackage + 3,         ImageByPackage, PickerGroupSet,    PickerImageFocused},
    {PropPickerCancelPackage + 0,      ImageByPackage, PickerGroupCancel, PickerImageNormal},
    {PropPickerCancelPackage + 2,      ImageByPackage, PickerGroupCancel, PickerImageHover},
    {PropPickerCancelPackage + 3,      ImageByPackage, PickerGroupCancel, PickerImageFocused},
    {PropPickerUpImageId + 0,          ImageById,      PickerGroupUp,     PickerImageNormal},
    {PropPickerUpImageId + 2,          ImageById,      PickerGroupUp,     PickerImageHover},
    {PropPickerUpImageId + 3,          ImageById,      PickerGroupUp,     PickerImageFocused},
    {PropPickerDownImageId + 0,        ImageById,      PickerGroupDown,   PickerImageNormal},
    {PropPickerDownImageId + 2,        ImageById,      PickerGroupDown,   PickerImageHover},
    {PropPickerDownImageId + 3,        ImageById,      PickerGroupDown,   PickerImageFocused},
    {PropPickerSetImageId + 0,         ImageById,      PickerGroupSet,    PickerImageNormal},
    {PropPickerSetImageId + 2,         ImageById,      PickerGroupSet,    PickerImageHover},
    {PropPickerSetImageId + 3,         ImageById,      PickerGroupSet,    PickerImageFocused},
    {PropPickerCancelImageId + 0,      ImageById,      PickerGroupCancel, PickerImageNormal},
    {PropPickerCancelImageId + 2,      ImageById,      PickerGroupCancel, PickerImageHover},
    {PropPickerCancelImageId + 3,      ImageById,      PickerGroupCancel, PickerImageFocused},
};

const PickerImageRow *FindImageRow(UINT32 Id) {
  for (const PickerImageRow &Row : ImageRows) {
    if (Row.Id == Id) {
      return &Row;
    }
  }
  return nullptr;
}

// The buttons of a group (up to three).
UINT32 GroupButtons(CDatePicker *P, UINT32 Group, CPushButton **Out) {
  // Out needs room for PickerFieldCount entries, and the entries may be null. A group value other
  // than the first three cases selects the cancel button.
  switch (Group) {
    case PickerGroupUp:
      for (UINT32 I = 0; I < PickerFieldCount; I++) Out[I] = P->UpButtons[I];
      return PickerFieldCount;
    case PickerGroupDown:
      for (UINT32 I = 0; I < PickerFieldCount; I++) Out[I] = P->DownButtons[I];
      return PickerFieldCount;
    case PickerGroupSet:
      Out[0] = P->SetButton;
      return 1;
    default:
      Out[0] = P->CancelButton;
      return 1;
  }
}

VOID SetImageProperty(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CDatePicker *P = Picker(Widget);
  const PickerImageRow *Row = FindImageRow(Id);
  if (Row == nullptr) {
    return;
  }
  // Three slots per group: group 2 with image 1 uses slot 7. ApplyGroupImage computes the same
  // index, so the two must stay in step.
  UINT32 Slot = Row->Group * 3 + Row->Image;
  // A file GUID names the picture by itself and goes straight to the buttons with id 0; nothing is
  // kept in the picker.
  if (Row->How == ImageByFile) {
    CPushButton *Buttons[PickerFieldCount] = {};
    UINT32 Count = GroupButtons(P, Row->Group, Buttons);
    for (UINT32 I = 0; I < Count; I++) {
      if (Buttons[I] == nullptr) {
        continue;
      }
      if (Row->Image == PickerImageNormal) {
        Buttons[I]->SetImageNormal(Node->Length, Node->Value, 0);
      } else if (Row->Image == PickerImageHover) {
        Buttons[I]->SetHoverImage(Node->Length, Node->Value, 0);
      } else {
        Buttons[I]->SetFocusedImage(Node->Length, Node->Value, 0);
      }
    }
    return;
  }
  // A packaged picture needs a GUID and an id, which arrive as separate properties, so each is
  // stored in its slot first.
  if (Row->How == ImageByPackage) {
    if (P->ImageFiles[Slot] != nullptr) {
      CopyBytes(P->ImageFiles[Slot], Node->Value, sizeof(EFI_GUID));
    }
  } else {
    P->ImageIds[Slot] = static_cast<UINT16>(GuiPropertyNumber(Node));
  }
  // The picture is applied once an id is known, in either order of arrival. If the package comes
  // first it waits for the id; if the id comes first the picture is applied from the default
  // package and again when the package arrives.
  if (P->ImageIds[Slot] != 0) {
    P->ApplyGroupImage(Row->Group, Row->Image);
  }
}

VOID SetFieldSize(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CDatePicker *P = Picker(Widget);
  INT32 Size = static_cast<INT32>(GuiPropertyNumber(Node));
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    CView *Field = P->Fields[I] != nullptr ? P->Fields[I]->GetView() : nullptr;
    if (Field == nullptr) {
      continue;
    }
    if (Id == PropPickerFieldWidth) {
      Field->SetWidth(Size);
      // The arrows stand above and below their field, as wide as it.
      CPushButton *Arrows[2] = {P->UpButtons[I], P->DownButtons[I]};
      for (CPushButton *Arrow : Arrows) {
        if (Arrow == nullptr) {
          continue;
        }
        Arrow->GetView()->SetWidth(Size);
        // The constructor switched off the title's own sizing, so its width has to be given here
        // for the sign to stay centred over the arrow.
        if (Arrow->Title != nullptr) {
          Arrow->Title->GetView()->SetWidth(Size);
        }
      }
    } else {
      Field->SetHeight(Size);
    }
  }
}

// The last branch takes the ids after PropTextX in its row's range. The alignment is a single
// byte, so it is read directly instead of through GuiPropertyNumber.
VOID SetTitleLook(CWidgetBase *Widget, UINT32 Id, const GuiProperty *Node) {
  CTextView *Title = Picker(Widget)->Title;
  if (Title == nullptr) {
    return;
  }
  if (Id == PropTextHAlign) {
    Title->HorizontalAlignment = Node->Value[0];
  } else if (Id == PropTextX) {
    Title->GetView()->SetX(static_cast<INT32>(GuiPropertyNumber(Node)));
  } else {
    Title->WidthReserve = static_cast<INT32>(GuiPropertyNumber(Node));
  }
  Title->GetView()->RequestRedraw();
}

// Size is the byte count of the property's data: 16 matches the GUID that SetImageProperty copies,
// 2 the image id it stores. The file images take two rows because the field width and height have
// a row between them with another setter.
const GuiPropertyRow PickerRows[] = {
    // FirstId                     LastId                          Size  Setter
    {PropTextHAlign,               PropTextHAlign,                 1,    SetTitleLook},
    {PropTextX,                    PropTextAux,                    4,    SetTitleLook},
    {PropPickerUpImageFile,        PropPickerDownImageFile + 3,    16,   SetImageProperty},
    {PropPickerFieldWidth,         PropPickerFieldHeight,          4,    SetFieldSize},
    {PropPickerSetImageFile,       PropPickerCancelImageFile + 3,  16,   SetImageProperty},
    {PropPickerUpPackage,          PropPickerCancelPackage + 3,    16,   SetImageProperty},
    {PropPickerUpImageId,          PropPickerCancelImageId + 3,    2,    SetImageProperty},
};

}  // namespace

// The constructor can stop early when a view is missing, leaving later members null, so the
// methods test them. A last panel height of -1 equals the extent assumed without a layout, so that
// case causes no resize.
CDatePicker::CDatePicker(CView *Parent)
    : CWidgetBase(Parent),
      Title(nullptr),
      TitleText(nullptr),
      Open(0),
      Panel(nullptr),
      PanelLayout(nullptr),
      LastPanelHeight(-1),
      UpButtons{},
      DownButtons{},
      SetButton(nullptr),
      CancelButton(nullptr),
      Fields{},
      FieldTexts{},
      Working{},
      FieldRun{},
      SetText(nullptr),
      CancelText(nullptr),
      ImageIds{},
      ImageFiles{},
      Relay(nullptr) {
  // Each slot starts with the default image package, so a property list may give an image id
  // alone. A failed allocation leaves the slot null, and its pictures are skipped.
  for (UINT32 Slot = 0; Slot < PickerImageSlots; Slot++) {
    ImageFiles[Slot] = static_cast<EFI_GUID *>(PoolAlloc(sizeof(EFI_GUID)));
    if (ImageFiles[Slot] != nullptr) {
      *ImageFiles[Slot] = gGuiImagePackageGuid;
    }
  }
  if (ContentView == nullptr) {
    return;
  }
  // The base class switched clipping on; without this the panel would be cut at the content view's
  // edges.
  ContentView->SetClipChildren(0);
  Title = NewText(ContentView, PICKER_DATE_TITLE_INK);
  if (Title != nullptr) {
    Title->GetView()->SetWidth(PICKER_TITLE_WIDTH);
    // SetValueText looks at this flag to decide whether the widget's height follows the title.
    Title->GetView()->SetAutoHeight(1);
  }
  Panel = CView::Create(ContentView);
  if (Panel == nullptr) {
    return;
  }
  Panel->SetVisible(0);
  // The open panel covers the rows it grows over with a face of its own.
  Panel->SetBackgroundColor(PICKER_PANEL_FACE);
  Panel->SetFillBackground(1);
  CPlacementLayout *Layout = CreatePlacementLayout();
  if (Layout != nullptr) {
    Layout->Mode = 0;
    // Borrowed: the pointer stays good while the panel holds the layout.
    PanelLayout = Layout;
    Panel->SetLayout(Layout);
    Layout->Release();  // the panel holds it
  }
  // Separate loops make the panel's children row by row: the up arrows, the fields, the down
  // arrows, then the two end buttons.
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    UpButtons[I] = NewButton(Panel, this, UpCallbacks[I]);
  }
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    Fields[I] = NewText(Panel, PICKER_FIELD_INK);
    if (Fields[I] != nullptr) {
      Fields[I]->HorizontalAlignment = 1;
      Fields[I]->GetView()->SetVisible(0);
      // The views are kept side by side in one array because the focus lists take the fields as a
      // single run.
      FieldRun[I] = Fields[I]->GetView();
    }
  }
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    DownButtons[I] = NewButton(Panel, this, DownCallbacks[I]);
  }
  SetButton = NewButton(Panel, this, OnSetButton);
  CancelButton = NewButton(Panel, this, OnCancelButton);
  // Without images the arrows show a sign on a face of their own.
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    CPushButton *Arrows[2] = {UpButtons[I], DownButtons[I]};
    for (CPushButton *Arrow : Arrows) {
      if (Arrow == nullptr) {
        continue;
      }
      Arrow->GetView()->SetHeight(PICKER_ARROW_HEIGHT);
      Arrow->BackgroundColors[GuiLookNormal] = PICKER_ARROW_FACE;
      Arrow->TextColors[GuiLookNormal] = PICKER_ARROW_INK;
      if (Arrow->Title != nullptr) {
        Arrow->Title->FontSize = static_cast<INT32>(14.0f * GuiScaleY);
        Arrow->Title->GetView()->SetForegroundColor(PICKER_ARROW_INK);
      }
      if (Arrow->Title != nullptr) {
        // The sign is centred over the whole face (its width follows the field's).
        Arrow->Title->GetView()->SetAutoSize(0);
        Arrow->Title->GetView()->SetAutoHeight(0);
        Arrow->Title->GetView()->SetHeight(PICKER_ARROW_HEIGHT);
      }
      Arrow->SetTitleText(Arrow == UpButtons[I] ? u"+" : u"-");
    }
  }
  CPushButton *Ends[2] = {SetButton, CancelButton};
  for (CPushButton *End : Ends) {
    if (End != nullptr) {
      End->GetView()->SetWidth(PICKER_BUTTON_WIDTH);
      End->GetView()->SetHeight(PICKER_BUTTON_HEIGHT);
      End->BackgroundColors[GuiLookNormal] = PICKER_ARROW_FACE;
      // Keyboard focus and the pointer give an end button the same face.
      End->BackgroundColors[GuiLookFocused] = PICKER_FOCUS_FACE;
      End->BackgroundColors[GuiLookHover] = PICKER_FOCUS_FACE;
    }
  }
}

CDatePicker::~CDatePicker() {
  if (Relay != nullptr) {
    // The panel's listener reference may keep the relay alive after this, so its way back to the
    // picker is cut before the picker's own reference is dropped.
    Relay->Picker = nullptr;
    Relay->Release();
    Relay = nullptr;
  }
  // The fields may still stand in the focus lists when the picker goes while open.
  if (Open) {
    FocusListsRemoveRun(GetView(), FieldRun, PickerFieldCount);
  }
  // The picker owns these texts and GUID copies. The buttons and text views are not freed here,
  // since their creator references were dropped when they were made.
  FreeAndNull(reinterpret_cast<VOID **>(&TitleText));
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    FreeAndNull(reinterpret_cast<VOID **>(&FieldTexts[I]));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&SetText));
  FreeAndNull(reinterpret_cast<VOID **>(&CancelText));
  for (UINT32 Slot = 0; Slot < PickerImageSlots; Slot++) {
    FreeAndNull(reinterpret_cast<VOID **>(&ImageFiles[Slot]));
  }
}

// --- Field hooks of the date: day, month, year

BOOLEAN CDatePicker::ReadWorking() {
  // The year is little-endian, followed by month and day: the bytes E8 07 05 18 become day 24,
  // month 5, year 2024. A missing or shorter value returns FALSE, which keeps the picker from
  // opening. The numbers are not range checked.
  if (Value == nullptr || ValueSize < PICKER_DATE_BYTES) {
    return FALSE;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Value);
  Working[0] = Bytes[3];
  Working[1] = Bytes[2];
  Working[2] = Bytes[0] | (Bytes[1] << 8);
  return TRUE;
}

VOID CDatePicker::WriteWorking() {
  if (Value == nullptr || ValueSize < PICKER_DATE_BYTES) {
    return;
  }
  // A day that a month or year step left past the month's end becomes its last day.
  INT32 Last = LastDay(Working[2], Working[1]);
  // The day is limited here and not while the month is stepped, so going from 31 January through
  // February to March keeps day 31. Confirming in February 2024 stores 29.
  if (Working[0] > Last) {
    Working[0] = Last;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Value);
  Bytes[0] = static_cast<UINT8>(Working[2]);
  Bytes[1] = static_cast<UINT8>(Working[2] >> 8);
  Bytes[2] = static_cast<UINT8>(Working[1]);
  Bytes[3] = static_cast<UINT8>(Working[0]);
}

VOID CDatePicker::StepField(UINT32 Field, BOOLEAN Up) {
  INT32 &V = Working[Field];
  switch (Field) {
    case 0: {
      // The wrap point follows the month and year being edited: in April, up from 30 gives 1 and
      // down from 1 gives 30. Comparing with >= and <= also handles a day of 0, which goes to 1 or
      // to the last day.
      INT32 Last = LastDay(Working[2], Working[1]);
      V = Up ? (V >= Last ? 1 : V + 1) : (V <= 1 ? Last : V - 1);
      break;
    }
    case 1:
      V = Up ? (V >= 12 ? 1 : V + 1) : (V <= 1 ? 12 : V - 1);
      break;
    default:
      if (Up) {
        // Up from 2100 wraps to 1990. A year outside the range enters it at an end: a stored 0
        // goes to 1990 on up and to 2100 on down.
        V = V >= PICKER_YEAR_LAST || V < PICKER_YEAR_FIRST ? PICKER_YEAR_FIRST : V + 1;
      } else {
        V = V <= PICKER_YEAR_FIRST || V > PICKER_YEAR_LAST ? PICKER_YEAR_LAST : V - 1;
      }
      break;
  }
}

VOID CDatePicker::FormatField(UINT32 Field, CHAR16 *Buffer) {
  // The padding makes each field four characters wide: 7 becomes " 07 " beside "2024". Buffer must
  // hold PICKER_FIELD_CHARS characters, the amount ShowField allocates.
  WideSPrintN(Buffer, PICKER_FIELD_CHARS, Field == 2 ? u"%04d" : u" %02d ", static_cast<UINT32>(Working[Field]));
}

// --- The shared panel

UINT32 CDatePicker::FieldOf(const CView *Focused) const {
  // PickerFieldCount is the answer for "not a field". The null test keeps a missing focus from
  // matching the empty entry of a field that could not be created.
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    if (Focused != nullptr && FieldRun[I] == Focused) {
      return I;
    }
  }
  return PickerFieldCount;
}

VOID CDatePicker::ShowField(UINT32 Field) {
  if (Field >= PickerFieldCount) {
    return;
  }
  // The old text is released before a new buffer is made; the picker owns the buffer and the
  // destructor frees the last one.
  FreeAndNull(reinterpret_cast<VOID **>(&FieldTexts[Field]));
  FieldTexts[Field] = static_cast<CHAR16 *>(PoolAllocZeroed(PICKER_FIELD_CHARS * sizeof(CHAR16)));
  if (FieldTexts[Field] == nullptr) {
    return;
  }
  FormatField(Field, FieldTexts[Field]);
  if (Fields[Field] != nullptr) {
    Fields[Field]->SetText(FieldTexts[Field], 0);
  }
}

// Changes the look only, with the shadow flag and the focused ink. Moving the focus is a separate
// step, so callers unmark the old field, mark the new one and then call SetFocus.
VOID CDatePicker::MarkField(UINT32 Field, BOOLEAN Current) {
  if (Field >= PickerFieldCount || FieldRun[Field] == nullptr) {
    return;
  }
  FieldRun[Field]->SetShadow(Current ? 1 : 0);
  SetInk(FieldRun[Field], TextColors[Current ? GuiLookFocused : GuiLookNormal]);
}

VOID CDatePicker::StepUp(UINT32 Field) {
  // The test also absorbs the "not a field" result of FieldOf, as StepField would treat a larger
  // index as the year.
  if (Field < PickerFieldCount) {
    StepField(Field, TRUE);
    ShowField(Field);
  }
}

VOID CDatePicker::StepDown(UINT32 Field) {
  if (Field < PickerFieldCount) {
    StepField(Field, FALSE);
    ShowField(Field);
  }
}

BOOLEAN CDatePicker::IsOwnView(const CView *View) {
  if (View == nullptr) {
    return FALSE;
  }
  // OnPointerUpOutside uses this answer to tell a release within the picker from one that should
  // close it.
  if (View == GetView() || View == Panel) {
    return TRUE;
  }
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    if (View == FieldRun[I]) {
      return TRUE;
    }
  }
  CPushButton *Buttons[] = {UpButtons[0], UpButtons[1], UpButtons[2], DownButtons[0], DownButtons[1],
                            DownButtons[2], SetButton, CancelButton};
  for (CPushButton *Button : Buttons) {
    if (Button == nullptr) {
      continue;
    }
    // A release lands on the button's view or on a view inside it (face, title).
    for (const CView *Up = View; Up != nullptr && Up != Panel; Up = Up->GetParent()) {
      // Climbing the parents makes a press on a button's title count as the button. The climb ends
      // at the panel or at the root, so an unrelated view falls through to FALSE.
      if (Up == Button->GetView()) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// OnAction calls this with Open already set and lays the picker out again afterwards, since the
// panel's contents become visible here.
VOID CDatePicker::OpenPanel() {
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    if (UpButtons[I] != nullptr) UpButtons[I]->SetState(GuiStateNormal);
    if (FieldRun[I] != nullptr) FieldRun[I]->SetVisible(1);
    if (DownButtons[I] != nullptr) DownButtons[I]->SetState(GuiStateNormal);
  }
  if (SetButton != nullptr) SetButton->SetState(GuiStateNormal);
  if (CancelButton != nullptr) CancelButton->SetState(GuiStateNormal);
  if (Panel != nullptr) {
    Panel->SetVisible(1);
  }
  // Reading the value afresh drops steps left over from an earlier opening that was cancelled.
  // OnAction has already tested that the value is readable.
  ReadWorking();
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    ShowField(I);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&SetText));
  FreeAndNull(reinterpret_cast<VOID **>(&CancelText));
  SetText = WideStrDup(u"Set");
  CancelText = WideStrDup(u"Cancel");
  struct {
    CPushButton *Button;
    const CHAR16 *Text;
    INT32 X;
  } Ends[] = {{SetButton, SetText, PICKER_SET_TITLE_X}, {CancelButton, CancelText, PICKER_CANCEL_TITLE_X}};
  for (auto &End : Ends) {
    if (End.Button == nullptr || End.Button->Title == nullptr || End.Text == nullptr) {
      continue;
    }
    CView *TitleOwn = End.Button->Title->GetView();
    TitleOwn->SetX(End.X);
    End.Button->Title->VerticalAlignment = 1;
    TitleOwn->SetAutoSize(1);
    End.Button->SetTitleText(End.Text);
    // Computed last, because the title sizes itself to the text set just before. A title 20 high
    // in a button 26 high is placed at 3.
    TitleOwn->SetY((End.Button->GetView()->GetHeight() - TitleOwn->GetHeight()) / 2);
  }
  // The fields join the focus lists before the first of them is given the focus.
  FocusListsInsertRun(GetView(), FieldRun, PickerFieldCount);
  MarkField(0, TRUE);
  // These two clear a mark that may remain from the previous opening.
  MarkField(1, FALSE);
  MarkField(2, FALSE);
  CUiManager *Ui = FindUiManager();
  if (Ui != nullptr && FieldRun[0] != nullptr) {
    Ui->SetFocus(FieldRun[0]);
  }
}

// Does not look at Open, so it can run on a panel that is already closed, as it does after Enter.
VOID CDatePicker::ClosePanel() {
  for (UINT32 I = 0; I < PickerFieldCount; I++) {
    if (UpButtons[I] != nullptr) UpButtons[I]->SetState(GuiStateSuppressed);
    if (FieldRun[I] != nullptr) FieldRun[I]->SetVisible(0);
    if (DownButtons[I] != nullptr) DownButtons[I]->SetState(GuiStateSuppressed);
  }
  if (SetButton != nullptr) SetButton->SetState(GuiStateSuppressed);
  if (CancelButton != nullptr) CancelButton->SetState(GuiStateSuppressed);
  if (Panel != nullptr) {
    Panel->SetVisible(0);
  }
  CUiManager *Ui = FindUiManager();
  if (Ui != nullptr && GetView() != nullptr) {
    // The focus returns to the widget before the fields leave the focus lists, so that it does not
    // rest on a view that is no longer listed.
    Ui->SetFocus(GetView());
  }
  FocusListsRemoveRun(GetView(), FieldRun, PickerFieldCount);
}

BOOLEAN CDatePicker::CloseAndReport() {
  // Cleared first because OnHeightChanged and UpdateAppearance branch on it; with the flag still
  // set, the former would lay out the panel and the latter would leave the title's colour alone.
  Open = 0;
  ClosePanel();
  if (Title != nullptr) {
    Title->GetView()->SetVisible(1);
  }
  OnHeightChanged();
  INT32 Detail = PickerClosed;
  return RaiseEvent(GuiEventNotify, &Detail);
}

BOOLEAN CDatePicker::SetAndClose() {
  GuiHold<CDatePicker> Self(this);
  // The value must be written before the event, which hands it to the listener. If RaiseEvent
  // returns FALSE the closing is skipped, but the new date is already in the value.
  WriteWorking();
  if (!RaiseEvent(GuiEventActivate, Value)) {
    return FALSE;
  }
  return CloseAndReport();
}

VOID CDatePicker::OnSetButton(UINT64 Context, INT32 *Event, VOID *Detail) {
  (void)Detail;
  CDatePicker *Owner = FromContext(Context);
  if (Owner == nullptr || Event == nullptr || !Owner->Open) {
    return;
  }
  // Activation stores the date and closes; a closed popup closes the picker without storing the
  // edited date.
  if (Event[0] == GuiEventActivate) {
    (void)Owner->SetAndClose();
  } else if (Event[0] == GuiEventPopupClosed) {
    (void)Owner->CloseAndReport();
  }
}

VOID CDatePicker::OnCancelButton(UINT64 Context, INT32 *Event, VOID *Detail) {
  (void)Detail;
  CDatePicker *Owner = FromContext(Context);
  if (Owner == nullptr || Event == nullptr || !Owner->Open) {
    return;
  }
  // Keeps the picker referenced from the first event to the end of the closing.
  GuiHold<CDatePicker> Self(Owner);
  if (Event[0] == GuiEventActivate) {
    // The null detail tells a cancel from a set, which passes the value. Working is not written
    // back, so the steps are lost.
    if (!Owner->RaiseEvent(GuiEventActivate, nullptr)) {
      return;
    }
    (void)Owner->CloseAndReport();
  } else if (Event[0] == GuiEventPopupClosed) {
    (void)Owner->CloseAndReport();
  }
}

// --- Pointer, keys and focus

VOID CDatePicker::OnPointerUpOutside(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState;
  // State is the widget's state, while PointerState belongs to the pointer. A release outside
  // closes the panel like a cancel, without storing the date and without an activate event.
  if (State == GuiStateGrayed || State == GuiStateSuppressed || Target == nullptr || IsOwnView(Target) || !Open) {
    return;
  }
  (void)CloseAndReport();
}

// A click does nothing here and is not passed to the base class; the same holds for the pointer
// moving over and leaving. Opening goes through OnAction.
VOID CDatePicker::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
}

VOID CDatePicker::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
}

VOID CDatePicker::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
}

BOOLEAN CDatePicker::OnAction(ActionCode Action) {
  GuiHold<CDatePicker> Self(this);
  if (!Open) {
    // With nothing open there is nothing to abort, so the action is reported as unhandled.
    if (Action == ActionAbort) {
      return FALSE;
    }
    if (Action != ActionSelect) {
      return CWidgetBase::OnAction(Action);
    }
    if (State == GuiStateGrayed || State == GuiStateSuppressed || !ReadWorking()) {
      return FALSE;
    }
    // Must come before Open is set, as UpdateAppearance does nothing on an open picker.
    UpdateAppearance();
    Open = 1;
    INT32 Detail = PickerOpened;
    if (!RaiseEvent(GuiEventNotify, &Detail)) {
      return TRUE;
    }
    if (Title != nullptr) {
      Title->GetView()->SetVisible(0);
    }
    OnHeightChanged();
    OpenPanel();
    // Run a second time because showing the fields and buttons can change the extent of the
    // panel's layout.
    OnHeightChanged();
    if (GetView() != nullptr && Panel != nullptr) {
      // Set here as well, since OnHeightChanged skips an extent it has seen before, as on a second
      // opening. A panel 90 high with a padding of 30 makes the widget 150 high.
      GetView()->SetHeight(Panel->GetHeight() + 2 * PaddingY);
    }
    return TRUE;
  }
  if (Action == ActionSelect) {
    if (!SetAndClose()) {
      return TRUE;
    }
    // Enter closes a second time, as the engine's pickers always have.
    ClosePanel();
    if (Title != nullptr) {
      Title->GetView()->SetVisible(1);
    }
    INT32 Detail = PickerClosed;
    (void)RaiseEvent(GuiEventNotify, &Detail);
    return TRUE;
  }
  // Escape drops the edited date and reports just the closing; unlike the cancel button it raises
  // no activate event.
  if (Action == ActionAbort) {
    (void)CloseAndReport();
    return TRUE;
  }
  // Relies on the four arrow actions having consecutive values between left and down.
  if (Action < ActionLeft || Action > ActionDown) {
    return FALSE;
  }
  // This local hides the widget's Focused flag, which UpdateAppearance reads.
  CView *Focused = nullptr;
  if (!FocusListsMoveFocus(FocusMoveFocused, &Focused) || Focused == nullptr) {
    return FALSE;
  }
  UINT32 Field = FieldOf(Focused);
  CUiManager *Ui = FindUiManager();
  BOOLEAN OnEnd = SetButton != nullptr && CancelButton != nullptr &&
                  (Focused == SetButton->GetView() || Focused == CancelButton->GetView());
  if (Field == PickerFieldCount) {
    // With two end buttons, any arrow key moves to the other one. On another view left and right
    // set the focus to the view the lists report, while up and down are consumed without effect.
    if (OnEnd && Ui != nullptr) {
      Ui->SetFocus(Focused == SetButton->GetView() ? CancelButton->GetView() : SetButton->GetView());
    } else if (Ui != nullptr && (Action == ActionLeft || Action == ActionRight)) {
      Ui->SetFocus(Focused);
    }
    return TRUE;
  }
  if (Action == ActionUp) {
    StepUp(Field);
  } else if (Action == ActionDown) {
    StepDown(Field);
  } else {
    // Moves in a ring: right from 2 gives 0, left from 0 gives (0 + 3 - 1) % 3 = 2. The count is
    // added first because the index is unsigned; 0 - 1 would wrap to a huge number whose remainder
    // is 0, leaving the focus on the day.
    UINT32 Next = Action == ActionRight ? (Field + 1) % PickerFieldCount : (Field + PickerFieldCount - 1) % PickerFieldCount;
    MarkField(Field, FALSE);
    MarkField(Next, TRUE);
    if (Ui != nullptr) {
      Ui->SetFocus(FieldRun[Next]);
    }
  }
  return TRUE;
}

VOID CDatePicker::OnFocusIn() {
  CWidgetBase::OnFocusIn();
  // Follows the base call because the colour chosen depends on the focus flag.
  UpdateAppearance();
}

VOID CDatePicker::OnFocusOut() {
  CWidgetBase::OnFocusOut();
  UpdateAppearance();
}

// --- Layout

VOID CDatePicker::OnWidthChanged() {
  CView *Own = GetView();
  if (Own == nullptr || ContentView == nullptr) {
    return;
  }
  // A widget 400 wide with a padding of 30 gets a content view of 340. The panel takes that width
  // only when the title does not size itself.
  ContentView->SetWidth(Own->GetWidth() - 2 * PaddingX);
  if (Title != nullptr && !Title->GetView()->GetAutoWidth()) {
    Title->GetView()->SetWidth(ContentView->GetWidth());
    if (Panel != nullptr) {
      Panel->SetWidth(ContentView->GetWidth());
    }
  }
}

VOID CDatePicker::OnHeightChanged() {
  CView *Own = GetView();
  if (Own == nullptr || ContentView == nullptr) {
    return;
  }
  CView *TitleOwn = Title != nullptr ? Title->GetView() : nullptr;
  // Closed, the size flows inwards from the widget to the title. Open with a fixed panel it also
  // flows inwards, to the panel; with an automatic height it flows outwards, from the layout's
  // extent to the widget.
  if (!Open) {
    ContentView->SetHeight(Own->GetHeight() - 2 * PaddingY);
    if (TitleOwn != nullptr && !TitleOwn->GetAutoHeight()) {
      TitleOwn->SetHeight(ContentView->GetHeight());
    }
    return;
  }
  if (Panel == nullptr) {
    return;
  }
  if (!Panel->GetAutoHeight()) {
    ContentView->SetHeight(Own->GetHeight() - 2 * PaddingY);
    if (TitleOwn != nullptr) {
      TitleOwn->SetHeight(ContentView->GetHeight());
    }
    Panel->SetHeight(ContentView->GetHeight());
    return;
  }
  INT32 Extent = PanelLayout != nullptr ? PanelLayout->Extent : -1;
  if (Extent != LastPanelHeight) {
    // Remembered before the heights are set, because setting them can lead back into this method;
    // the repeated call then finds the same extent and stops. An extent of 120 with a padding of
    // 30 makes the widget 180 high.
    LastPanelHeight = Extent;
    INT32 Applied = Extent < 0 ? 0 : Extent;
    ContentView->SetHeight(Applied);
    Panel->SetHeight(Applied);
    Own->SetHeight(Applied + 2 * PaddingY);
  }
}

// --- Values, state, properties and appearance

VOID CDatePicker::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  // The base call comes first since the value, its size and its type are read here. The old title
  // is freed before FormatGuiValue supplies the next one, which the picker then owns.
  if (Value != nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&TitleText));
    FormatGuiValue(Value, ValueSize, &TitleText, ValueType, GuiBaseSigned);
  }
  BOOLEAN HasText = TitleText != nullptr && TitleText[0] != 0;
  if (Title == nullptr) {
    return;
  }
  if (HasText) {
    Title->SetText(TitleText, 0);
  }
  CView *Own = GetView();
  CView *TitleOwn = Title->GetView();
  // While open the widget keeps the panel's size; the title comes back at the close.
  if (Own == nullptr || Open) {
    return;
  }
  if (TitleOwn->GetAutoHeight()) {
    // Without text the widget collapses to 0, padding included; a title 24 high with a padding of
    // 30 makes it 84.
    Own->SetHeight(HasText ? TitleOwn->GetHeight() + 2 * PaddingY : 0);
  }
  if (TitleOwn->GetAutoWidth()) {
    Own->SetWidth(HasText ? TitleOwn->GetWidth() + 2 * PaddingX : 0);
  }
}

VOID CDatePicker::SetState(INT32 NewState) {
  SetStateAndAppearance(NewState);
}

// Hands out the title's view, not the padded container. Code in this class that needs the
// container uses the ContentView member directly.
CView *CDatePicker::GetContentView() { return Title != nullptr ? Title->GetView() : nullptr; }

VOID CDatePicker::ApplyGroupImage(UINT32 Group, UINT32 Image) {
  UINT32 Slot = Group * 3 + Image;
  // Group and image are tested before the slot is read, so an index outside the table is not
  // followed.
  if (Group >= PickerGroupCount || Image > PickerImageFocused || ImageFiles[Slot] == nullptr) {
    return;
  }
  CPushButton *Buttons[PickerFieldCount] = {};
  UINT32 Count = GroupButtons(this, Group, Buttons);
  for (UINT32 I = 0; I < Count; I++) {
    if (Buttons[I] == nullptr) {
      continue;
    }
    if (Image == PickerImageNormal) {
      Buttons[I]->SetImageNormal(sizeof(EFI_GUID), ImageFiles[Slot], ImageIds[Slot]);
    } else if (Image == PickerImageHover) {
      Buttons[I]->SetHoverImage(sizeof(EFI_GUID), ImageFiles[Slot], ImageIds[Slot]);
    } else {
      Buttons[I]->SetFocusedImage(sizeof(EFI_GUID), ImageFiles[Slot], ImageIds[Slot]);
    }
  }
}

VOID CDatePicker::SetProperties(GuiProperty *List) {
  // The base class goes first, as the steps below copy the colours and font it has taken from the
  // list. A zero or null there means "not given" and keeps what the constructor or an earlier call
  // set on the buttons.
  CWidgetBase::SetProperties(List);
  ApplyGuiPropertyRows(this, List, PickerRows, sizeof(PickerRows) / sizeof(PickerRows[0]));
  // The set and cancel buttons take the picker's text colours, background and font.
  CPushButton *Ends[2] = {SetButton, CancelButton};
  for (CPushButton *End : Ends) {
    if (End == nullptr) {
      continue;
    }
    const UINT32 Looks[] = {GuiLookNormal, GuiLookFocused, GuiLookDisabled, GuiLookHover};
    for (UINT32 Look : Looks) {
      if (TextColors[Look] != 0) {
        End->TextColors[Look] = TextColors[Look];
      }
    }
    if (TextColors[GuiLookNormal] != 0 && End->Title != nullptr) {
      End->Title->GetView()->SetForegroundColor(TextColors[GuiLookNormal]);
    }
    // Only the normal face is replaced; the focus and hover faces stay as the constructor set
    // them.
    if (BackgroundColors[GuiLookNormal] != 0) {
      End->BackgroundColors[GuiLookNormal] = BackgroundColors[GuiLookNormal];
    }
    if (FontFile != nullptr) {
      End->SetFontFile(sizeof(EFI_GUID), FontFile);
      if (End->Title != nullptr) End->Title->SetFont(FontFile);
    }
    if (FontSize != 0) {
      // The size goes to the button and to its title, which keeps a size of its own and needs a
      // redraw to show it.
      End->FontSize = FontSize;
      if (End->Title != nullptr) {
        End->Title->FontSize = FontSize;
        End->Title->GetView()->RequestRedraw();
      }
    }
    End->UpdateAppearance();
  }
  if (Title != nullptr) {
    Title->SetFont(FontFile);
    if (FontSize != 0) {
      Title->FontSize = FontSize;
      for (CTextView *Field : Fields) {
        if (Field != nullptr) Field->FontSize = FontSize;
      }
    }
  }
  if (BackgroundColors[GuiLookNormal] != 0) {
    if (Title != nullptr) Title->GetView()->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
    for (CTextView *Field : Fields) {
      if (Field != nullptr) Field->GetView()->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
    }
  }
  CView *Own = GetView();
  if (Title != nullptr && Own != nullptr) {
    Title->GetView()->SetWidth(Own->GetWidth());
  }
  if (PanelLayout == nullptr || Panel == nullptr || Own == nullptr) {
    return;
  }
  // LayoutValues is indexed by the distance from PropScrollAxis. Horizontal distances use the X
  // scale and vertical ones the Y scale, cut to whole numbers: 10 at a scale of 1.5 becomes 15.
  PanelLayout->SetParam3(static_cast<INT32>(LayoutValues[PropMarginLeft - PropScrollAxis] * GuiScaleX));
  PanelLayout->SetParam4(static_cast<INT32>(LayoutValues[PropMarginTop - PropScrollAxis] * GuiScaleY));
  PanelLayout->SetParam5(static_cast<INT32>(LayoutValues[PropSpacingX - PropScrollAxis] * GuiScaleX));
  PanelLayout->SetParam6(static_cast<INT32>(LayoutValues[PropSpacingY - PropScrollAxis] * GuiScaleY));
  PanelLayout->Relayout(Panel);
  if (Own->GetAutoHeight()) {
    Panel->SetAutoHeight(1);
    // One relay serves the picker's whole life; without the test each further property list would
    // add another listener. The picker and the panel each hold a reference to it.
    if (Relay == nullptr) {
      Relay = GuiNew<CPickerHeightRelay>(this);
      if (Relay != nullptr) {
        Panel->AddListener(Relay, ViewEventRelayout);  // the view takes its own reference
      }
    }
  } else {
    // With a fixed height the widget dictates the size, so no relay is needed.
    ContentView->SetHeight(Own->GetHeight());
    Panel->SetHeight(Own->GetHeight());
  }
}

VOID CDatePicker::UpdateAppearance() {
  // While the panel is open MarkField decides the field colours, and a repaint here would wipe out
  // the mark of the current field.
  if (Open) {
    return;
  }
  UINT32 Look = GuiLookNormal;
  // The first state that applies and has a colour wins: grayed, hover, focused, then normal. A
  // grayed picker without a disabled colour that holds the focus takes the focused colour, if one
  // is set.
  if (State == GuiStateGrayed && TextColors[GuiLookDisabled] != 0) {
    Look = GuiLookDisabled;
  } else if (Hover && TextColors[GuiLookHover] != 0) {
    Look = GuiLookHover;
  } else if (Focused && TextColors[GuiLookFocused] != 0) {
    Look = GuiLookFocused;
  }
  UINT32 Color = TextColors[Look];
  if (Color == 0) {
    return;
  }
  SetInk(Title != nullptr ? Title->GetView() : nullptr, Color);
  // The fields are hidden at this point but take the colour too; MarkField recolours them when the
  // panel opens.
  for (CView *Field : FieldRun) {
    SetInk(Field, Color);
  }
}
