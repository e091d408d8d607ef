// The formatter: one table of conversions, widths, flags, status names and size limits.
#include <gtest/gtest.h>

#include <string>

#include "efi/Guids.h"
#include "setup_model/HelperLib.h"
#include "tests/setup_model/HelperTestSupport.h"

namespace {

// Checks the wide-character formatter by running it over one table of cases and comparing the
// text, the returned count and the buffer contents. Each row holds its arguments as 64-bit
// numbers, so Ptr turns the address of a string or GUID into such a number and one call form
// serves both kinds. The table loop fills the buffer with a marker character first, which shows
// where writing stopped. Further tests pass ordinary ints, characters and pointers, leave out the
// buffer or the format, and look up status names directly.
UINT64 Ptr(const void *Pointer) { return static_cast<UINT64>(reinterpret_cast<UINTN>(Pointer)); }

const EFI_GUID kGlobalVariable = gEfiGlobalVariableGuid;

// One formatter call and the text it must give. A row that uses fewer than two arguments leaves
// the rest at 0, and the formatter ignores what its format does not ask for.
struct PrintCase {
  const char *What;
  const CHAR16 *Format;
  // Counted in characters with the terminator included, so 5 leaves room for "1234" out of 123456.
  // A size of 0 means no limit.
  UINTN Size;
  // Taken in order by the conversions. For "%*d" the first one is the width and the second the
  // number: 6 and 42 give four blanks and "42".
  UINT64 A0, A1;
  // Null marks the capped-width row, whose result is too long to spell out and is checked by
  // position.
  const char *Expected;
};

// A status without a name prints its code in hex with the class bits removed: EFIERR(34) gives 22,
// EFIERR(64) gives 40, and the error and OEM bits alone give 0.
const PrintCase kCases[] = {
    {"size 5 keeps four digits", u"%d", 5, 123456, 0, "1234"},
    {"size 1 writes only the terminator", u"%d", 1, 123456, 0, ""},
    {"zero flag pads with zeros", u"%05d", 0, 42, 0, "00042"},
    {"width pads with blanks", u"%5x", 0, 255, 0, "   ff"},
    {"l makes hex 64-bit", u"%lX", 0, 0x1234567890ULL, 0, "1234567890"},
    {"negative decimal", u"%d", 0, static_cast<UINT64>(-7LL), 0, "-7"},
    {"32-bit hex of -1", u"%x", 0, static_cast<UINT64>(-1LL), 0, "ffffffff"},
    {"64-bit hex of -1", u"%lx", 0, static_cast<UINT64>(-1LL), 0, "ffffffffffffffff"},
    {"%d reads only the low 32 bits", u"%d", 0, 0xFFFFFFFF00000005ULL, 0, "5"},
    {"%ld of the most negative value", u"%ld", 0, 0x8000000000000000ULL, 0, "-9223372036854775808"},
    {"%i is %d", u"%i", 0, 0, 0, "0"},
    {"zero-padded negative keeps the sign in front", u"%05d", 0, static_cast<UINT64>(-42LL), 0, "-0042"},
    {"blank-padded negative", u"%5d", 0, static_cast<UINT64>(-42LL), 0, "  -42"},
    {"upper-case hex with zeros", u"%08X", 0, 0xBEEF, 0, "0000BEEF"},
    {"star width", u"%*d", 0, 6, 42, "    42"},
    {"%p is 64-bit upper-case hex", u"%p", 0, 0xDEADBEEFCAFEULL, 0, "DEADBEEFCAFE"},
    {"percent sign", u"a%%b", 0, 0, 0, "a%b"},
    {"unknown conversion prints its letter", u"%q", 0, 0, 0, "q"},
    {"unknown conversion drops flag and width and takes no argument", u"%05q%d", 0, 9, 0, "q9"},
    {"width does not apply to strings", u"[%8s]", 0, Ptr(u"abc"), 0, "[abc]"},
    {"UCS-2 string", u"<%s>", 0, Ptr(u"Setup"), 0, "<Setup>"},
    {"ASCII string with %S", u"%S!", 0, Ptr("boot"), 0, "boot!"},
    {"ASCII string with %a", u"%a", 0, Ptr("en-US"), 0, "en-US"},
    {"character", u"%c%c", 0, 'O', 'k', "Ok"},
    {"NULL string", u"%s", 0, 0, 0, "(null)"},
    {"lower-case GUID", u"%g", 0, Ptr(&kGlobalVariable), 0, "8be4df61-93ca-11d2-aa0d-00e098032b8c"},
    {"upper-case GUID", u"%G", 0, Ptr(&kGlobalVariable), 0, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
    {"status success", u"%r", 0, EFI_SUCCESS, 0, "EFI_SUCCESS"},
    {"status not found", u"%r", 0, EFI_NOT_FOUND, 0, "EFI_NOT_FOUND"},
    {"last error of the table", u"%r", 0, EFI_COMPROMISED_DATA, 0, "EFI_COMPROMISED_DATA"},
    {"undefined error slot", u"%r", 0, EFIERR(29), 0, "EFI_UNDEFINED_29"},
    {"error beyond the table", u"%r", 0, EFIERR(34), 0, "Status Code(22)"},
    {"unknown error 64", u"%r", 0, EFIERR(64), 0, "Status Code(40)"},
    {"extra-bit error", u"%r", 0, EFI_NOT_AVAILABLE_YET, 0, "EFI_NOT_AVAILABLE_YET"},
    {"OEM error", u"%r", 0, EFI_DBE_BOF, 0, "EFI_DBE_BOF"},
    {"OEM error 0 has no name", u"%r", 0, EFI_ERROR_BIT | EFI_OEM_BIT, 0, "Status Code(0)"},
    {"warning", u"%r", 0, EFI_WARN_BUFFER_TOO_SMALL, 0, "EFI_WARN_BUFFER_TOO_SMALL"},
    {"warning without a name", u"%r", 0, EFI_WARN_STALE_DATA, 0, "Status Code(5)"},
    {"extra-bit warning", u"%r", 0, EFI_WARN_INTERRUPT_SOURCE_QUIESCED, 0, "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"},
    {"size limit inside a string", u"%s", 3, Ptr(u"abcdef"), 0, "ab"},
    {"size limit inside padding", u"%8d", 4, 1, 0, "   "},
    {"size limit inside a status name", u"%r", 8, EFI_ABORTED, 0, "EFI_ABO"},
    {"trailing percent is dropped", u"abc%", 0, 0, 0, "abc"},
    {"over-long width is capped", u"%999999999999999999999d", 0, 1, 0, nullptr},
};

TEST(HelperPrint, EveryConversionOfTheTableFormatsAsDocumented) {
  for (const PrintCase &Case : kCases) {
    SCOPED_TRACE(Case.What);
    CHAR16 Buffer[400];
    // The marker must not occur in an expected text, so a cell that still holds it was not
    // written.
    for (CHAR16 &C : Buffer) {
      C = u'#';
    }
    UINTN Count = WideSPrintN(Buffer, Case.Size, Case.Format, Case.A0, Case.A1);
    if (Case.Expected == nullptr) {
      // The capped width: 256 characters in all, the digit last.
      EXPECT_EQ(Count, 256u);
      // The other 255 characters are the blanks that pad the digit to the capped width.
      EXPECT_EQ(Buffer[255], u'1');
      EXPECT_EQ(Buffer[256], 0);
      continue;
    }
    EXPECT_EQ(Narrow(Buffer), Case.Expected);
    // The count leaves out the terminator and, for a cut text, tells what was written rather than
    // what would have been needed: "%s" of "abcdef" with size 3 returns 2.
    EXPECT_EQ(Count, std::string(Case.Expected).size());
    EXPECT_EQ(Buffer[Count], 0);
    if (Case.Size != 0) {
      // Nothing past the size was touched.
      for (UINTN Index = Case.Size; Index < 8; Index++) {
        // For size 5 this looks at cells 5 to 7.
        EXPECT_EQ(Buffer[Index], u'#') << "index " << Index;
      }
    }
  }
}

TEST(HelperPrint, PlainIntArgumentsAreReadFromTheirSlots) {
  CHAR16 Buffer[64];
  // Real callers pass ints and chars; each still fills one 64-bit slot.
  UINTN Count = WideSPrintN(Buffer, 64, u"%d %x %c %*d|%s", -7, 255, u'Q', 3, 5, u"end");
  // The star takes 3 as the width and then 5 as the number, which gives two blanks and the digit.
  EXPECT_EQ(Narrow(Buffer), "-7 ff Q   5|end");
  EXPECT_EQ(Count, 15u);
  Count = WideSPrint(Buffer, u"%a=%08lx", "Size", static_cast<UINT64>(0x1234));
  EXPECT_EQ(Narrow(Buffer), "Size=00001234");
  EXPECT_EQ(Count, 13u);
}

TEST(HelperPrint, MissingBufferOrFormatReturnsAllBitsSet) {
  CHAR16 Buffer[4] = {u'x', u'x', 0, 0};
  // All bits set cannot be mistaken for a count, since 0 is a valid result for an empty text.
  EXPECT_EQ(WideSPrintN(nullptr, 4, u"%d", 1), static_cast<UINTN>(-1));
  EXPECT_EQ(WideSPrintN(Buffer, 4, nullptr), static_cast<UINTN>(-1));
  // The missing format is noticed before anything is written, not even a terminator.
  EXPECT_EQ(Buffer[0], u'x');
}

TEST(HelperPrint, StatusNamesCoverTheTableAndNothingElse) {
  EXPECT_EQ(Narrow(EfiStatusName(EFI_LOAD_ERROR)), "EFI_LOAD_ERROR");
  EXPECT_EQ(Narrow(EfiStatusName(EFI_INTERRUPT_PENDING)), "EFI_INTERRUPT_PENDING");
  EXPECT_EQ(Narrow(EfiStatusName(EFI_WARN_UNKNOWN_GLYPH)), "EFI_WARN_UNKNOWN_GLYPH");
  // An error bit with code 0 is no error of the table, so it must not be taken for success or for
  // the first entry.
  EXPECT_EQ(EfiStatusName(EFI_ERROR_BIT), nullptr);
  EXPECT_EQ(EfiStatusName(EFI_ERROR_BIT | EFI_OEM_BIT | EFI_EXTRA_BIT | 1), nullptr);
  // One past the last extra-bit warning, to catch a lookup that runs off the end of its names.
  EXPECT_EQ(EfiStatusName(EFI_WARN_INTERRUPT_SOURCE_QUIESCED + 1), nullptr);
  // OEM names belong to errors, so the OEM bit without the error bit finds nothing.
  EXPECT_EQ(EfiStatusName(EFI_OEM_BIT | 1), nullptr);
}

}  // namespace
