// IFR stream checks for tests and build tools: walks an opcode stream and
// verifies every opcode's length (against the UEFI layout of its kind) and
// the balance of its scopes.
#ifndef TOOLS_HIIBUILD_IFRCHECK_H
#define TOOLS_HIIBUILD_IFRCHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "efi/Ifr.h"

namespace hiibuild {

struct IfrOp {
  size_t Offset = 0;  // in the stream
  UINT8  OpCode = 0;
  UINT8  Length = 0;
  bool   Scope = false;
  int    Depth = 0;   // number of scopes open around this opcode
};

// Whether Length is a legal length for the opcode at Op (Length bytes are
// readable there). Unknown opcodes only need their header.
bool IsValidIfrLength(const uint8_t *Op, size_t Length, std::string *Why = nullptr);

// Walks Size bytes of IFR. Fails (false, with a reason) on a length below 2,
// an opcode running past the stream, a length that does not fit its kind, an
// END with no open scope, or (when RequireBalanced) scopes left open.
bool WalkIfr(const uint8_t *Data, size_t Size, std::vector<IfrOp> *Ops, std::string *Error,
             bool RequireBalanced = true);

// The IFR of a form package (its 4-byte package header skipped) walked the same way.
bool WalkFormPackage(const uint8_t *Package, size_t Size, std::vector<IfrOp> *Ops, std::string *Error);

}  // namespace hiibuild

#endif  // TOOLS_HIIBUILD_IFRCHECK_H
