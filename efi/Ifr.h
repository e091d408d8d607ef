// Internal Forms Representation (IFR): the opcodes of an HII form package.
//
// Written for this driver from the UEFI 2.x IFR layouts. Every opcode starts
// with EFI_IFR_OP_HEADER: byte 0 the opcode, byte 1 the length of the whole
// opcode in bits 0-6 and the scope flag in bit 7. An opcode with the scope
// flag opens a scope that an EFI_IFR_END closes. All records are byte packed;
// the value-carrying ones (ONE_OF, NUMERIC, ONE_OF_OPTION, DEFAULT) are
// declared with their largest value and are shorter in a package: their real
// length is in the header.
#ifndef EFI_IFR_H
#define EFI_IFR_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiConfig.h"

// ---------------------------------------------------------------------------
// Opcodes
#define EFI_IFR_FORM_OP                0x01
#define EFI_IFR_SUBTITLE_OP            0x02
#define EFI_IFR_TEXT_OP                0x03
#define EFI_IFR_IMAGE_OP               0x04
#define EFI_IFR_ONE_OF_OP              0x05
#define EFI_IFR_CHECKBOX_OP            0x06
#define EFI_IFR_NUMERIC_OP             0x07
#define EFI_IFR_PASSWORD_OP            0x08
#define EFI_IFR_ONE_OF_OPTION_OP       0x09
#define EFI_IFR_SUPPRESS_IF_OP         0x0A
#define EFI_IFR_LOCKED_OP              0x0B
#define EFI_IFR_ACTION_OP              0x0C
#define EFI_IFR_RESET_BUTTON_OP        0x0D
#define EFI_IFR_FORM_SET_OP            0x0E
#define EFI_IFR_REF_OP                 0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP        0x10
#define EFI_IFR_INCONSISTENT_IF_OP     0x11
#define EFI_IFR_EQ_ID_VAL_OP           0x12
#define EFI_IFR_EQ_ID_ID_OP            0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP      0x14
#define EFI_IFR_AND_OP                 0x15
#define EFI_IFR_OR_OP                  0x16
#define EFI_IFR_NOT_OP                 0x17
#define EFI_IFR_RULE_OP                0x18
#define EFI_IFR_GRAY_OUT_IF_OP         0x19
#define EFI_IFR_DATE_OP                0x1A
#define EFI_IFR_TIME_OP                0x1B
#define EFI_IFR_STRING_OP              0x1C
#define EFI_IFR_REFRESH_OP             0x1D
#define EFI_IFR_DISABLE_IF_OP          0x1E
#define EFI_IFR_ANIMATION_OP           0x1F
#define EFI_IFR_TO_LOWER_OP            0x20
#define EFI_IFR_TO_UPPER_OP            0x21
#define EFI_IFR_MAP_OP                 0x22
#define EFI_IFR_ORDERED_LIST_OP        0x23
#define EFI_IFR_VARSTORE_OP            0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP        0x26
#define EFI_IFR_VARSTORE_DEVICE_OP     0x27
#define EFI_IFR_VERSION_OP             0x28
// Carries no operand, so it is encoded as the two bytes 29 02. A walker that tracks nesting adds
// one for an opcode with the scope flag and takes one off here; the depth must be back at zero
// when the form package ends.
#define EFI_IFR_END_OP                 0x29
#define EFI_IFR_MATCH_OP               0x2A
#define EFI_IFR_GET_OP                 0x2B
#define EFI_IFR_SET_OP                 0x2C
#define EFI_IFR_READ_OP                0x2D
#define EFI_IFR_WRITE_OP               0x2E
#define EFI_IFR_EQUAL_OP               0x2F
#define EFI_IFR_NOT_EQUAL_OP           0x30
#define EFI_IFR_GREATER_THAN_OP        0x31
#define EFI_IFR_GREATER_EQUAL_OP       0x32
#define EFI_IFR_LESS_THAN_OP           0x33
#define EFI_IFR_LESS_EQUAL_OP          0x34
#define EFI_IFR_BITWISE_AND_OP         0x35
#define EFI_IFR_BITWISE_OR_OP          0x36
#define EFI_IFR_BITWISE_NOT_OP         0x37
#define EFI_IFR_SHIFT_LEFT_OP          0x38
#define EFI_IFR_SHIFT_RIGHT_OP         0x39
#define EFI_IFR_ADD_OP                 0x3A
#define EFI_IFR_SUBTRACT_OP            0x3B
#define EFI_IFR_MULTIPLY_OP            0x3C
#define EFI_IFR_DIVIDE_OP              0x3D
#define EFI_IFR_MODULO_OP              0x3E
#define EFI_IFR_RULE_REF_OP            0x3F
#define EFI_IFR_QUESTION_REF1_OP       0x40
#define EFI_IFR_QUESTION_REF2_OP       0x41
#define EFI_IFR_UINT8_OP               0x42
#define EFI_IFR_UINT16_OP              0x43
#define EFI_IFR_UINT32_OP              0x44
#define EFI_IFR_UINT64_OP              0x45
#define EFI_IFR_TRUE_OP                0x46
#define EFI_IFR_FALSE_OP               0x47
#define EFI_IFR_TO_UINT_OP             0x48
#define EFI_IFR_TO_STRING_OP           0x49
#define EFI_IFR_TO_BOOLEAN_OP          0x4A
#define EFI_IFR_MID_OP                 0x4B
#define EFI_IFR_FIND_OP                0x4C
#define EFI_IFR_TOKEN_OP               0x4D
#define EFI_IFR_STRING_REF1_OP         0x4E
#define EFI_IFR_STRING_REF2_OP         0x4F
#define EFI_IFR_CONDITIONAL_OP         0x50
#define EFI_IFR_QUESTION_REF3_OP       0x51
#define EFI_IFR_ZERO_OP                0x52
#define EFI_IFR_ONE_OP                 0x53
#define EFI_IFR_ONES_OP                0x54
#define EFI_IFR_UNDEFINED_OP           0x55
#define EFI_IFR_LENGTH_OP              0x56
#define EFI_IFR_DUP_OP                 0x57
#define EFI_IFR_THIS_OP                0x58
#define EFI_IFR_SPAN_OP                0x59
#define EFI_IFR_VALUE_OP               0x5A
#define EFI_IFR_DEFAULT_OP             0x5B
#define EFI_IFR_DEFAULTSTORE_OP        0x5C
#define EFI_IFR_FORM_MAP_OP            0x5D
#define EFI_IFR_CATENATE_OP            0x5E
#define EFI_IFR_GUID_OP                0x5F
#define EFI_IFR_SECURITY_OP            0x60
#define EFI_IFR_MODAL_TAG_OP           0x61
#define EFI_IFR_REFRESH_ID_OP          0x62
#define EFI_IFR_WARNING_IF_OP          0x63
// The codes run without a gap from 0x01 to 0x64, so a table indexed by opcode needs 0x65 entries,
// and a reader must check the byte against that bound before indexing.
#define EFI_IFR_MATCH2_OP              0x64

// The header's length field holds at most 127 bytes.
#define EFI_IFR_MAX_OPCODE_LENGTH      0x7F

// ---------------------------------------------------------------------------
// Value types (EFI_IFR_ONE_OF_OPTION.Type, EFI_IFR_DEFAULT.Type, callback Type)
#define EFI_IFR_TYPE_NUM_SIZE_8   0x00
// The first four type codes equal the EFI_IFR_NUMERIC_SIZE_* codes, so the width of either is 1 <<
// code: code 2 gives 4 bytes.
#define EFI_IFR_TYPE_NUM_SIZE_16  0x01
#define EFI_IFR_TYPE_NUM_SIZE_32  0x02
#define EFI_IFR_TYPE_NUM_SIZE_64  0x03
#define EFI_IFR_TYPE_BOOLEAN      0x04
#define EFI_IFR_TYPE_TIME         0x05
#define EFI_IFR_TYPE_DATE         0x06
#define EFI_IFR_TYPE_STRING       0x07
#define EFI_IFR_TYPE_OTHER        0x08
#define EFI_IFR_TYPE_UNDEFINED    0x09
#define EFI_IFR_TYPE_ACTION       0x0A
// A buffer's width does not follow from its type code. Its byte count has to come from the
// opcode's length less the fixed part in front of the value.
#define EFI_IFR_TYPE_BUFFER       0x0B
#define EFI_IFR_TYPE_REF          0x0C

// ---------------------------------------------------------------------------
// Flags
// FORM_SET: the low two bits count the class GUIDs that follow the fixed part.
#define EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK 0x03

// Question header flags.
#define EFI_IFR_FLAG_READ_ONLY          0x01
// The question flags are separate bits and may be combined; 0x02 and 0x08 have no name here. With
// this bit set, the browser calls the Callback function of the driver's config access protocol for
// the question.
#define EFI_IFR_FLAG_CALLBACK           0x04
#define EFI_IFR_FLAG_RESET_REQUIRED     0x10
#define EFI_IFR_FLAG_REST_STYLE         0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY       0x80

// SUBTITLE
#define EFI_IFR_FLAGS_HORIZONTAL        0x01

// CHECKBOX
#define EFI_IFR_CHECKBOX_DEFAULT        0x01
// Both bits can be set together. They belong to the checkbox's own Flags (byte 13), not to the
// question header's Flags (byte 12), where 0x01 means read-only; mixing up the two bytes compiles
// without complaint.
#define EFI_IFR_CHECKBOX_DEFAULT_MFG    0x02

// NUMERIC and ONE_OF: storage size and display.
#define EFI_IFR_NUMERIC_SIZE            0x03
// The size is a two-bit code, not a byte count. For Flags 0x12, masking with 0x03 gives 2, so the
// values are 4 bytes wide, and masking with 0x30 gives 0x10, so they are shown in unsigned
// decimal.
#define EFI_IFR_NUMERIC_SIZE_1          0x00
#define EFI_IFR_NUMERIC_SIZE_2          0x01
#define EFI_IFR_NUMERIC_SIZE_4          0x02
#define EFI_IFR_NUMERIC_SIZE_8          0x03
// A two-bit field: mask first, then compare for equality. EFI_IFR_DISPLAY_INT_DEC is 0 and cannot
// be found with a bit test. It also makes the limits signed, so a one-byte MinValue of 0xFF is
// then -1, not 255.
#define EFI_IFR_DISPLAY                 0x30
#define EFI_IFR_DISPLAY_INT_DEC         0x00
#define EFI_IFR_DISPLAY_UINT_DEC        0x10
#define EFI_IFR_DISPLAY_UINT_HEX        0x20

// ONE_OF_OPTION
#define EFI_IFR_OPTION_DEFAULT          0x10
// Independent of the standard default bit, so one option may carry both (0x30). The same bits in
// the Flags of the enclosing ONE_OF select the display format, so a Flags value means nothing
// without its opcode.
#define EFI_IFR_OPTION_DEFAULT_MFG      0x20

// STRING
#define EFI_IFR_STRING_MULTI_LINE       0x01

// ORDERED_LIST
#define EFI_IFR_UNIQUE_SET              0x01
#define EFI_IFR_NO_EMPTY_SET            0x02

// DATE
#define EFI_QF_DATE_YEAR_SUPPRESS       0x01
#define EFI_QF_DATE_MONTH_SUPPRESS      0x02
#define EFI_QF_DATE_DAY_SUPPRESS        0x04
// Mask for a two-bit field whose normal value is 0, so test it by comparing the masked value. With
// the time or wakeup setting the date comes from the platform clock or the wakeup alarm instead of
// a varstore.
#define EFI_QF_DATE_STORAGE             0x30
#define QF_DATE_STORAGE_NORMAL          0x00
#define QF_DATE_STORAGE_TIME            0x10
#define QF_DATE_STORAGE_WAKEUP          0x20

// TIME
#define QF_TIME_HOUR_SUPPRESS           0x01
#define QF_TIME_MINUTE_SUPPRESS         0x02
#define QF_TIME_SECOND_SUPPRESS         0x04
// Same bit layout as the date flags: 0x24 is the wakeup time with the seconds hidden, as 0x24 &
// 0x30 is 0x20 and the remaining 0x04 suppresses the seconds.
#define QF_TIME_STORAGE                 0x30
#define QF_TIME_STORAGE_NORMAL          0x00
#define QF_TIME_STORAGE_TIME            0x10
#define QF_TIME_STORAGE_WAKEUP          0x20

// TO_STRING format, FIND format, SPAN flags.
#define EFI_IFR_STRING_UNSIGNED_DEC     0
#define EFI_IFR_STRING_SIGNED_DEC       1
#define EFI_IFR_STRING_LOWERCASE_HEX    2
#define EFI_IFR_STRING_UPPERCASE_HEX    3
#define EFI_IFR_STRING_ASCII            0
// Applies when TO_STRING converts a buffer; the four formats above apply to numbers. ASCII and
// unsigned decimal are both 0, so the operand's type decides which one a zero Format means.
#define EFI_IFR_STRING_UNICODE          8
#define EFI_IFR_FF_CASE_SENSITIVE       0x00
#define EFI_IFR_FF_CASE_INSENSITIVE     0x01
#define EFI_IFR_FLAGS_FIRST_MATCHING    0x00
#define EFI_IFR_FLAGS_FIRST_NON_MATCHING 0x01

// Default stores.
#define EFI_HII_DEFAULT_CLASS_STANDARD       0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING  0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE           0x0002
// Each BEGIN value opens a range that runs up to the next one, so the top two bits of an id tell
// its owner: 0x4005 >> 14 is 1 (platform), 0x8000 >> 14 is 2 (hardware) and 0xC000 >> 14 is 3
// (firmware).
#define EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN 0x4000
#define EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN 0x8000
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN 0xC000

// GUID opcode extensions under the class extension GUID
// {0F0B1735-87A0-4193-B266-538C38AF48CE} (gEfiIfrTianoGuid).
#define EFI_IFR_EXTEND_OP_LABEL         0x00
// These numbers count only after the opcode's GUID has been compared with the one above. Under
// another GUID, byte 18 belongs to that GUID's owner and may hold anything.
#define EFI_IFR_EXTEND_OP_BANNER        0x01
#define EFI_IFR_EXTEND_OP_TIMEOUT       0x02
#define EFI_IFR_EXTEND_OP_CLASS         0x03
#define EFI_IFR_EXTEND_OP_SUBCLASS      0x04

// Class and subclass values of those extensions.
#define EFI_NON_DEVICE_CLASS            0x00
// The device classes that follow are single bits, while this one is 0 and can only be recognised
// by equality.
#define EFI_DISK_DEVICE_CLASS           0x01
#define EFI_VIDEO_DEVICE_CLASS          0x02
#define EFI_NETWORK_DEVICE_CLASS        0x04
#define EFI_INPUT_DEVICE_CLASS          0x08
#define EFI_ON_BOARD_DEVICE_CLASS       0x10
#define EFI_OTHER_DEVICE_CLASS          0x20
// Unlike the classes, the subclasses are plain consecutive numbers. Compare them for equality:
// 0x03 is a value of its own, not general application (0x01) combined with front page (0x02).
#define EFI_SETUP_APPLICATION_SUBCLASS   0x00
#define EFI_GENERAL_APPLICATION_SUBCLASS 0x01
#define EFI_FRONT_PAGE_SUBCLASS          0x02
#define EFI_SINGLE_USE_SUBCLASS          0x03

// ---------------------------------------------------------------------------
// Records
#pragma pack(push, 1)

struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  // Declared before Scope so that it takes the low seven bits: a second byte of 0xA7 is length
  // 0x27 (39) with the scope flag set. A walker advances by this value, so it must check that it
  // is at least 2 and fits in the bytes left; a length of 0 would loop forever.
  UINT8 Length : 7;
  UINT8 Scope : 1;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "IFR header");

// Both fields are ids into the string packages of the form's package list, not text. String ids
// start at 1, so 0 names no string.
struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};
static_assert(sizeof(EFI_IFR_STATEMENT_HEADER) == 4, "statement header");

struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID          QuestionId;
  // Refers to the VarStoreId declared by one of the VARSTORE opcodes; 0 means the question has no
  // storage behind it, and VarStoreInfo then locates nothing.
  EFI_VARSTORE_ID          VarStoreId;
  // The opcode does not say which member is valid. Look up the varstore named by VarStoreId first:
  // its kind decides. Both members are 16 bits at the same place, so a wrong choice still yields a
  // plausible number.
  union {
    EFI_STRING_ID VarName;    // name/value stores
    UINT16        VarOffset;  // buffer and EFI stores
  } VarStoreInfo;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "question header");

// The member to use is picked by the size bits of the owning opcode's Flags. The three values are
// packed at that width, so MaxValue lies at offset 1, 2, 4 or 8. A package holds only 3, 6, 12 or
// 24 of these bytes; copying the whole union for a narrow question runs into the next opcode.
union MINMAXSTEP_DATA {
  struct { UINT8  MinValue, MaxValue, Step; } u8;
  struct { UINT16 MinValue, MaxValue, Step; } u16;
  struct { UINT32 MinValue, MaxValue, Step; } u32;
  struct { UINT64 MinValue, MaxValue, Step; } u64;
};
static_assert(sizeof(MINMAXSTEP_DATA) == 24, "min/max/step");

// --- Form sets, forms and storage -------------------------------------------
struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Guid;
  EFI_STRING_ID     FormSetTitle;
  EFI_STRING_ID     Help;
  // The count adds 16 bytes per GUID to the opcode: one class GUID makes the length 23 + 16 = 39,
  // and the maximum of three makes it 71. Check the length against the count before reading the
  // GUIDs.
  UINT8             Flags;  // class GUID count in bits 0-1; the GUIDs follow
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 23, "FORM_SET");

struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_END) == 2, "END");

struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID       FormId;
  EFI_STRING_ID     FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6, "FORM");

// An array element without an opcode header. The number of methods follows from the FORM_MAP
// length, (Length - 4) / 18, and the 127-byte limit leaves room for at most six.
struct EFI_IFR_FORM_MAP_METHOD {
  EFI_STRING_ID MethodTitle;
  EFI_GUID      MethodIdentifier;
};
static_assert(sizeof(EFI_IFR_FORM_MAP_METHOD) == 18, "FORM_MAP method");

// Followed by one or more EFI_IFR_FORM_MAP_METHOD.
struct EFI_IFR_FORM_MAP {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID       FormId;
};
static_assert(sizeof(EFI_IFR_FORM_MAP) == 4, "FORM_MAP");

// Followed by the ASCII name with its terminator.
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Guid;
  EFI_VARSTORE_ID   VarStoreId;
  UINT16            Size;
  // Placeholder for the first byte of a variable-length name, so sizeof counts one character and
  // already fits an empty name. The real name takes Length - 22 bytes including its terminator:
  // "Setup" needs 6, giving an opcode length of 28.
  UINT8             Name[1];
};
static_assert(sizeof(EFI_IFR_VARSTORE) == 23, "VARSTORE");
#define EFI_IFR_VARSTORE_FIXED_SIZE 22

// Extended form: Size and the ASCII name follow the attributes.
struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  // The id comes before the GUID here, but after it in EFI_IFR_VARSTORE, so the two opcodes cannot
  // share a reader. The id is at byte 2 here and at byte 18 there.
  EFI_VARSTORE_ID   VarStoreId;
  EFI_GUID          Guid;
  UINT32            Attributes;
  UINT16            Size;
  UINT8             Name[1];
};
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 27, "VARSTORE_EFI");
// An opcode of this length ends after Attributes. Test Length before touching Size or Name,
// because in the short form those offsets already belong to the next opcode.
#define EFI_IFR_VARSTORE_EFI_SHORT_SIZE 24  // without Size and Name
#define EFI_IFR_VARSTORE_EFI_FIXED_SIZE 26  // up to the name

// Has no size, since its fields are found by name: questions on this store use
// VarStoreInfo.VarName, not an offset.
struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID   VarStoreId;
  EFI_GUID          Guid;
};
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "VARSTORE_NAME_VALUE");

struct EFI_IFR_VARSTORE_DEVICE {
  EFI_IFR_OP_HEADER Header;
  // A string id whose text describes the device path, not a binary path stored in the opcode.
  EFI_STRING_ID     DevicePath;
};
static_assert(sizeof(EFI_IFR_VARSTORE_DEVICE) == 4, "VARSTORE_DEVICE");

struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID     DefaultName;
  // The key that ties defaults together: EFI_IFR_DEFAULT and EFI_IFR_RESET_BUTTON name the store
  // they mean with the same id.
  EFI_DEFAULT_ID    DefaultId;
};
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "DEFAULTSTORE");

// --- GUID opcodes ----------------------------------------------------------
struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  // Decides how the rest is read. The data take Length - 18 bytes, at most 109; an opcode with an
  // unknown GUID can still be stepped over by its length.
  EFI_GUID          Guid;
  // Optional data follow.
};
static_assert(sizeof(EFI_IFR_GUID) == 18, "GUID");

// The label, timeout, class and subclass records share one 21-byte layout with a 16-bit value at
// byte 19. Only ExtendOpCode tells them apart, so neither the length nor the GUID is enough to
// choose the struct.
struct EFI_IFR_GUID_LABEL {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Guid;
  UINT8             ExtendOpCode;
  UINT16            Number;
};
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21, "GUID label");

struct EFI_IFR_GUID_BANNER {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Guid;
  UINT8             ExtendOpCode;
  EFI_STRING_ID     Title;
  UINT16            LineNumber;
  UINT8             Alignment;
};
static_assert(sizeof(EFI_IFR_GUID_BANNER) == 24, "GUID banner");

struct EFI_IFR_GUID_TIMEOUT {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Guid;
  UINT8             ExtendOpCode;
  UINT16            TimeOut;
};
static_assert(sizeof(EFI_IFR_GUID_TIMEOUT) == 21, "GUID timeout");

struct EFI_IFR_GUID_CLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Guid;
  UINT8             ExtendOpCode;
  UINT16            Class;
};
static_assert(sizeof(EFI_IFR_GUID_CLASS) == 21, "GUID class");

struct EFI_IFR_GUID_SUBCLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Guid;
  UINT8             ExtendOpCode;
  UINT16            SubClass;
};
static_assert(sizeof(EFI_IFR_GUID_SUBCLASS) == 21, "GUID subclass");

// --- Statements --------------------------------------------------------------
struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8                    Flags;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7, "SUBTITLE");

struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID            TextTwo;
};
static_assert(sizeof(EFI_IFR_TEXT) == 8, "TEXT");

// Holds no reference to what it decorates: the image belongs to the opcode whose scope encloses
// it. Moving it outside that scope changes its target.
struct EFI_IFR_IMAGE {
  EFI_IFR_OP_HEADER Header;
  EFI_IMAGE_ID      Id;
};
static_assert(sizeof(EFI_IFR_IMAGE) == 4, "IMAGE");

struct EFI_IFR_ANIMATION {
  EFI_IFR_OP_HEADER Header;
  UINT16            Id;
};
static_assert(sizeof(EFI_IFR_ANIMATION) == 4, "ANIMATION");

struct EFI_IFR_LOCKED {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_LOCKED) == 2, "LOCKED");

// Works by presence alone: placed in a form's scope, it marks that form as modal.
struct EFI_IFR_MODAL_TAG {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_MODAL_TAG) == 2, "MODAL_TAG");

// A statement rather than a question: it has the 4-byte header with no question id or storage.
// DefaultId picks which set of defaults the button applies.
struct EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID           DefaultId;
};
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8, "RESET_BUTTON");

// --- Questions -------------------------------------------------------------
// ONE_OF and NUMERIC are 14 bytes + 3 values of the size in Flags: 17, 20, 26 or 38.
struct EFI_IFR_ONE_OF {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  // The second Flags byte, at offset 13; the question header's own Flags is at offset 12. This one
  // holds the size and display codes and must be read before data can be interpreted.
  UINT8                   Flags;
  MINMAXSTEP_DATA         data;
};
static_assert(sizeof(EFI_IFR_ONE_OF) == 38, "ONE_OF");

// Byte for byte the layout of EFI_IFR_ONE_OF, so the same decoding serves both and OpCode tells
// them apart. A ONE_OF takes its choices from the ONE_OF_OPTION opcodes in its scope.
struct EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8                   Flags;
  MINMAXSTEP_DATA         data;
};
static_assert(sizeof(EFI_IFR_NUMERIC) == 38, "NUMERIC");
// Base for checking a length: with Flags 0x01 the values are 2 bytes wide, so the opcode must be
// 14 + 3 * 2 = 20 bytes long.
#define EFI_IFR_NUMERIC_FIXED_SIZE 14

// 6 bytes + the value of Type.
struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      Option;
  UINT8              Flags;
  UINT8              Type;
  // Declared at 22 bytes for the largest type; a package stores only what Type needs. An 8-bit
  // option is 7 bytes long, a 16-bit one 8 and a 64-bit one 14, so copy Length - 6 bytes and not
  // sizeof.
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 28, "ONE_OF_OPTION");
#define EFI_IFR_ONE_OF_OPTION_FIXED_SIZE 6

struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8                   Flags;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "CHECKBOX");

struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Limits count characters, not bytes. They are 16 bits wide here but 8 bits in EFI_IFR_STRING,
  // which therefore stops at 255 characters. Storage is CHAR16, so a MaxSize of 20 takes 40 bytes.
  UINT16                  MinSize;
  UINT16                  MaxSize;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 17, "PASSWORD");

struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8                   MinSize;
  UINT8                   MaxSize;
  UINT8                   Flags;
};
static_assert(sizeof(EFI_IFR_STRING) == 16, "STRING");

struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Number of elements, not bytes. The opcode does not give the element width; it comes from the
  // Type of the options in its scope. Eight containers with 16-bit options take 16 bytes of
  // storage.
  UINT8                   MaxContainers;
  UINT8                   Flags;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15, "ORDERED_LIST");

struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8                   Flags;
};
static_assert(sizeof(EFI_IFR_DATE) == 14, "DATE");

struct EFI_IFR_TIME {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8                   Flags;
};
static_assert(sizeof(EFI_IFR_TIME) == 14, "TIME");

struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID           QuestionConfig;
};
static_assert(sizeof(EFI_IFR_ACTION) == 15, "ACTION");

// Shares its opcode with EFI_IFR_ACTION; only the length differs, 13 against 15. Check it before
// reading QuestionConfig.
struct EFI_IFR_ACTION_1 {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
};
static_assert(sizeof(EFI_IFR_ACTION_1) == 13, "ACTION without config");

// REF in its five sizes: 15 (form), 17 (+question), 33 (+formset), 35 (+device
// path) and 13 (REF5: the target is the question's value, an EFI_HII_REF).
struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID             FormId;
};
static_assert(sizeof(EFI_IFR_REF) == 15, "REF");

struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID             FormId;
  EFI_QUESTION_ID         QuestionId;
};
static_assert(sizeof(EFI_IFR_REF2) == 17, "REF2");

struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID             FormId;
  EFI_QUESTION_ID         QuestionId;
  EFI_GUID                FormSetId;
};
static_assert(sizeof(EFI_IFR_REF3) == 33, "REF3");

// Each longer REF extends the shorter one without moving a field: FormId is at byte 13, QuestionId
// at 15, FormSetId at 17 and DevicePath at 33. A reader can therefore test Length against each
// size in turn and treat the fields beyond it as absent.
struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID             FormId;
  EFI_QUESTION_ID         QuestionId;
  EFI_GUID                FormSetId;
  EFI_STRING_ID           DevicePath;
};
static_assert(sizeof(EFI_IFR_REF4) == 35, "REF4");

// Ends where the other REF forms put FormId, so Length must be above 13 before a target is read
// from the opcode itself.
struct EFI_IFR_REF5 {
  EFI_IFR_OP_HEADER       Header;
  EFI_IFR_QUESTION_HEADER Question;
};
static_assert(sizeof(EFI_IFR_REF5) == 13, "REF5");

// --- Question options and defaults -------------------------------------------
// 5 bytes + the value of Type; a DEFAULT whose value is given by a VALUE
// expression in its scope is 5 bytes (EFI_IFR_DEFAULT_2).
struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER  Header;
  EFI_DEFAULT_ID     DefaultId;
  UINT8              Type;
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(sizeof(EFI_IFR_DEFAULT) == 27, "DEFAULT");
// Subtract this from Length to get the size of the stored value: a 16-bit default is 7 bytes long,
// leaving 2. A result of 0 means no value is stored and the expression form below applies.
#define EFI_IFR_DEFAULT_FIXED_SIZE 5

struct EFI_IFR_DEFAULT_2 {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID    DefaultId;
  UINT8             Type;
};
static_assert(sizeof(EFI_IFR_DEFAULT_2) == 5, "DEFAULT with expression");

// Opens a scope holding the expression that yields the value, so it needs the scope flag and a
// matching END.
struct EFI_IFR_VALUE {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_VALUE) == 2, "VALUE");

struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  // Interval in seconds; 0 means no periodic refresh.
  UINT8             RefreshInterval;
};
static_assert(sizeof(EFI_IFR_REFRESH) == 3, "REFRESH");

struct EFI_IFR_REFRESH_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          RefreshEventGroupId;
};
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18, "REFRESH_ID");

struct EFI_IFR_RULE {
  EFI_IFR_OP_HEADER Header;
  // The number by which EFI_IFR_RULE_REF calls on this rule. The rule's expression is not in the
  // record but in the scope it opens.
  UINT8             RuleId;
};
static_assert(sizeof(EFI_IFR_RULE) == 3, "RULE");

struct EFI_IFR_READ {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_READ) == 2, "READ");

struct EFI_IFR_WRITE {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_WRITE) == 2, "WRITE");

struct EFI_IFR_SECURITY {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID          Permissions;
};
static_assert(sizeof(EFI_IFR_SECURITY) == 18, "SECURITY");

// --- Conditions and checks ---------------------------------------------------
struct EFI_IFR_SUPPRESS_IF {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_SUPPRESS_IF) == 2, "SUPPRESS_IF");

// Encoded like SUPPRESS_IF and DISABLE_IF: the condition's expression comes first in the scope,
// then the statements it governs, then END. A reader has to consume the whole expression to find
// where the statements begin.
struct EFI_IFR_GRAY_OUT_IF {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_GRAY_OUT_IF) == 2, "GRAY_OUT_IF");

struct EFI_IFR_DISABLE_IF {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_DISABLE_IF) == 2, "DISABLE_IF");

// The condition describes the bad case: when it is true the value is rejected and Error is shown.
// This check is made as the question's value changes, whereas NO_SUBMIT_IF is checked when the
// form is submitted.
struct EFI_IFR_INCONSISTENT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID     Error;
};
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4, "INCONSISTENT_IF");

struct EFI_IFR_NO_SUBMIT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID     Error;
};
static_assert(sizeof(EFI_IFR_NO_SUBMIT_IF) == 4, "NO_SUBMIT_IF");

struct EFI_IFR_WARNING_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID     Warning;
  // Seconds the warning stays up; 0 leaves it until the user responds.
  UINT8             TimeOut;
};
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5, "WARNING_IF");

// --- Expressions -------------------------------------------------------------
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID   QuestionId;
  // The constant is 16 bits wide. Comparing with a larger number takes separate opcodes, such as
  // QUESTION_REF1, UINT32 and EQUAL.
  UINT16            Value;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6, "EQ_ID_VAL");

struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID   QuestionId1;
  EFI_QUESTION_ID   QuestionId2;
};
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 6, "EQ_ID_ID");

// 6 bytes + ListLength 16-bit values.
struct EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID   QuestionId;
  // Must agree with the header: Length is 6 + 2 * ListLength, so three values make 12 bytes and
  // the 127-byte limit allows at most 60. Check it against Length before looping, as the field
  // itself can hold far more.
  UINT16            ListLength;
  UINT16            ValueList[1];
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL_LIST) == 8, "EQ_ID_VAL_LIST");
#define EFI_IFR_EQ_ID_VAL_LIST_FIXED_SIZE 6

// Expressions are in postfix order: constants push a value and operators pop their operands. 5 + 3
// is encoded as 42 03 05, 42 03 03, 3A 02, where the second byte of each opcode is its length.
struct EFI_IFR_UINT8 {
  EFI_IFR_OP_HEADER Header;
  UINT8             Value;
};
static_assert(sizeof(EFI_IFR_UINT8) == 3, "UINT8");

struct EFI_IFR_UINT16 {
  EFI_IFR_OP_HEADER Header;
  UINT16            Value;
};
static_assert(sizeof(EFI_IFR_UINT16) == 4, "UINT16");

struct EFI_IFR_UINT32 {
  EFI_IFR_OP_HEADER Header;
  UINT32            Value;
};
static_assert(sizeof(EFI_IFR_UINT32) == 6, "UINT32");

struct EFI_IFR_UINT64 {
  EFI_IFR_OP_HEADER Header;
  UINT64            Value;
};
static_assert(sizeof(EFI_IFR_UINT64) == 10, "UINT64");

struct EFI_IFR_QUESTION_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID   QuestionId;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF1) == 4, "QUESTION_REF1");

// Takes the question id from the expression stack instead of the opcode, so the id can be
// computed; QUESTION_REF1 has it fixed.
struct EFI_IFR_QUESTION_REF2 {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF2) == 2, "QUESTION_REF2");

struct EFI_IFR_QUESTION_REF3 {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3) == 2, "QUESTION_REF3");

// The three QUESTION_REF3 forms share one opcode and are told apart by length: 2, 4 or 20 bytes.
// Each adds to the end of the shorter one, and the question id is popped from the stack in each
// case.
struct EFI_IFR_QUESTION_REF3_2 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID     DevicePath;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3_2) == 4, "QUESTION_REF3 with device path");

struct EFI_IFR_QUESTION_REF3_3 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID     DevicePath;
  EFI_GUID          Guid;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3_3) == 20, "QUESTION_REF3 with formset");

struct EFI_IFR_RULE_REF {
  EFI_IFR_OP_HEADER Header;
  UINT8             RuleId;
};
static_assert(sizeof(EFI_IFR_RULE_REF) == 3, "RULE_REF");

// The string id is fixed in the opcode; STRING_REF2 is only a header because it pops the id from
// the stack.
struct EFI_IFR_STRING_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID     StringId;
};
static_assert(sizeof(EFI_IFR_STRING_REF1) == 4, "STRING_REF1");

struct EFI_IFR_TO_STRING {
  EFI_IFR_OP_HEADER Header;
  UINT8             Format;
};
static_assert(sizeof(EFI_IFR_TO_STRING) == 3, "TO_STRING");

struct EFI_IFR_FIND {
  EFI_IFR_OP_HEADER Header;
  UINT8             Format;
};
static_assert(sizeof(EFI_IFR_FIND) == 3, "FIND");

struct EFI_IFR_SPAN {
  EFI_IFR_OP_HEADER Header;
  UINT8             Flags;
};
static_assert(sizeof(EFI_IFR_SPAN) == 3, "SPAN");

// GET and SET name a field of a varstore: VarStoreInfo is an offset or a
// name string id, VarStoreType an EFI_IFR_TYPE_*.
struct EFI_IFR_GET {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID   VarStoreId;
  union {
    EFI_STRING_ID VarName;
    UINT16        VarOffset;
  } VarStoreInfo;
  // Gives the type, and so the width, of the field. There is no question here to supply it, and
  // the offset alone does not tell how many bytes to read.
  UINT8 VarStoreType;
};
static_assert(sizeof(EFI_IFR_GET) == 7, "GET");

// Has the same bytes as GET but works the other way: it pops the value to store and pushes whether
// the store succeeded, so it still leaves a result on the expression stack.
struct EFI_IFR_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID   VarStoreId;
  union {
    EFI_STRING_ID VarName;
    UINT16        VarOffset;
  } VarStoreInfo;
  UINT8 VarStoreType;
};
static_assert(sizeof(EFI_IFR_SET) == 7, "SET");

struct EFI_IFR_MATCH2 {
  EFI_IFR_OP_HEADER Header;
  // Names the regular expression syntax of the pattern. The older MATCH opcode is a bare header
  // and has no such choice.
  EFI_GUID          SyntaxType;
};
static_assert(sizeof(EFI_IFR_MATCH2) == 18, "MATCH2");

// Opcodes that are only a header: VERSION, TRUE, FALSE, ONE, ZERO, ONES,
// UNDEFINED, LENGTH, DUP, THIS, NOT, AND, OR, BITWISE_NOT, the comparisons and
// arithmetic, TO_LOWER, TO_UPPER, TO_UINT, TO_BOOLEAN, MID, TOKEN, CATENATE,
// CONDITIONAL, MATCH, MAP, STRING_REF2.
struct EFI_IFR_HEADER_ONLY {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_HEADER_ONLY) == 2, "header-only opcode");

#pragma pack(pop)

// These checks pin positions that the size checks cannot: swapping two 16-bit ids would leave
// sizeof unchanged. The offset is 2 bytes of opcode header plus 4 of statement header.
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF, Question.QuestionId) == 6, "question id at byte 6");
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF, Question.VarStoreId) == 8, "varstore id at byte 8");
static_assert(__builtin_offsetof(EFI_IFR_ONE_OF, Question.Flags) == 12, "question flags at byte 12");
// 2 bytes of header plus the 16-byte GUID, the same place in all the GUID extension records, so
// the extension can be identified before its struct is chosen.
static_assert(__builtin_offsetof(EFI_IFR_GUID_CLASS, ExtendOpCode) == 18, "extension opcode at byte 18");

#endif  // EFI_IFR_H
