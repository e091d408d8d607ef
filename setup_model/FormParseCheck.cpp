// The check of a form package before anything of it is parsed.
#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "setup_model/FormParse_private.h"
#include "setup_model/HelperLib.h"

// Walks an IFR form package once, from the first opcode behind the 4-byte header to its end, and
// accepts it only when opcode lengths and scope nesting hold together. CheckFormPackage fills its
// result only after the last opcode has passed; a package that fails a test goes through Refuse,
// which formats the reason and offset into the message buffer, if there is one. IfrScopeEnd makes
// no bounds checks of its own, so it may run only on a package that passed.
static EFI_STATUS Refuse(CHAR16 *Message, UINTN Chars, const CHAR16 *Why, UINTN Offset, EFI_STATUS Status) {
  if (Message != NULL && Chars > 0) {
    WideSPrintN(Message, Chars, u"Form package refused: %s at offset 0x%x", Why, (UINT32)Offset);
  }
  return Status;
}

EFI_STATUS CheckFormPackage(const UINT8 *Package, UINT32 Length, CheckedPackage *Checked, CHAR16 *Message,
                            UINTN Chars) {
  if (Package == NULL || Checked == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Length < 4) {
    return Refuse(Message, Chars, u"package shorter than its header", 0, EFI_VOLUME_CORRUPTED);
  }
  UINTN Depth = 0;
  UINTN MaxDepth = 0;
  UINTN Offset = 4;
  while (Offset < Length) {
    // Offset is below Length here, so the subtraction cannot wrap.
    if (Length - Offset < 2) {
      return Refuse(Message, Chars, u"opcode header runs past the package", Offset, EFI_VOLUME_CORRUPTED);
    }
    const UINT8 Code = Package[Offset];
    // The second byte packs length and scope: 0x9A is a length of 0x1A (26) with bit 7 opening a
    // scope.
    const UINT8 OpLength = Package[Offset + 1] & 0x7F;
    const BOOLEAN Scope = (Package[Offset + 1] & 0x80) != 0;
    if (OpLength < 2) {
      return Refuse(Message, Chars, u"opcode length below 2", Offset, EFI_VOLUME_CORRUPTED);
    }
    if (OpLength > Length - Offset) {
      return Refuse(Message, Chars, u"opcode runs past the package", Offset, EFI_VOLUME_CORRUPTED);
    }
    if (OpLength < IfrOpcodeMinLength(Code)) {
      if (Code == EFI_IFR_FORM_MAP_OP) {
        return Refuse(Message, Chars, u"FORM_MAP shorter than 22 bytes", Offset, EFI_INVALID_PARAMETER);
      }
      return Refuse(Message, Chars, u"opcode too short for its fields", Offset, EFI_VOLUME_CORRUPTED);
    }
    // Byte 22 is read only after the minimum-length test; a nonzero GUID count needs 23 + 16 = 39
    // bytes.
    if (Code == EFI_IFR_FORM_SET_OP && (Package[Offset + 22] & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK) != 0 &&
        OpLength < 23 + sizeof(EFI_GUID)) {
      return Refuse(Message, Chars, u"FORM_SET too short for its class GUID", Offset, EFI_VOLUME_CORRUPTED);
    }
    if (IfrOpcodeIs(Code, IFR_KIND_CLOSES_SCOPE)) {
      if (Scope) {
        return Refuse(Message, Chars, u"END opens a scope", Offset, EFI_VOLUME_CORRUPTED);
      }
      if (Depth == 0) {
        return Refuse(Message, Chars, u"END without an open scope", Offset, EFI_VOLUME_CORRUPTED);
      }
      Depth--;
    } else if (Scope) {
      Depth++;
      if (Depth > MaxDepth) {
        MaxDepth = Depth;
      }
    } else if (IfrOpcodeIs(Code, IFR_KIND_OPENS_SCOPE)) {
      return Refuse(Message, Chars, u"form or formset opens no scope", Offset, EFI_VOLUME_CORRUPTED);
    }
    Offset += OpLength;
  }
  if (Depth != 0) {
    return Refuse(Message, Chars, u"scope never closed", Length, EFI_VOLUME_CORRUPTED);
  }
  Checked->Start = Package;
  Checked->End = Package + Length;
  Checked->MaxDepth = MaxDepth;
  return EFI_SUCCESS;
}

// Returns a pointer to the END that closes Op's scope, not past it. Op must open a scope, since
// Depth starts at 1. Skipped counts the opcodes between, nested ENDs included: Op, a scoped
// opcode, END, END gives 2.
const UINT8 *IfrScopeEnd(const UINT8 *Op, UINTN *Skipped) {
  UINTN Depth = 1;
  UINTN Count = 0;
  const UINT8 *Cursor = Op + (Op[1] & 0x7F);
  for (;;) {
    if (Cursor[0] == EFI_IFR_END_OP) {
      if (--Depth == 0) {
        break;
      }
    } else if ((Cursor[1] & 0x80) != 0) {
      Depth++;
    }
    Count++;
    Cursor += Cursor[1] & 0x7F;
  }
  if (Skipped != NULL) {
    *Skipped = Count;
  }
  return Cursor;
}
