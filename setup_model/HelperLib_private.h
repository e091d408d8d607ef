// What the helper library's files share: the reset steps of the files that keep state and
// the hexadecimal digit helpers.
#ifndef SETUP_MODEL_HELPER_LIB_PRIVATE_H
#define SETUP_MODEL_HELPER_LIB_PRIVATE_H

#include "efi/Uefi.h"

// Frees the cached platform language (HelperVariable.cpp).
VOID HelperVariableReset(VOID);
// Forgets the cached HII String protocol (HelperLanguage.cpp).
VOID HelperLanguageReset(VOID);
// Forgets the cached Status Code, Form Browser2 and Config Routing protocols (HelperPlatform.cpp).
VOID HelperPlatformReset(VOID);

// The value 0-15 of a hex digit of either case, or -1 for any other character.
static inline INTN HexDigitValue(CHAR16 Character) {
  if (Character >= u'0' && Character <= u'9') {
    return (INTN)(Character - u'0');
  }
  if (Character >= u'a' && Character <= u'f') {
    return (INTN)(Character - u'a' + 10);
  }
  if (Character >= u'A' && Character <= u'F') {
    return (INTN)(Character - u'A' + 10);
  }
  return -1;
}

// The digit of a nibble (0-15) in the requested case.
static inline CHAR16 HexDigitChar(UINTN Nibble, BOOLEAN UpperCase) {
  Nibble &= 0x0F;
  if (Nibble < 10) {
    return (CHAR16)(u'0' + Nibble);
  }
  return (CHAR16)((UpperCase ? u'A' : u'a') + (Nibble - 10));
}

#endif  // SETUP_MODEL_HELPER_LIB_PRIVATE_H
