/*
 * Describes each IFR opcode by the least length its readers need and by a set of kind bits, and
 * answers questions about a single opcode from that description. The table is indexed by opcode
 * value, so the position of a row matters as much as its content: opcode N sits at index N - 1.
 * FindIfrOpcode is the one place that turns an opcode into a row, and the length and kind queries
 * both go through it and add their own answer for an opcode without a row. Everything here is
 * constant data, so the queries need no setup call and may run in any order.
 */
#include "efi/IfrOpcodes.h"

// Lengths: a question with a numeric or flag field reads up to Flags (13); PASSWORD and STRING
// their MaxSize (15, 14); FORM_MAP one method behind its header; the rest their fixed part.
const IFR_OPCODE_INFO IfrOpcodeTable[] = {
    {EFI_IFR_FORM_OP,                sizeof(EFI_IFR_FORM),                "FORM",                IFR_KIND_OPENS_SCOPE},
    {EFI_IFR_SUBTITLE_OP,            4,                                   "SUBTITLE",            0},
    {EFI_IFR_TEXT_OP,                6,                                   "TEXT",                0},
    {EFI_IFR_IMAGE_OP,               2,                                   "IMAGE",               0},
    {EFI_IFR_ONE_OF_OP,              14,                                  "ONE_OF",              IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_CHECKBOX_OP,            14,                                  "CHECKBOX",            IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_NUMERIC_OP,             14,                                  "NUMERIC",             IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_PASSWORD_OP,            sizeof(EFI_IFR_PASSWORD),            "PASSWORD",            IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_ONE_OF_OPTION_OP,       EFI_IFR_ONE_OF_OPTION_FIXED_SIZE,    "ONE_OF_OPTION",       0},
    {EFI_IFR_SUPPRESS_IF_OP,         2,                                   "SUPPRESS_IF",         IFR_KIND_CONDITION},
    {EFI_IFR_LOCKED_OP,              2,                                   "LOCKED",              0},
    {EFI_IFR_ACTION_OP,              13,                                  "ACTION",              IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_RESET_BUTTON_OP,        8,                                   "RESET_BUTTON",        IFR_KIND_QUESTION},
    {EFI_IFR_FORM_SET_OP,            sizeof(EFI_IFR_FORM_SET),            "FORM_SET",            IFR_KIND_OPENS_SCOPE},
    {EFI_IFR_REF_OP,                 13,                                  "REF",                 IFR_KIND_QUESTION},
    {EFI_IFR_NO_SUBMIT_IF_OP,        2,                                   "NO_SUBMIT_IF",        IFR_KIND_CONDITION},
    {EFI_IFR_INCONSISTENT_IF_OP,     2,                                   "INCONSISTENT_IF",     IFR_KIND_CONDITION},
    {EFI_IFR_EQ_ID_VAL_OP,           sizeof(EFI_IFR_EQ_ID_VAL),           "EQ_ID_VAL",           IFR_KIND_OPERATOR},
    {EFI_IFR_EQ_ID_ID_OP,            sizeof(EFI_IFR_EQ_ID_ID),            "EQ_ID_ID",            IFR_KIND_OPERATOR},
    {EFI_IFR_EQ_ID_VAL_LIST_OP,      EFI_IFR_EQ_ID_VAL_LIST_FIXED_SIZE,   "EQ_ID_VAL_LIST",      IFR_KIND_OPERATOR},
    {EFI_IFR_AND_OP,                 2,                                   "AND",                 IFR_KIND_OPERATOR},
    {EFI_IFR_OR_OP,                  2,                                   "OR",                  IFR_KIND_OPERATOR},
    {EFI_IFR_NOT_OP,                 2,                                   "NOT",                 IFR_KIND_OPERATOR},
    {EFI_IFR_RULE_OP,                sizeof(EFI_IFR_RULE),                "RULE",                0},
    {EFI_IFR_GRAY_OUT_IF_OP,         2,                                   "GRAY_OUT_IF",         IFR_KIND_CONDITION},
    {EFI_IFR_DATE_OP,                14,                                  "DATE",                IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_TIME_OP,                14,                                  "TIME",                IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_STRING_OP,              15,                                  "STRING",              IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_REFRESH_OP,             sizeof(EFI_IFR_REFRESH),             "REFRESH",             0},
    {EFI_IFR_DISABLE_IF_OP,          2,                                   "DISABLE_IF",          IFR_KIND_CONDITION},
    {EFI_IFR_ANIMATION_OP,           2,                                   "ANIMATION",           0},
    {EFI_IFR_TO_LOWER_OP,            2,                                   "TO_LOWER",            IFR_KIND_OPERATOR},
    {EFI_IFR_TO_UPPER_OP,            2,                                   "TO_UPPER",            IFR_KIND_OPERATOR},
    {EFI_IFR_MAP_OP,                 2,                                   "MAP",                 0},
    {EFI_IFR_ORDERED_LIST_OP,        14,                                  "ORDERED_LIST",        IFR_KIND_QUESTION | IFR_KIND_STORAGE},
    {EFI_IFR_VARSTORE_OP,            EFI_IFR_VARSTORE_FIXED_SIZE,         "VARSTORE",            IFR_KIND_VARSTORE},
    {EFI_IFR_VARSTORE_NAME_VALUE_OP, sizeof(EFI_IFR_VARSTORE_NAME_VALUE), "VARSTORE_NAME_VALUE", IFR_KIND_VARSTORE},
    {EFI_IFR_VARSTORE_EFI_OP,        EFI_IFR_VARSTORE_EFI_SHORT_SIZE,     "VARSTORE_EFI",        IFR_KIND_VARSTORE},
    {EFI_IFR_VARSTORE_DEVICE_OP,     sizeof(EFI_IFR_VARSTORE_DEVICE),     "VARSTORE_DEVICE",     0},
    {EFI_IFR_VERSION_OP,             2,                                   "VERSION",             IFR_KIND_OPERATOR},
    {EFI_IFR_END_OP,                 2,                                   "END",                 IFR_KIND_CLOSES_SCOPE},
    {EFI_IFR_MATCH_OP,               2,                                   "MATCH",               IFR_KIND_OPERATOR},
    {EFI_IFR_GET_OP,                 sizeof(EFI_IFR_GET),                 "GET",                 0},
    {EFI_IFR_SET_OP,                 sizeof(EFI_IFR_SET),                 "SET",                 0},
    {EFI_IFR_READ_OP,                2,                                   "READ",                0},
    {EFI_IFR_WRITE_OP,               2,                                   "WRITE",               0},
    {EFI_IFR_EQUAL_OP,               2,                                   "EQUAL",               IFR_KIND_OPERATOR},
    {EFI_IFR_NOT_EQUAL_OP,           2,                                   "NOT_EQUAL",           IFR_KIND_OPERATOR},
    {EFI_IFR_GREATER_THAN_OP,        2,                                   "GREATER_THAN",        IFR_KIND_OPERATOR},
    {EFI_IFR_GREATER_EQUAL_OP,       2,                                   "GREATER_EQUAL",       IFR_KIND_OPERATOR},
    {EFI_IFR_LESS_THAN_OP,           2,                                   "LESS_THAN",           IFR_KIND_OPERATOR},
    {EFI_IFR_LESS_EQUAL_OP,          2,                                   "LESS_EQUAL",          IFR_KIND_OPERATOR},
    {EFI_IFR_BITWISE_AND_OP,         2,                                   "BITWISE_AND",         IFR_KIND_OPERATOR},
    {EFI_IFR_BITWISE_OR_OP,          2,                                   "BITWISE_OR",          IFR_KIND_OPERATOR},
    {EFI_IFR_BITWISE_NOT_OP,         2,                                   "BITWISE_NOT",         IFR_KIND_OPERATOR},
    {EFI_IFR_SHIFT_LEFT_OP,          2,                                   "SHIFT_LEFT",          IFR_KIND_OPERATOR},
    {EFI_IFR_SHIFT_RIGHT_OP,         2,                                   "SHIFT_RIGHT",         IFR_KIND_OPERATOR},
    {EFI_IFR_ADD_OP,                 2,                                   "ADD",                 IFR_KIND_OPERATOR},
    {EFI_IFR_SUBTRACT_OP,            2,                                   "SUBTRACT",            IFR_KIND_OPERATOR},
    {EFI_IFR_MULTIPLY_OP,            2,                                   "MULTIPLY",            IFR_KIND_OPERATOR},
    {EFI_IFR_DIVIDE_OP,              2,                                   "DIVIDE",              IFR_KIND_OPERATOR},
    {EFI_IFR_MODULO_OP,              2,                                   "MODULO",              IFR_KIND_OPERATOR},
    {EFI_IFR_RULE_REF_OP,            sizeof(EFI_IFR_RULE_REF),            "RULE_REF",            IFR_KIND_OPERATOR},
    {EFI_IFR_QUESTION_REF1_OP,       sizeof(EFI_IFR_QUESTION_REF1),       "QUESTION_REF1",       IFR_KIND_OPERATOR},
    {EFI_IFR_QUESTION_REF2_OP,       2,                                   "QUESTION_REF2",       IFR_KIND_OPERATOR},
    {EFI_IFR_UINT8_OP,               sizeof(EFI_IFR_UINT8),               "UINT8",               IFR_KIND_OPERATOR},
    {EFI_IFR_UINT16_OP,              sizeof(EFI_IFR_UINT16),              "UINT16",              IFR_KIND_OPERATOR},
    {EFI_IFR_UINT32_OP,              sizeof(EFI_IFR_UINT32),              "UINT32",              IFR_KIND_OPERATOR},
    {EFI_IFR_UINT64_OP,              sizeof(EFI_IFR_UINT64),              "UINT64",              IFR_KIND_OPERATOR},
    {EFI_IFR_TRUE_OP,                2,                                   "TRUE",                IFR_KIND_OPERATOR},
    {EFI_IFR_FALSE_OP,               2,                                   "FALSE",               IFR_KIND_OPERATOR},
    {EFI_IFR_TO_UINT_OP,             2,                                   "TO_UINT",             IFR_KIND_OPERATOR},
    {EFI_IFR_TO_STRING_OP,           sizeof(EFI_IFR_TO_STRING),           "TO_STRING",           IFR_KIND_OPERATOR},
    {EFI_IFR_TO_BOOLEAN_OP,          2,                                   "TO_BOOLEAN",          IFR_KIND_OPERATOR},
    {EFI_IFR_MID_OP,                 2,                                   "MID",                 IFR_KIND_OPERATOR},
    {EFI_IFR_FIND_OP,                sizeof(EFI_IFR_FIND),                "FIND",                IFR_KIND_OPERATOR},
    {EFI_IFR_TOKEN_OP,               2,                                   "TOKEN",               IFR_KIND_OPERATOR},
    {EFI_IFR_STRING_REF1_OP,         sizeof(EFI_IFR_STRING_REF1),         "STRING_REF1",         IFR_KIND_OPERATOR},
    {EFI_IFR_STRING_REF2_OP,         2,                                   "STRING_REF2",         IFR_KIND_OPERATOR},
    {EFI_IFR_CONDITIONAL_OP,         2,                                   "CONDITIONAL",         IFR_KIND_OPERATOR},
    {EFI_IFR_QUESTION_REF3_OP,       2,                                   "QUESTION_REF3",       IFR_KIND_OPERATOR},
    {EFI_IFR_ZERO_OP,                2,                                   "ZERO",                IFR_KIND_OPERATOR},
    {EFI_IFR_ONE_OP,                 2,                                   "ONE",                 IFR_KIND_OPERATOR},
    {EFI_IFR_ONES_OP,                2,                                   "ONES",                IFR_KIND_OPERATOR},
    {EFI_IFR_UNDEFINED_OP,           2,                                   "UNDEFINED",           IFR_KIND_OPERATOR},
    {EFI_IFR_LENGTH_OP,              2,                                   "LENGTH",              IFR_KIND_OPERATOR},
    {EFI_IFR_DUP_OP,                 2,                                   "DUP",                 IFR_KIND_OPERATOR},
    {EFI_IFR_THIS_OP,                2,                                   "THIS",                IFR_KIND_OPERATOR},
    {EFI_IFR_SPAN_OP,                sizeof(EFI_IFR_SPAN),                "SPAN",                IFR_KIND_OPERATOR},
    {EFI_IFR_VALUE_OP,               2,                                   "VALUE",               0},
    {EFI_IFR_DEFAULT_OP,             EFI_IFR_DEFAULT_FIXED_SIZE,          "DEFAULT",             0},
    {EFI_IFR_DEFAULTSTORE_OP,        2,                                   "DEFAULTSTORE",        0},
    {EFI_IFR_FORM_MAP_OP,            22,                                  "FORM_MAP",            IFR_KIND_OPENS_SCOPE},
    {EFI_IFR_CATENATE_OP,            2,                                   "CATENATE",            IFR_KIND_OPERATOR},
    {EFI_IFR_GUID_OP,                sizeof(EFI_IFR_GUID),                "GUID",                0},
    {EFI_IFR_SECURITY_OP,            2,                                   "SECURITY",            0},
    {EFI_IFR_MODAL_TAG_OP,           2,                                   "MODAL_TAG",           0},
    {EFI_IFR_REFRESH_ID_OP,          sizeof(EFI_IFR_REFRESH_ID),          "REFRESH_ID",          0},
    {EFI_IFR_WARNING_IF_OP,          2,                                   "WARNING_IF",          0},
    {EFI_IFR_MATCH2_OP,              2,                                   "MATCH2",              0},
};

// Computed here because the header declares the array without a bound, so sizeof cannot be applied
// to it in other source files. They need this constant to walk the rows. It follows the
// initializer list by itself, and FindIfrOpcode uses it as the highest opcode it will look up.
const UINTN IfrOpcodeTableCount = sizeof(IfrOpcodeTable) / sizeof(IfrOpcodeTable[0]);

// Ties the number of rows to the highest opcode: MATCH2 is 0x64, so there must be exactly 100
// rows, FORM (0x01) at index 0 and MATCH2 at index 99. Dropping a row gives 99 and stops the
// build. Only the count is checked, not the order, so two swapped rows still compile; the
// comparison at the end of FindIfrOpcode catches those at run time. An opcode added after MATCH2
// needs its row at the end of the table and its own name in this assertion.
static_assert(sizeof(IfrOpcodeTable) / sizeof(IfrOpcodeTable[0]) == EFI_IFR_MATCH2_OP, "one row per opcode");

// Finds the row by direct indexing instead of a search, so the cost is the same for each opcode.
// The result points into the constant table: it stays valid for the whole run, and the caller must
// not free it. Callers have to test for null before reading a field, as the two functions below
// do. Null is also the way to tell an unknown opcode from a known one, since the other two queries
// fold that case into an ordinary answer.
const IFR_OPCODE_INFO *FindIfrOpcode(UINT8 OpCode) {
  // Both ends must be refused before the index is formed. Opcode 0 would give index -1, in front
  // of the table, and 0x65 would give index 100, one past the last row. OpCode is a byte that may
  // hold values up to 0xFF, well beyond the 100 rows.
  if (OpCode == 0 || OpCode > IfrOpcodeTableCount) {
    return NULL;
  }
  // Opcodes start at 1 and indexes at 0, hence the subtraction. For example END is 0x29, or 41,
  // and its row is at index 40.
  const IFR_OPCODE_INFO *Row = &IfrOpcodeTable[OpCode - 1];
  // The row must name the opcode that was asked for. If an edit puts rows out of order, the
  // opcodes affected are reported as unknown instead of being given the length and kind of another
  // opcode.
  return Row->OpCode == OpCode ? Row : NULL;
}

// Gives a lower bound for checking an opcode's length before its fields are read, not its exact
// size: an opcode with trailing data, such as a ONE_OF_OPTION with its value, may be longer. A
// result of 2 does not show that the opcode is known, because rows such as TRUE and END have that
// length too.
UINT8 IfrOpcodeMinLength(UINT8 OpCode) {
  const IFR_OPCODE_INFO *Row = FindIfrOpcode(OpCode);
  // An unknown opcode still begins with the common header, so that is the least it can occupy. A
  // length check built on this value therefore does not refuse an opcode merely for being unknown;
  // a caller that wants that must ask FindIfrOpcode.
  return Row != NULL ? Row->MinLength : (UINT8)sizeof(EFI_IFR_OP_HEADER);
}

// Kind is a mask, and one shared bit is enough. REF carries IFR_KIND_QUESTION but not
// IFR_KIND_STORAGE, so asking with both bits gives TRUE for it, while asking with IFR_KIND_STORAGE
// alone gives FALSE. To require several bits at once, call once for each bit. In the table each
// row with IFR_KIND_STORAGE also has IFR_KIND_QUESTION, so testing for storage alone already
// implies a question.
BOOLEAN IfrOpcodeIs(UINT8 OpCode, UINT16 Kind) {
  const IFR_OPCODE_INFO *Row = FindIfrOpcode(OpCode);
  // The null test must come first, since && then skips the read of Row->Kind for an unknown
  // opcode. FALSE has three sources: no row, a row whose Kind is 0 such as TEXT, or a row with
  // other bits only. A Kind argument of 0 matches nothing.
  return Row != NULL && (Row->Kind & Kind) != 0;
}
