/*
 * Rates six signature databases with one state byte each and hands the result to the setup
 * browser. CheckSecureBootDefaults reads a database, has ValidateSignatureLists check it, and only
 * then lets CompareWithDefault and HoldsReferenceKey walk it, because both step from list to list
 * by the sizes stored in the data. The six bytes go into a variable, which PublishSecureBootState
 * reads back and copies to the browser together with the mode bytes. The located digest service is
 * kept in SecureState between calls.
 */
#include "boot/SecureBootState.h"

#include "efi/Guids.h"
#include "efi/Protocol/DigestService.h"
#include "setup_model/Callback.h"
#include "setup_model/HelperLib.h"

EFI_GUID gImageSecurityDatabaseGuid = {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
EFI_GUID gDigestServiceProtocolGuid = {0x5F87BA17, 0x957D, 0x433D, {0x9E, 0x15, 0xC0, 0xE7, 0xC8, 0x79, 0x88, 0x99}};
EFI_GUID gHashAlgorithmSha256Guid = {0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}};

// EFI_SIGNATURE_LIST header fields.
#define LIST_SIZE_OFFSET         16
#define LIST_HEADER_SIZE_OFFSET  20
#define LIST_SIGNATURE_SIZE_OFFSET 24
#define LIST_HEADER_BYTES        28
// 28 header bytes, 16 owner bytes and at least one byte of signature data make 45.
#define LIST_MIN_SIZE            45
// 28 header bytes, 16 owner bytes and 32 bytes of signature data make 76.
#define LIST_MIN_KEY_LIST_SIZE   76
#define SIGNATURE_OWNER_BYTES    16
#define SHA256_BYTES             32

static const EFI_GUID CertX509Sha256 = {0x3BD2A492, 0x96C0, 0x4079, {0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED}};
static const EFI_GUID CertX509Sha384 = {0x7076876E, 0x80C2, 0x4EE6, {0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B}};
static const EFI_GUID CertX509Sha512 = {0x446DBF63, 0x2502, 0x4CDA, {0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D}};
static const EFI_GUID CertSha256 = {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}};
static const EFI_GUID CertX509 = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
static const EFI_GUID CertRsa2048 = {0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}};
static const EFI_GUID CertRsa2048Sha256 = {0xE2B36190, 0x879B, 0x4A3D, {0xAD, 0x8D, 0xF2, 0xE7, 0xBB, 0xA3, 0x27, 0x84}};
static const EFI_GUID CertRsa2048Sha1 = {0x67F8444F, 0x8743, 0x48F1, {0xA3, 0x28, 0x1E, 0xAA, 0xB8, 0x73, 0x60, 0x80}};
static const EFI_GUID CertExternalManagement = {
    0x452E8CED, 0xDFFF, 0x4B8C, {0xAE, 0x01, 0x51, 0x18, 0x86, 0x2E, 0x68, 0x2C}};

static const EFI_GUID *const AcceptedTypes[] = {
    &CertX509Sha256, &CertX509Sha384,    &CertX509Sha512,  &CertSha256,             &CertX509,
    &CertRsa2048,    &CertRsa2048Sha256, &CertRsa2048Sha1, &CertExternalManagement,
};

// The platform's demo keys whose presence marks a database as still holding them: the
// SHA-256 digests of the first key of an X.509 or RSA-2048 list.
static const UINT8 ReferenceDigests[2][SHA256_BYTES] = {
    {0x26, 0xF3, 0x94, 0x36, 0x55, 0x6C, 0x8C, 0xC2, 0x80, 0x04, 0x2F, 0x54, 0x0E, 0x92, 0x97, 0xEE,
     0x87, 0xD9, 0xC6, 0xE8, 0xFB, 0xB0, 0xB6, 0x65, 0x48, 0x0A, 0x5C, 0xF7, 0x1F, 0xD7, 0x20, 0x0B},
    {0x1F, 0xED, 0x1E, 0xB1, 0xD8, 0xC8, 0xC8, 0xE3, 0x48, 0xB4, 0x23, 0x70, 0xA3, 0xA6, 0xC9, 0x99,
     0x3F, 0x96, 0xA8, 0x71, 0x30, 0xD8, 0x7C, 0x41, 0xA3, 0x09, 0xF4, 0xAA, 0x23, 0xC7, 0x89, 0x09},
};

// Guid belongs to Name alone; DefaultName is read under the global variable GUID for every entry.
struct KeyDatabase {
  const CHAR16 *Name;
  const EFI_GUID *Guid;
  const CHAR16 *DefaultName;
};

// An entry's position is its byte index in "SecureVarPresent": dbx is byte 0 and PK byte 5.
// Reordering the table changes what the stored bytes mean to their readers.
static const KeyDatabase Databases[SECURE_VAR_COUNT] = {
    {u"dbx", &gImageSecurityDatabaseGuid, u"dbxDefault"}, {u"dbt", &gImageSecurityDatabaseGuid, u"dbtDefault"},
    {u"dbr", &gImageSecurityDatabaseGuid, u"dbrDefault"}, {u"db", &gImageSecurityDatabaseGuid, u"dbDefault"},
    {u"KEK", &gEfiGlobalVariableGuid, u"KEKDefault"},     {u"PK", &gEfiGlobalVariableGuid, u"PKDefault"},
};

static const CHAR16 *const ModeVariables[] = {u"SetupMode", u"SecureBoot", u"VendorKeys", u"AuditMode",
                                              u"DeployedMode"};

struct SecureBootStateRecord {
  DigestServiceProtocol *Digest;  // located once
  // Records that the lookup was tried, not that it succeeded, so a failed lookup is not repeated
  // until SecureBootStateResetGlobals.
  BOOLEAN DigestLocated;
};

static SecureBootStateRecord SecureState = {NULL, FALSE};

// Builds the little-endian value byte by byte, because a list may start at an odd offset (after a
// 45-byte list, for example). The bytes 4C 00 00 00 give 76.
static UINT32 ReadU32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

static BOOLEAN IsAcceptedType(const UINT8 *List) {
  EFI_GUID Type;
  // The type GUID is the first field of a list; it is copied out because the list may not be
  // aligned for an EFI_GUID.
  CopyBytes(&Type, List, sizeof(Type));
  for (const EFI_GUID *Accepted : AcceptedTypes) {
    if (GuidEqual(&Type, Accepted)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS ValidateSignatureLists(const UINT8 *Data, UINTN Size, UINTN *SignatureCount) {
  if (SignatureCount != NULL) {
    *SignatureCount = 0;
  }
  if (Data == NULL || Size == 0 || Size > SIGNATURE_LISTS_MAX) {
    return EFI_SECURITY_VIOLATION;
  }
  UINTN Count = 0;
  UINTN Offset = 0;
  while (Offset < Size) {
    // Offset grows only by list sizes that were found to fit in Left, so this subtraction cannot
    // wrap.
    const UINTN Left = Size - Offset;
    if (Left < LIST_HEADER_BYTES) {
      return EFI_SECURITY_VIOLATION;
    }
    const UINT8 *List = Data + Offset;
    const UINT32 ListSize = ReadU32(List + LIST_SIZE_OFFSET);
    const UINT32 HeaderSize = ReadU32(List + LIST_HEADER_SIZE_OFFSET);
    // The order of the tests below matters: a list size of at least 45 is established before the
    // 28 header bytes are subtracted from it. The lower bound of 16 on the signature size also
    // keeps the counting loop moving, since a step of 0 would never end.
    const UINT32 SignatureSize = ReadU32(List + LIST_SIGNATURE_SIZE_OFFSET);
    // A list that runs past the data is truncated, the first one or a later one.
    if (ListSize > Left || !IsAcceptedType(List) || ListSize < LIST_MIN_SIZE || ListSize > SIGNATURE_LISTS_MAX ||
        HeaderSize != 0 || SignatureSize < SIGNATURE_OWNER_BYTES || SignatureSize > ListSize - LIST_HEADER_BYTES) {
      return EFI_SECURITY_VIOLATION;
    }
    // With a list of 124 bytes and signatures of 48, At takes the values 28 and 76 and stops at
    // 124, which counts two signatures.
    for (UINTN At = LIST_HEADER_BYTES; At < ListSize; At += SignatureSize) {
      Count++;
    }
    Offset += ListSize;
  }
  if (SignatureCount != NULL) {
    *SignatureCount = Count;
  }
  return EFI_SUCCESS;
}

// The variable's whole value in a new pool block, or null.
static UINT8 *ReadWhole(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *Size) {
  *Size = 0;
  UINTN Needed = 0;
  // A read with size 0 and no buffer is how UEFI tells a variable's size: an existing variable
  // answers EFI_BUFFER_TOO_SMALL and puts its size in Needed. Any other answer is treated as
  // nothing to read.
  if (gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, NULL, &Needed, NULL) != EFI_BUFFER_TOO_SMALL ||
      Needed == 0) {
    return NULL;
  }
  UINT8 *Data = (UINT8 *)PoolAlloc(Needed);
  if (Data == NULL) {
    return NULL;
  }
  // Needed goes in as the block's capacity and comes back as the number of bytes read. If the
  // value has outgrown the block meanwhile, the read fails and the block is freed here; on success
  // the caller must free it.
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, NULL, &Needed, Data))) {
    FreeAndNull((VOID **)&Data);
    return NULL;
  }
  *Size = Needed;
  return Data;
}

// State 2 when the (validated) lists equal the default copy, 3 when the copy's bytes follow
// one of their list boundaries and the lists are longer; else the state as it is.
static UINT8 CompareWithDefault(const UINT8 *Data, UINTN Size, const KeyDatabase *Database, UINT8 State) {
  // The buffer is only as large as the database itself. A longer default copy could not be
  // contained in it anyway, so its failed read simply leaves the state unchanged.
  UINTN DefaultSize = Size;
  UINT8 *Default = (UINT8 *)PoolAlloc(Size);
  if (Default == NULL) {
    return State;
  }
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Database->DefaultName, &gEfiGlobalVariableGuid, NULL, &DefaultSize,
                                 Default)) ||
      DefaultSize == 0) {
    FreeAndNull((VOID **)&Default);
    return State;
  }
  // The second condition keeps the comparison inside Data. For lists of 76 and 100 bytes and a
  // default copy of 100, offset 0 is tried first, then offset 76, where exactly 100 bytes are
  // left; a match there gives SECURE_VAR_DEFAULT_PLUS, because 176 is not 100.
  for (UINTN Offset = 0; Offset < Size && Size - Offset >= DefaultSize;) {
    if (BytesCompare(Data + Offset, Default, DefaultSize) == 0) {
      State = Size == DefaultSize ? SECURE_VAR_DEFAULT : SECURE_VAR_DEFAULT_PLUS;
      break;
    }
    Offset += ReadU32(Data + Offset + LIST_SIZE_OFFSET);
  }
  FreeAndNull((VOID **)&Default);
  return State;
}

static DigestServiceProtocol *DigestService(VOID) {
  if (!SecureState.DigestLocated) {
    SecureState.DigestLocated = TRUE;
    if (EFI_ERROR(gBS->LocateProtocol(&gDigestServiceProtocolGuid, NULL, (VOID **)&SecureState.Digest))) {
      SecureState.Digest = NULL;
    }
  }
  return SecureState.Digest;
}

// TRUE when an X.509 or RSA-2048 list of the (validated) lists begins with a reference key.
static BOOLEAN HoldsReferenceKey(const UINT8 *Data, UINTN Size) {
  DigestServiceProtocol *Digest = DigestService();
  // Without a digest service no database can get SECURE_VAR_REFERENCE_KEY; the result of the
  // default comparison then stands.
  if (Digest == NULL || Digest->HashBuffers == NULL) {
    return FALSE;
  }
  for (UINTN Offset = 0; Offset < Size;) {
    const UINT8 *List = Data + Offset;
    const UINT32 ListSize = ReadU32(List + LIST_SIZE_OFFSET);
    if (ListSize < LIST_MIN_KEY_LIST_SIZE || ListSize > SIGNATURE_LISTS_MAX) {
      break;
    }
    EFI_GUID Type;
    CopyBytes(&Type, List, sizeof(Type));
    if (GuidEqual(&Type, &CertRsa2048) || GuidEqual(&Type, &CertX509)) {
      // Validation only lets a header size of 0 through, so the first key starts at byte 28 + 0 +
      // 16 = 44 of the list. Later signatures of the same list are not hashed.
      const UINT8 *Key = List + LIST_HEADER_BYTES + ReadU32(List + LIST_HEADER_SIZE_OFFSET) + SIGNATURE_OWNER_BYTES;
      // Cannot wrap, because validation requires a signature size of at least 16.
      const UINTN KeySize = ReadU32(List + LIST_SIGNATURE_SIZE_OFFSET) - SIGNATURE_OWNER_BYTES;
      UINT8 Hash[SHA256_BYTES];
      // A failed hash counts as no match, and the walk goes on with the next list.
      if (!EFI_ERROR(Digest->HashBuffers(Digest, &gHashAlgorithmSha256Guid, 1, &Key, &KeySize, Hash)) &&
          (BytesCompare(Hash, ReferenceDigests[0], SHA256_BYTES) == 0 ||
           BytesCompare(Hash, ReferenceDigests[1], SHA256_BYTES) == 0)) {
        return TRUE;
      }
    }
    Offset += ListSize;
  }
  return FALSE;
}

VOID CheckSecureBootDefaults(VOID) {
  UINT8 Summary[SECURE_VAR_COUNT];
  SetBytes(Summary, sizeof(Summary), SECURE_VAR_ABSENT);
  for (UINTN Index = 0; Index < SECURE_VAR_COUNT; Index++) {
    const KeyDatabase *Database = &Databases[Index];
    UINTN Probe = 0;
    if (gRT->GetVariable((CHAR16 *)Database->Name, (EFI_GUID *)Database->Guid, NULL, &Probe, NULL) !=
        EFI_BUFFER_TOO_SMALL) {
      continue;
    }
    // Set before the value is read, so a database that exists but cannot be read whole stays
    // SECURE_VAR_PRESENT.
    Summary[Index] = SECURE_VAR_PRESENT;
    UINTN Size = 0;
    UINT8 *Data = ReadWhole(Database->Name, Database->Guid, &Size);
    if (Data == NULL) {
      continue;
    }
    if (EFI_ERROR(ValidateSignatureLists(Data, Size, NULL))) {
      // A malformed database: the last summary stays.
      FreeAndNull((VOID **)&Data);
      return;
    }
    Summary[Index] = CompareWithDefault(Data, Size, Database, Summary[Index]);
    // Tested last so that it overrides the comparison: a database equal to its default copy still
    // ends as 4 when it starts a list with a reference key.
    if (HoldsReferenceKey(Data, Size)) {
      Summary[Index] = SECURE_VAR_REFERENCE_KEY;
    }
    FreeAndNull((VOID **)&Data);
  }
  // Without the non-volatile attribute the summary lasts only until the next reset. The write's
  // status is not looked at; publishing reads the variable back and so shows whatever is really
  // stored.
  gRT->SetVariable((CHAR16 *)u"SecureVarPresent", &gSecureVarPresentGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                   sizeof(Summary), Summary);
  PublishSecureBootState();
}

VOID PublishSecureBootState(VOID) {
  // The flag is raised around the SetBrowserVarData calls and then given its earlier value, so a
  // call made while it was already set leaves it set.
  const BOOLEAN WasOpen = BrowserCallbackOpen;
  BrowserCallbackOpen = TRUE;
  UINT8 Summary[SECURE_VAR_COUNT];
  UINTN Size = sizeof(Summary);
  // A summary of any size other than six bytes is not published, and the browser keeps its copy.
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"SecureVarPresent", &gSecureVarPresentGuid, NULL, &Size, Summary)) &&
      Size == sizeof(Summary)) {
    (VOID)SetBrowserVarData(sizeof(Summary), Summary, &gSecureVarPresentGuid, u"SecureVarPresent");
  }
  for (const CHAR16 *Name : ModeVariables) {
    UINT8 Value = 0;
    // GetVariable overwrites Size, so it has to be set again for each variable.
    Size = sizeof(Value);
    if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, NULL, &Size, &Value))) {
      Value = 0;  // unreadable: published as off
    }
    (VOID)SetBrowserVarData(sizeof(Value), &Value, &gEfiGlobalVariableGuid, Name);
  }
  BrowserCallbackOpen = WasOpen;
}

VOID SecureBootStateResetGlobals(VOID) {
  SecureState.Digest = NULL;
  SecureState.DigestLocated = FALSE;
}
