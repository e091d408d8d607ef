// Pool memory, bytes, checked arithmetic, UCS-2 helpers and the number conversions.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "emu/Platform.h"
#include "setup_model/HelperLib.h"
#include "tests/setup_model/HelperTestSupport.h"

namespace {

// --- Numbers ---------------------------------------------------------------------------

std::string UintText(INT64 Value, UINTN Base, BOOLEAN Is64Bit) {
  // The longest text the cases produce is INT64_MIN with 19 digits and a sign, so 20 characters
  // plus the terminator have to fit.
  CHAR8 Buffer[UINT_TO_TEXT_BUFFER_CHARS];
  // The digits are stored from the least significant upwards and the result points at the last
  // character written, which is the first one to read.
  const CHAR8 *Last = UintToText(Value, Buffer, Base, Is64Bit);
  EXPECT_EQ(Last[1], 0) << "terminated after the last character";
  std::string Out;
  // Walking from the last character down to the start of the buffer restores reading order: "24-"
  // in memory becomes "-42".
  for (const CHAR8 *C = Last; C >= Buffer; C--) {
    Out.push_back(*C);
  }
  return Out;
}

TEST(HelperNumbers, UintToTextWritesDigitsBackwardsForEveryBaseAndSign) {
  struct Case {
    INT64 Value;
    UINTN Base;
    // FALSE cuts a negative hex value to 32 bits, so -1 gives "ffffffff", yet the positive
    // 0x123456789A keeps its ten digits.
    BOOLEAN Is64Bit;
    const char *Expected;
  } Cases[] = {
      {0, 10, FALSE, "0"},
      {0, 16, FALSE, "0"},
      {1234567, 10, FALSE, "1234567"},
      {-42, 10, FALSE, "-42"},
      {INT64_MIN, 10, TRUE, "-9223372036854775808"},
      {0xABCDEF, 16, FALSE, "abcdef"},
      {-1, 16, FALSE, "ffffffff"},
      {-1, 16, TRUE, "ffffffffffffffff"},
      {0x123456789A, 16, FALSE, "123456789a"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(UintText(C.Value, C.Base, C.Is64Bit), C.Expected) << C.Value << " base " << C.Base;
  }
  CHAR8 Buffer[UINT_TO_TEXT_BUFFER_CHARS];
  // The text is read backwards: the first character written is the least significant digit.
  const CHAR8 *Last = UintToText(-120, Buffer, 10, FALSE);
  // The buffer now holds '0', '2', '1', '-' in that order.
  EXPECT_EQ(Buffer[0], '0');
  EXPECT_EQ(*Last, '-');
  EXPECT_EQ(UintToText(1, nullptr, 10, FALSE), nullptr);
}

// The conversion stops at the first character that is no digit and reports where through the end
// pointer, so a caller can go on parsing from there.
TEST(HelperNumbers, TextToIntSkipsBlanksTakesASignAndSaturates) {
  struct Case {
    const CHAR16 *Text;
    INT32 Expected;
    // Characters passed over, with blanks and sign included: " \t-17x" takes two blanks, the sign
    // and two digits, which makes 5. Digits beyond the range are still consumed, so the twenty
    // nines with their sign count 21.
    UINTN Consumed;
  } Cases[] = {
      {u"42", 42, 2},
      {u" \t-17x", -17, 5},
      {u"+8", 8, 2},
      {u"abc", 0, 0},
      {u"2147483647", INT32_MAX, 10},
      {u"2147483648", INT32_MAX, 10},
      {u"-2147483648", INT32_MIN, 11},
      {u"-99999999999999999999", INT32_MIN, 21},
      {u"", 0, 0},
  };
  for (const Case &C : Cases) {
    const CHAR16 *End = nullptr;
    EXPECT_EQ(TextToInt(C.Text, &End), C.Expected) << Narrow(C.Text);
    // Text without a number, such as "abc", leaves the end at the start, which is how a caller
    // tells it from a real 0.
    EXPECT_EQ(static_cast<UINTN>(End - C.Text), C.Consumed) << Narrow(C.Text);
  }
  // Both the text and the end pointer may be null; the value is then 0.
  EXPECT_EQ(TextToInt(nullptr, nullptr), 0);
}

TEST(HelperNumbers, CheckedArithmeticReportsOverflowAndKeepsTheResult) {
  // A start value that no step expects, so the first sum has to be stored for the check to pass.
  UINTN Result = 7;
  EXPECT_TRUE(SafeAddUintn(2, 3, &Result));
  EXPECT_EQ(Result, 5u);
  EXPECT_FALSE(SafeAddUintn(~0ULL, 1, &Result));
  // The failed addition leaves the earlier 5 in place instead of the wrapped 0.
  EXPECT_EQ(Result, 5u);
  // 2^31 times 2^32 is 2^63, which still fits in 64 bits; the next product is 2^64, the smallest
  // power of two that does not.
  EXPECT_TRUE(SafeMulUintn(1ULL << 31, 1ULL << 32, &Result));
  EXPECT_EQ(Result, 1ULL << 63);
  EXPECT_FALSE(SafeMulUintn(1ULL << 32, 1ULL << 32, &Result));
  EXPECT_EQ(Result, 1ULL << 63);
  // The sum would fit, but without a place for the result the call still reports failure.
  EXPECT_FALSE(SafeAddUintn(1, 1, nullptr));
}

// --- Text ------------------------------------------------------------------------------

TEST(HelperText, ComparesFindsAndMeasures) {
  EXPECT_EQ(WideStrLen(u"Setup"), 5u);
  EXPECT_EQ(WideStrLen(nullptr), 0u);
  EXPECT_EQ(AsciiStrLen("en-US"), 5u);
  EXPECT_EQ(WideStrCmp(u"abc", u"abc"), 0);
  EXPECT_LT(WideStrCmp(u"abc", u"abd"), 0);
  EXPECT_GT(WideStrCmp(u"abc", u"ab"), 0);
  // Characters compare as unsigned 16-bit values.
  EXPECT_EQ(WideStrCompareN(u"\xFFFF", u"a", 1), 0xFFFF - 'a');
  // The limit of 3 ends the comparison before X and Y are reached.
  EXPECT_EQ(WideStrCompareN(u"abcX", u"abcY", 3), 0);
  EXPECT_NE(WideStrCompareN(u"abcX", u"abcY", 4), 0);

  const CHAR16 *Haystack = u"GUID=1&NAME=2&PATH=3";
  // "GUID=1" is six characters long, so the match starts at index 6.
  EXPECT_EQ(WideStrFind(Haystack, u"&NAME="), Haystack + 6);
  // An empty search text matches at the start rather than giving null.
  EXPECT_EQ(WideStrFind(Haystack, u""), Haystack);
  EXPECT_EQ(WideStrFind(Haystack, u"&VALUE="), nullptr);
  const CHAR16 *Repeated = u"aaab";
  // The first try matches "aa" and fails on the third character. The search must then restart one
  // character later, not after the part that matched.
  EXPECT_EQ(WideStrFind(Repeated, u"aab"), Repeated + 1);
  EXPECT_EQ(WideStrFind(u"ab", u"abc"), nullptr);
}

TEST(HelperText, CopyAndAppendNeverWritePastTheGivenSize) {
  CHAR16 Buffer[8];
  for (CHAR16 &C : Buffer) {
    C = u'#';
  }
  EXPECT_EQ(WideStrCopy(Buffer, 6, u"Boot"), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Boot");
  // "Boot0" and its terminator fill the size of 6 exactly, so this is the longest result that
  // still succeeds.
  EXPECT_EQ(WideStrAppend(Buffer, 6, u"0"), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Boot0");
  // Full: the appended text is cut, the result terminated inside the size.
  EXPECT_EQ(WideStrAppend(Buffer, 6, u"001"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Narrow(Buffer), "Boot0");
  // Sizes count characters, not bytes, so index 6 is the first cell outside the given size.
  EXPECT_EQ(Buffer[6], u'#');
  // Cut text is still terminated: a size of 3 keeps "Dr" and the terminator, and the error tells
  // the caller that something is lost.
  EXPECT_EQ(WideStrCopy(Buffer, 3, u"Driver"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Narrow(Buffer), "Dr");
  EXPECT_EQ(Buffer[3], u't');  // left from "Boot0"
  // A destination with no terminator inside its size is refused untouched.
  CHAR16 Unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(WideStrAppend(Unterminated, 3, u"d"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Unterminated[2], u'c');
  // With size 0 not even the terminator fits, so this is a wrong parameter and not a buffer that
  // is too small.
  EXPECT_EQ(WideStrCopy(Buffer, 0, u"x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(WideStrCopy(nullptr, 4, u"x"), EFI_INVALID_PARAMETER);
}

// --- Pool and bytes ----------------------------------------------------------------------

TEST(HelperBytes, CompareGivesTheFirstDifferenceAndCopyHandlesOverlap) {
  const UINT8 A[] = {1, 2, 3, 9};
  const UINT8 B[] = {1, 2, 5, 0};
  EXPECT_EQ(BytesCompare(A, B, 2), 0);
  // The bytes differ first at index 2, so the result is 3 - 5 = -2; the later 9 against 0 has no
  // say.
  EXPECT_EQ(BytesCompare(A, B, 4), 3 - 5);
  EXPECT_EQ(BytesCompare(B, A, 4), 5 - 3);
  EXPECT_EQ(BytesCompare(A, B, 0), 0);

  UINT8 Bytes[] = {1, 2, 3, 4, 5, 6};
  // Copying upwards from the first byte would spread the 1 over the whole target. The expected
  // bytes need the source read before it is overwritten.
  CopyBytes(Bytes + 1, Bytes, 4);  // forward overlap
  EXPECT_EQ(std::vector<UINT8>(Bytes, Bytes + 6), (std::vector<UINT8>{1, 1, 2, 3, 4, 6}));
  // Here the target lies below the source, and the opposite order would do the damage.
  CopyBytes(Bytes, Bytes + 2, 4);  // backward overlap
  EXPECT_EQ(std::vector<UINT8>(Bytes, Bytes + 6), (std::vector<UINT8>{2, 3, 4, 6, 4, 6}));
  SetBytes(Bytes, 3, 0xAA);
  EXPECT_EQ(std::vector<UINT8>(Bytes, Bytes + 6), (std::vector<UINT8>{0xAA, 0xAA, 0xAA, 6, 4, 6}));
}

using HelperPool = HelperTest;

TEST_F(HelperPool, ZeroedAllocationAndFreeAndNullClearThePointer) {
  auto *Block = static_cast<UINT8 *>(PoolAllocZeroed(64));
  ASSERT_NE(Block, nullptr);
  for (int Index = 0; Index < 64; Index++) {
    EXPECT_EQ(Block[Index], 0);
  }
  // The count starts at 0 in each test, so the library's own setup must not leave a block
  // allocated.
  EXPECT_EQ(P().LiveAllocationCount(), 1u);
  // The address of the pointer is passed so that the callee can clear it; a second call then finds
  // null and frees nothing.
  FreeAndNull(reinterpret_cast<VOID **>(&Block));
  EXPECT_EQ(Block, nullptr);
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
  FreeAndNull(reinterpret_cast<VOID **>(&Block));  // NULL again: nothing
  FreeAndNull(nullptr);
  EXPECT_EQ(P().InvalidFreeCount(), 0u);

  // Counts from this call on, so 1 makes the very next allocation fail.
  P().FailAllocationNumber(1);
  EXPECT_EQ(PoolAllocZeroed(16), nullptr);
  VOID *Next = PoolAlloc(16);  // only that one failed
  EXPECT_NE(Next, nullptr);
  FreeAndNull(&Next);
}

TEST_F(HelperPool, ResizeKeepsTheOldBytesZeroFillsTheRestAndKeepsTheOldBlockOnFailure) {
  auto *Old = static_cast<UINT8 *>(PoolAlloc(4));
  ASSERT_NE(Old, nullptr);
  for (UINT8 Index = 0; Index < 4; Index++) {
    Old[Index] = static_cast<UINT8>(Index + 1);
  }
  // A failed resize returns null and leaves the old block with the caller, so the result must not
  // be assigned over the sole pointer to it.
  P().FailAllocationNumber(1);
  EXPECT_EQ(ResizePool(Old, 4, 8), nullptr);
  EXPECT_EQ(Old[3], 4);  // still ours

  // On success the old block is freed by the call, and Old must not be used afterwards.
  auto *Grown = static_cast<UINT8 *>(ResizePool(Old, 4, 8));
  ASSERT_NE(Grown, nullptr);
  EXPECT_EQ(std::vector<UINT8>(Grown, Grown + 8), (std::vector<UINT8>{1, 2, 3, 4, 0, 0, 0, 0}));
  // Shrinking also moves to a new size and copies just the two bytes that fit.
  auto *Shrunk = static_cast<UINT8 *>(ResizePool(Grown, 8, 2));
  ASSERT_NE(Shrunk, nullptr);
  EXPECT_EQ(std::vector<UINT8>(Shrunk, Shrunk + 2), (std::vector<UINT8>{1, 2}));
  // Three blocks were handed out in turn; that one is left shows that both resizes freed their
  // source.
  EXPECT_EQ(P().LiveAllocationCount(), 1u);
  FreeAndNull(reinterpret_cast<VOID **>(&Shrunk));
  EXPECT_EQ(P().InvalidFreeCount(), 0u);
}

// What FreePool saw: the password block's characters at the moment it was freed.
std::u16string gFreedText;
// Holds the table's own entry while the recorder stands in for it, so that the block is really
// freed and the allocation count stays right.
EFI_STATUS(EFIAPI *gRealFreePool)(VOID *) = nullptr;

// Reads the block before passing it on, since its contents may not be touched once it is freed.
// The fixed eight characters fit "secret1" with its terminator; a shorter block would be read past
// its end.
EFI_STATUS EFIAPI RecordingFreePool(VOID *Buffer) {
  const auto *Text = static_cast<const CHAR16 *>(Buffer);
  gFreedText.assign(Text, Text + 8);
  return gRealFreePool(Buffer);
}

TEST_F(HelperPool, ZeroFreeAndNullWipesThePasswordBeforeFreeingIt) {
  CHAR16 *Password = WideStrDup(u"secret1");
  ASSERT_NE(Password, nullptr);
  gRealFreePool = BS()->FreePool;
  // Replaced after the text was duplicated, so the block under test is the one recorded. The
  // library has to free through this same table for the recorder to be called.
  BS()->FreePool = RecordingFreePool;
  ZeroFreeAndNull(&Password);
  // Put back before the checks, so a failing one cannot leave the recorder in the table.
  BS()->FreePool = gRealFreePool;
  EXPECT_EQ(Password, nullptr);
  // All eight characters must be zero, not just the first, which would merely make the text look
  // empty.
  EXPECT_EQ(gFreedText, std::u16string(8, u'\0'));
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
}

TEST_F(HelperPool, DuplicatesTextIntoPool) {
  CHAR16 *Copy = WideStrDup(u"Boot0001");
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Narrow(Copy), "Boot0001");
  FreeAndNull(reinterpret_cast<VOID **>(&Copy));
  P().FailAllocationNumber(1);
  // Neither a failed allocation nor a null text is an error the caller sees in another way: both
  // give null.
  EXPECT_EQ(WideStrDup(u"x"), nullptr);
  EXPECT_EQ(WideStrDup(nullptr), nullptr);
}

}  // namespace
