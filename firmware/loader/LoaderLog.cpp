// The loader's two line writers.
#include "firmware/loader/LoaderLog.h"

#include <stdarg.h>

#include "efi/Protocol/SimpleTextOut.h"
#include "setup_model/HelperLib.h"

namespace {

// Formats a prefixed line of UTF-16 text into a stack buffer and sends it to the firmware console
// or, byte by byte, to a serial port. Both writers share one formatter, so their lines look alike.
// The serial path drives the port directly and needs no firmware service.
constexpr UINTN kLineSize = 400;
constexpr UINT16 kComPort = 0x3F8;  // the first serial port (QEMU's -serial)

// The last three writes need Used to be at most 397 after formatting. The limit of kLineSize - 2
// keeps room for the line ending.
UINTN FormatLine(CHAR16 *Text, const CHAR16 *Format, va_list Args) {
  UINTN Used = WideSPrintN(Text, kLineSize - 2, u"am4smoke: ");
  Used += WideVSPrintN(Text + Used, kLineSize - 2 - Used, Format, Args);
  Text[Used++] = u'\r';
  Text[Used++] = u'\n';
  Text[Used] = 0;
  return Used;
}

UINT8 InPort(UINT16 Port) {
  UINT8 Value;
  __asm__ volatile("inb %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID OutPort(UINT16 Port, UINT8 Value) { __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"(Port)); }

// The wait ends after 100000 polls and the byte is sent regardless, so a port that never reports
// ready cannot hang the loader.
VOID SerialByte(UINT8 Byte) {
  // Wait (bounded) for the transmitter holding register to empty.
  for (UINT32 Spin = 0; Spin < 100000 && (InPort(kComPort + 5) & 0x20) == 0; Spin++) {
  }
  OutPort(kComPort, Byte);
}

}  // namespace

VOID ConsoleLine(const CHAR16 *Format, ...) {
  CHAR16 Text[kLineSize];
  va_list Args;
  va_start(Args, Format);
  FormatLine(Text, Format, Args);
  va_end(Args);
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->OutputString(gST->ConOut, Text);
  }
}

VOID SerialLine(const CHAR16 *Format, ...) {
  CHAR16 Text[kLineSize];
  va_list Args;
  va_start(Args, Format);
  UINTN Length = FormatLine(Text, Format, Args);
  va_end(Args);
  for (UINTN I = 0; I < Length; I++) {
    // The port takes single bytes, so a character outside ASCII goes out as a question mark.
    SerialByte(Text[I] < 0x80 ? static_cast<UINT8>(Text[I]) : static_cast<UINT8>('?'));
  }
}

VOID ConsoleNarrow(const char *Text) {
  CHAR16 Wide[200];
  UINTN I = 0;
  for (; Text[I] != 0 && I + 1 < 200; I++) {
    // Going through UINT8 stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Text beyond
    // 199 characters is cut.
    Wide[I] = static_cast<UINT8>(Text[I]);
  }
  Wide[I] = 0;
  // Passed as an argument, so a percent sign in the text is not taken as a format.
  ConsoleLine(u"%s", Wide);
}
