// The engine's message boxes as the model's exit and defaults actions show them: the
// message template records, the fixed templates and the box of one template. Declared here
// for the model; defined by the engine (engine_ui/MessageTemplates.cpp), whose header
// engine_ui/MessageTemplates.h adds the box's loop and action source.
#ifndef SETUP_MODEL_MESSAGE_BOXES_H
#define SETUP_MODEL_MESSAGE_BOXES_H

#include "efi/Uefi.h"

#pragma pack(push, 1)
// In a message box it stands where a control's IFR opcode pointer would be.
struct MessageTemplate {
  UINT16 Zero;         // an opcode value that no IFR opcode uses
  UINT16 TitleId;      // in the box header's HII handle (the engine's package); 0: no title
  UINT32 Zero2;
  UINT64 HiiHandle;    // handle of the message string; all ones: the engine's own package
  UINT64 MessageId;    // only the low 16 bits are used
};
#pragma pack(pop)
static_assert(sizeof(MessageTemplate) == 24, "MessageTemplate layout");

// The engine's own package in a template or a made-up header.
#define TEMPLATE_ENGINE_HANDLE 0xFFFFFFFFFFFFFFFFULL

// The fixed templates (all with the engine's package).
extern MessageTemplate MsgLoadPreviousValues;        // 0x20 / 0x21
extern MessageTemplate MsgLoadFailSafeDefaults;      // 0x22 / 0x24
extern MessageTemplate MsgLoadOptimizedDefaults;     // 0x25 / 0x27
extern MessageTemplate MsgSaveValues;                // 0x2E / 0x2F
extern MessageTemplate MsgSaveAndExit;               // 0x28 / 0x2A
extern MessageTemplate MsgExitWithoutSaving;         // 0x30 / 0x31
extern MessageTemplate MsgSaveAndReset;              // 0x2B / 0x2D
extern MessageTemplate MsgResetWithoutSaving;        // 0x32 / 0x33
extern MessageTemplate MsgGeneralHelp;               // 0x1A / 0x1B
extern MessageTemplate MsgSaveUserDefaults;          // 0x34 / 0x2F
extern MessageTemplate MsgRestoreUserDefaults;       // 0x35 / 0x36
extern MessageTemplate MsgInvalidPassword;           // 0x47 / 0x14
extern MessageTemplate MsgClearOldPassword;          // 0x48 / 0x46
extern MessageTemplate MsgClearOldPrefix;            // 0x48 / 0x8F
extern MessageTemplate MsgSecureBootShell;           // 0x48 / 0x49
extern MessageTemplate MsgInvalidInputRange;         // 0x47 / 0x4A
extern MessageTemplate MsgReservedBootOptionDelete;  // 0x48 / 0x75
extern MessageTemplate MsgReservedBootOptionName;    // 0x48 / 0x72
extern MessageTemplate MsgSetBootOptionNamePath;     // 0x48 / 0x73
extern MessageTemplate MsgSetDriverOptionNamePath;   // 0x48 / 0x74

// Box types: low nibble the button set (1 Ok, 2 Ok and Cancel, 3 Yes and No), high nibble
// the message justification (0 centre, 1 left, 2 right). Errors use 1, confirmations 3 (a
// selection of 0 is consent), the general help 0x11.
#define TEMPLATE_BOX_OK      0x01
#define TEMPLATE_BOX_YES_NO  0x03
#define TEMPLATE_BOX_HELP    0x11

// What ShowTemplateMessageBox reports when no box could be shown.
#define TEMPLATE_BOX_NOT_SHOWN 255

// Shows a modal message box of the template and returns the chosen button: 0 Ok or Yes,
// 1 Cancel or No (Esc always gives 1). TEMPLATE_BOX_NOT_SHOWN when the box could not be
// created or initialized; Status (optional) then receives the failure, else EFI_SUCCESS.
// Creates the engine's box action source for the duration of the box when none exists.
UINT8 ShowTemplateMessageBox(MessageTemplate *Template, UINT8 Type, EFI_STATUS *Status);

#endif  // SETUP_MODEL_MESSAGE_BOXES_H
