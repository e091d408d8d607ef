// Layouts the form parser's files share: the checked view of one form package and the
// per-formset walk state.
#ifndef SETUP_MODEL_FORM_PARSE_PRIVATE_H
#define SETUP_MODEL_FORM_PARSE_PRIVATE_H

#include "efi/Uefi.h"
#include "setup_model/FormParse.h"

// One form package that CheckFormPackage accepted: every opcode boundary from Start to End
// can be trusted, scopes balance, and no scope is deeper than MaxDepth.
struct CheckedPackage {
  const UINT8 *Start;  // the package header
  const UINT8 *End;    // one past the package's last byte
  UINTN MaxDepth;
};

// Checks the whole package (header included, Length from its header). EFI_SUCCESS, or
// EFI_VOLUME_CORRUPTED / EFI_INVALID_PARAMETER (short FORM_MAP) with a message for the
// box in Message (Chars characters) naming the fault and its offset.
EFI_STATUS CheckFormPackage(const UINT8 *Package, UINT32 Length, CheckedPackage *Checked, CHAR16 *Message,
                            UINTN Chars);

// The END that closes the scope of Op (which opens one); *Skipped (may be null) counts the
// opcodes between them.
const UINT8 *IfrScopeEnd(const UINT8 *Op, UINTN *Skipped);

// Appends a control offset to the root page (made with its header on first use).
EFI_STATUS AppendRootControlOffset(UINT32 Offset);

// Makes the REFRESH_ID event of a control: a pool copy of its 64-byte header and an event
// of the Group event group whose notify function only marks the entry pending.
// EFI_UNSUPPORTED when either cannot be made.
EFI_STATUS CreateRefreshEvent(const SetupControl *Control, const EFI_GUID *Group);

#endif  // SETUP_MODEL_FORM_PARSE_PRIVATE_H
