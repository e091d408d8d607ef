// HII Config Routing and HII Config Access protocols.
#ifndef EFI_PROTOCOL_HII_CONFIG_H
#define EFI_PROTOCOL_HII_CONFIG_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

// Browser actions passed to Config Access Callback.
#define EFI_BROWSER_ACTION_CHANGING   0
#define EFI_BROWSER_ACTION_CHANGED    1
#define EFI_BROWSER_ACTION_RETRIEVE   2
#define EFI_BROWSER_ACTION_FORM_OPEN  3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED  5
// Default requests start at 0x1000, apart from the small event codes, so a callback can tell a
// request for a default value from a user event.
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD      0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001

// Action requests a driver may return.
#define EFI_BROWSER_ACTION_REQUEST_NONE         0
// These numbers overlap the browser actions above: 1 is CHANGED as an action but RESET as a
// request, so the two sets must not be mixed.
#define EFI_BROWSER_ACTION_REQUEST_RESET        1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT       2
#define EFI_BROWSER_ACTION_REQUEST_EXIT         3
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT  4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY        6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD      7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT         8
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY    9

// Question values are byte packed as in the IFR that carries them.
#pragma pack(push, 1)
struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};

struct EFI_HII_DATE {
  UINT16 Year;
  UINT8  Month;
  UINT8  Day;
};

// The members add up to 2 + 2 + 16 + 2 = 22 bytes, which makes this the largest member of the
// value union and sets its size.
struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID     FormId;
  EFI_GUID        FormSetGuid;
  EFI_STRING_ID   DevicePath;
};

// Nothing in the union records which member is valid; the question type passed beside it decides.
// Reading a wider member than was written picks up stale bytes.
union EFI_IFR_TYPE_VALUE {
  UINT8         u8;
  UINT16        u16;
  UINT32        u32;
  UINT64        u64;
  BOOLEAN       b;
  EFI_HII_TIME  time;
  EFI_HII_DATE  date;
  EFI_STRING_ID string;
  EFI_HII_REF   ref;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_REF) == 22, "EFI_HII_REF layout");
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22, "EFI_IFR_TYPE_VALUE layout");

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  // Progress points into the caller's request string, at the place where processing stopped, so it
  // must not be freed separately.
  EFI_STATUS (EFIAPI *ExtractConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                     EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS (EFIAPI *ExportConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results);
  EFI_STATUS (EFIAPI *RouteConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                                   EFI_STRING *Progress);
  EFI_STATUS (EFIAPI *BlockToConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigRequest,
                                     const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config,
                                     EFI_STRING *Progress);
  // The reverse of BlockToConfig. BlockSize goes in as the block's length and, on success, comes
  // back as the index of the last byte changed: a 4-byte value written at offset 8 gives 11.
  EFI_STATUS (EFIAPI *ConfigToBlock)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                                     UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress);
  EFI_STATUS (EFIAPI *GetAltConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                                    const EFI_GUID *Guid, const EFI_STRING Name,
                                    const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                    EFI_STRING *AltCfgResp);
};

// Implemented by the driver that owns the settings: the routing protocol passes configuration
// strings to it, while the browser calls Callback for single questions.
struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_STATUS (EFIAPI *ExtractConfig)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                     EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS (EFIAPI *RouteConfig)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                   EFI_STRING *Progress);
  // Type tells which member of Value to use, and Action tells whether Value is an input or is to
  // be filled in, as for RETRIEVE and the default actions.
  EFI_STATUS (EFIAPI *Callback)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *ActionRequest);
};

#endif  // EFI_PROTOCOL_HII_CONFIG_H
