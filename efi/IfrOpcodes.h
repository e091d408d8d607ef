// The IFR opcode table: one row per UEFI opcode with the least length any reader of this
// driver or its build tools needs, its kind and its name. The form package check, the form
// parser, the IFR accessors, the expression evaluators and the setup data generator
// (tools/setupdata) all ask this table instead of keeping lists of their own.
#ifndef EFI_IFR_OPCODES_H
#define EFI_IFR_OPCODES_H

#include "efi/Ifr.h"
#include "efi/Uefi.h"

// Kinds of an opcode (IFR_OPCODE_INFO::Kind, a bit set).
#define IFR_KIND_QUESTION     0x0001  // carries a question header (Prompt 2, Help 4, QuestionId 6, ...)
#define IFR_KIND_STORAGE      0x0002  // a question that stores a value (VarStoreId at 8)
#define IFR_KIND_CONDITION    0x0004  // SUPPRESS_IF, GRAYOUT_IF, DISABLE_IF, INCONSISTENT_IF, NO_SUBMIT_IF
#define IFR_KIND_VARSTORE     0x0008  // VARSTORE, VARSTORE_NAME_VALUE, VARSTORE_EFI
#define IFR_KIND_OPERATOR     0x0010  // an operator of the condition and value expressions
#define IFR_KIND_OPENS_SCOPE  0x0020  // must open a scope (FORM_SET, FORM, FORM_MAP)
#define IFR_KIND_CLOSES_SCOPE 0x0040  // END: closes a scope and may not open one

struct IFR_OPCODE_INFO {
  UINT8       OpCode;
  UINT8       MinLength;  // bytes the fields read from it need; a shorter one is refused
  const char *Name;       // the UEFI name without EFI_IFR_ and _OP
  UINT16      Kind;       // IFR_KIND_*
};

// The rows, in opcode order (EFI_IFR_FORM_OP to EFI_IFR_MATCH2_OP, one per opcode).
extern const IFR_OPCODE_INFO IfrOpcodeTable[];
extern const UINTN IfrOpcodeTableCount;

// The row of an opcode, or null for an opcode UEFI does not define.
const IFR_OPCODE_INFO *FindIfrOpcode(UINT8 OpCode);
// The row's MinLength; 2 (the header) for an unknown opcode.
UINT8 IfrOpcodeMinLength(UINT8 OpCode);
// TRUE when the opcode has a row with any of the Kind bits.
BOOLEAN IfrOpcodeIs(UINT8 OpCode, UINT16 Kind);

#endif  // EFI_IFR_OPCODES_H
