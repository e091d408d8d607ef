// Key scripts: blank-separated key tokens with "wait:N" pauses, modifier prefixes and "shot"
// (a picture of the screen).
#include "emu/KeyScript.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "emu/GraphicsOutput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"

namespace emu {

namespace {

// Name is upper case because ParseToken compares it with the upper-cased token; a lower-case row
// would never match.
struct NamedKey {
  const char *Name;
  UINT16 Scan;
  CHAR16 Char;
};

const NamedKey kNamedKeys[] = {
    {"ENTER", SCAN_NULL, CHAR_CARRIAGE_RETURN},
    {"ESC", SCAN_ESC, 0},
    {"TAB", SCAN_NULL, CHAR_TAB},
    {"BS", SCAN_NULL, CHAR_BACKSPACE},
    {"SPACE", SCAN_NULL, u' '},
    {"UP", SCAN_UP, 0},
    {"DOWN", SCAN_DOWN, 0},
    {"LEFT", SCAN_LEFT, 0},
    {"RIGHT", SCAN_RIGHT, 0},
    {"HOME", SCAN_HOME, 0},
    {"END", SCAN_END, 0},
    {"PGUP", SCAN_PAGE_UP, 0},
    {"PGDN", SCAN_PAGE_DOWN, 0},
    {"INS", SCAN_INSERT, 0},
    {"DEL", SCAN_DELETE, 0},
    {"F1", SCAN_F1, 0},
    {"F2", SCAN_F2, 0},
    {"F3", SCAN_F3, 0},
    {"F4", SCAN_F4, 0},
    {"F5", SCAN_F5, 0},
    {"F6", SCAN_F6, 0},
    {"F7", SCAN_F7, 0},
    {"F8", SCAN_F8, 0},
    {"F9", SCAN_F9, 0},
    {"F10", SCAN_F10, 0},
    {"F11", SCAN_F11, 0},
    {"F12", SCAN_F12, 0},
};

// Prefix must be lower case, since StartsWithNoCase folds only the text it is compared with.
struct Modifier {
  const char *Prefix;
  UINT32 State;
};

const Modifier kModifiers[] = {
    {"shift+", EFI_LEFT_SHIFT_PRESSED},
    {"ctrl+", EFI_LEFT_CONTROL_PRESSED},
    {"alt+", EFI_LEFT_ALT_PRESSED},
};

std::string Upper(const std::string &Text) {
  std::string Out = Text;
  for (char &C : Out) {
    C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  }
  return Out;
}

bool StartsWithNoCase(const std::string &Text, const char *Prefix) {
  size_t I = 0;
  for (; Prefix[I] != 0; I++) {
    // The size test comes first, so a text shorter than the prefix, such as "wai" against "wait:",
    // fails without reading past its end.
    if (I >= Text.size() || std::tolower(static_cast<unsigned char>(Text[I])) != Prefix[I]) {
      return false;
    }
  }
  return true;
}

// One UTF-8 encoded character of the Basic Multilingual Plane, or false.
bool SingleCharacter(const std::string &Token, CHAR16 *Out) {
  const auto *B = reinterpret_cast<const unsigned char *>(Token.data());
  if (Token.size() == 1 && B[0] > 0x20 && B[0] < 0x7F) {
    *Out = B[0];
    return true;
  }
  // Two bytes carry 5 and 6 bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (Token.size() == 2 && (B[0] & 0xE0) == 0xC0 && (B[1] & 0xC0) == 0x80) {
    *Out = static_cast<CHAR16>(((B[0] & 0x1F) << 6) | (B[1] & 0x3F));
    // Smaller values belong in one byte, so an overlong form such as C1 81 (0x41) is refused.
    return *Out >= 0x80;
  }
  if (Token.size() == 3 && (B[0] & 0xF0) == 0xE0 && (B[1] & 0xC0) == 0x80 && (B[2] & 0xC0) == 0x80) {
    *Out = static_cast<CHAR16>(((B[0] & 0x0F) << 12) | ((B[1] & 0x3F) << 6) | (B[2] & 0x3F));
    // Refuses overlong forms below 0x800 and the surrogate range, which holds no characters of its
    // own.
    return *Out >= 0x800 && (*Out < 0xD800 || *Out > 0xDFFF);
  }
  return false;
}

bool ParseToken(const std::string &Token, EFI_KEY_DATA *Key, std::string *Error) {
  std::string Rest = Token;
  UINT32 Shift = 0;
  // Repeating the pass lets prefixes come in any order. For "alt+ctrl+x" the first pass strips
  // "alt+", which stands last in the table, and the second strips "ctrl+".
  for (bool Again = true; Again && Rest.size() > 1;) {
    Again = false;
    for (const Modifier &M : kModifiers) {
      // Something must remain after the prefix: "ctrl++" is Ctrl with '+', while a bare "shift+"
      // is left whole and ends as an unknown key.
      if (StartsWithNoCase(Rest, M.Prefix) && Rest.size() > std::char_traits<char>::length(M.Prefix)) {
        Shift |= M.State;
        Rest = Rest.substr(std::char_traits<char>::length(M.Prefix));
        Again = true;
      }
    }
  }
  *Key = EFI_KEY_DATA{};
  // The valid bit tells a reader that the shift bits mean something, even when none is set. The
  // character is not changed by them: "shift+a" stays 'a' with left shift pressed.
  Key->KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | Shift;
  Key->KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID;
  CHAR16 Char = 0;
  // Single characters are tried before names and keep their case, so "a" and "A" are different
  // keys while "Enter" and "ENTER" are the same.
  if (SingleCharacter(Rest, &Char)) {
    Key->Key.UnicodeChar = Char;
    return true;
  }
  std::string Name = Upper(Rest);
  for (const NamedKey &N : kNamedKeys) {
    if (Name == N.Name) {
      Key->Key.ScanCode = N.Scan;
      Key->Key.UnicodeChar = N.Char;
      return true;
    }
  }
  *Error = "unknown key '" + Token + "'";
  return false;
}

}  // namespace

// Works on a local list and copies out only at the end, so a bad token leaves *Keys as it was. A
// non-empty Problem marks failure. An empty or blank script succeeds with no keys.
bool ParseKeyScript(const std::string &Script, std::vector<ScriptedKey> *Keys, std::string *Error) {
  std::vector<ScriptedKey> Out;
  std::string Problem;
  UINT64 Delay = 0;
  size_t Pos = 0;
  while (Pos < Script.size()) {
    while (Pos < Script.size() && std::isspace(static_cast<unsigned char>(Script[Pos]))) {
      Pos++;
    }
    size_t End = Pos;
    while (End < Script.size() && !std::isspace(static_cast<unsigned char>(Script[End]))) {
      End++;
    }
    if (End == Pos) {
      break;
    }
    std::string Token = Script.substr(Pos, End - Pos);
    Pos = End;
    if (StartsWithNoCase(Token, "wait:")) {
      std::string Number = Token.substr(5);
      char *Stop = nullptr;
      unsigned long long Ms = std::strtoull(Number.c_str(), &Stop, 10);
      // strtoull would accept a sign, so the first character must be a digit. *Stop catches tails
      // as in "5x", and the upper limit also catches overflow, where strtoull returns its largest
      // value.
      if (Number.empty() || *Stop != 0 || !std::isdigit(static_cast<unsigned char>(Number[0])) ||
          Ms > 86400000ULL) {
        Problem = "bad wait '" + Token + "'";
        break;
      }
      // One millisecond is 10000 units of 100 ns, so "wait:250" adds 2500000. Waits in a row add
      // up until the next key or shot takes the sum.
      Delay += Ms * 10000ULL;
      continue;
    }
    ScriptedKey K{};
    if (Upper(Token) == "SHOT") {
      K.Shot = true;
    } else if (!ParseToken(Token, &K.Key, &Problem)) {
      break;
    }
    K.DelayBefore100ns = Delay;
    Delay = 0;
    Out.push_back(K);
  }
  if (!Problem.empty()) {
    if (Error != nullptr) {
      *Error = Problem;
    }
    return false;
  }
  if (Keys != nullptr) {
    *Keys = std::move(Out);
  }
  return true;
}

std::string FrameFileName(unsigned Number) {
  char Name[32];
  std::snprintf(Name, sizeof(Name), "frame-%03u.png", Number);
  return Name;
}

void RecordShotsAsFrames(Platform &P, TextConsole &Console, const std::string &Folder, std::ostream &Log) {
  // The handler runs after this function has returned, so Folder is copied. P and Log are held by
  // reference and must still exist at each shot.
  Console.SetShotHandler([&P, Folder, &Log](unsigned Number) {
    std::string Path = Folder + "/" + FrameFileName(Number);
    const UINT64 Ms = P.Now() / 10000;
    GraphicsOutput *Gop = P.Graphics(0);
    // This text is reported when there is no output; otherwise SavePng is given the string for its
    // own reason.
    std::string Error = "no graphics output";
    if (Gop != nullptr && Gop->SavePng(Path, &Error)) {
      Log << "shot " << Number << " at " << Ms << " ms: screen written to " << Path << "\n";
    } else {
      Log << "shot " << Number << " at " << Ms << " ms: " << Path << " not written: " << Error << "\n";
    }
  });
}

}  // namespace emu
