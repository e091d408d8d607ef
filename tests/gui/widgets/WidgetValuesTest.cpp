// Widget values: formatting and parsing by value type and display base, bounded by the
// block's size and the widest value of each form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/core/GuiItem.h"
#include "gui/widgets/GuiWidgetValues.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

// Checks how widget values are formatted to wide text, parsed to 64-bit results and measured in
// digits, and how item data is released. Two table-driven cases send one row after another through
// the function and print the row's name on failure; a later case carries one result pointer
// through several calls. Small helpers build the raw byte blocks a value is read from. Set-up runs
// the platform fixture before the driver library, and that fixture fails a case that leaks, so
// strings and values handed back are freed within the case.
class WidgetValuesTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

// Puts the lowest byte first: Le(0xABCDEF, 4) gives EF CD AB 00. Bits beyond Width are dropped.
// Width must not exceed 8, because a shift by 64 bits is undefined in C++.
std::vector<UINT8> Le(UINT64 Value, size_t Width) {
  std::vector<UINT8> Out(Width);
  for (size_t I = 0; I < Width; I++) Out[I] = static_cast<UINT8>(Value >> (8 * I));
  return Out;
}

// Copies the raw EFI_TIME bytes without a range check, so a month of 255 reaches the formatter
// unchanged. Fields not named here stay zero.
std::vector<UINT8> TimeBlock(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
  EFI_TIME T = {};
  T.Year = Year, T.Month = Month, T.Day = Day, T.Hour = Hour, T.Minute = Minute, T.Second = Second;
  const UINT8 *P = reinterpret_cast<const UINT8 *>(&T);
  return std::vector<UINT8>(P, P + sizeof(T));
}

// The extra character takes in the terminator that c_str() guarantees, so "Hello" becomes 12
// bytes.
std::vector<UINT8> Text(const std::u16string &S) {
  const UINT8 *P = reinterpret_cast<const UINT8 *>(S.c_str());
  return std::vector<UINT8>(P, P + (S.size() + 1) * 2);
}

// With HasResult false the call must hand back a null pointer and Expected is not looked at. That
// differs from an empty string, which is a result.
struct FormatCase {
  const char *Name;
  std::vector<UINT8> Block;
  UINT32 Type;
  UINT8 Base;
  bool HasResult;
  std::u16string Expected;
};

// In these rows bases 0 and 16 both give signed decimal and base 32 gives hexadecimal. The same
// 64-bit block with only its top bit set therefore reads -9223372036854775808 or 8000000000000000,
// while base 8 gives an empty, non-null string.
TEST_F(WidgetValuesTest, FormattingFollowsTheTypeAndBaseAndStaysInsideTheBlock) {
  const std::vector<FormatCase> Cases = {
      {"u8 decimal", Le(200, 1), GuiValueU8, 0, true, u"200"},
      {"s32 -5", Le(static_cast<UINT32>(-5), 4), GuiValueS32, 0, true, u"-5"},
      {"s8 sign-extended", Le(0xFF, 1), GuiValueS8, 16, true, u"-1"},
      {"u64 2^63 as signed", Le(1ULL << 63, 8), GuiValueU64, 0, true, u"-9223372036854775808"},
      {"s64 INT64_MIN", Le(1ULL << 63, 8), GuiValueS64, 16, true, u"-9223372036854775808"},
      {"u64 2^63 hex", Le(1ULL << 63, 8), GuiValueU64, 32, true, u"8000000000000000"},
      {"u64 all ones hex", Le(~0ULL, 8), GuiValueU64, 32, true, u"FFFFFFFFFFFFFFFF"},
      {"base 8 empty", Le(7, 1), GuiValueU8, 8, true, u""},
      {"zero", Le(0, 2), GuiValueU16, 0, true, u"0"},
      {"u32 block too short", Le(1, 2), GuiValueU32, 0, false, u""},
      {"bool true", Le(3, 1), GuiValueBool, 0, true, u"1"},
      {"bool false", Le(0, 1), GuiValueBool, 0, true, u"0"},
      {"date", TimeBlock(2024, 3, 9, 0, 0, 0), GuiValueDate, 0, true, u"03/09/2024"},
      {"widest date", TimeBlock(65535, 255, 255, 0, 0, 0), GuiValueDate, 0, true, u"255/255/65535"},
      {"time", TimeBlock(0, 0, 0, 7, 5, 0), GuiValueTime, 0, true, u"07:05:00"},
      {"time without seconds", TimeBlock(0, 0, 0, 7, 5, 0), GuiValueTimeHM, 0, true, u"07:05"},
      {"widest time", TimeBlock(0, 0, 0, 255, 255, 255), GuiValueTime, 0, true, u"255:255:255"},
      {"time block too short", Le(0, 4), GuiValueTime, 0, false, u""},
      {"text", Text(u"Hello"), GuiValueText, 0, true, u"Hello"},
      {"unterminated text stops at the block", {'A', 0, 'B', 0}, GuiValueText2, 0, true, u"AB"},
      {"unknown type", Le(1, 8), 999, 0, false, u""},
  };
  for (const FormatCase &Case : Cases) {
    // Starting from a non-null pointer shows that a refused row had its result set to null by the
    // call itself.
    CHAR16 *Result = reinterpret_cast<CHAR16 *>(1);
    FormatGuiValue(Case.Block.data(), static_cast<UINT32>(Case.Block.size()), &Result, Case.Type, Case.Base);
    if (!Case.HasResult) {
      EXPECT_EQ(Result, nullptr) << Case.Name;
      continue;
    }
    ASSERT_NE(Result, nullptr) << Case.Name;
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Result)), Case.Expected) << Case.Name;
    FreeAndNull(reinterpret_cast<VOID **>(&Result));
  }
}

struct ParseCase {
  const char *Name;
  std::u16string Text;
  UINT32 Type;
  UINT8 Base;
  bool HasResult;
  UINT64 Expected;
};

// Base 32 refuses the whole text at a bad digit, while decimal stops there: "1G" gives no result
// but "12ab" gives 12. Leading zeros do not use up the 16 hexadecimal digits.
TEST_F(WidgetValuesTest, ParsingRejectsWhatDoesNotFitSixtyFourBits) {
  const std::vector<ParseCase> Cases = {
      {"hex 1F", u"1F", GuiValueU32, 32, true, 31},
      {"hex 1G", u"1G", GuiValueU32, 32, false, 0},
      {"empty hex", u"", GuiValueU8, 32, true, 0},
      {"16 hex digits", u"FFFFFFFFFFFFFFFF", GuiValueU64, 32, true, ~0ULL},
      {"17 hex digits", u"10000000000000000", GuiValueU64, 32, false, 0},
      {"leading zeros do not count", u"00000000000000000001", GuiValueU64, 32, true, 1},
      {"decimal stops at the first other character", u"12ab", GuiValueU16, 0, true, 12},
      {"1F in base 0", u"1F", GuiValueU16, 0, true, 1},
      {"negative in base 16", u"-12", GuiValueS16, 16, true, static_cast<UINT64>(-12)},
      {"blanks and sign", u"  +7", GuiValueU8, 0, true, 7},
      {"no digits", u"abc", GuiValueU8, 0, true, 0},
      {"INT64_MIN", u"-9223372036854775808", GuiValueS64, 0, true, 1ULL << 63},
      {"INT64_MAX", u"9223372036854775807", GuiValueS64, 0, true, (1ULL << 63) - 1},
      {"one past INT64_MAX", u"9223372036854775808", GuiValueS64, 0, false, 0},
      {"far too long", u"123456789012345678901234567890", GuiValueU64, 16, false, 0},
  };
  for (const ParseCase &Case : Cases) {
    VOID *Result = nullptr;
    ParseGuiValue(reinterpret_cast<const CHAR16 *>(Case.Text.c_str()), &Result, Case.Type, Case.Base);
    if (!Case.HasResult) {
      EXPECT_EQ(Result, nullptr) << Case.Name;
      continue;
    }
    ASSERT_NE(Result, nullptr) << Case.Name;
    // The result is read as 64 bits whatever the row's type, so -12 parsed as a 16-bit value must
    // arrive sign-extended as 0xFFFFFFFFFFFFFFF4.
    EXPECT_EQ(*static_cast<UINT64 *>(Result), Case.Expected) << Case.Name;
    FreeAndNull(&Result);
  }
}

TEST_F(WidgetValuesTest, ParsingKeepsTheResultWhereTheTypeGivesNoValue) {
  // A marker address that is never dereferenced or freed. Finding it again shows that the call
  // left the output alone, which a null start could not tell from a refusal.
  VOID *Kept = reinterpret_cast<VOID *>(0x1234);
  VOID *Result = Kept;
  ParseGuiValue(u"5", &Result, GuiValueDate, 0);
  EXPECT_EQ(Result, Kept);
  ParseGuiValue(u"not hex", &Result, GuiValueU8, 8);  // another base: hexadecimal or kept
  EXPECT_EQ(Result, Kept);
  // The time type clears the result where the date type kept it. The marker checks must come
  // before this call.
  ParseGuiValue(u"x", &Result, GuiValueTimeHM, 0);
  EXPECT_EQ(Result, nullptr);
  ParseGuiValue(u"Text", &Result, GuiValueKeyText, 0);
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(std::u16string(static_cast<char16_t *>(Result)), u"Text");
  FreeAndNull(&Result);
}

TEST_F(WidgetValuesTest, DigitCountsByBase) {
  const std::vector<UINT8> Minus = Le(static_cast<UINT32>(-123), 4);
  const std::vector<UINT8> Zero = Le(0, 4);
  const std::vector<UINT8> Big = Le(0xABCDEF, 4);
  // The sign counts, so -123 has 4 characters. In base 16 the sign-extended bits count as
  // unsigned: 2^64 - 123 is 18446744073709551493, which has 20 digits.
  EXPECT_EQ(CountGuiValueDigits(Minus.data(), 4, 0, GuiValueS32), 4u);
  EXPECT_EQ(CountGuiValueDigits(Minus.data(), 4, 16, GuiValueS32), 20u);  // as unsigned 64-bit
  EXPECT_EQ(CountGuiValueDigits(Big.data(), 4, 32, GuiValueU32), 6u);
  // Zero counts no digits at all, although the formatter writes "0" for a zero value.
  EXPECT_EQ(CountGuiValueDigits(Zero.data(), 4, 0, GuiValueU32), 0u);
  EXPECT_EQ(CountGuiValueDigits(Big.data(), 4, 8, GuiValueU32), 0u);
}

TEST_F(WidgetValuesTest, AnOptionTableIsFreedWithItsEntriesAndTexts) {
  // The platform fixture fails the case when anything leaks.
  GuiOptionTable *Table = static_cast<GuiOptionTable *>(PoolAllocZeroed(sizeof(GuiOptionTable)));
  Table->Kind = GuiDataOptionTable;
  Table->Count = 2;
  Table->Entries = static_cast<GuiOptionEntry *>(PoolAllocZeroed(2 * sizeof(GuiOptionEntry)));
  // Entry 1 keeps the null text of its zeroed allocation, so the release also has to pass over an
  // entry without text.
  Table->Entries[0].Text = WideStrDup(u"One");
  Table->Title = WideStrDup(u"Title");
  // Releases the table together with its entries, texts and title, so Table must not be used
  // afterwards. The plain blocks below also pass to the call, and a null pointer is accepted.
  FreeGuiItemData(Table, GuiDataOptionTable);
  FreeGuiItemData(PoolAllocZeroed(8), GuiDataText);
  FreeGuiItemData(PoolAllocZeroed(12), GuiDataUnsigned16);
  FreeGuiItemData(nullptr, GuiDataOptionTable);
}

}  // namespace
