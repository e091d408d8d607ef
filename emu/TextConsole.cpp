// The text console: output grid, key queue and the three protocols over them.
#include "emu/TextConsole.h"

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Emulates a text screen and keyboard behind the UEFI simple text protocols. A protocol call
// enters a thunk, which logs it, finds the TextConsole from the protocol pointer and forwards to a
// member. Output goes to a character grid, an attribute grid and a running transcript. Input comes
// from one timed queue holding both keys and screenshot requests, of which just the head has a due
// time. Reading a key polls first, which takes due shots and runs key callbacks, and taking an
// entry starts the delay of the next one.
constexpr UINT64 kInMagic = 0x4E49545843554D45ULL;    // "EMUCXTIN"
constexpr UINT64 kInExMagic = 0x5845495843554D45ULL;  // "EMUCXIEX"
constexpr UINT64 kOutMagic = 0x54554F5843554D45ULL;   // "EMUCXOUT"
constexpr UINT8 kDefaultAttribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);

// Encodes one 16-bit unit on its own, so 0x20AC gives E2 82 AC. Surrogates are caught before the
// three-byte case and give '?', so a pair shows as two.
void AppendUtf8(std::string *Out, CHAR16 C) {
  if (C < 0x80) {
    Out->push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out->push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out->push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C >= 0xD800 && C <= 0xDFFF) {
    Out->push_back('?');
  } else {
    Out->push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out->push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out->push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

// MaxChars counts 16-bit units, not output bytes, and bounds the read of a long string. Text must
// not be null.
std::string Utf8Of(const CHAR16 *Text, size_t MaxChars) {
  std::string Out;
  for (size_t I = 0; I < MaxChars && Text[I] != 0; I++) {
    AppendUtf8(&Out, Text[I]);
  }
  return Out;
}

// Maps the protocol pointer back to its block, which relies on Proto being at the start of
// OutBlock. The magic rejects a pointer to some other structure, and null is tested before it is
// read. InOwner and InExOwner work the same way.
TextConsole *OutOwner(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  auto *Block = reinterpret_cast<TextConsole::OutBlock *>(This);
  return This != nullptr && Block->Magic == kOutMagic ? Block->Owner : nullptr;
}

TextConsole *InOwner(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  auto *Block = reinterpret_cast<TextConsole::InBlock *>(This);
  return This != nullptr && Block->Magic == kInMagic ? Block->Owner : nullptr;
}

TextConsole *InExOwner(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  auto *Block = reinterpret_cast<TextConsole::InExBlock *>(This);
  return This != nullptr && Block->Magic == kInExMagic ? Block->Owner : nullptr;
}

// --- Output thunks

EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  // Logged before the owner check, so a call with a bad This shows up in the log too.
  Services::Cur().Log("ConOut.Reset");
  (void)ExtendedVerification;
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->ResetOutput() : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("ConOut.OutputString", String != nullptr ? Utf8Of(String, 60) : "(null)");
  }
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->OutputString(String) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  Services::Cur().Log("ConOut.TestString");
  // Accepts a non-null string whatever its characters, without reading it.
  return OutOwner(This) != nullptr && String != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                               UINTN *Rows) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("ConOut.QueryMode", std::to_string(ModeNumber));
  }
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->QueryMode(ModeNumber, Columns, Rows) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("ConOut.SetMode", std::to_string(ModeNumber));
  }
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->SetMode(ModeNumber) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("ConOut.SetAttribute", Hex(Attribute));
  }
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->SetAttribute(Attribute) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  Services::Cur().Log("ConOut.ClearScreen");
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->ClearScreen() : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("ConOut.SetCursorPosition", std::to_string(Column) + "," + std::to_string(Row));
  }
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->SetCursorPosition(Column, Row) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("ConOut.EnableCursor", Visible ? "on" : "off");
  }
  TextConsole *C = OutOwner(This);
  return C != nullptr ? C->EnableCursor(Visible) : EFI_INVALID_PARAMETER;
}

// --- Input thunks

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  Services::Cur().Log("ConIn.Reset");
  (void)ExtendedVerification;
  // The key queue is left alone, so a reset does not lose scripted keys.
  return InOwner(This) != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI InReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  Services::Cur().Log("ConIn.ReadKeyStroke");
  TextConsole *C = InOwner(This);
  if (C == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Data{};
  // Reads into a local because the simple protocol returns just the key part, without shift and
  // toggle state. The caller's Key is untouched when no key is ready.
  EFI_STATUS Status = C->ReadKey(&Data, false);
  if (Status == EFI_SUCCESS) {
    *Key = Data.Key;
  }
  return Status;
}

EFI_STATUS EFIAPI InExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  Services::Cur().Log("ConInEx.Reset");
  (void)ExtendedVerification;
  return InExOwner(This) != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI InExReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key) {
  Services::Cur().Log("ConInEx.ReadKeyStrokeEx");
  TextConsole *C = InExOwner(This);
  if (C == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Passing true lets ReadKey fill in the toggle state.
  return C->ReadKey(Key, true);
}

EFI_STATUS EFIAPI InExSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State) {
  Services::Cur().Log("ConInEx.SetState");
  TextConsole *C = InExOwner(This);
  return C != nullptr ? C->SetState(State) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI InExRegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key,
                                        EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  Services::Cur().Log("ConInEx.RegisterKeyNotify");
  TextConsole *C = InExOwner(This);
  return C != nullptr ? C->RegisterKeyNotify(Key, Function, NotifyHandle) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI InExUnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotifyHandle) {
  Services::Cur().Log("ConInEx.UnregisterKeyNotify");
  TextConsole *C = InExOwner(This);
  return C != nullptr ? C->UnregisterKeyNotify(NotifyHandle) : EFI_INVALID_PARAMETER;
}

// WaitForKey and WaitForKeyEx: signalled while a key can be read.
VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID *Context) {
  auto *Console = static_cast<TextConsole *>(Context);
  // Looks without taking: the key stays queued until ReadKey, so the event can be signalled again
  // for the same key.
  if (Console->KeyReady()) {
    Services::Cur().SignalEvent(Event);
  }
}

// Adds with a ceiling. A plain sum could wrap to a small number and make a far-off entry due at
// once.
UINT64 TimeAfter(UINT64 Now, UINT64 Delay) { return Delay > UINT64_MAX - Now ? UINT64_MAX : Now + Delay; }

}  // namespace

TextConsole::TextConsole(Platform &Owner, UINT32 Index) : owner_(Owner), index_(Index) {
  out_.Magic = kOutMagic;
  out_.Owner = this;
  out_.Proto.Reset = OutReset;
  out_.Proto.OutputString = OutOutputString;
  out_.Proto.TestString = OutTestString;
  out_.Proto.QueryMode = OutQueryMode;
  out_.Proto.SetMode = OutSetMode;
  out_.Proto.SetAttribute = OutSetAttribute;
  out_.Proto.ClearScreen = OutClearScreen;
  out_.Proto.SetCursorPosition = OutSetCursorPosition;
  out_.Proto.EnableCursor = OutEnableCursor;
  // Callers read the cursor and attribute straight from mode_, so the members below must keep it
  // current.
  out_.Proto.Mode = &mode_;

  in_.Magic = kInMagic;
  in_.Owner = this;
  in_.Proto.Reset = InReset;
  in_.Proto.ReadKeyStroke = InReadKeyStroke;

  inEx_.Magic = kInExMagic;
  inEx_.Owner = this;
  inEx_.Proto.Reset = InExReset;
  inEx_.Proto.ReadKeyStrokeEx = InExReadKeyStrokeEx;
  inEx_.Proto.SetState = InExSetState;
  inEx_.Proto.RegisterKeyNotify = InExRegisterKeyNotify;
  inEx_.Proto.UnregisterKeyNotify = InExUnregisterKeyNotify;

  auto &I = Services::Of(owner_);
  // Both events carry this as context, so the console must stay at one address while they exist,
  // and the owner must already be able to create events.
  I.CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, this, nullptr, &in_.Proto.WaitForKey);
  I.CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, this, nullptr, &inEx_.Proto.WaitForKeyEx);

  mode_.Attribute = kDefaultAttribute;
  mode_.CursorVisible = TRUE;
  // Comes after the attribute is set, because selecting mode 0 paints the grid with it.
  SetModes({{80, 25}, {100, 31}, {80, 24}});
}

TextConsole::~TextConsole() = default;

// --- Screen

void TextConsole::SetModes(const std::vector<std::pair<UINTN, UINTN>> &Modes) {
  modes_ = Modes;
  mode_.MaxMode = static_cast<INT32>(modes_.size());
  SetMode(0);
}

EFI_STATUS TextConsole::QueryMode(UINTN ModeNumber, UINTN *Columns, UINTN *Rows) const {
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A mode with zero columns is a gap: it counts towards MaxMode but cannot be queried or set.
  if (ModeNumber >= modes_.size() || modes_[ModeNumber].first == 0) {
    return EFI_UNSUPPORTED;
  }
  *Columns = modes_[ModeNumber].first;
  *Rows = modes_[ModeNumber].second;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetMode(UINTN ModeNumber) {
  if (ModeNumber >= modes_.size() || modes_[ModeNumber].first == 0) {
    return EFI_UNSUPPORTED;
  }
  columns_ = modes_[ModeNumber].first;
  rows_ = modes_[ModeNumber].second;
  mode_.Mode = static_cast<INT32>(ModeNumber);
  // The grids are resized with the new dimensions and blanked, so old text does not survive a mode
  // change, even to the same mode.
  chars_.assign(columns_ * rows_, u' ');
  attrs_.assign(columns_ * rows_, static_cast<UINT8>(mode_.Attribute));
  mode_.CursorColumn = 0;
  mode_.CursorRow = 0;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetAttribute(UINTN Attribute) {
  // Accepts values up to 0x7F: 0x17 passes, while 0x80 | 0x7F is 0xFF and is refused. The new
  // attribute affects later writes, not cells already drawn.
  if ((Attribute | 0x7F) != 0x7F) {
    return EFI_UNSUPPORTED;
  }
  mode_.Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

// Blanks with the current attribute and homes the cursor; the transcript is kept.
EFI_STATUS TextConsole::ClearScreen() {
  chars_.assign(columns_ * rows_, u' ');
  attrs_.assign(columns_ * rows_, static_cast<UINT8>(mode_.Attribute));
  mode_.CursorColumn = 0;
  mode_.CursorRow = 0;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetCursorPosition(UINTN Column, UINTN Row) {
  // Keeps the cursor inside the grid, which PutChar relies on when it computes a cell index.
  if (Column >= columns_ || Row >= rows_) {
    return EFI_UNSUPPORTED;
  }
  mode_.CursorColumn = static_cast<INT32>(Column);
  mode_.CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::EnableCursor(BOOLEAN Visible) {
  mode_.CursorVisible = Visible != 0 ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::ResetOutput() {
  // Must precede SetMode, which fills the blank cells with this attribute. Cursor visibility is
  // not changed.
  mode_.Attribute = kDefaultAttribute;
  return SetMode(0);
}

void TextConsole::ScrollUp() {
  // Goes from top to bottom, so a row is copied up before it is overwritten by the one below.
  for (UINTN Row = 1; Row < rows_; Row++) {
    for (UINTN Col = 0; Col < columns_; Col++) {
      chars_[(Row - 1) * columns_ + Col] = chars_[Row * columns_ + Col];
      attrs_[(Row - 1) * columns_ + Col] = attrs_[Row * columns_ + Col];
    }
  }
  for (UINTN Col = 0; Col < columns_; Col++) {
    chars_[(rows_ - 1) * columns_ + Col] = u' ';
    attrs_[(rows_ - 1) * columns_ + Col] = static_cast<UINT8>(mode_.Attribute);
  }
}

// Moves down without changing the column, as a line feed does; "A", line feed, "B" puts B in
// column 1. On the last row the text scrolls and the cursor row stays.
void TextConsole::NewLine() {
  if (static_cast<UINTN>(mode_.CursorRow) + 1 >= rows_) {
    ScrollUp();
  } else {
    mode_.CursorRow++;
  }
}

void TextConsole::PutChar(CHAR16 Char) {
  switch (Char) {
    case CHAR_CARRIAGE_RETURN:
      mode_.CursorColumn = 0;
      return;
    case CHAR_LINEFEED:
      NewLine();
      return;
    case CHAR_BACKSPACE:
      // Moves left without erasing, and stops at column 0 instead of going back to the previous
      // row.
      if (mode_.CursorColumn > 0) {
        mode_.CursorColumn--;
      }
      return;
    default:
      break;
  }
  if (Char < 0x20) {
    return;  // other control characters have no glyph
  }
  size_t Cell = static_cast<size_t>(mode_.CursorRow) * columns_ + static_cast<size_t>(mode_.CursorColumn);
  chars_[Cell] = Char;
  attrs_[Cell] = static_cast<UINT8>(mode_.Attribute);
  mode_.CursorColumn++;
  // Wraps as soon as the last column is filled, so the cursor never rests outside the grid. In an
  // 80-column mode, 80 characters followed by CR LF therefore advance two rows.
  if (static_cast<UINTN>(mode_.CursorColumn) >= columns_) {
    mode_.CursorColumn = 0;
    NewLine();
  }
}

EFI_STATUS TextConsole::OutputString(const CHAR16 *String) {
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (size_t I = 0; String[I] != 0; I++) {
    // The transcript also gets control characters and keeps text that later scrolls off the grid.
    AppendUtf8(&transcript_, String[I]);
    PutChar(String[I]);
  }
  return EFI_SUCCESS;
}

// Trailing blanks are cut and inner ones kept. The result is UTF-8, so its byte length can exceed
// the column count. A row outside the grid gives an empty string.
std::string TextConsole::Line(UINTN Row) const {
  std::string Out;
  if (Row >= rows_) {
    return Out;
  }
  size_t End = columns_;
  while (End > 0 && chars_[Row * columns_ + End - 1] == u' ') {
    End--;
  }
  for (size_t Col = 0; Col < End; Col++) {
    AppendUtf8(&Out, chars_[Row * columns_ + Col]);
  }
  return Out;
}

std::vector<std::string> TextConsole::Lines() const {
  std::vector<std::string> Out;
  for (UINTN Row = 0; Row < rows_; Row++) {
    Out.push_back(Line(Row));
  }
  return Out;
}

std::string TextConsole::Dump() const {
  std::string Out;
  for (UINTN Row = 0; Row < rows_; Row++) {
    Out += Line(Row);
    // Newlines separate rows, so 25 rows give 24 of them, blank rows included.
    if (Row + 1 < rows_) {
      Out += '\n';
    }
  }
  return Out;
}

CHAR16 TextConsole::CharAt(UINTN Column, UINTN Row) const {
  // 0 means outside the grid; an empty cell holds a space.
  return Column < columns_ && Row < rows_ ? chars_[Row * columns_ + Column] : 0;
}

UINT8 TextConsole::AttributeAt(UINTN Column, UINTN Row) const {
  // Here 0 can also be a real attribute, so it does not prove that the position is outside.
  return Column < columns_ && Row < rows_ ? attrs_[Row * columns_ + Column] : 0;
}

// --- Keyboard

bool TextConsole::QueueKeys(const std::string &Script, std::string *Error) {
  std::vector<ScriptedKey> Keys;
  std::string Problem;
  // The whole script is parsed before anything is queued, so a bad one leaves the queue unchanged.
  // Error may be null.
  if (!ParseKeyScript(Script, &Keys, &Problem)) {
    if (Error != nullptr) {
      *Error = Problem;
    }
    return false;
  }
  for (const ScriptedKey &K : Keys) {
    Enqueue(PendingKey{K.Key, K.DelayBefore100ns, false, K.Shot});
  }
  return true;
}

void TextConsole::QueueKey(const EFI_KEY_DATA &Key, UINT64 DelayBefore100ns) {
  Enqueue(PendingKey{Key, DelayBefore100ns, false, false});
}

void TextConsole::QueueShot(UINT64 DelayBefore100ns) { Enqueue(PendingKey{EFI_KEY_DATA{}, DelayBefore100ns, false, true}); }

void TextConsole::Enqueue(const PendingKey &Entry) {
  // The delay runs from now just for an entry that becomes the head. A later one waits until its
  // predecessor is taken: with delays 0 and 10,000,000 ticks, the second key is ready one second
  // after the first is read.
  if (keys_.empty()) {
    headReadyAt_ = TimeAfter(owner_.Now(), Entry.Delay);
  }
  keys_.push_back(Entry);
}

void TextConsole::TakeShot() {
  // The entry is removed and the next due time set before the handler runs, so the handler sees a
  // queue that has already moved on.
  keys_.pop_front();
  lastTaken_ = owner_.Now();
  if (!keys_.empty()) {
    headReadyAt_ = TimeAfter(owner_.Now(), keys_.front().Delay);
  }
  shotsTaken_++;
  if (shotHandler_) {
    takingShot_ = true;  // a handler that moves the clock does not take the next shot early
    // Passes the running number of the shot, starting at 1.
    shotHandler_(shotsTaken_);
    takingShot_ = false;
  }
}

void TextConsole::TakeDueShots() {
  // Stops a nested call made while the handler is running.
  if (takingShot_) {
    return;
  }
  // Loops because the next entry may be a shot with no delay, due as soon as this one is taken.
  while (!keys_.empty() && keys_.front().Shot && headReadyAt_ <= owner_.Now()) {
    TakeShot();
  }
}

// Empties the queue without regard to due times: shots are taken in order, keys are thrown away.
// Returns how many shots were taken.
unsigned TextConsole::TakeRemainingShots() {
  unsigned Taken = 0;
  while (!keys_.empty()) {
    if (keys_.front().Shot) {
      TakeShot();
      Taken++;
    } else {
      keys_.pop_front();
    }
  }
  return Taken;
}

bool TextConsole::NextShotTime(UINT64 *When) const {
  // A shot behind a waiting key does not count, as its due time is not known until that key is
  // read.
  if (keys_.empty() || !keys_.front().Shot || takingShot_) {
    return false;
  }
  *When = headReadyAt_;
  return true;
}

// Reports the due time of the head entry, whether it is a key or a shot.
bool TextConsole::NextKeyTime(UINT64 *When) const {
  if (keys_.empty()) {
    return false;
  }
  *When = headReadyAt_;
  return true;
}

// A shot at the head holds back the keys behind it until it has been taken.
bool TextConsole::KeyReady() const { return !keys_.empty() && !keys_.front().Shot && headReadyAt_ <= owner_.Now(); }

void TextConsole::Poll() {
  auto &I = Services::Of(owner_);
  // The stall comes first, so an entry that falls due during it is handled by this same poll.
  if (I.PollStep != 0) {
    I.StallUnits(I.PollStep);
  }
  TakeDueShots();
  if (!KeyReady() || keys_.front().Notified) {
    return;
  }
  // Marked before the callbacks run, so a key is announced once even if a callback polls again.
  keys_.front().Notified = true;
  // A copy, because a callback may read the key and so remove it from the queue.
  EFI_KEY_DATA Arrived = keys_.front().Key;
  // Indexed and checked against the size on each turn, since a callback may register another one
  // and make the vector grow.
  for (size_t N = 0; N < notifies_.size(); N++) {
    const EFI_KEY_DATA &Want = notifies_[N]->Key;
    bool Match = Want.Key.ScanCode == Arrived.Key.ScanCode && Want.Key.UnicodeChar == Arrived.Key.UnicodeChar;
    // Shift state counts only if the registration marks it valid; otherwise the key matches with
    // whatever shift is held. Toggle state is not compared.
    if ((Want.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 &&
        Want.KeyState.KeyShiftState != Arrived.KeyState.KeyShiftState) {
      Match = false;
    }
    if (Match) {
      notifies_[N]->Function(&Arrived);
    }
  }
}

void TextConsole::EndRunWhenScriptEnds(std::function<bool()> When, UINT64 Grace) {
  endWhen_ = std::move(When);
  endGrace_ = Grace;
  // Starts the grace period at this call, even if no key has been taken yet.
  lastTaken_ = owner_.Now();
}

EFI_STATUS TextConsole::ReadKey(EFI_KEY_DATA *Key, bool Extended) {
  Poll();
  // Tested after Poll, since a callback may already have consumed the key.
  if (!KeyReady()) {
    // The condition is called last, once the queue is empty and the grace has passed since the
    // last entry was taken. An unset one disables this ending, and the read just reports not
    // ready.
    if (keys_.empty() && endWhen_ && owner_.Now() - lastTaken_ >= endGrace_ && endWhen_()) {
      throw KeyScriptEnded();
    }
    return EFI_NOT_READY;
  }
  *Key = keys_.front().Key;
  // A toggle state given with the key wins; the one stored by SetState fills in where the key has
  // none.
  if (Extended && (Key->KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) == 0) {
    Key->KeyState.KeyToggleState = static_cast<EFI_KEY_TOGGLE_STATE>(toggle_ | EFI_TOGGLE_STATE_VALID);
  }
  keys_.pop_front();
  lastTaken_ = owner_.Now();
  if (!keys_.empty()) {
    // The delay of the next entry starts at this read, so a slow reader pushes the later keys
    // back.
    headReadyAt_ = TimeAfter(owner_.Now(), keys_.front().Delay);
  }
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetState(const EFI_KEY_TOGGLE_STATE *State) {
  if (State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((*State & EFI_TOGGLE_STATE_VALID) == 0) {
    return EFI_UNSUPPORTED;
  }
  // Stored without the valid bit, which ReadKey adds again when it hands the state out.
  toggle_ = static_cast<EFI_KEY_TOGGLE_STATE>(*State & ~EFI_TOGGLE_STATE_VALID);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::RegisterKeyNotify(const EFI_KEY_DATA *Key, EFI_KEY_NOTIFY_FUNCTION Function,
                                          VOID **NotifyHandle) {
  if (Key == nullptr || Function == nullptr || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Held by pointer so that the address used as handle stays the same when the vector grows.
  // Registering the same key twice gives two handles, and both callbacks run.
  notifies_.push_back(std::make_unique<KeyNotify>(KeyNotify{*Key, Function}));
  *NotifyHandle = notifies_.back().get();
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::UnregisterKeyNotify(VOID *NotifyHandle) {
  for (auto It = notifies_.begin(); It != notifies_.end(); ++It) {
    // Compares addresses without following the handle, so null or an unknown value ends in
    // EFI_INVALID_PARAMETER.
    if (It->get() == NotifyHandle) {
      notifies_.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace emu
