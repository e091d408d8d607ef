// Hexadecimal codecs of configuration strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup_model/HelperLib.h"
#include "tests/setup_model/HelperTestSupport.h"

namespace {

using Bytes = std::vector<UINT8>;

// Names the library decoder that a table row or loop pass runs, so the same buffer checks cover
// all three.
enum class Decoder { Reversed, Grouped, Pairs };

// The pair decoder takes no digit count, so *Digits keeps its old value on that path and a caller
// must not compare it.
EFI_STATUS Decode(Decoder Which, const CHAR16 *Text, UINT8 *Buffer, UINTN *Size, UINTN *Digits) {
  switch (Which) {
    case Decoder::Reversed:
      return HexTextToBufferReversed(Text, Buffer, Size, Digits);
    case Decoder::Grouped:
      return HexTextToBuffer(Text, Buffer, Size, Digits);
    case Decoder::Pairs:
      return DecodeConfigHex(Text, Buffer, Size);
  }
  return EFI_UNSUPPORTED;
}

// Reversed reads the whole text as one number and stores its low byte first: "123" is 0x123,
// giving 23 01. Grouped does this for each run of four digits: "1234567" splits into 1234 and 567,
// giving 34 12 67 05. Pairs keeps the text order, and a lone last digit is a byte of its own:
// "A1b" gives A1 0B. A character that is no hex digit ends the text without an error.
TEST(HelperConfigHex, DecodersTurnDigitsIntoBytesByTheirOwnOrder) {
  struct Case {
    Decoder Which;
    const CHAR16 *Text;
    Bytes Expected;
    // Count of hex digits read before the stop, so 4 for "aBcD&WIDTH=2". The zeros in the Pairs
    // rows are fillers and are not compared.
    UINTN Digits;
  } Cases[] = {
      {Decoder::Reversed, u"0102", {0x02, 0x01}, 4},
      {Decoder::Reversed, u"123", {0x23, 0x01}, 3},
      {Decoder::Reversed, u"aBcD&WIDTH=2", {0xCD, 0xAB}, 4},
      {Decoder::Reversed, u"&", {}, 0},
      {Decoder::Grouped, u"00530065", {0x53, 0x00, 0x65, 0x00}, 8},
      {Decoder::Grouped, u"abCD", {0xCD, 0xAB}, 4},
      {Decoder::Grouped, u"123456", {0x34, 0x12, 0x56}, 6},  // short last group: its own number
      {Decoder::Grouped, u"1234567", {0x34, 0x12, 0x67, 0x05}, 7},
      {Decoder::Grouped, u"12345", {0x34, 0x12, 0x05}, 5},
      {Decoder::Pairs, u"0102ff", {0x01, 0x02, 0xFF}, 0},
      {Decoder::Pairs, u"A1b", {0xA1, 0x0B}, 0},
      {Decoder::Pairs, u"7g", {0x07}, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(Narrow(C.Text));
    // Larger than the longest expected result of four bytes, so Buffer[Size] below is still inside
    // the array.
    UINT8 Buffer[8];
    for (UINT8 &B : Buffer) {
      B = 0xEE;
    }
    UINTN Size = sizeof(Buffer);
    // No row expects 99, so a decoder that forgets to store its count is caught.
    UINTN Digits = 99;
    EXPECT_EQ(Decode(C.Which, C.Text, Buffer, &Size, &Digits), EFI_SUCCESS);
    // Must stop the test on a mismatch, because Size bounds the range read from Buffer next.
    ASSERT_EQ(Size, C.Expected.size());
    EXPECT_EQ(Bytes(Buffer, Buffer + Size), C.Expected);
    EXPECT_EQ(Buffer[Size], 0xEE) << "nothing written past the needed bytes";
    if (C.Which != Decoder::Pairs) {
      EXPECT_EQ(Digits, C.Digits);
    }
  }
}

TEST(HelperConfigHex, DecodersReportTheNeededSizeWhenTheBufferIsSmall) {
  for (Decoder Which : {Decoder::Reversed, Decoder::Grouped, Decoder::Pairs}) {
    // Five digits need three bytes in each order (45 23 01, 34 12 05 or 12 34 05), one more than
    // fits here.
    UINT8 Buffer[2] = {0xEE, 0xEE};
    UINTN Size = 2;
    EXPECT_EQ(Decode(Which, u"12345", Buffer, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Size, 3u);
    // A refused call may not leave a partial result behind.
    EXPECT_EQ(Buffer[0], 0xEE);
    // Empty text needs no bytes, so a null buffer is accepted with it, whereas null text is an
    // error even with a real buffer.
    Size = 0;
    EXPECT_EQ(Decode(Which, u"", nullptr, &Size, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Size, 0u);
    EXPECT_EQ(Decode(Which, nullptr, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);
  }
}

TEST(HelperConfigHex, EncodersWriteTheDocumentedDigitOrderAndCase) {
  CHAR16 Text[32];
  // The second argument counts digits and the last one counts bytes. Digits are produced from the
  // low byte upwards, so 02 01 reads as 0102.
  BytesToHexTextReversed(Text, 4, Bytes{0x02, 0x01}.data(), 2);
  EXPECT_EQ(Narrow(Text), "0102");
  BytesToHexTextReversed(Text, 6, Bytes{0xAB, 0x0C}.data(), 2);
  EXPECT_EQ(Narrow(Text), "000CAB") << "digits beyond the bytes are zeros";
  BytesToHexTextReversed(Text, 2, Bytes{0x34, 0x12}.data(), 2);
  EXPECT_EQ(Narrow(Text), "34") << "bytes beyond the length are not written";

  // Sizes are in bytes and include the terminator: five characters of four digits plus a null are
  // 21 CHAR16, or 42 bytes.
  UINTN Size = sizeof(Text);
  EXPECT_EQ(EncodeConfigNameHex(u"Setup", Text, &Size), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Text), "00530065007400750070");
  EXPECT_EQ(Size, 42u);
  Size = 41;
  EXPECT_EQ(EncodeConfigNameHex(u"Setup", Text, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 42u);

  const UINT8 Guid[] = {0x61, 0xDF, 0xE4, 0x8B};
  // Set again because the failed call left 42 in it. Four bytes give eight digits and a null,
  // hence 18. This encoder keeps the byte order and writes lowercase.
  Size = sizeof(Text);
  EXPECT_EQ(EncodeConfigBytesHex(Guid, sizeof(Guid), Text, &Size), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Text), "61dfe48b");
  EXPECT_EQ(Size, 18u);
  Size = 17;
  EXPECT_EQ(EncodeConfigBytesHex(Guid, sizeof(Guid), Text, &Size), EFI_BUFFER_TOO_SMALL);
}

using HelperConfigValue = HelperTest;

// Up to eight bytes are printed as one number, high byte first. Longer values are read as CHAR16
// text, four digits a character, up to a null or the end of the value: in the ten-byte row 'A' and
// 'b' give 0041 0062, and the characters after the null are dropped.
TEST_F(HelperConfigValue, ValuesUpToEightBytesAreNumbersAndLongerOnesStrings) {
  struct Case {
    const char *What;
    Bytes Value;
    const char *Expected;
  } Cases[] = {
      {"one byte", {0x0A}, "0A"},
      {"little-endian word", {0x34, 0x12}, "1234"},
      {"eight bytes", {1, 2, 3, 4, 5, 6, 7, 8}, "0807060504030201"},
      {"string up to its null", {'A', 0, 'b', 0, 0, 0, 'x', 0, 'y', 0}, "00410062"},
      {"string filling the width", {'A', 0, 0x3A, 0x26, 'C', 0, 'D', 0, 'E', 0}, "0041263A004300440045"},
      {"nothing", {}, ""},
  };
  for (const Case &C : Cases) {
    UINTN Size = 0;
    CHAR16 *Text = EncodeConfigValueHex(C.Value.data(), C.Value.size(), &Size);
    ASSERT_NE(Text, nullptr) << C.What;
    EXPECT_EQ(Narrow(Text), C.Expected) << C.What;
    EXPECT_EQ(Size, (std::string(C.Expected).size() + 1) * 2) << C.What;
    // The caller owns the returned text, even the empty one made for a value of no bytes.
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
  }
  // Counts from this call, as the loop has already allocated. A failure must also clear the stale
  // size of 7.
  P().FailAllocationNumber(1);
  UINTN Size = 7;
  EXPECT_EQ(EncodeConfigValueHex(Bytes{1}.data(), 1, &Size), nullptr);
  EXPECT_EQ(Size, 0u);
}

TEST(HelperConfigHex, DecodeConfigNameStopsAtTheFirstBadGroupAndAtTheCount) {
  CHAR16 Name[8];
  // The last argument is the room in characters, terminator included, while the result leaves the
  // terminator out. Room for 3 therefore gives "Se" and 2.
  EXPECT_EQ(DecodeConfigName(u"00530065007400750070", Name, 8), 5u);
  EXPECT_EQ(Narrow(Name), "Setup");
  EXPECT_EQ(DecodeConfigName(u"00530065007400750070", Name, 3), 2u);
  EXPECT_EQ(Narrow(Name), "Se");
  EXPECT_EQ(DecodeConfigName(u"004D006f&0064", Name, 8), 2u);
  EXPECT_EQ(Narrow(Name), "Mo");
  EXPECT_EQ(DecodeConfigName(u"0041004", Name, 8), 1u) << "a short last group is not a character";
  EXPECT_EQ(Narrow(Name), "A");
  // With no room at all not even a terminator may be written, which the marker shows.
  Name[0] = u'#';
  EXPECT_EQ(DecodeConfigName(u"0041", Name, 0), 0u);
  EXPECT_EQ(Name[0], u'#');
}

TEST(HelperConfigHex, StripConfigValuesTurnsAResponseIntoARequest) {
  struct Case {
    const char16_t *Response;
    const char *Request;
  } Cases[] = {
      {u"GUID=1&NAME=2&PATH=3&OFFSET=0&WIDTH=4&VALUE=00000001", "GUID=1&NAME=2&PATH=3&OFFSET=0&WIDTH=4"},
      {u"OFFSET=0&WIDTH=1&VALUE=01&OFFSET=4&WIDTH=2&VALUE=0203", "OFFSET=0&WIDTH=1&OFFSET=4&WIDTH=2"},
      {u"&VALUE=&VALUE=12", ""},
      {u"OFFSET=0&WIDTH=1", "OFFSET=0&WIDTH=1"},
  };
  for (const Case &C : Cases) {
    // The values are cut out in place, so each row needs a writable copy of its literal.
    std::u16string Text(C.Response);
    StripConfigValues(Text.data());
    EXPECT_EQ(Narrow(Text.c_str()), C.Request);
  }
  // Null is accepted, and returning at all is the whole check.
  StripConfigValues(nullptr);
}

}  // namespace
