// What the variable cache's files share.
#ifndef SETUP_MODEL_VAR_CACHE_PRIVATE_H
#define SETUP_MODEL_VAR_CACHE_PRIVATE_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

// Attributes 0 in a variable record stand for non-volatile, boot-service and runtime access.
#define VAR_DEFAULT_ATTRIBUTES 7U

// Longest language code kept, with its terminator.
#define LANGUAGE_CODE_MAX 32

// The record's name, cut at its field's end and always terminated.
VOID CopyVariableName(const SetupVariable *Variable, CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1]);

// Shows the places of inactive boot and driver options and of disabled legacy devices in
// the freshly built entries 7, 23 and 8 as the disabled markers (VarCacheOrder.cpp).
VOID MarkDisabledOrderEntries(VarCacheEntry *Values, UINTN Count);

#endif  // SETUP_MODEL_VAR_CACHE_PRIVATE_H
