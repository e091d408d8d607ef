/*
 * Turns the form packages of the HII database into report lines and hands each line to the
 * caller's callback. ReportHiiFormSets exports one package per handle and has CheckFormPackage
 * validate it. ReportFormSet then prints the formset line and passes each form opcode to
 * ReportForm. The walks step by the length stored in each opcode, so they may run only on a
 * package that passed the check. Title strings are pool copies freed after formatting. Lines are
 * built on the stack, so a callback that keeps one must copy it.
 */
#include "setup_model/FormsReport.h"

#include "efi/HiiPackages.h"
#include "efi/Ifr.h"
#include "setup_model/FormParse_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"

namespace {

// Counted in characters, not bytes: each line buffer takes 640 bytes of stack, and those of
// ReportFormSet and ReportForm are live together.
constexpr UINTN kLineSize = 320;
constexpr UINTN kMessageSize = 96;

struct TypeName {
  UINT16 Type;
  const CHAR16 *Name;
};

const TypeName kTypeNames[] = {
    {ControlTypeLockedMarker, u"locked"},
    {ControlTypeRef, u"ref"},
    {ControlTypeText, u"text"},
    {ControlTypeDate, u"date"},
    {ControlTypeTime, u"time"},
    {ControlTypeOneOf, u"one-of"},
    {ControlTypeSubtitle, u"subtitle"},
    {ControlTypeInconsistentIf, u"inconsistent-if"},
    {ControlTypeCheckbox, u"checkbox"},
    {ControlTypeNumeric, u"numeric"},
    {ControlTypePassword, u"password"},
    {ControlTypeOrderedList, u"ordered-list"},
    {ControlTypeString, u"string"},
    {ControlTypeNoSubmitIf, u"no-submit-if"},
    {ControlTypeAction, u"action"},
    {ControlTypeResetButton, u"reset-button"},
    {ControlTypeRule, u"rule"},
    {ControlTypePageLink, u"page-link"},
    {ControlTypeMarkedCheckbox, u"marked-checkbox"},
};

// The opcodes that become controls of a page, in the order the report lists them.
struct ControlOpcode {
  UINT8 Code;
  UINT16 Type;
};

// A row's index is also its index in ReportForm's Counts, and the row order is the print order.
// The search stops at the first match, so a second row with the same code would stay at zero.
const ControlOpcode kControlOpcodes[] = {
    {EFI_IFR_REF_OP, ControlTypeRef},
    {EFI_IFR_TEXT_OP, ControlTypeText},
    {EFI_IFR_SUBTITLE_OP, ControlTypeSubtitle},
    {EFI_IFR_ONE_OF_OP, ControlTypeOneOf},
    {EFI_IFR_CHECKBOX_OP, ControlTypeCheckbox},
    {EFI_IFR_NUMERIC_OP, ControlTypeNumeric},
    {EFI_IFR_STRING_OP, ControlTypeString},
    {EFI_IFR_PASSWORD_OP, ControlTypePassword},
    {EFI_IFR_ORDERED_LIST_OP, ControlTypeOrderedList},
    {EFI_IFR_DATE_OP, ControlTypeDate},
    {EFI_IFR_TIME_OP, ControlTypeTime},
    {EFI_IFR_ACTION_OP, ControlTypeAction},
    {EFI_IFR_RESET_BUTTON_OP, ControlTypeResetButton},
    {EFI_IFR_INCONSISTENT_IF_OP, ControlTypeInconsistentIf},
    {EFI_IFR_NO_SUBMIT_IF_OP, ControlTypeNoSubmitIf},
    {EFI_IFR_RULE_OP, ControlTypeRule},
    {EFI_IFR_LOCKED_OP, ControlTypeLockedMarker},
};
constexpr UINTN kControlKinds = sizeof(kControlOpcodes) / sizeof(kControlOpcodes[0]);

// The string, or "?<id>" when the package list has none for it; the caller frees it.
CHAR16 *StringText(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  // Id 0 is not looked up and comes out as "?0". The result can still be null when the fallback
  // allocation fails, so callers substitute an empty string.
  CHAR16 *Text = Id != 0 ? FetchHiiString(Handle, Id, nullptr) : nullptr;
  if (Text == nullptr) {
    Text = static_cast<CHAR16 *>(PoolAllocZeroed(16 * sizeof(CHAR16)));
    if (Text != nullptr) {
      WideSPrintN(Text, 16, u"?%d", static_cast<UINT32>(Id));
    }
  }
  return Text;
}

// Title string id of a FORM (at +4) or of a FORM_MAP's first method (at +6).
EFI_STRING_ID FormTitleId(const UINT8 *Op) {
  UINT8 Length = GetIfrLength(Op);
  if (Op[0] == EFI_IFR_FORM_OP && Length >= sizeof(EFI_IFR_FORM)) {
    return GetIfrField16(Op, 4);
  }
  // The id occupies bytes 6 and 7, so a FORM_MAP shorter than 8 bytes has no first method to read
  // and yields 0.
  if (Op[0] == EFI_IFR_FORM_MAP_OP && Length >= 8) {
    return GetIfrField16(Op, 6);
  }
  return 0;
}

// Reports one form: Op is its FORM or FORM_MAP opcode; returns the opcode after its END.
const UINT8 *ReportForm(FORMS_REPORT_LINE Line, VOID *Context, EFI_HII_HANDLE Handle, const UINT8 *Op,
                        const UINT8 *End) {
  UINT32 Counts[kControlKinds] = {};
  UINT32 Total = 0;
  const UINT8 *Form = Op;
  // Depth counts open scopes, the form's own included. A form that opens no scope skips the loop
  // and reports 0 controls.
  UINTN Depth = IfrHasScope(Op) ? 1 : 0;
  Op += GetIfrLength(Op);
  while (Depth > 0 && Op < End) {
    UINT8 Code = Op[0];
    // Matching ignores depth, so controls nested in other scopes count too. For FORM, TEXT,
    // ONE_OF, END, END, where FORM and ONE_OF open scopes, Depth runs 1, 1, 2, 1, 0 and Total ends
    // at 2.
    for (UINTN K = 0; K < kControlKinds; K++) {
      if (kControlOpcodes[K].Code == Code) {
        Counts[K]++;
        Total++;
        break;
      }
    }
    if (Code == EFI_IFR_END_OP) {
      Depth--;
    } else if (IfrHasScope(Op)) {
      Depth++;
    }
    // This also steps over the END that brought Depth to 0, which is why the returned pointer is
    // already past the form.
    Op += GetIfrLength(Op);
  }
  CHAR16 Text[kLineSize];
  CHAR16 *Title = StringText(Handle, FormTitleId(Form));
  UINTN Used = WideSPrintN(Text, kLineSize, u"  form 0x%04x \"%s\": %d controls",
                           static_cast<UINT32>(GetIfrField16(Form, 2)), Title != nullptr ? Title : u"", Total);
  FreeAndNull(reinterpret_cast<VOID **>(&Title));
  const CHAR16 *Separator = u" (";
  for (UINTN K = 0; K < kControlKinds; K++) {
    // Used + 1 < kLineSize leaves room for a character and the terminator, and keeps the unsigned
    // subtraction below from wrapping. Kinds that no longer fit are left out.
    if (Counts[K] != 0 && Used + 1 < kLineSize) {
      Used += WideSPrintN(Text + Used, kLineSize - Used, u"%s%d %s", Separator, Counts[K],
                          ControlTypeName(kControlOpcodes[K].Type));
      // Only the first kind printed gets the opening parenthesis, as in "3 controls (2 text, 1
      // checkbox)".
      Separator = u", ";
    }
  }
  if (Total != 0 && Used + 1 < kLineSize) {
    WideSPrintN(Text + Used, kLineSize - Used, u")");
  }
  Line(Context, Text);
  return Op;
}

// Reports the formset of one checked form package; FALSE when it holds no FORM_SET.
BOOLEAN ReportFormSet(FORMS_REPORT_LINE Line, VOID *Context, EFI_HII_HANDLE Handle, const CheckedPackage &Checked) {
  const UINT8 *First = Checked.Start + sizeof(EFI_HII_PACKAGE_HEADER);
  // The bounds test comes first so that the opcode and its length are read only inside the
  // package. The FORM_SET must directly follow the package header.
  if (First + sizeof(EFI_IFR_FORM_SET) > Checked.End || First[0] != EFI_IFR_FORM_SET_OP ||
      GetIfrLength(First) < sizeof(EFI_IFR_FORM_SET)) {
    return FALSE;
  }
  const EFI_IFR_FORM_SET *FormSet = reinterpret_cast<const EFI_IFR_FORM_SET *>(First);
  UINT32 Forms = 0;
  // A separate counting pass is needed because the formset line carries the number of forms and is
  // sent before any form line.
  for (const UINT8 *Op = First; Op < Checked.End; Op += GetIfrLength(Op)) {
    if (Op[0] == EFI_IFR_FORM_OP || Op[0] == EFI_IFR_FORM_MAP_OP) {
      Forms++;
    }
  }
  CHAR16 Text[kLineSize];
  EFI_GUID Guid;
  // Opcodes are packed without alignment, so the GUID is copied to an aligned local before it is
  // formatted.
  CopyBytes(&Guid, &FormSet->Guid, sizeof(Guid));
  CHAR16 *Title = StringText(Handle, FormSet->FormSetTitle);
  WideSPrintN(Text, kLineSize, u"formset \"%s\" %g: %d forms", Title != nullptr ? Title : u"", &Guid, Forms);
  FreeAndNull(reinterpret_cast<VOID **>(&Title));
  Line(Context, Text);
  const UINT8 *Op = First;
  while (Op < Checked.End) {
    if (Op[0] == EFI_IFR_FORM_OP || Op[0] == EFI_IFR_FORM_MAP_OP) {
      Op = ReportForm(Line, Context, Handle, Op, Checked.End);
    } else {
      Op += GetIfrLength(Op);
    }
  }
  return TRUE;
}

}  // namespace

const CHAR16 *ControlTypeName(UINT16 Type) {
  for (const TypeName &Entry : kTypeNames) {
    if (Entry.Type == Type) {
      return Entry.Name;
    }
  }
  return u"type-?";
}

UINTN ReportHiiFormSets(FORMS_REPORT_LINE Line, VOID *Context) {
  if (Line == nullptr) {
    return 0;
  }
  UINTN Count = 0;
  EFI_HII_HANDLE *Handles = ListHiiHandles(&Count);
  UINTN Accepted = 0;
  for (UINTN I = 0; I < Count; I++) {
    UINT64 Size = 0;
    UINT8 *Package = ExportFormPackage(Handles[I], &Size);
    if (Package == nullptr) {
      continue;
    }
    UINT32 Length = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package)->Length;
    CheckedPackage Checked = {};
    CHAR16 Message[kMessageSize] = {};
    EFI_STATUS Status = CheckFormPackage(Package, Length, &Checked, Message, kMessageSize);
    if (EFI_ERROR(Status)) {
      CHAR16 Text[kLineSize];
      WideSPrintN(Text, kLineSize, u"formset refused (%r): %s", Status, Message);
      Line(Context, Text);
    } else if (ReportFormSet(Line, Context, Handles[I], Checked)) {
      Accepted++;
    }
    // Checked points into Package, so the package can be freed only after the report is done.
    FreeAndNull(reinterpret_cast<VOID **>(&Package));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Handles));
  return Accepted;
}
