// The text application's password question and its dialog: asks for the current password
// when one is installed, then for the new one twice, and stores it.
//
// Secrets. Every text the dialog reads lives in pool blocks that are zeroed before they
// are freed; the popups that read them are masked and zero their own buffers; nothing is
// logged.
#ifndef ENGINE_UI_PASSWORD_CONTROL_H
#define ENGINE_UI_PASSWORD_CONTROL_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

// Engine strings of the dialog's titles.
#define STRING_ENTER_CURRENT_PASSWORD 0x43
#define STRING_CREATE_NEW_PASSWORD    0x44
#define STRING_CONFIRM_NEW_PASSWORD   0x45

struct PasswordControl {
  ControlBase Control;
  CHAR16 *Text;        // the value last stored by the dialog (StoredBytes bytes), or null
  UINTN StoredBytes;   // maximum length x 2
};

extern ControlMethods PasswordControlTable;

// Create/Destroy follow the object convention (Destroy zeroes the stored value before it
// is freed). Initialize(control, SetupControl header of a password question): ControlBase's
// checks plus a password opcode; colours from GetEngineColors, help id from the opcode.
// Draw: the prompt only (foreground 8 when read-only). HandleAction: select (a key, or a
// click inside the control) runs RunPasswordDialog; anything else is not consumed.
// SetFocus: refused (EFI_UNSUPPORTED) for a read-only question. GetHeight: the prompt's
// wrapped line count in the control's width - 2.
EFI_STATUS PasswordControlCreate(VOID **Object);
EFI_STATUS PasswordControlDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS PasswordControlInitialize(VOID *Object, VOID *Header);
EFI_STATUS PasswordControlDraw(VOID *Object);
EFI_STATUS PasswordControlHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS SetFocusIfActive(VOID *Object, UINT8 Focus);
EFI_STATUS PasswordControlGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Height);

// The question's place: variable index, varstore offset, minimum and maximum length in
// characters. FALSE when the header does not carry a password opcode.
BOOLEAN GetPasswordQuestion(const ControlBase *Control, UINT16 *Offset, UINT16 *MinLength, UINT16 *MaxLength);

// TRUE when the question's stored value (maximum x 2 bytes at its varstore offset) is set.
BOOLEAN IsPasswordInstalled(ControlBase *Control);
// TRUE when Typed is the question's current password (see CheckCurrentPasswordValue; a
// hard-disk question is checked against the drive without using one of its tries).
BOOLEAN CheckCurrentPassword(ControlBase *Control, const CHAR16 *Typed);

// Reads a password in a masked popup titled TitleId (engine string) on a copy of the
// control's opcode. EFI_SUCCESS with *Text a new pool string of at most the maximum length
// (the caller zeroes and frees it with FreeSecret); EFI_UNSUPPORTED when aborted; other
// errors when the popup could not be made.
EFI_STATUS AskPassword(ControlBase *Control, UINT16 TitleId, CHAR16 **Text);

// The whole dialog. EFI_SUCCESS when a new value was stored, EFI_ABORTED when it ended
// without a change (Esc, a wrong current password, a mismatch, a length out of range),
// other errors from storing.
EFI_STATUS RunPasswordDialog(PasswordControl *Control);

// Zeroes Bytes bytes of *Secret, frees it and sets *Secret to null.
VOID FreeSecret(CHAR16 **Secret, UINTN Bytes);

#endif  // ENGINE_UI_PASSWORD_CONTROL_H
