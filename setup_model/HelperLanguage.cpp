// Language selection and HII string fetches through the HII String protocol.
#include "efi/Guids.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/HiiString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HelperLib_private.h"

// The language chosen for a package list: a fetch asks the list for its languages and picks
// the best one only the first time for the same candidates; a change of the list's string
// packages (reported by the HII database) forgets every choice.
#define LANGUAGE_CHOICES 8
#define LANGUAGE_CANDIDATE_SIZE 48  // longer candidates are not kept

struct LanguageChoice {
  EFI_HII_HANDLE Handle;  // null: unused
  CHAR8 *Languages;       // the list's ';'-separated languages (pool)
  CHAR8 *Best;            // the choice (pool)
  CHAR8 First[LANGUAGE_CANDIDATE_SIZE];
  CHAR8 Second[LANGUAGE_CANDIDATE_SIZE];
};

#define STRING_PACKAGE_WATCHES 3  // new, removed and added string packages

struct HelperLanguageState {
  EFI_HII_STRING_PROTOCOL *HiiString;      // located on first use
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase;  // the one the watches are registered with
  EFI_HANDLE Watches[STRING_PACKAGE_WATCHES];
  BOOLEAN Watching;     // every watch registered: choices may be kept
  BOOLEAN WatchTried;   // registration was tried (it is not tried again)
  UINT32 NextChoice;    // the entry replaced next when all are used
  LanguageChoice Choices[LANGUAGE_CHOICES];
};

static HelperLanguageState Language = {};

static VOID ForgetChoice(LanguageChoice *Choice) {
  FreeAndNull((VOID **)&Choice->Languages);
  FreeAndNull((VOID **)&Choice->Best);
  Choice->Handle = NULL;
  Choice->First[0] = 0;
  Choice->Second[0] = 0;
}

VOID ForgetHiiLanguageChoices(VOID) {
  for (UINTN Index = 0; Index < LANGUAGE_CHOICES; Index++) {
    ForgetChoice(&Language.Choices[Index]);
  }
  Language.NextChoice = 0;
}

// Takes the watches back from the database they were registered with, while it is still
// installed (a database that went took its registrations with it).
static VOID StopWatches(VOID) {
  VOID *Installed = NULL;
  const BOOLEAN Present = Language.HiiDatabase != NULL && gBS != NULL &&
                          !EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, &Installed)) &&
                          Installed == (VOID *)Language.HiiDatabase;
  for (UINTN Index = 0; Index < STRING_PACKAGE_WATCHES; Index++) {
    if (Language.Watches[Index] != NULL && Present) {
      Language.HiiDatabase->UnregisterPackageNotify(Language.HiiDatabase, Language.Watches[Index]);
    }
    Language.Watches[Index] = NULL;
  }
  Language.Watching = FALSE;
}

VOID HelperLanguageReset(VOID) {
  ForgetHiiLanguageChoices();
  StopWatches();
  Language = HelperLanguageState{};
}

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

static EFI_STATUS EFIAPI StringPackagesChanged(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                               const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                               EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  (void)PackageType, (void)PackageGuid, (void)Package, (void)Handle, (void)NotifyType;
  ForgetHiiLanguageChoices();
  return EFI_SUCCESS;
}

// Whether choices may be kept: the HII database reports every change of string packages.
// The watches are registered once, on the first fetch that finds the database.
static BOOLEAN WatchStringPackages(VOID) {
  if (Language.Watching || Language.WatchTried || gBS == NULL) {
    return Language.Watching;
  }
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, &Interface)) || Interface == NULL) {
    return FALSE;  // tried again on the next fetch
  }
  Language.WatchTried = TRUE;
  Language.HiiDatabase = (EFI_HII_DATABASE_PROTOCOL *)Interface;
  const EFI_HII_DATABASE_NOTIFY_TYPE Types[STRING_PACKAGE_WATCHES] = {
      EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, EFI_HII_DATABASE_NOTIFY_ADD_PACK};
  for (UINTN Index = 0; Index < STRING_PACKAGE_WATCHES; Index++) {
    if (EFI_ERROR(Language.HiiDatabase->RegisterPackageNotify(Language.HiiDatabase, EFI_HII_PACKAGE_STRINGS, NULL,
                                                              StringPackagesChanged, Types[Index],
                                                              &Language.Watches[Index]))) {
      Language.Watches[Index] = NULL;
      StopWatches();
      return FALSE;
    }
  }
  Language.Watching = TRUE;
  return TRUE;
}

// Copies a candidate into a choice's field; FALSE when it does not fit.
static BOOLEAN KeepCandidate(CHAR8 *Field, const CHAR8 *Candidate) {
  for (UINTN Index = 0; Index < LANGUAGE_CANDIDATE_SIZE; Index++) {
    Field[Index] = Candidate[Index];
    if (Candidate[Index] == 0) {
      return TRUE;
    }
  }
  Field[0] = 0;
  return FALSE;
}

static BOOLEAN SameCandidate(const CHAR8 *Field, const CHAR8 *Candidate) {
  UINTN Index = 0;
  for (; Index < LANGUAGE_CANDIDATE_SIZE && Field[Index] != 0 && Field[Index] == Candidate[Index]; Index++) {
  }
  return Index < LANGUAGE_CANDIDATE_SIZE && Field[Index] == Candidate[Index];
}

static LanguageChoice *FindChoice(EFI_HII_HANDLE Handle, const CHAR8 *First, const CHAR8 *Second) {
  for (UINTN Index = 0; Index < LANGUAGE_CHOICES; Index++) {
    LanguageChoice *Choice = &Language.Choices[Index];
    if (Choice->Handle == Handle && SameCandidate(Choice->First, First) && SameCandidate(Choice->Second, Second)) {
      return Choice;
    }
  }
  return NULL;
}

// Keeps the list and the choice made from it (both pool blocks, owned by the entry from
// now on); FALSE when they cannot be kept (the caller frees them).
static BOOLEAN KeepChoice(EFI_HII_HANDLE Handle, const CHAR8 *First, const CHAR8 *Second, CHAR8 *Languages,
                          CHAR8 *Best) {
  if (!WatchStringPackages()) {
    return FALSE;
  }
  LanguageChoice *Choice = &Language.Choices[Language.NextChoice];
  ForgetChoice(Choice);
  if (!KeepCandidate(Choice->First, First) || !KeepCandidate(Choice->Second, Second)) {
    Choice->First[0] = 0;
    Choice->Second[0] = 0;
    return FALSE;
  }
  Choice->Handle = Handle;
  Choice->Languages = Languages;
  Choice->Best = Best;
  Language.NextChoice = (Language.NextChoice + 1) % LANGUAGE_CHOICES;
  return TRUE;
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
// other languages when that one lacks the string. The list and the choice are kept per
// handle and candidates while the HII database reports changes of string packages.
static EFI_STATUS FetchHiiStringFor(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *First,
                                    const CHAR8 *Second, EFI_STRING String, UINTN *Size) {
  EFI_HII_STRING_PROTOCOL *Strings = LocateHiiString();
  if (Strings == NULL || Size == NULL) {
    return EFI_NOT_FOUND;
  }
  CHAR8 *Languages = NULL;
  CHAR8 *Best = NULL;
  BOOLEAN Kept = FALSE;
  const LanguageChoice *Choice = Language.Watching ? FindChoice(Handle, First, Second) : NULL;
  if (Choice != NULL) {
    Languages = Choice->Languages;
    Best = Choice->Best;
    Kept = TRUE;
  } else {
    Languages = FetchHiiLanguages(Handle);
    if (Languages == NULL) {
      return EFI_NOT_FOUND;
    }
    Best = SelectBestLanguage(Languages, First, Second, "en-US", Languages, (const CHAR8 *)NULL);
    if (Best == NULL) {
      FreeAndNull((VOID **)&Languages);
      return EFI_NOT_FOUND;
    }
    Kept = KeepChoice(Handle, First, Second, Languages, Best);
  }
  const UINTN GivenSize = *Size;
  EFI_STATUS Status = Strings->GetString(Strings, Best, Handle, StringId, String, Size, NULL);
  if (Status == EFI_INVALID_LANGUAGE) {
    *Size = GivenSize;
    Status = GetStringFromLanguageList(Languages, Handle, StringId, String, Size);
  }
  if (!Kept) {
    FreeAndNull((VOID **)&Best);
    FreeAndNull((VOID **)&Languages);
  }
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
