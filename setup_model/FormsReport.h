// A short report of the platform's forms as setup's form parser sees them: every formset
// whose form package the parser accepts, with its title and each of its forms with the
// number of controls of every kind. The emulator's forms command and the firmware smoke
// loader print the same lines.
#ifndef SETUP_MODEL_FORMS_REPORT_H
#define SETUP_MODEL_FORMS_REPORT_H

#include "efi/Uefi.h"

// Receives one line at a time, without a line end.
typedef VOID (*FORMS_REPORT_LINE)(VOID *Context, const CHAR16 *Line);

// Short name of a setup control type ("checkbox", "one-of", ...); "type-?" when unknown.
const CHAR16 *ControlTypeName(UINT16 Type);

// Walks every package list of the HII database (the HII protocols located) and reports:
//   formset "<title>" <guid>: <n> forms
//     form 0x<id> "<title>": <count> controls (<k> <kind>, ...)
// and, for a form package the parser refuses, one line naming the fault:
//   formset refused (<status>): <message>
// Returns the number of formsets accepted.
UINTN ReportHiiFormSets(FORMS_REPORT_LINE Line, VOID *Context);

#endif  // SETUP_MODEL_FORMS_REPORT_H
