// The emulated HII services of the platform and a scriptable emulated HII driver.
//
// HiiServices installs one instance each of HII Database, HII String, HII Font and HII
// Config Routing on one new handle of a Platform. EmuConfigDriver is a platform driver as
// the setup sees one: a handle with a vendor device path, HII package lists registered
// from it, and HII Config Access over its varstores.
//
// Behaviour worth knowing when writing tests against them:
//
// HII Database
// - Package lists are outside input. NewPackageList and UpdatePackageList validate the whole
//   list first (list length, every package length >= 4 and inside the list, known package
//   types, exactly one END package and it last, string package headers and every string
//   block bounds-checked, simple font and device-path packages sized right) and refuse a
//   malformed one with EFI_INVALID_PARAMETER; nothing is registered then. The list is read
//   up to its header's PackageLength: ValidatePackageList also checks a list against the
//   size of the buffer that holds it. A form package's IFR stream is kept as it is, as the
//   reference firmware keeps it: the form parser that reads it must refuse a malformed one.
// - Two string packages of the same language in one list are refused (EFI_INVALID_PARAMETER).
// - NewPackageList refuses a list whose GUID is already registered from the same driver
//   handle (EFI_INVALID_PARAMETER).
// - When the driver handle carries a device path and the list has no device-path package,
//   one holding that path is added before the END package (as firmware does), so an export
//   can be longer than the list that was registered.
// - Notifications run synchronously, after the database has changed, for each package of the
//   kind registered: NEW for every package of a new list, REMOVE for every package of a
//   removed list (before it goes), and for UpdatePackageList first REMOVE for every existing
//   package of a type the update carries (GUID packages: of the same GUID), then ADD for
//   every new package. The NotifyType given to RegisterPackageNotify is a mask: a
//   registration sees each type whose bit it holds; package type 0 (ALL) sees every package.
//   EXPORT notifications follow an export, except one made from inside a notification. The package passed to a notify function
//   is a copy that lives until it returns; the database may be used from inside it.
// - Handles (package lists and notifications) are never reused.
//
// HII String
// - Languages are matched as whole RFC 4646 codes, case-insensitively, against the primary
//   language of each string package (a package's language field may carry ";secondary"
//   languages after it; GetSecondaryLanguages returns those).
// - GetString: EFI_INVALID_PARAMETER (null language or size, id 0, size != 0 without a
//   buffer), EFI_NOT_FOUND (unknown list, or the id carries a string in no language),
//   EFI_INVALID_LANGUAGE (the id has a string, but not in that language, also when the list
//   has no package of that language), EFI_BUFFER_TOO_SMALL with the size in bytes including
//   the terminator.
// - NewString: the new id is one above the highest id of any language of the list; the
//   text goes to the given language and an empty string of the same id to every other
//   language. A language without a package gets a new one (its language name string, when
//   LanguageName is given, takes the id before the new string's).
// - SCSU strings are decoded as their single-byte subset: bytes 0x00-0x7F as ASCII, 0x80-0xFF
//   as U+0080-U+00FF; SCSU tag bytes (0x01-0x08, 0x0B, 0x0E-0x1F) decode as U+FFFD.
// - A changed string package is written back as UCS-2 blocks (an export shows the change).
//
// HII Font (GetGlyph)
// - Glyphs come from registered simple font packages first (narrow glyphs 8 pixels wide,
//   wide glyphs 16). Without one, every code unit has a synthetic glyph, 16 pixels wide for
//   Hangul Jamo U+1100-115F, CJK and kana U+2E80-303E and U+3041-33FF, CJK U+3400-4DBF and
//   U+4E00-9FFF, Yi U+A000-A4CF, Hangul syllables U+AC00-D7A3, CJK compatibility
//   U+F900-FAFF and U+FE30-FE4F, fullwidth forms U+FF00-FF60 and U+FFE0-FFE6, and 8 pixels
//   wide otherwise, except controls (U+0000-001F, U+007F-009F), surrogates (U+D800-DFFF),
//   private use (U+E000-F8FF) and noncharacters (U+FDD0-FDEF, U+FFFE, U+FFFF): those have no
//   glyph and answer EFI_WARN_UNKNOWN_GLYPH with an 8-pixel default glyph image (or with no
//   image, see SetUnknownGlyphWithoutImage).
// - The image is one pool block (EFI_IMAGE_OUTPUT followed by its pixels, Bitmap pointing
//   into it), 19 rows high: the caller frees it with one FreePool of *Blt. *Baseline is 15.
// HII Font (StringToImage)
// - Text is drawn with DejaVu Sans (/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf, through
//   FreeType, 8-bit anti-aliased) in rows 19 pixels high with the baseline 15 pixels down
//   (StringInfo->FontInfo.FontSize sets the row height unless EFI_FONT_INFO_SYS_SIZE is in the
//   mask; above 256: EFI_UNSUPPORTED); without the font file, characters are GetGlyph's
//   synthetic boxes. Colours default to white on black; EFI_FONT_INFO_SYS_FORE_COLOR and
//   SYS_BACK_COLOR keep the defaults.
// - Rows end at LF, CR (CR LF counts once), U+2028 and U+2029 unless EFI_HII_IGNORE_LINE_BREAK.
//   A character without a glyph shows U+FFFD, or nothing with EFI_HII_IGNORE_IF_NO_GLYPH.
// - *Blt NULL: a new image, one pool block like GetGlyph's, of BltX + the widest row by
//   BltY + 19 per row, filled with the background (no wrapping: there is no width to wrap at).
//   *Blt given: drawing is clipped to it (CLIP implied); only each row's cells get the
//   background (none with EFI_HII_OUT_FLAG_TRANSPARENT); rows starting below the image are not
//   drawn or reported, nor, with CLIP_CLEAN_Y, rows that do not fit whole; with CLIP_CLEAN_X a
//   character that does not fit whole is left out. WRAP breaks at the last blank before a
//   character that would pass the right edge (blanks at the break are dropped); a word with no
//   blank to break at is left out from that character up to the next blank.
//   EFI_HII_DIRECT_TO_SCREEN draws through (*Blt)->Image.Screen over Width x Height from (0, 0).
// - RowInfoArray (pool, caller frees; NULL with no rows) gives per row the first and last
//   character shown, LineHeight 19, the row's width (of the characters shown with
//   CLIP_CLEAN_X) and BaselineOffset 15; ColumnInfoArray gets each character's x within its
//   row, ~0 for characters not drawn (breaks, left-out ones, blanks dropped at a wrap).
// - EFI_INVALID_PARAMETER: String or Blt NULL, unknown flag bits, WRAP with CLIP_CLEAN_X,
//   CLIP_CLEAN_X/Y without CLIP on a new image, TRANSPARENT or DIRECT_TO_SCREEN without an
//   image, a given image without pixels (or screen). EFI_OUT_OF_RESOURCES: a new image wider
//   or higher than 65535 pixels, or a failed allocation.
// - StringIdToImage and GetFontInfo answer EFI_UNSUPPORTED.
//
// HII Config Routing
// - ExtractConfig and RouteConfig split a multi-request at each "&GUID=", find the handle
//   whose device path equals the PATH bytes, and check GUID and NAME against the varstores
//   that the IFR of that handle's package lists declares (no check when the handle has no
//   form package). They call the handle's Config Access; a handle without Config Access is
//   served only for an EFI varstore, straight from the variable store. Progress points at
//   the terminator on success, at the failing request otherwise (at the bad character for a
//   syntax error); Results are freed and NULL on failure.
// - BlockToConfig writes values as 2 lower-case hex digits per byte, last byte first;
//   ConfigToBlock reads them the same way (missing high digits are zero; non-zero digits
//   beyond the width are refused). ConfigToBlock writes nothing unless the whole string is
//   valid and fits: a block that is too small gives EFI_DEVICE_ERROR with the size needed
//   in *BlockSize; on success *BlockSize is the end of the highest byte written.
// - ExportConfig asks every handle with Config Access for each varstore its IFR declares
//   (name/value stores by the names its questions use).
// - GetAltConfig picks the <ConfigResp> matching GUID/NAME/PATH (each when given) and
//   ALTCFG (none when AltCfgId is NULL) and returns it without the ALTCFG key.
//
// Every answer a caller must free (GetGlyph and StringToImage images and row arrays, config
// results, font info) is allocated with the platform's AllocatePool through its boot services.
//
// Lifetimes: HiiServices outlives every EmuConfigDriver made on it and is destroyed before
// its Platform. Destroying either uninstalls its protocols (while the Platform is the current
// one) and fires no notifications; a driver's package lists stay in the database.
#ifndef EMU_HII_EMU_HII_H
#define EMU_HII_EMU_HII_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/HiiConfig.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/HiiFont.h"
#include "efi/Protocol/HiiString.h"

namespace emu {

class Platform;

// One call of an emulated HII member: its name, its arguments in short (configuration
// strings in full, as UTF-8) and the status it returned.
struct HiiCallRecord {
  std::string Member;
  std::string Detail;
  EFI_STATUS  Status;
};

class HiiServices {
 public:
  explicit HiiServices(Platform &P);
  ~HiiServices();
  HiiServices(const HiiServices &) = delete;
  HiiServices &operator=(const HiiServices &) = delete;

  // The services installed on P, or nullptr.
  static HiiServices *Of(const Platform &P);

  Platform &Owner();
  EFI_HANDLE Handle() const;
  EFI_HII_DATABASE_PROTOCOL *Database();
  EFI_HII_STRING_PROTOCOL *String();
  EFI_HII_FONT_PROTOCOL *Font();
  EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting();

  // --- Call log of all four protocols (member names as in the protocols).
  const std::vector<HiiCallRecord> &Calls() const;
  size_t CallCount(const std::string &Member) const;
  void ClearCalls();

  // --- Failure injection: the next Count calls of Member (e.g. "GetString") return Status
  // without acting (output arguments untouched).
  void FailNext(const std::string &Member, EFI_STATUS Status, unsigned Count = 1);

  // --- Host views (not logged).
  std::vector<EFI_HII_HANDLE> PackageListHandles() const;  // in registration order
  // The list as ExportPackageLists gives it; empty for an unknown handle.
  std::vector<UINT8> ExportList(EFI_HII_HANDLE Handle) const;
  // The string of Id in Language (exact match), or false.
  bool LookupString(EFI_HII_HANDLE Handle, const std::string &Language, EFI_STRING_ID Id,
                    std::u16string *Text) const;
  size_t NotifyRegistrationCount() const;

  // Unknown glyphs answer EFI_WARN_UNKNOWN_GLYPH without an image when set.
  void SetUnknownGlyphWithoutImage(bool Set);

  // Checks a package list held in a buffer of BufferSize bytes with the rules above:
  // EFI_SUCCESS, or EFI_INVALID_PARAMETER with the reason in *Why.
  static EFI_STATUS ValidatePackageList(const void *List, size_t BufferSize, std::string *Why = nullptr);
  // The width of the synthetic glyph of Char (8 or 16), or 0 when it has none.
  static unsigned SyntheticGlyphWidth(CHAR16 Char);

  struct Impl;
  Impl &Internal();

 private:
  std::unique_ptr<Impl> impl_;
};

// Parts of configuration strings as the UEFI configuration syntax writes them (lower-case hex).
std::u16string ConfigGuidHex(const EFI_GUID &Guid);        // 32 digits, bytes in memory order
std::u16string ConfigNameHex(const std::u16string &Name);  // 4 digits per character
std::u16string ConfigBytesHex(const std::vector<UINT8> &Bytes);  // 2 digits per byte, in order
// "GUID=...&NAME=...&PATH=..." without a trailing '&'.
std::u16string ConfigHeader(const EFI_GUID &Guid, const std::u16string &Name, const std::vector<UINT8> &DevicePath);
std::string ToUtf8(const std::u16string &Text);

class EmuConfigDriver {
 public:
  enum class Member { ExtractConfig, RouteConfig, Callback };

  // What a Callback hook sees; it may change *Value and *ActionRequest (set to NONE before).
  struct CallbackCall {
    EFI_BROWSER_ACTION          Action;
    EFI_QUESTION_ID             QuestionId;
    UINT8                       Type;
    EFI_IFR_TYPE_VALUE         *Value;          // may be NULL
    EFI_BROWSER_ACTION_REQUEST *ActionRequest;  // may be NULL
  };
  using CallbackHook = std::function<EFI_STATUS(EmuConfigDriver &Driver, CallbackCall &Call)>;
  // Runs first in ExtractConfig or RouteConfig with the request or configuration text; an
  // error status is returned by the member at once (Progress at the start).
  using MemberHook = std::function<EFI_STATUS(EmuConfigDriver &Driver, const std::u16string &Text)>;

  // One Callback as it happened.
  struct CallbackRecord {
    EFI_BROWSER_ACTION         Action;
    EFI_QUESTION_ID            QuestionId;
    UINT8                      Type;
    bool                       HasValue;
    EFI_IFR_TYPE_VALUE         ValueIn;
    EFI_IFR_TYPE_VALUE         ValueOut;
    EFI_BROWSER_ACTION_REQUEST Request;
    EFI_STATUS                 Status;
  };

  // A new handle with the device path {hardware vendor node of VendorGuid, end} and HII
  // Config Access installed on it. Drivers of one platform need distinct GUIDs: routing
  // finds a driver by its path.
  EmuConfigDriver(HiiServices &Hii, const EFI_GUID &VendorGuid);
  ~EmuConfigDriver();
  EmuConfigDriver(const EmuConfigDriver &) = delete;
  EmuConfigDriver &operator=(const EmuConfigDriver &) = delete;

  EFI_HANDLE Handle() const;
  const std::vector<UINT8> &DevicePath() const;  // nodes and end node
  EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccess();
  // The configuration header of one of its varstores.
  std::u16string Header(const EFI_GUID &Guid, const std::u16string &Name) const;

  // --- Package lists, through the HII Database protocol with this handle as driver handle.
  EFI_STATUS RegisterPackageList(const std::vector<UINT8> &List, EFI_HII_HANDLE *Handle = nullptr);
  EFI_HII_HANDLE HiiHandle() const;  // the first list registered, or nullptr
  EFI_STATUS UpdatePackageList(const std::vector<UINT8> &List);  // of HiiHandle()
  EFI_STATUS RemovePackageList();                                // HiiHandle(), then forgets it

  // --- Varstores. Buffer stores hold their bytes; EFI stores are the platform variable
  // (Name, Guid) of Size bytes (written with Attributes; while the variable is absent,
  // ExtractConfig answers EFI_NOT_FOUND as a board's driver does, and RouteConfig starts
  // from Size zero bytes); a
  // name/value store holds named values, matched by GUID alone.
  void AddBufferStore(const EFI_GUID &Guid, const std::u16string &Name, std::vector<UINT8> Initial);
  void AddEfiStore(const EFI_GUID &Guid, const std::u16string &Name, UINT32 Attributes, UINTN Size);
  void AddNameValueStore(const EFI_GUID &Guid);
  // A name/value element; its width is the size of Value (up to 8 bytes: a number; longer: UCS-2 text).
  void SetNameValue(const EFI_GUID &Guid, const std::u16string &Name, std::vector<UINT8> Value);
  std::vector<UINT8> NameValue(const EFI_GUID &Guid, const std::u16string &Name) const;
  // Bytes of a buffer or EFI store (empty when unknown), and their replacement.
  std::vector<UINT8> StoreBytes(const EFI_GUID &Guid, const std::u16string &Name) const;
  void SetStoreBytes(const EFI_GUID &Guid, const std::u16string &Name, const std::vector<UINT8> &Bytes);

  // --- Scripting.
  void SetCallback(CallbackHook Hook);                // no hook: Callback answers the default status
  void SetDefaultCallbackStatus(EFI_STATUS Status);   // EFI_UNSUPPORTED unless set
  void SetMemberHook(Member Which, MemberHook Hook);  // ExtractConfig or RouteConfig
  void FailNext(Member Which, EFI_STATUS Status, unsigned Count = 1);
  void FailAlways(Member Which, EFI_STATUS Status);   // EFI_SUCCESS ends it
  // EFI_FORM_BROWSER2_PROTOCOL BrowserCallback of the form browser on the platform
  // (EFI_NOT_FOUND when there is none); for hooks that call back into the browser.
  EFI_STATUS BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                             const EFI_GUID *VariableGuid, const CHAR16 *VariableName);

  // --- Logs.
  const std::vector<HiiCallRecord> &Calls() const;  // ExtractConfig, RouteConfig, Callback
  const std::vector<CallbackRecord> &Callbacks() const;
  size_t CallCount(Member Which) const;
  void ClearCalls();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace emu

#endif  // EMU_HII_EMU_HII_H
