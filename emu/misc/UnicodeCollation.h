// The emulated Unicode Collation protocols (English).
//
// Case mapping covers ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the fullwidth
// Latin letters. MetaiMatch supports '*', '?' and sets '[abc]', '[a-z]' (case-insensitive);
// a set without its ']' matches nothing. StrToFat upper-cases, leaves out '.' and ' ',
// and replaces characters that a FAT short name cannot hold by '_' (then answers TRUE); it
// adds a NUL when room is left.
#ifndef EMU_MISC_UNICODE_COLLATION_H
#define EMU_MISC_UNICODE_COLLATION_H

#include "efi/Uefi.h"
#include "efi/Protocol/UnicodeCollation.h"
#include "emu/Platform.h"

namespace emu {

// Installs Unicode Collation 2 (SupportedLanguages "en") on a new handle and, with
// AlsoVersion1, Unicode Collation ("eng") on the same handle. Returns the handle.
EFI_HANDLE InstallUnicodeCollation(Platform &Platform, bool AlsoVersion1 = false);

// The interfaces themselves (static; the same for every platform).
EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollation2Interface();
EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollationInterface();

}  // namespace emu

#endif  // EMU_MISC_UNICODE_COLLATION_H
