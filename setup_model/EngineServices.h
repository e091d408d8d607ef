// What the setup data model calls in the engine objects above it: the password check's
// access level, the password encoding of password questions and the string table's
// all-languages add. The model includes only this header; the definitions live with the
// engine's passwords (engine_ui/Password.cpp) and text screen (engine_ui/TextScreenText.cpp).
#ifndef SETUP_MODEL_ENGINE_SERVICES_H
#define SETUP_MODEL_ENGINE_SERVICES_H

#include "efi/Uefi.h"

// 0 no password check made yet, 1 user, 2 administrator.
extern UINT32 UserAccessLevel;

// A zero-filled pool copy of ByteLength bytes (plus a terminator) holding Text up to its
// terminator, run through HookEncodePassword unless Text is empty (an empty text stays all
// zero: no password). Always a new block, so the caller can zero and free it without
// touching Text. Null when the allocation fails.
CHAR16 *EncodePasswordCopy(const CHAR16 *Text, UINTN ByteLength);

// One string id holding Text in every language of the language table (in table order):
// the first language creates it; a language that refuses the id creates a new one, which is
// then set in every other language. 0xFFFF when the first language fails; the first id when
// a refusing language cannot create one either.
EFI_STRING_ID AddStringAllLanguages(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text);

// The text-mode application when one runs (null otherwise), and its full-redraw request: a
// changed language redraws it.
struct EngineApplication;
extern EngineApplication *CurrentApplication;
VOID EngineApplicationRequestFullRedraw(EngineApplication *Application);

#endif  // SETUP_MODEL_ENGINE_SERVICES_H
