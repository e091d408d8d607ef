/*
 * Turns typed passwords into their stored form, checks typed text against that form and runs the
 * POST login. A new password goes from SetStoredPassword through EncodePasswordCopy and the
 * encoding hook to WritePasswordRecord, which writes the whole record. A check goes from
 * ReadPasswordRecord to PasswordMatchesField, which derives again with the salt found in the
 * field. PromptPostPassword combines which passwords exist with which one was typed and hands the
 * granted level to SetSystemAccess. Record copies belong to the caller and go back through
 * FreePasswordRecord. Reads prefer the variable cache, so SetStoredPassword refreshes it after a
 * successful write.
 */
#include "engine_ui/Password.h"
#include "efi/Guids.h"

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include "setup_model/HookPoints.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"

const CHAR16 PasswordRecordName[] = u"XOVDUXSetup";
const CHAR16 SystemAccessName[] = u"SystemAccess";

// The level last given to SetSystemAccess: 0 before a login, 1 for user access, 2 for
// administrator access.
UINT32 UserAccessLevel = 0;

// Each prompt signals this group first, then exactly one of the accepted or failed groups, and
// PromptEndGroup last.
static EFI_GUID PromptStartGroup = {0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}};
static EFI_GUID UserAcceptedGroup = {0xAB1404CA, 0x4801, 0x4208, {0x98, 0xBF, 0x30, 0xD5, 0x21, 0xDA, 0xD4, 0xD3}};
static EFI_GUID AdminAcceptedGroup = {0x541D5A75, 0x95EE, 0x43C7, {0x9E, 0x5D, 0x23, 0x94, 0xDC, 0x48, 0x62, 0x49}};
static EFI_GUID PromptFailedGroup = {0xD69240C0, 0xDD40, 0x4F2D, {0x98, 0x63, 0x48, 0x48, 0xDA, 0x6E, 0x61, 0x5F}};
static EFI_GUID PromptEndGroup = {0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}};

static const UINT16 StringEnterPassword = 0x13;
static const UINT16 StringInvalidPassword = 0x14;

struct PasswordState {
  // Mixed into every salt so that two derivations in the same clock tick still differ.
  UINT64 SaltCounter;
};

static PasswordState Passwords = {0};

// ---------------------------------------------------------------------------
// Derivation

static BOOLEAN FixedTimeEqual(const UINT8 *A, const UINT8 *B, UINTN Length) {
  // Differences are collected with OR and looked at only after the last byte, so the running time
  // does not show where the first mismatch is. The volatile accumulator keeps the compiler from
  // adding an early exit.
  volatile UINT8 Difference = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Difference = (UINT8)(Difference | (A[Index] ^ B[Index]));
  }
  return Difference == 0;
}

// A Length of 0 gives TRUE, so an empty value counts as "no password".
static BOOLEAN AllZero(const UINT8 *Bytes, UINTN Length) {
  UINT8 Any = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Any = (UINT8)(Any | Bytes[Index]);
  }
  return Any == 0;
}

// A salt that differs per derivation; it need not be secret, only unlikely to repeat.
static VOID MakeSalt(UINT8 *Salt) {
  struct {
    UINT64   Monotonic;
    EFI_TIME Time;
    UINT64   Counter;
    UINTN    Address;
  } Seed;
  // The whole structure is hashed, padding included, so it must be defined even where a service is
  // absent or fails to fill its field.
  SetBytes(&Seed, sizeof(Seed), 0);
  if (gBS != NULL) {
    gBS->GetNextMonotonicCount(&Seed.Monotonic);
  }
  if (gRT != NULL) {
    gRT->GetTime(&Seed.Time, NULL);
  }
  // Counted up before use, so the seed changes on every call even when the clock and the monotonic
  // count stand still.
  Seed.Counter = ++Passwords.SaltCounter;
  Seed.Address = (UINTN)&Seed;
  UINT8 Digest[32];
  mbedtls_sha256_ret((const unsigned char *)&Seed, sizeof(Seed), Digest, 0);
  // Only the first 7 of the 32 digest bytes fit the salt area of a field.
  CopyBytes(Salt, Digest, PASSWORD_SALT_BYTES);
  mbedtls_platform_zeroize(Digest, sizeof(Digest));
}

// PBKDF2-HMAC-SHA256 of the first Chars characters of Text, upper-cased, as UCS-2 bytes.
static BOOLEAN DeriveDigest(const CHAR16 *Text, UINTN Chars, const UINT8 *Salt, UINT8 *Digest) {
  UINT8 Input[PASSWORD_FIELD_BYTES * 2];
  // Input holds 80 bytes, so 40 characters; a longer text is cut here instead of running over the
  // array.
  if (Chars > sizeof(Input) / 2) {
    Chars = sizeof(Input) / 2;
  }
  for (UINTN Index = 0; Index < Chars; Index++) {
    CHAR16 Character = Text[Index];
    if (Character >= u'a' && Character <= u'z') {
      Character = (CHAR16)(Character - u'a' + u'A');
    }
    // The low byte goes first whatever the processor's byte order: 'a' (0x0061) becomes 'A' and
    // enters the derivation as 0x41, 0x00.
    Input[Index * 2] = (UINT8)(Character & 0xFF);
    Input[Index * 2 + 1] = (UINT8)(Character >> 8);
  }
  mbedtls_md_context_t Context;
  mbedtls_md_init(&Context);
  BOOLEAN Done = FALSE;
  const mbedtls_md_info_t *Info = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
  // The last argument asks mbedtls for the HMAC buffers, without which PBKDF2 cannot run on this
  // context.
  if (Info != NULL && mbedtls_md_setup(&Context, Info, 1) == 0) {
    // The field stores the salt but not the iteration count. Changing the count, the salt length
    // or the upper-casing above makes every password already stored stop matching.
    Done = mbedtls_pkcs5_pbkdf2_hmac(&Context, Input, Chars * 2, Salt, PASSWORD_SALT_BYTES,
                                     PASSWORD_DERIVE_ITERATIONS, PASSWORD_DIGEST_BYTES, Digest) == 0;
  }
  // Valid on the failure path too, because the context was initialised before the setup was tried.
  mbedtls_md_free(&Context);
  mbedtls_platform_zeroize(Input, sizeof(Input));
  return Done;
}

static UINTN BoundedLength(const CHAR16 *Text, UINTN MaxChars) {
  UINTN Length = 0;
  while (Length < MaxChars && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Works in place: the same buffer supplies the text and receives the result, which fixes the order
// of the steps below.
EFI_STATUS EncodePasswordDefault(VOID *Password, UINTN ByteLength) {
  if (Password == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Bytes = (UINT8 *)Password;
  if (ByteLength < PASSWORD_FIELD_BYTES) {
    SetBytes(Bytes, ByteLength, 0xFF);
    return EFI_BUFFER_TOO_SMALL;
  }
  CHAR16 *Text = (CHAR16 *)Password;
  // The text may fill the buffer without a terminator, so the search for one stops at the buffer's
  // end.
  UINTN Chars = BoundedLength(Text, ByteLength / 2);
  if (Chars == 0) {
    // Clears the bytes behind the terminator as well; a leftover one would make the field count as
    // a set password.
    SetBytes(Bytes, ByteLength, 0);
    return EFI_SUCCESS;
  }
  UINT8 Salt[PASSWORD_SALT_BYTES];
  UINT8 Digest[PASSWORD_DIGEST_BYTES];
  MakeSalt(Salt);
  BOOLEAN Done = DeriveDigest(Text, Chars, Salt, Digest);
  // Wipes the plain text, which must wait until the derivation has read it.
  SetBytes(Bytes, ByteLength, 0);
  if (!Done) {
    // Any non-zero fill keeps a failed derivation from reading as "no password", which is what the
    // zeros just written would mean.
    SetBytes(Bytes, PASSWORD_FIELD_BYTES, 0xFF);
    mbedtls_platform_zeroize(Digest, sizeof(Digest));
    return EFI_DEVICE_ERROR;
  }
  // The tag at 0, the salt at 1 to 7 and the digest at 8 to 39 add up to 1 + 7 + 32 = 40 bytes,
  // exactly one field.
  Bytes[0] = PASSWORD_DERIVED_TAG;
  CopyBytes(Bytes + 1, Salt, PASSWORD_SALT_BYTES);
  CopyBytes(Bytes + 1 + PASSWORD_SALT_BYTES, Digest, PASSWORD_DIGEST_BYTES);
  mbedtls_platform_zeroize(Digest, sizeof(Digest));
  return EFI_SUCCESS;
}

CHAR16 *EncodePasswordCopy(const CHAR16 *Text, UINTN ByteLength) {
  // The extra character keeps the copied text terminated even when it fills all ByteLength bytes.
  // The caller owns the block.
  CHAR16 *Copy = (CHAR16 *)PoolAllocZeroed(ByteLength + sizeof(CHAR16));
  if (Copy == NULL) {
    return NULL;
  }
  // Empty text bypasses the hook, so the result is all zero whichever member is installed.
  if (Text == NULL || Text[0] == 0) {
    return Copy;
  }
  CopyBytes(Copy, Text, BoundedLength(Text, ByteLength / 2) * sizeof(CHAR16));
  RunHookEncodePassword(Copy, ByteLength);
  return Copy;
}

BOOLEAN PasswordMatchesField(const CHAR16 *Typed, const UINT8 *Field) {
  // An all-zero field means that no password is set, so nothing typed may match it.
  if (Typed == NULL || Field == NULL || Typed[0] == 0 || AllZero(Field, PASSWORD_FIELD_BYTES)) {
    return FALSE;
  }
  // Characters after the 20th are ignored, the same limit that a 40-byte field puts on the text
  // when it is encoded.
  UINTN Chars = BoundedLength(Typed, PASSWORD_MAX_CHARS);
  if (Field[0] == PASSWORD_DERIVED_TAG) {
    UINT8 Digest[PASSWORD_DIGEST_BYTES];
    // The salt is taken from the field itself. Encoding the typed text anew would draw a fresh
    // salt and give other bytes for the same password. The comparison is skipped when the
    // derivation fails, since Digest is then not valid.
    BOOLEAN Match = DeriveDigest(Typed, Chars, Field + 1, Digest) &&
                    FixedTimeEqual(Digest, Field + 1 + PASSWORD_SALT_BYTES, PASSWORD_DIGEST_BYTES);
    mbedtls_platform_zeroize(Digest, sizeof(Digest));
    return Match;
  }
  // Written by a replaced encoding member: compare with its output for the typed text.
  CHAR16 Copy[PASSWORD_MAX_CHARS + 1];
  SetBytes(Copy, sizeof(Copy), 0);
  CopyBytes(Copy, Typed, Chars * sizeof(CHAR16));
  UpperCasePassword(Copy, PASSWORD_MAX_CHARS);
  RunHookEncodePassword(Copy, PASSWORD_FIELD_BYTES);
  BOOLEAN Match = !AllZero((const UINT8 *)Copy, PASSWORD_FIELD_BYTES) &&
                  FixedTimeEqual((const UINT8 *)Copy, Field, PASSWORD_FIELD_BYTES);
  mbedtls_platform_zeroize(Copy, sizeof(Copy));
  return Match;
}

BOOLEAN IsPasswordValueInstalled(const UINT8 *Stored, UINTN StoredBytes) {
  return Stored != NULL && !AllZero(Stored, StoredBytes);
}

BOOLEAN CheckCurrentPasswordValue(const UINT8 *Stored, UINTN StoredBytes, const CHAR16 *Typed, UINTN VariableIndex,
                                  BOOLEAN Encoded) {
  if (Stored == NULL || Typed == NULL || StoredBytes < sizeof(CHAR16)) {
    return FALSE;
  }
  // Encoded values go through the derivation, which needs a whole 40-byte field; the steps below
  // handle values stored as plain text.
  if (Encoded) {
    return StoredBytes >= PASSWORD_FIELD_BYTES && PasswordMatchesField(Typed, Stored);
  }
  UINTN Chars = StoredBytes / sizeof(CHAR16);
  CHAR16 *Copy = (CHAR16 *)PoolAllocZeroed((Chars + 1) * sizeof(CHAR16));
  if (Copy == NULL) {
    return FALSE;
  }
  // Looks one character past the stored size to notice text that is too long. With an 8-byte
  // value, Chars is 4 and "ABCDE" gives Length 5, so Fits is FALSE and its first four characters
  // cannot pass as a match.
  UINTN Length = BoundedLength(Typed, Chars + 1);
  BOOLEAN Fits = Length <= Chars;
  CopyBytes(Copy, Typed, (Fits ? Length : Chars) * sizeof(CHAR16));
  if (VariableIndex == 5 || VariableIndex == 6) {
    UpperCasePassword(Copy, Chars);
  }
  // The copy is padded with zeros and compared over the full size, so "AB" does not match a stored
  // "ABC": the third character differs.
  BOOLEAN Match = Fits && FixedTimeEqual((const UINT8 *)Copy, Stored, Chars * sizeof(CHAR16));
  mbedtls_platform_zeroize(Copy, (Chars + 1) * sizeof(CHAR16));
  FreeAndNull((VOID **)&Copy);
  return Match;
}

// ---------------------------------------------------------------------------
// Record

EFI_STATUS CreatePasswordRecordWhenMissing(VOID) {
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  // A size of 0 only asks whether the record exists; an existing one answers EFI_BUFFER_TOO_SMALL.
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)PasswordRecordName, &PasswordRecordGuid, NULL, &Size, NULL);
  // Anything but a clear "not found", read errors included, leaves the store untouched, so
  // existing passwords are not overwritten.
  if (Status != EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  PasswordRecord Empty;
  SetBytes(&Empty, sizeof(Empty), 0);
  return WritePasswordRecord(&Empty);
}

EFI_STATUS ReadPasswordRecord(PasswordRecord **Record, UINTN *Size) {
  if (Record == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Record = NULL;
  *Size = 0;
  VOID *Data = NULL;
  UINTN DataSize = 0;
  // The index is valid only when the table has more entries than it, hence "greater than".
  if (VariableTableCount() > VAR_INDEX_PASSWORD) {
    Data = GetCachedVariable(VAR_INDEX_PASSWORD, &DataSize);
    if (Data != NULL && DataSize == sizeof(PasswordRecord)) {
      *Record = (PasswordRecord *)Data;
      *Size = DataSize;
      return EFI_SUCCESS;
    }
    // A cached copy of the wrong size is wiped and freed here, as Data is reused for the stored
    // variable.
    if (Data != NULL) {
      mbedtls_platform_zeroize(Data, DataSize);
      FreeAndNull(&Data);
    }
    DataSize = 0;
  }
  // The size of the stored variable is not checked here, so callers must compare Size with
  // sizeof(PasswordRecord) before they touch a field.
  EFI_STATUS Status = GetVariableGrow(PasswordRecordName, &PasswordRecordGuid, NULL, &DataSize, &Data);
  if (EFI_ERROR(Status)) {
    if (Data != NULL) {
      mbedtls_platform_zeroize(Data, DataSize);
      FreeAndNull(&Data);
    }
    return Status;
  }
  *Record = (PasswordRecord *)Data;
  *Size = DataSize;
  return EFI_SUCCESS;
}

// Accepts a null record, so callers can call it after a failed read too. Size must be the size
// that ReadPasswordRecord returned, as it sets how much is wiped.
VOID FreePasswordRecord(PasswordRecord **Record, UINTN Size) {
  if (Record == NULL || *Record == NULL) {
    return;
  }
  mbedtls_platform_zeroize(*Record, Size);
  FreeAndNull((VOID **)Record);
}

EFI_STATUS WritePasswordRecord(const PasswordRecord *Record) {
  if (Record == NULL || gRT == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Attributes = 0;
  UINTN Size = 0;
  // Probes with size 0 to learn the attributes of the stored copy without reading its content.
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)PasswordRecordName, &PasswordRecordGuid, &Attributes, &Size, NULL);
  // UEFI refuses to change the attributes of an existing variable, so the final write would fail
  // unless the old copy is deleted first.
  if (Status == EFI_BUFFER_TOO_SMALL && Attributes != PASSWORD_RECORD_ATTRIBUTES) {
    // A size of 0 deletes the variable, and the call must name the attributes it was stored with.
    // Its status is not needed: if the deletion fails, the write below reports the error.
    gRT->SetVariable((CHAR16 *)PasswordRecordName, &PasswordRecordGuid, Attributes, 0, NULL);
  }
  return gRT->SetVariable((CHAR16 *)PasswordRecordName, &PasswordRecordGuid, PASSWORD_RECORD_ATTRIBUTES,
                          sizeof(PasswordRecord), (VOID *)Record);
}

EFI_STATUS SetStoredPassword(BOOLEAN Admin, const CHAR16 *Text) {
  PasswordRecord *Record = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = ReadPasswordRecord(&Record, &Size);
  PasswordRecord Updated;
  SetBytes(&Updated, sizeof(Updated), 0);
  // Starts from the stored record so that the other password and QuietBoot survive the write.
  if (!EFI_ERROR(Status) && Size >= sizeof(PasswordRecord)) {
    CopyBytes(&Updated, Record, sizeof(Updated));
  }
  FreePasswordRecord(&Record, Size);
  UINT8 *Field = Admin ? Updated.AdminPassword : Updated.UserPassword;
  // Cleared before the text is looked at, so null or empty text removes the password.
  SetBytes(Field, PASSWORD_FIELD_BYTES, 0);
  if (Text != NULL && Text[0] != 0) {
    CHAR16 *Encoded = EncodePasswordCopy(Text, PASSWORD_FIELD_BYTES);
    // Leaves before the write, so the stored record stays as it was when memory runs out.
    if (Encoded == NULL) {
      mbedtls_platform_zeroize(&Updated, sizeof(Updated));
      return EFI_OUT_OF_RESOURCES;
    }
    CopyBytes(Field, Encoded, PASSWORD_FIELD_BYTES);
    mbedtls_platform_zeroize(Encoded, PASSWORD_FIELD_BYTES);
    FreeAndNull((VOID **)&Encoded);
  }
  Status = WritePasswordRecord(&Updated);
  mbedtls_platform_zeroize(&Updated, sizeof(Updated));
  // ReadPasswordRecord prefers the cached copy; without the refresh the old password would go on
  // being accepted.
  if (!EFI_ERROR(Status) && CurrentValues != NULL) {
    RefreshCachedVariable(VAR_INDEX_PASSWORD);
  }
  return Status;
}

UINT8 GetPasswordPresence(VOID) {
  PasswordRecord *Record = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = ReadPasswordRecord(&Record, &Size);
  // No record at all: no password was ever set. A malformed one assumes both.
  UINT8 Presence = Status == EFI_NOT_FOUND ? 0 : PASSWORD_USER_SET | PASSWORD_ADMIN_SET;
  // Only a readable record of the exact size replaces the assumed bits with the real ones.
  if (!EFI_ERROR(Status) && Size == sizeof(PasswordRecord)) {
    Presence = 0;
    if (!AllZero(Record->UserPassword, PASSWORD_FIELD_BYTES)) {
      Presence |= PASSWORD_USER_SET;
    }
    if (!AllZero(Record->AdminPassword, PASSWORD_FIELD_BYTES)) {
      Presence |= PASSWORD_ADMIN_SET;
    }
  }
  FreePasswordRecord(&Record, Size);
  return Presence;
}

VOID UpperCasePassword(CHAR16 *Text, UINTN Length) {
  if (Text == NULL) {
    return;
  }
  // Only the 26 ASCII letters change; a character such as 0x00E9 stays as it is.
  for (UINTN Index = 0; Index < Length && Text[Index] != 0; Index++) {
    if (Text[Index] >= u'a' && Text[Index] <= u'z') {
      Text[Index] = (CHAR16)(Text[Index] - u'a' + u'A');
    }
  }
}

EFI_STATUS SetSystemAccess(UINT32 Level) {
  // Set before anything can fail, so the level holds even when the variable cannot be written.
  UserAccessLevel = Level;
  if (Level == 0) {
    return EFI_SUCCESS;
  }
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  UINT8 Value = (Level == 1) ? 1 : 0;
  // Without the non-volatile attribute the variable is gone after a reset, so a login does not
  // outlast the boot.
  return gRT->SetVariable((CHAR16 *)SystemAccessName, &SystemAccessGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                          sizeof(Value), &Value);
}

// ---------------------------------------------------------------------------
// POST prompt

// What the typed text logs in as: POST_PASSWORD_ADMIN, POST_PASSWORD_USER or 0. A record
// that cannot be read or is not 81 bytes matches nothing.
static UINT8 MatchTypedPassword(const CHAR16 *Typed) {
  PasswordRecord *Record = NULL;
  UINTN Size = 0;
  UINT8 Match = POST_PASSWORD_FAILED;
  if (!EFI_ERROR(ReadPasswordRecord(&Record, &Size)) && Size == sizeof(PasswordRecord)) {
    // The administrator field is tried first, so when both passwords are the same the login gets
    // the higher level.
    if (PasswordMatchesField(Typed, Record->AdminPassword)) {
      Match = POST_PASSWORD_ADMIN;
    } else if (PasswordMatchesField(Typed, Record->UserPassword)) {
      Match = POST_PASSWORD_USER;
    }
  }
  FreePasswordRecord(&Record, Size);
  return Match;
}

UINT8 PromptPostPassword(VOID *Ignored, UINT8 *Attempts) {
  (VOID)Ignored;
  UINT8 NoAttempts = 0;
  // Null stands for no tries at all: the loop is skipped and the prompt ends as failed.
  if (Attempts == NULL) {
    Attempts = &NoAttempts;
  }
  SignalProtocolGuid(&PromptStartGroup);
  ReportStatus(EFI_PROGRESS_CODE, STATUS_CODE_POST_PASSWORD_START);
  // Console input is not reset and the post-key poll reads no key: keys typed ahead belong
  // to the password.
  PausePostKeyRead(TRUE);
  RunPollPostKeysHook(NULL, NULL);
  PausePostKeyRead(FALSE);

  ScreenBuffer *Saved = SaveScreen();
  // The entry field and the error text share one row, so the width must suit both. "Invalid
  // Password" has 16 columns, which is raised to the 20 of a full entry.
  UINTN Width = PasswordStringColumns(StringInvalidPassword);
  if (Width < PASSWORD_MAX_CHARS) {
    Width = PASSWORD_MAX_CHARS;
  }
  UINTN Column = 0;
  UINTN Row = 0;
  OpenPasswordBox(StringEnterPassword, Width, &Column, &Row);
  UINT8 Presence = GetPasswordPresence();

  CHAR16 Typed[PASSWORD_MAX_CHARS + 1];
  UINT8 Result = POST_PASSWORD_FAILED;
  while (*Attempts > 0) {
    EFI_STATUS Status = ReadPasswordInput(Typed, PASSWORD_MAX_CHARS, Column, Row);
    // Esc only restarts the entry and does not use up a try.
    if (Status == EFI_ABORTED) {
      continue;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    // The result codes equal the presence bits (user 1, administrator 2), so the AND keeps a match
    // only for a password that is set: 2 & 1 gives 0.
    UINT8 Match = (UINT8)(MatchTypedPassword(Typed) & Presence);
    mbedtls_platform_zeroize(Typed, sizeof(Typed));
    if (Match == POST_PASSWORD_ADMIN || Match == POST_PASSWORD_USER) {
      Result = Match;
      break;
    }
    (*Attempts)--;
    // Waits for Enter only when another try follows; after the last one the loop ends at once.
    ShowPasswordBoxLine(Width, StringInvalidPassword, Column, Row, *Attempts > 0);
  }
  mbedtls_platform_zeroize(Typed, sizeof(Typed));

  if (Result != POST_PASSWORD_FAILED) {
    ClearPasswordScreen();
    // Without an administrator password nobody ranks above the user, so a user login gets level 2.
    // With one set, the level is the result itself.
    UINT32 Level = (Presence & PASSWORD_ADMIN_SET) ? Result : POST_PASSWORD_ADMIN;
    SetSystemAccess(Level);
    // Follows the password that was typed, not the level: a user login raised to level 2 still
    // signals the user group.
    SignalProtocolGuid(Result == POST_PASSWORD_ADMIN ? &AdminAcceptedGroup : &UserAcceptedGroup);
  } else {
    SignalProtocolGuid(&PromptFailedGroup);
    ReportStatus(EFI_ERROR_CODE | EFI_ERROR_MAJOR, STATUS_CODE_POST_PASSWORD_FAILED);
    ShowPasswordBoxLine(Width, StringInvalidPassword, Column, Row, FALSE);
  }
  SignalProtocolGuid(&PromptEndGroup);
  // The saved picture goes back into the drawn buffer; the caller flushes when it wants it.
  if (Saved != NULL && DrawnScreen() != NULL) {
    CopyBytes(DrawnScreen(), Saved, sizeof(ScreenBuffer));
    // The copy also brought over the signature of the saved buffer, so the drawn buffer is marked
    // active again.
    DrawnScreen()->Signature = SCREEN_SIGNATURE_ACTIVE;
  }
  FreeAndNull((VOID **)&Saved);
  return Result;
}

VOID PasswordResetGlobals(VOID) {
  // Resets only the variable in memory; a "SystemAccess" variable already written stays.
  UserAccessLevel = 0;
  Passwords.SaltCounter = 0;
}
