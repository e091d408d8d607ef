// HII configuration strings: how the engine reads and writes the varstores of other drivers.
//
// A variable that is not read and written directly (IsDirectNvramVariable) belongs to an
// HII varstore of the driver that owns its HII handle. The engine builds a request or a
// response, hands it to HII Config Routing (reads of a name/value varstore go to the owning
// driver's HII Config Access) and decodes the answer. All texts are UCS-2.
//
//   header         GUID=<32 lower-case digits, GUID bytes in memory order>
//                  &NAME=<4 lower-case digits per name character>
//                  &PATH=<2 lower-case digits per device-path byte, end node included>
//   block read     header&OFFSET=<hex>&WIDTH=<hex>        (lower case, no leading zeros)
//   block write    header&OFFSET=0&WIDTH=<size hex>&VALUE=<2 x size upper-case digits, last byte first>
//   name read      header&<name>
//   name write     header&<name>=<value digits>&
//
// Answers are checked (ValidateConfigString) before any value is decoded.
#ifndef SETUP_MODEL_CONFIG_STRING_H
#define SETUP_MODEL_CONFIG_STRING_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiConfig.h"
#include "setup_model/SetupData.h"

// Reads Width bytes at Offset of the variable's varstore (name/value stores: the whole
// named value of Width bytes) into a new pool buffer *Buffer of Width bytes. Errors of the
// header, of the routing and of the answer check are returned (*Buffer null then);
// EFI_INVALID_PARAMETER for null arguments or a width of 0.
EFI_STATUS ReadVarstoreConfig(SetupVariable *Variable, VOID **Buffer, UINTN Offset, UINTN Width);

// Writes Size bytes as the variable's whole value through HII Config Routing RouteConfig
// and returns its status. "UndiNVData" of the network driver's GUID is never written.
EFI_STATUS WriteVarstoreConfig(SetupVariable *Variable, const VOID *Data, UINTN Size);

// Writes the header for the variable (its GUID, Name and DriverHandle's device path) into
// Buffer; *Size is the buffer's size in bytes on entry and the size needed on return
// (EFI_BUFFER_TOO_SMALL when it is smaller; Buffer may then be null). EFI_NOT_FOUND when the
// handle carries no valid device path.
EFI_STATUS FormatConfigHeader(CHAR16 *Buffer, UINTN *Size, const SetupVariable *Variable, const CHAR16 *Name,
                              EFI_HANDLE DriverHandle);

// A new pool header for the variable: the driver handle comes from HII Database
// GetPackageListHandle of the variable's HII handle. *Length (optional) receives its
// characters without the terminator.
EFI_STATUS BuildVarConfigHeader(const SetupVariable *Variable, CHAR16 **Header, UINTN *Length);

// Appends "&OFFSET=<hex>&WIDTH=<hex>" to the pool text *Text, replacing it with a longer
// block; *Size (optional) receives the new size in bytes with the terminator.
EFI_STATUS AppendOffsetWidth(CHAR16 **Text, UINTN *Size, UINTN Offset, UINTN Width);

// EFI_SUCCESS when Answer begins with "GUID=" and then holds "&NAME=" and "&PATH=" (and for
// block varstores also "&OFFSET=", "&WIDTH=" and "&VALUE="), each after the previous one;
// EFI_NOT_FOUND otherwise.
EFI_STATUS ValidateConfigString(const CHAR16 *Answer, BOOLEAN NameValue);

// Decodes the hex digits of Text as a little-endian number (the last digit is the low
// nibble of byte 0) into the pool buffer *Buffer of *BufferSize bytes; when the digits need
// more bytes the buffer is replaced by a larger zero-filled one (*BufferSize updated).
// Bytes the digits do not reach are zero.
EFI_STATUS ParseConfigValue(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Text);

// Decodes a name/value text (the digits after "name="): Width up to 8 as a little-endian
// number, longer widths as 16-bit units of 4 digits each; buffer rules as ParseConfigValue,
// the buffer holding at least Width bytes afterwards.
EFI_STATUS ParseNameValue(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Text, UINTN Width);

// For an ACTION question whose IFR operation carries a question-configuration string (id
// other than 0 and 0xFFFF): the string in the current language goes to RouteConfig, whose
// status is returned. EFI_UNSUPPORTED without a control or IFR operation; EFI_SUCCESS
// for a question without such a string.
EFI_STATUS RouteActionConfig(const SetupControl *Control);

// The handle that the PATH of a configuration string names (LocateDevicePath on the Device
// Path protocol). EFI_NOT_FOUND when there is no "&PATH=", the decoded path is not whole
// (every node at least 4 bytes and inside the decoded bytes, ended by an end node), its
// first node's type is not 1-5 or 0x7F, or no handle matches.
EFI_STATUS DecodeConfigPath(const CHAR16 *Config, EFI_HANDLE *Handle);

// ---------------------------------------------------------------------------
// HII Config Access over whole UEFI variables (no handle of this system carries it).
// A request or configuration names the variable by its leading GUID and NAME keys.

// Answers with the variable's bytes through HII Config Routing BlockToConfig, asking for
// "&OFFSET=0&WIDTH=<size>" when the request names no range. EFI_INVALID_PARAMETER for null
// arguments; EFI_NOT_FOUND for a request without leading GUID and NAME keys or for a
// variable that does not exist.
EFI_STATUS EFIAPI VariableConfigExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                        EFI_STRING *Progress, EFI_STRING *Results);
// Turns the configuration into the variable's new bytes (HII Config Routing ConfigToBlock
// over the current value, the block grown as ConfigToBlock asks) and stores them with
// SetVariable, with attributes 3 when the variable did not exist.
EFI_STATUS EFIAPI VariableConfigRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                      EFI_STRING *Progress);
// EFI_UNSUPPORTED.
EFI_STATUS EFIAPI VariableConfigCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                         EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                         EFI_BROWSER_ACTION_REQUEST *ActionRequest);

#endif  // SETUP_MODEL_CONFIG_STRING_H
