// The record of an engine message: a title string and a message string, as the engine's
// message boxes and the graphical confirmation pages read them. The templates themselves
// live with the engine objects (engine_ui/MessageTemplates.h); the model's callers that
// show one pass the record.
#ifndef SETUP_MODEL_MESSAGE_TEMPLATE_RECORD_H
#define SETUP_MODEL_MESSAGE_TEMPLATE_RECORD_H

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

#endif  // SETUP_MODEL_MESSAGE_TEMPLATE_RECORD_H
