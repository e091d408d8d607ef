// The setup passwords: the user and administrator passwords kept in one 81-byte record, the
// one-way form they are stored in, the POST password prompt and its box, and the access
// level a login grants.
//
// Stored form. A password field holds the password as produced by the password-encoding
// hook (HookEncodePassword); all 40 bytes zero means "no password". The default member
// derives a salted one-way form: byte 0 PASSWORD_DERIVED_TAG, bytes 1-7 a fresh salt, bytes
// 8-39 PBKDF2-HMAC-SHA256 of the upper-cased UCS-2 text over PASSWORD_DERIVE_ITERATIONS
// rounds. A typed password is checked by deriving it again with the stored salt and
// comparing the derived bytes at fixed length in constant time; the stored bytes themselves
// never work as a password. A field in any other form was written by a replaced hook member
// and is compared with the hook's output for the typed text.
//
// Secrets. Every typed text, encoded copy and record copy is zeroed before it is freed; no
// password text is written to the console (only '*'), a variable other than the record, a
// status code or a log.
#ifndef ENGINE_UI_PASSWORD_H
#define ENGINE_UI_PASSWORD_H

#include "efi/Uefi.h"
#include "efi/Guids.h"
#include "setup_model/EngineServices.h"

#define PASSWORD_FIELD_BYTES        40
#define PASSWORD_MAX_CHARS          20
#define PASSWORD_DERIVED_TAG        0xD5
#define PASSWORD_SALT_BYTES         7
#define PASSWORD_DIGEST_BYTES       32
#define PASSWORD_DERIVE_ITERATIONS  10000

#pragma pack(push, 1)
struct PasswordRecord {
  UINT8 UserPassword[PASSWORD_FIELD_BYTES];
  UINT8 AdminPassword[PASSWORD_FIELD_BYTES];
  UINT8 QuietBoot;  // 0 text post screen, non-zero logo, 2 logo in the monitor's native mode
};
#pragma pack(pop)
static_assert(sizeof(PasswordRecord) == 81, "password record layout");

// "XOVDUXSetup" {C811FA38-42C8-4579-A9BB-60E94EDDFB34}, setup variable index 5.
extern const CHAR16 PasswordRecordName[];
// Attributes the record is written with: non-volatile, boot-services access only.
#define PASSWORD_RECORD_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)

// "SystemAccess" {E770BB69-BCB4-4D04-9E97-23FF9456FEAC}: 1 after a user login, 0 after an
// administrator login (boot-services access only).
extern const CHAR16 SystemAccessName[];

// Presence bits of GetPasswordPresence.
#define PASSWORD_USER_SET   0x01
#define PASSWORD_ADMIN_SET  0x02

// POST prompt results.
#define POST_PASSWORD_FAILED  0
#define POST_PASSWORD_USER    1
#define POST_PASSWORD_ADMIN   2

// Status codes of the POST prompt.
#define STATUS_CODE_POST_PASSWORD_START   0x03051006U
#define STATUS_CODE_POST_PASSWORD_FAILED  0x03051001U

// Default member of HookEncodePassword: replaces the UCS-2 text in the first ByteLength
// bytes of Password by its derived form (see above) and zeroes the rest. An empty text
// leaves the buffer all zero. ByteLength below PASSWORD_FIELD_BYTES cannot hold the form:
// the buffer is filled with 0xFF (a set password nothing matches) and
// EFI_BUFFER_TOO_SMALL returned.
EFI_STATUS EncodePasswordDefault(VOID *Password, UINTN ByteLength);

// TRUE when the typed text matches the stored field (PASSWORD_FIELD_BYTES bytes): never
// for an empty text or an all-zero field.
BOOLEAN PasswordMatchesField(const CHAR16 *Typed, const UINT8 *Field);

// PASSWORD_USER_SET and PASSWORD_ADMIN_SET (a field is set when any byte is non-zero). A
// missing record answers 0 (no password was ever stored); a malformed one (not 81 bytes,
// unreadable) answers both bits: a password is assumed, never "no password".
UINT8 GetPasswordPresence(VOID);

// Reads the record into a new pool block (*Record, *Size the stored size): the value
// cache's copy when the variable table reaches index 5 and the copy is 81 bytes, else the
// stored variable. The caller
// releases it with FreePasswordRecord. EFI_NOT_FOUND and friends when it cannot be read.
EFI_STATUS ReadPasswordRecord(PasswordRecord **Record, UINTN *Size);
// Zeroes Size bytes of *Record, frees it and sets *Record to null.
VOID FreePasswordRecord(PasswordRecord **Record, UINTN Size);
// At start-up: writes an all-zero record (no passwords) when the store has none, so that a
// cleared store leaves setup open instead of asking for a password nobody set. A record
// that exists, even a malformed one, is left alone. WritePasswordRecord's status.
EFI_STATUS CreatePasswordRecordWhenMissing(VOID);
// Writes the record with PASSWORD_RECORD_ATTRIBUTES; a stored copy carrying other
// attributes (runtime access) is deleted first.
EFI_STATUS WritePasswordRecord(const PasswordRecord *Record);
// Stores the derived form of Text (empty: clears) in the user (Admin FALSE) or the
// administrator field of the record and writes it.
EFI_STATUS SetStoredPassword(BOOLEAN Admin, const CHAR16 *Text);

// The password questions' checks on a stored value of StoredBytes bytes (a question's
// maximum length x 2 at its varstore offset). IsPasswordValueInstalled: any byte is not
// zero (the rule GetPasswordPresence uses). CheckCurrentPasswordValue: TRUE when Typed is the stored password; for
// variables 5 and 6 the text is upper-cased first; an encoded question (Encoded) is checked
// through PasswordMatchesField, any other by comparing the texts at the fixed length of the
// stored value in constant time.
BOOLEAN IsPasswordValueInstalled(const UINT8 *Stored, UINTN StoredBytes);
BOOLEAN CheckCurrentPasswordValue(const UINT8 *Stored, UINTN StoredBytes, const CHAR16 *Typed, UINTN VariableIndex,
                                  BOOLEAN Encoded);

// 'a'-'z' become 'A'-'Z' among the first Length characters (stops at a terminator).
VOID UpperCasePassword(CHAR16 *Text, UINTN Length);

// Stores Level in UserAccessLevel; a level other than 0 writes "SystemAccess" (1 for level
// 1, else 0) and returns SetVariable's status; level 0 writes nothing.
EFI_STATUS SetSystemAccess(UINT32 Level);

// The POST password prompt. Ignored is not read; *Attempts is the number of tries left and
// is counted down. Returns POST_PASSWORD_USER, POST_PASSWORD_ADMIN or POST_PASSWORD_FAILED.
UINT8 PromptPostPassword(VOID *Ignored, UINT8 *Attempts);

// The prompt's drawing steps on the console. OpenPasswordBox draws a framed box for the
// title (string id of the engine package) with an input field of Width columns and returns
// the input cell; ShowPasswordBoxLine draws a string in a line of the box (and, with
// WaitForEnter, waits for Enter and blanks the line); ReadPasswordInput reads a masked
// entry of at most MaxChars characters into Buffer (MaxChars + 1 characters):
// EFI_SUCCESS on Enter, EFI_ABORTED on Esc (Buffer cleared), EFI_TIMEOUT when no key can
// arrive any more.
EFI_STATUS OpenPasswordBox(UINT16 TitleId, UINTN Width, UINTN *Column, UINTN *Row);
EFI_STATUS ShowPasswordBoxLine(UINTN Width, UINT16 StringId, UINTN Column, UINTN Row, BOOLEAN WaitForEnter);
EFI_STATUS ReadPasswordInput(CHAR16 *Buffer, UINTN MaxChars, UINTN Column, UINTN Row);
// The text of a prompt string: the engine package's, else the built-in English text (a
// new pool string the caller frees; null only when the allocation fails).
CHAR16 *PasswordStringText(UINT16 StringId);
// Columns of that text, for box widths.
UINTN PasswordStringColumns(UINT16 StringId);
// Clears the console with attribute 0x0F and hides the cursor.
VOID ClearPasswordScreen(VOID);

// Returns the passwords' globals to their load-time values.
VOID PasswordResetGlobals(VOID);

#endif  // ENGINE_UI_PASSWORD_H
