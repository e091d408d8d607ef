// A text console of the emulated platform: Simple Text Output as a character grid with
// attributes, and Simple Text Input and Input Ex fed from a key queue, on one handle.
#ifndef EMU_TEXT_CONSOLE_H
#define EMU_TEXT_CONSOLE_H

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "emu/Platform.h"

namespace emu {

// Thrown by a key read once the key script is used up (TextConsole::EndRunWhenScriptEnds);
// it unwinds back to the platform's run loop like a reset.
class KeyScriptEnded : public std::exception {
 public:
  const char *what() const noexcept override { return "the key script ended"; }
};

class TextConsole {
 public:
  // Made by Platform::AddTextConsole; Index numbers the platform's consoles from 0.
  TextConsole(Platform &Owner, UINT32 Index);
  ~TextConsole();
  TextConsole(const TextConsole &) = delete;
  TextConsole &operator=(const TextConsole &) = delete;

  // --- Screen.
  UINTN Columns() const { return columns_; }
  UINTN Rows() const { return rows_; }
  INT32 ModeNumber() const { return mode_.Mode; }
  // One UTF-8 line per row, trailing blanks removed.
  std::vector<std::string> Lines() const;
  std::string Line(UINTN Row) const;
  std::string Dump() const;  // Lines() joined with '\n'
  CHAR16 CharAt(UINTN Column, UINTN Row) const;
  UINT8 AttributeAt(UINTN Column, UINTN Row) const;
  INT32 CursorColumn() const { return mode_.CursorColumn; }
  INT32 CursorRow() const { return mode_.CursorRow; }
  bool CursorVisible() const { return mode_.CursorVisible != 0; }
  INT32 Attribute() const { return mode_.Attribute; }
  // Everything written with OutputString, as UTF-8 (CR LF kept as written).
  const std::string &Transcript() const { return transcript_; }
  // The modes QueryMode answers, by mode number; {0, 0} marks a number that is not supported.
  // The default is {80, 25}, {100, 31}, {80, 24}. Selects mode 0 and clears the screen.
  void SetModes(const std::vector<std::pair<UINTN, UINTN>> &Modes);

  // --- Keyboard.
  // Queues the keys of a script (see ParseKeyScript); false and nothing queued on a bad script.
  bool QueueKeys(const std::string &Script, std::string *Error = nullptr);
  void QueueKey(const EFI_KEY_DATA &Key, UINT64 DelayBefore100ns = 0);
  size_t PendingKeyCount() const { return keys_.size(); }
  // The virtual time at which the next queued key can be read or the next shot comes due
  // (false when nothing is queued).
  bool NextKeyTime(UINT64 *When) const;
  // Screen shots of the script ("shot"): a shot at the head of the queue is taken once the
  // clock reaches its time (the keys behind it wait for it), and the handler is called with
  // the shot's number, counting from 1. Without a handler a shot is only counted.
  void SetShotHandler(std::function<void(unsigned)> Handler) { shotHandler_ = std::move(Handler); }
  void QueueShot(UINT64 DelayBefore100ns = 0);
  // The time at which the shot at the head of the queue comes due (false when the head is
  // not a shot, or while a shot is being taken); the platform's clock stops there and calls
  // TakeDueShots, which takes the shots at the head whose time has come.
  bool NextShotTime(UINT64 *When) const;
  void TakeDueShots();
  // Takes every shot still queued, in order, and drops the keys between them (the end of a
  // run that never reached them). Returns how many were taken.
  unsigned TakeRemainingShots();
  unsigned ShotsTaken() const { return shotsTaken_; }
  // Ends the run once the script is used up: a key read that finds the queue empty, Grace
  // (100 ns units) of virtual time after the last key or shot was taken, while When() holds,
  // throws KeyScriptEnded (a user who stops typing while setup runs: the run has nothing more
  // to show). Without it an empty queue only answers EFI_NOT_READY.
  void EndRunWhenScriptEnds(std::function<bool()> When, UINT64 Grace);
  EFI_KEY_TOGGLE_STATE ToggleState() const { return toggle_; }

  // --- Protocols (installed on Handle()).
  EFI_HANDLE Handle() const { return handle_; }
  void SetHandle(EFI_HANDLE Handle) { handle_ = Handle; }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn() { return &in_.Proto; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx() { return &inEx_.Proto; }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut() { return &out_.Proto; }
  UINT32 Index() const { return index_; }
  // Keeps an object (an extra protocol installed on the console's handle) alive as long as
  // the console.
  void KeepAlive(std::shared_ptr<void> Object) { attached_.push_back(std::move(Object)); }

  // The protocol members, reached from the EFIAPI thunks.
  EFI_STATUS OutputString(const CHAR16 *String);
  EFI_STATUS QueryMode(UINTN ModeNumber, UINTN *Columns, UINTN *Rows) const;
  EFI_STATUS SetMode(UINTN ModeNumber);
  EFI_STATUS SetAttribute(UINTN Attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(UINTN Column, UINTN Row);
  EFI_STATUS EnableCursor(BOOLEAN Visible);
  EFI_STATUS ResetOutput();
  EFI_STATUS ReadKey(EFI_KEY_DATA *Key, bool Extended);
  EFI_STATUS SetState(const EFI_KEY_TOGGLE_STATE *State);
  EFI_STATUS RegisterKeyNotify(const EFI_KEY_DATA *Key, EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle);
  EFI_STATUS UnregisterKeyNotify(VOID *NotifyHandle);
  // TRUE when a key can be read now (the WaitForKey events are then signalled).
  bool KeyReady() const;

  // Containers that let a thunk find its console from the protocol pointer.
  struct InBlock {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL Proto;
    UINT64 Magic;
    TextConsole *Owner;
  };
  struct InExBlock {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL Proto;
    UINT64 Magic;
    TextConsole *Owner;
  };
  struct OutBlock {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Proto;
    UINT64 Magic;
    TextConsole *Owner;
  };

 private:
  struct PendingKey {
    EFI_KEY_DATA Key;
    UINT64 Delay;
    bool Notified;
    bool Shot;
  };
  struct KeyNotify {
    EFI_KEY_DATA Key;
    EFI_KEY_NOTIFY_FUNCTION Function;
  };

  void PutChar(CHAR16 Char);
  void NewLine();
  void ScrollUp();
  void Poll();  // advances the clock by the poll step and runs key notifies of an arrived key
  void Enqueue(const PendingKey &Entry);
  void TakeShot();  // the head is a shot: pops it, times the next entry, calls the handler

  Platform &owner_;
  UINT32 index_;
  EFI_HANDLE handle_ = nullptr;
  InBlock in_{};
  InExBlock inEx_{};
  OutBlock out_{};
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  std::vector<std::pair<UINTN, UINTN>> modes_;
  UINTN columns_ = 80;
  UINTN rows_ = 25;
  std::vector<CHAR16> chars_;
  std::vector<UINT8> attrs_;
  std::string transcript_;

  std::deque<PendingKey> keys_;
  UINT64 headReadyAt_ = 0;  // when keys_.front() can be read
  EFI_KEY_TOGGLE_STATE toggle_ = 0;
  std::function<void(unsigned)> shotHandler_;
  std::function<bool()> endWhen_;
  UINT64 endGrace_ = 0;
  UINT64 lastTaken_ = 0;  // virtual time the last key or shot left the queue
  unsigned shotsTaken_ = 0;
  bool takingShot_ = false;
  std::vector<std::unique_ptr<KeyNotify>> notifies_;
  std::vector<std::shared_ptr<void>> attached_;
};

}  // namespace emu

#endif  // EMU_TEXT_CONSOLE_H
