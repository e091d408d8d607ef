// The setup engine's base library: pool memory and bytes, checked sizes, UCS-2 text and
// numbers, the formatter, UEFI variable reads, device paths, the hexadecimal codecs of HII
// configuration strings, platform lookups (configuration tables, capsule HOBs, status codes,
// controller names), language selection and HII string fetches, the form-browser varstore
// push and event-group signals.
//
// It sits directly on the boot and runtime services kept in gBS and gRT and calls no C
// library. Every allocation is EfiBootServicesData pool; a returned block belongs to the
// caller, who frees it with FreeAndNull. Text is UCS-2 unless said otherwise; language codes
// are ASCII (RFC 4646 style, ';'-separated in lists). Pointer arguments are checked: a NULL
// where data is needed gives NULL, 0 or EFI_INVALID_PARAMETER, never a write through NULL.
//
// State: the four service globals, the cached platform language and four protocol pointers
// located on first use (HII String, Form Browser2, HII Config Routing, Status Code Runtime).
// HelperLibResetGlobals returns all of it to its load-time value.
#ifndef SETUP_MODEL_HELPER_LIB_H
#define SETUP_MODEL_HELPER_LIB_H

#include <stdarg.h>

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/StatusCode.h"

// ---------------------------------------------------------------------------
// Service globals: the copy of the image handle and the service tables the whole engine uses.
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Fills the service globals from the system table, only when gST is still NULL (a second
// call, or a NULL system table, changes nothing).
VOID HelperLibInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Frees the cached platform-language buffer and clears the service globals and every cached
// protocol pointer (the driver's reset path calls it last, while the services still work).
VOID HelperLibResetGlobals(VOID);

// ---------------------------------------------------------------------------
// Pool memory and bytes

// AllocatePool of EfiBootServicesData; contents undefined. NULL on failure or without gBS.
VOID *PoolAlloc(UINTN Size);

// PoolAlloc, then the block is zero-filled: the allocator of the whole engine.
VOID *PoolAllocZeroed(UINTN Size);

// Frees the block *Pointer holds and sets *Pointer to NULL; nothing when Pointer or *Pointer
// is NULL. Callers pass the address of a typed pointer as (VOID **)&Typed.
VOID FreeAndNull(VOID **Pointer);

// For password texts: overwrites the characters of *String (not its terminator) with zeros,
// frees it and sets *String to NULL.
VOID ZeroFreeAndNull(CHAR16 **String);

// A new zero-filled block of NewSize bytes holding the first min(OldSize, NewSize) bytes of
// OldBlock (when there is one); OldBlock is then freed. On allocation failure NULL is
// returned and OldBlock is kept.
VOID *ResizePool(VOID *OldBlock, UINTN OldSize, UINTN NewSize);

// 0 when the first Length bytes agree, else the first differing byte of A minus that of B.
INTN BytesCompare(const VOID *A, const VOID *B, UINTN Length);

// Copies Length bytes; the ranges may overlap.
VOID CopyBytes(VOID *Destination, const VOID *Source, UINTN Length);

// Fills Length bytes with Value.
VOID SetBytes(VOID *Buffer, UINTN Length, UINT8 Value);

// Checked size arithmetic: *Result = A + B (A * B); FALSE on overflow (or a NULL Result),
// and *Result is then left alone.
[[nodiscard]] BOOLEAN SafeAddUintn(UINTN A, UINTN B, UINTN *Result);
[[nodiscard]] BOOLEAN SafeMulUintn(UINTN A, UINTN B, UINTN *Result);

// ---------------------------------------------------------------------------
// UCS-2 and ASCII text, numbers

// Characters before the terminator; NULL gives 0.
UINTN WideStrLen(const CHAR16 *String);
UINTN AsciiStrLen(const CHAR8 *String);

// 0 when equal, else the difference of the first differing characters (unsigned 16-bit).
// A NULL string sorts before every other string.
INTN WideStrCmp(const CHAR16 *A, const CHAR16 *B);

// As WideStrCmp over at most Count characters.
INTN WideStrCompareN(const CHAR16 *A, const CHAR16 *B, UINTN Count);

// Copies Source into Destination, which holds DestinationChars characters including the
// terminator. A Source that does not fit is cut, the text terminated and
// EFI_BUFFER_TOO_SMALL returned. EFI_INVALID_PARAMETER for NULL pointers or size 0.
EFI_STATUS WideStrCopy(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source);

// Appends Source to the text in Destination (DestinationChars characters including the
// terminator); same cut and status rules as WideStrCopy. A Destination without a terminator
// inside its size gives EFI_INVALID_PARAMETER and is left alone.
EFI_STATUS WideStrAppend(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source);

// A pool copy of the text with its terminator, or NULL.
CHAR16 *WideStrDup(const CHAR16 *String);

// The first occurrence of Needle in Haystack, or NULL; an empty Needle matches at the start.
CHAR16 *WideStrFind(const CHAR16 *Haystack, const CHAR16 *Needle);

// Characters UintToText may write (20 digits, a sign and the terminator).
#define UINT_TO_TEXT_BUFFER_CHARS 24

// Writes the digits of Value into Buffer (at least UINT_TO_TEXT_BUFFER_CHARS characters)
// least significant first, lower-case in base 16, then a '-' for a negative value in base
// 10, then a terminator; returns the address of the last digit or sign written, so that the
// caller reads the text backwards from there to Buffer. In base 16 a negative value is taken
// as 64-bit unsigned when Is64Bit is set, else as its low 32 bits. Zero gives "0". A base
// other than 16 is taken as 10. NULL Buffer gives NULL.
CHAR8 *UintToText(INT64 Value, CHAR8 *Buffer, UINTN Base, BOOLEAN Is64Bit);

// Skips blanks and tabs, takes an optional '-' or '+', reads decimal digits and stops at the
// first other character (stored through the optional End). Saturates at the 32-bit signed
// limits. NULL Text gives 0.
INT32 TextToInt(const CHAR16 *Text, const CHAR16 **End);

// ---------------------------------------------------------------------------
// The formatter
//
// WideVSPrintN(Buffer, Size, Format, Args) writes Format into Buffer; Size counts characters
// including the terminator, 0 meaning no limit. It returns the characters written without
// the terminator; the output is always terminated (Size 1 writes only the terminator); a
// NULL Buffer or Format returns all bits set. Output stops at the size limit.
//
// A conversion is '%', an optional '0' flag, an optional width (decimal digits, or '*'
// taking the width from the next argument), an optional 'l' and the conversion character:
//   %%      '%'                          %c      one UCS-2 character
//   %s      UCS-2 string                 %S, %a  ASCII string, one character per byte
//   %g, %G  GUID pointer, lower/upper case as 8-4-4-4-12 hexadecimal digits
//   %r      status: its name ("EFI_NOT_FOUND"), else "Status Code(%X)" of its low 32 bits
//   %d, %i  32-bit signed (64-bit with 'l')   %x, %X  32-bit unsigned (64-bit with 'l')
//   %p      64-bit value in upper-case hexadecimal
// The width applies to the numeric conversions only: blanks (or zeros with the '0' flag)
// before the digits; a zero-padded negative number keeps its '-' in front ("-0042"). Any
// other conversion character is printed as itself, dropping '%', flag and width, and takes
// no argument. A NULL string or GUID pointer prints "(null)". A width above 256 counts as 256.
//
// Arguments: every argument occupies one 64-bit slot and is read as va_arg(Args, UINT64)
// (pointers included), then narrowed to the conversion's type. Both the System V and the
// Microsoft x64 conventions give each variadic argument a full 8-byte slot, so a caller may
// pass a plain 32-bit int for %d, %x, %c or '*'; only the low 32 bits are used. A 64-bit
// conversion ('l', %p, %r) needs a 64-bit argument.
//
// WideSPrint has no limit: use it only where the caller knows the output fits (fixed
// formats and arguments of known length); everything else takes WideSPrintN.
UINTN WideVSPrintN(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, va_list Args);
UINTN WideSPrintN(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, ...);
UINTN WideSPrint(CHAR16 *Buffer, const CHAR16 *Format, ...);

// The name %r prints for a status ("EFI_SUCCESS", "EFI_NOT_FOUND", ...), or NULL when the
// status has none.
const CHAR16 *EfiStatusName(EFI_STATUS Status);

// ---------------------------------------------------------------------------
// UEFI variables

// Reads a whole variable into a new zero-filled buffer one byte longer than the data (so an
// ASCII or UCS-2 value is always terminated). *Size receives the data size (0 on failure);
// Attributes, when given, receives the variable's attributes. NULL when the size query
// answers anything but EFI_BUFFER_TOO_SMALL, when the allocation fails or the read fails.
VOID *ReadVariableAlloc(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size);

// Reads a variable into a caller-owned pool buffer *Buffer of *Size bytes, growing it when
// it is too small (the old block is freed and a new one of the reported size, not zeroed,
// stored through Buffer). When *Buffer is NULL, *Size is taken as 0. On success *Size is the
// data size. EFI_OUT_OF_RESOURCES when the new block cannot be allocated (*Buffer is then
// NULL and *Size 0); any other status is GetVariable's. Whenever *Buffer is not NULL on
// return it holds at least *Size bytes.
EFI_STATUS GetVariableGrow(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size,
                           VOID **Buffer);

// The ASCII value of "PlatformLang" (global variable GUID), cached; read again when nothing
// is cached or Refresh is set. When it cannot be read, or is empty, the static "en-US" is
// cached and returned. Never NULL. The text belongs to the library.
const CHAR8 *GetPlatformLanguage(BOOLEAN Refresh);

// ---------------------------------------------------------------------------
// Device paths (nodes {type, subtype, 16-bit length, data}, ended by 7F FF 04 00)

// Size of a path including its end node; NULL gives 0. A node of type 0 or of a length below
// 4 ends the walk and the sum so far (without an end node) is returned.
UINTN DevicePathByteSize(const EFI_DEVICE_PATH_PROTOCOL *Path);

// As DevicePathByteSize for a path read from outside: 0 unless the path ends with an end
// node within MaxSize bytes and every node before it is whole and at least 4 bytes long.
UINTN DevicePathByteSizeWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize);

// The following return new pool paths, always ended by an end node, or NULL when the
// allocation fails. A path cut short (see DevicePathByteSize) contributes its nodes.

// A copy of a whole path; NULL for a NULL path.
EFI_DEVICE_PATH_PROTOCOL *CloneDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);

// The path without its end node, then Node (its own length), then an end node. Without a
// node a copy of the path; with neither a lone end node. NULL for a node shorter than 4.
EFI_DEVICE_PATH_PROTOCOL *AddDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                            const EFI_DEVICE_PATH_PROTOCOL *Node);

// First without its end node, then the whole of Second; with one of them NULL a copy of the
// other; with both NULL a lone end node.
EFI_DEVICE_PATH_PROTOCOL *ConcatDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *First,
                                            const EFI_DEVICE_PATH_PROTOCOL *Second);

// A media file-path node (type 4, subtype 4) holding FileName with its terminator, then an
// end node; with a Device handle, the handle's device path followed by that node. NULL for a
// NULL or over-long name.
EFI_DEVICE_PATH_PROTOCOL *BuildFilePathDevicePath(EFI_HANDLE Device, const CHAR16 *FileName);

// ---------------------------------------------------------------------------
// Hexadecimal text of HII configuration strings. A "reversed" text reads a buffer as a
// little-endian number written most significant digit first.

// Counts the leading hex digits n of Text (either case) and decodes them into ceil(n/2)
// bytes: the last digit is the low nibble of byte 0, the one before it the high nibble, and
// so on. *BufferSize is the buffer's size on entry and the bytes needed on return
// (EFI_BUFFER_TOO_SMALL when the buffer is smaller). DigitCount, when given, receives n. No
// digits give size 0 and EFI_SUCCESS.
EFI_STATUS HexTextToBufferReversed(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize, UINTN *DigitCount);

// The same scan and size rule; the digits are taken in groups of four, each group one
// 16-bit unit stored little-endian ("ABCD" gives CD AB). A shorter last group of k digits
// is taken as a number of its own and stored little-endian in ceil(k/2) bytes.
EFI_STATUS HexTextToBuffer(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize, UINTN *DigitCount);

// Writes Length upper-case digits into Text (Length + 1 characters) and terminates it:
// the bytes as a little-endian number, byte 0 at the end of the text; digits beyond the
// ByteCount bytes are '0', and bytes beyond Length digits are not written.
VOID BytesToHexTextReversed(CHAR16 *Text, UINTN Length, const UINT8 *Bytes, UINTN ByteCount);

// A new text for a question value of Width bytes: up to 8 bytes as 2 upper-case digits per
// byte, last byte first; a longer value as the UCS-2 string it holds (up to its first null
// character, at most Width / 2 characters), 4 upper-case digits per character. *TextSize
// receives the text's size in bytes with its terminator. NULL when the allocation fails.
CHAR16 *EncodeConfigValueHex(const VOID *Value, UINTN Width, UINTN *TextSize);

// Writes Name as 4 lower-case digits per character into Text; *TextSize is the buffer's size
// in bytes on entry and the size needed (8 bytes per character plus 2) on return;
// EFI_BUFFER_TOO_SMALL when the buffer is smaller.
EFI_STATUS EncodeConfigNameHex(const CHAR16 *Name, CHAR16 *Text, UINTN *TextSize);

// Writes Count bytes as 2 lower-case digits per byte in memory order (GUIDs, device paths);
// size rule as EncodeConfigNameHex with 4 bytes per byte plus 2.
EFI_STATUS EncodeConfigBytesHex(const VOID *Bytes, UINTN Count, CHAR16 *Text, UINTN *TextSize);

// Decodes groups of 4 hex digits (either case) into one character each, at most
// MaxChars - 1 characters, up to the first group that is not four hex digits; terminates
// Name and returns the character count. MaxChars 0 writes nothing.
UINTN DecodeConfigName(const CHAR16 *Text, CHAR16 *Name, UINTN MaxChars);

// Decodes pairs of hex digits (either case) in order into bytes, first digit the high
// nibble, up to the first character that is not a digit; an odd last digit becomes a byte
// of its own value. Size rule as HexTextToBufferReversed.
EFI_STATUS DecodeConfigHex(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize);

// Removes from Config, in place, every "&VALUE=" part up to the next '&', turning a
// configuration response into a request.
VOID StripConfigValues(CHAR16 *Config);

// ---------------------------------------------------------------------------
// Platform lookups

// The VendorTable of the system table's configuration-table entry with this GUID, or NULL.
VOID *FindConfigTable(const EFI_GUID *Guid);

// From the HOB *Hob points at, moves past it to the next UEFI capsule HOB (type 11) and
// stores its address in *Hob. EFI_NOT_FOUND at the end-of-list HOB (or a HOB shorter than
// its header, which ends the walk); *Hob is then unchanged. EFI_INVALID_PARAMETER for a NULL
// Hob or *Hob. Start from the HOB list (its first HOB is the hand-off table, never a capsule).
EFI_STATUS NextCapsuleHob(VOID **Hob);

// The console's key input. The boot flow points the system table's console-input handle at
// the console-output handle; firmware that keeps input on its own handle then carries the
// input protocols there only. KeepConsoleInHandle records that handle before the table
// changes (NULL forgets it); LocateConsoleInProtocol finds Guid on the table's console-input
// handle, else on the recorded one. EFI_NOT_FOUND when neither carries it.
VOID KeepConsoleInHandle(EFI_HANDLE Handle);
EFI_STATUS LocateConsoleInProtocol(EFI_GUID *Guid, VOID **Interface);

// Locates the Status Code Runtime protocol once and caches it; the lookup's status.
EFI_STATUS LocateStatusCodeService(VOID);

// ReportStatusCode(Type, Value, instance 0, no caller id, no data) on the cached protocol;
// the lookup's error when there is none.
EFI_STATUS ReportStatus(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value);

// The name of a controller (or of its Child) as its managing driver gives it. Every protocol
// on Controller except Disk I/O is searched for an agent that opened it BY_DRIVER (no Child)
// or BY_CHILD_CONTROLLER for Child (then *ChildMatched is set); that agent's Component Name
// 2 is asked in "en-US", then "en", then its Component Name in "eng". TRUE when a name was
// obtained; *Name belongs to the driver.
BOOLEAN GetControllerDisplayName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name, BOOLEAN *ChildMatched);

// ---------------------------------------------------------------------------
// Languages and HII strings

// Chooses from the ';'-separated Supported list. The candidates follow as ASCII texts, ended
// by NULL; each candidate counts up to its end or its first ';'. The first candidate that
// matches an entry decides: a candidate that is a prefix of an entry matches it at once;
// one that agrees with an entry on every character before its first '-' (at least one) is
// kept while later entries are scanned, and a later match of either kind replaces it.
// A new ASCII copy of the chosen entry, or NULL.
CHAR8 *SelectBestLanguage(const CHAR8 *Supported, ...);

// The handle's ';'-separated language list (HII String GetLanguages) as a new ASCII text,
// or NULL.
CHAR8 *FetchHiiLanguages(EFI_HII_HANDLE Handle);

// GetString in each language of Languages in turn until a result other than
// EFI_INVALID_LANGUAGE; *Size is the buffer's size in bytes for every try. EFI_NOT_FOUND for
// an empty list or without the HII String protocol. Languages is cut at each ';' while it is
// tried and restored afterwards.
EFI_STATUS GetStringFromLanguageList(CHAR8 *Languages, EFI_HII_HANDLE Handle, EFI_STRING_ID StringId,
                                     EFI_STRING String, UINTN *Size);

// The string in the best language of the handle for the platform language (read again):
// candidates the platform language, "en-US", then the handle's first language; when that
// language lacks the string, the handle's languages in order. EFI_NOT_FOUND without the HII
// String protocol, a language list or a best language; otherwise GetString's status
// (EFI_BUFFER_TOO_SMALL with the size needed lets the caller grow the buffer).
EFI_STATUS FetchHiiStringBest(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, EFI_STRING String, UINTN *Size);

// As FetchHiiStringBest with the candidates Language, the cached platform language,
// "en-US" and the handle's first language.
EFI_STATUS FetchHiiStringLang(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language,
                              EFI_STRING String, UINTN *Size);

// Both fetches ask a package list for its languages and choose among them once per handle
// and candidates, as long as the HII database reports every change of string packages to
// the helper (registered on the first fetch that finds the database); a new, removed or
// added string package forgets every choice. This forgets them too, for a caller that
// changed a list's languages behind the database's back.
VOID ForgetHiiLanguageChoices(VOID);

// Pushes a whole varstore buffer into the form browser's copy of the varstore: the browser's
// request for the varstore (BrowserCallback retrieve) is turned into a block request,
// HII Config Routing BlockToConfig builds the response from Buffer and BrowserCallback
// applies it. The first error is returned, else the apply's status.
EFI_STATUS SetBrowserVarData(UINTN BufferSize, const VOID *Buffer, const EFI_GUID *VarstoreGuid,
                             const CHAR16 *VarstoreName);

// ---------------------------------------------------------------------------
// Events

// Signals an event group: installs a NULL interface under Guid on a new handle and at once
// uninstalls it, so that every protocol-notify listener for Guid runs before the call
// returns. Always EFI_SUCCESS.
EFI_STATUS SignalProtocolGuid(const EFI_GUID *Guid);

// Event notify function: sets to 1 the byte Context points to (nothing for a NULL Context).
VOID EFIAPI SetByteFlagCallback(EFI_EVENT Event, VOID *Context);

#endif  // SETUP_MODEL_HELPER_LIB_H
