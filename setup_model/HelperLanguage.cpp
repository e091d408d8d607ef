// Language selection and HII string fetches through the HII String protocol.
#include "efi/Guids.h"
#include "efi/Protocol/HiiString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HelperLib_private.h"

struct HelperLanguageState {
  EFI_HII_STRING_PROTOCOL *HiiString;  // located on first use
};

static HelperLanguageState Language = {NULL};

VOID HelperLanguageReset(VOID) { Language.HiiString = NULL; }

// The HII String protocol, located on first use; NULL while there is none.
static EFI_HII_STRING_PROTOCOL *LocateHiiString(VOID) {
  if (Language.HiiString == NULL && gBS != NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, NULL, &Interface))) {
      Language.HiiString = (EFI_HII_STRING_PROTOCOL *)Interface;
    }
  }
  return Language.HiiString;
}

static BOOLEAN IsLanguageEnd(CHAR8 Character) { return Character == 0 || Character == ';'; }

// How a candidate matches one entry of a supported list: 0 no match, 1 agreement on the
// primary part (every character before the candidate's first '-'), 2 the whole candidate is
// a prefix of the entry.
static UINTN MatchLanguage(const CHAR8 *Candidate, const CHAR8 *Entry) {
  UINTN Agree = 0;
  while (!IsLanguageEnd(Candidate[Agree]) && !IsLanguageEnd(Entry[Agree]) && Candidate[Agree] == Entry[Agree]) {
    Agree++;
  }
  if (Agree == 0) {
    return 0;
  }
  if (IsLanguageEnd(Candidate[Agree])) {
    return 2;
  }
  UINTN Primary = 0;
  while (!IsLanguageEnd(Candidate[Primary]) && Candidate[Primary] != '-') {
    Primary++;
  }
  return Agree >= Primary ? 1 : 0;
}

static CHAR8 *CopyLanguage(const CHAR8 *Entry) {
  UINTN Length = 0;
  while (!IsLanguageEnd(Entry[Length])) {
    Length++;
  }
  CHAR8 *Copy = (CHAR8 *)PoolAlloc(Length + 1);
  if (Copy != NULL) {
    CopyBytes(Copy, Entry, Length);
    Copy[Length] = 0;
  }
  return Copy;
}

static CHAR8 *SelectBestLanguageV(const CHAR8 *Supported, va_list Candidates) {
  if (Supported == NULL) {
    return NULL;
  }
  for (;;) {
    const CHAR8 *Candidate = (const CHAR8 *)va_arg(Candidates, const CHAR8 *);
    if (Candidate == NULL) {
      return NULL;
    }
    const CHAR8 *Best = NULL;
    const CHAR8 *Entry = Supported;
    while (*Entry != 0) {
      UINTN Match = MatchLanguage(Candidate, Entry);
      if (Match != 0) {
        Best = Entry;
        if (Match == 2) {
          break;
        }
      }
      while (!IsLanguageEnd(*Entry)) {
        Entry++;
      }
      if (*Entry == ';') {
        Entry++;
      }
    }
    if (Best != NULL) {
      return CopyLanguage(Best);
    }
  }
}

CHAR8 *SelectBestLanguage(const CHAR8 *Supported, ...) {
  va_list Candidates;
  va_start(Candidates, Supported);
  CHAR8 *Best = SelectBestLanguageV(Supported, Candidates);
  va_end(Candidates);
  return Best;
}

CHAR8 *FetchHiiLanguages(EFI_HII_HANDLE Handle) {
  EFI_HII_STRING_PROTOCOL *Strings = LocateHiiString();
  if (Strings == NULL || Handle == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  CHAR8 Probe = 0;
  if (Strings->GetLanguages(Strings, Handle, &Probe, &Size) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  UINTN AllocSize;
  if (!SafeAddUintn(Size, 1, &AllocSize)) {
    return NULL;
  }
  // One byte more than reported, zero-filled: the list is terminated whatever was read.
  CHAR8 *Languages = (CHAR8 *)PoolAllocZeroed(AllocSize);
  if (Languages == NULL) {
    return NULL;
  }
  if (EFI_ERROR(Strings->GetLanguages(Strings, Handle, Languages, &Size)) || Size >= AllocSize) {
    FreeAndNull((VOID **)&Languages);
  }
  return Languages;
}

EFI_STATUS GetStringFromLanguageList(CHAR8 *Languages, EFI_HII_HANDLE Handle, EFI_STRING_ID StringId,
                                     EFI_STRING String, UINTN *Size) {
  EFI_HII_STRING_PROTOCOL *Strings = LocateHiiString();
  if (Strings == NULL || Languages == NULL || Size == NULL) {
    return EFI_NOT_FOUND;
  }
  const UINTN GivenSize = *Size;
  EFI_STATUS Status = EFI_NOT_FOUND;
  CHAR8 *Language = Languages;
  while (*Language != 0) {
    CHAR8 *End = Language;
    while (!IsLanguageEnd(*End)) {
      End++;
    }
    const CHAR8 Separator = *End;
    if (End != Language) {
      *End = 0;
      *Size = GivenSize;
      Status = Strings->GetString(Strings, Language, Handle, StringId, String, Size, NULL);
      *End = Separator;
      if (Status != EFI_INVALID_LANGUAGE) {
        return Status;
      }
    }
    Language = Separator == ';' ? End + 1 : End;
  }
  return Status;
}

// The shared fetch: GetString in the best language for the given candidates, the handle's
// other languages when that one lacks the string.
static EFI_STATUS FetchHiiStringFor(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *First,
                                    const CHAR8 *Second, EFI_STRING String, UINTN *Size) {
  EFI_HII_STRING_PROTOCOL *Strings = LocateHiiString();
  if (Strings == NULL || Size == NULL) {
    return EFI_NOT_FOUND;
  }
  CHAR8 *Languages = FetchHiiLanguages(Handle);
  if (Languages == NULL) {
    return EFI_NOT_FOUND;
  }
  CHAR8 *Best = SelectBestLanguage(Languages, First, Second, "en-US", Languages, (const CHAR8 *)NULL);
  if (Best == NULL) {
    FreeAndNull((VOID **)&Languages);
    return EFI_NOT_FOUND;
  }
  const UINTN GivenSize = *Size;
  EFI_STATUS Status = Strings->GetString(Strings, Best, Handle, StringId, String, Size, NULL);
  if (Status == EFI_INVALID_LANGUAGE) {
    *Size = GivenSize;
    Status = GetStringFromLanguageList(Languages, Handle, StringId, String, Size);
  }
  FreeAndNull((VOID **)&Best);
  FreeAndNull((VOID **)&Languages);
  return Status;
}

EFI_STATUS FetchHiiStringBest(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, EFI_STRING String, UINTN *Size) {
  const CHAR8 *Platform = GetPlatformLanguage(TRUE);
  // The platform language twice keeps one candidate list for both fetches.
  return FetchHiiStringFor(Handle, StringId, Platform, Platform, String, Size);
}

EFI_STATUS FetchHiiStringLang(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language,
                              EFI_STRING String, UINTN *Size) {
  // A missing language matches nothing (a NULL would end the candidates early).
  return FetchHiiStringFor(Handle, StringId, Language != NULL ? Language : "", GetPlatformLanguage(FALSE), String,
                           Size);
}
