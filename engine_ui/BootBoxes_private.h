// Helpers the box functions share.
#ifndef ENGINE_UI_BOOT_BOXES_PRIVATE_H
#define ENGINE_UI_BOOT_BOXES_PRIVATE_H

#include "engine_ui/BootBoxes.h"

// Stores Text as string *StringId of the engine's package in every language (id 0 creates
// one); *StringId receives the id in use. FALSE when the text could not be stored.
BOOLEAN StoreBoxString(UINT16 *StringId, const CHAR16 *Text);
// A made-up control header: the HII handle, ControlFlags bit 0 and the opcode (or template).
VOID MakeBoxHeader(ControlHeader *Header, UINT64 HiiHandle, VOID *Opcode);
// TRUE when the key is the binding (scan code, character and MatchKeyShiftState).
BOOLEAN KeyBindingMatches(const KeyBinding *Binding, const KeyStroke *Key);
// TRUE when the system table has a console output.
BOOLEAN HaveConsoleOut(VOID);
// TRUE when the text screen the boxes draw into exists.
BOOLEAN HaveScreen(VOID);
// Reads and drops the keys waiting at the console input (up to a record that only reports a
// toggle change): a box that opens answers no key typed before it.
VOID DiscardTypedAheadKeys(VOID);
// The state of the menu and entry-fields boxes at load.
VOID BootBoxesMenuResetGlobals(VOID);

#endif  // ENGINE_UI_BOOT_BOXES_PRIVATE_H
