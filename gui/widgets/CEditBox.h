// CEditBox (kind 1006): the single-line entry field of NUMERIC, STRING and PASSWORD controls
// and of the dialogs' own edit fields. It shows the committed value as text, lets the user
// replace it key by key (characters are appended, backspace removes the last one; there is
// no caret), checks length, range and step on Enter and reports each change and each commit
// to its callback. Clicking it opens the on-screen input panel in the field's entry mode.
//
// Limits come from the item data: for integers the limits record {kind, minimum, maximum,
// step, display base} (natural alignment, the step half the value's width, at least one
// byte), for texts GuiTextLimits. An integer field takes as many characters as the wider of
// its limits needs (at least one) and has no minimum length; its range is checked on the
// whole 64-bit value typed, before it is narrowed. A step of 0 or less does not step.
//
// A password (value type 114) is never shown: the field shows one mask character per
// character typed, and its text reaches only the callback, key by key.
//
// Events to the callback: 31 before a change, 9 on an accepted commit (integers: the 64-bit
// value; texts: the edit buffer), and for passwords the action code of every typed or
// deleted character with the character as detail (the callback may rewrite it; 0 or 0x2000
// drops it). A value out of range shows the error dialog and restores the committed text.
#ifndef GUI_WIDGETS_CEDIT_BOX_H
#define GUI_WIDGETS_CEDIT_BOX_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CTextView;

// Characters the callback of a password field may give back to drop the character typed.
#define EDIT_BOX_DROP_NONE 0x0000
#define EDIT_BOX_DROP_CHAR 0x2000

// The entry modes of the on-screen input panel.
enum : UINT32 {
  EditPanelModeNone = 0,
  EditPanelModeDecimal = 1,
  EditPanelModeText = 3,  // texts and hexadecimal numbers
};

class CEditBox : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CEditBox(CView *Parent);
  ~CEditBox() override;

  // Released over another view while focused: the panel is let go (unless the button is
  // held inside it) and a pending direct edit is committed.
  VOID OnPointerUpOutside(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Opens the on-screen input panel in the field's entry mode.
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Key editing: arrows and Tab navigate, Enter commits, plus and minus step a number,
  // backspace removes the last character, other character keys are typed.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
  // An emptied field gets its committed text back; a pending direct edit is committed; the
  // panel is let go.
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // Text alignment (312), text x (333) and direct edit (355), then font and colours.
  VOID SetProperties(GuiProperty *List) override;
  // Stores the type and derives the display base and the length limits from the item data.
  VOID SetValueType(UINT32 Type) override;
  // Keeps the value; the committed text and the edit buffer follow it.
  VOID SetValueText(VOID *Block, UINT32 Size) override;
  VOID SetState(INT32 NewState) override;
  // The text view's view.
  CView *GetContentView() override;
  // Background, text, fill and border colours from the state, hover and focus.
  VOID UpdateAppearance() override;

  CHAR16 *DisplayText;  // owned: the committed value as text
  CHAR16 MaskChar;      // shown for every character of a password
  CHAR16 *EditBuffer;   // owned: the text being edited (room for Capacity characters)
  CHAR16 *MaskBuffer;   // owned: Length mask characters (passwords only)
  UINT16 Length;
  UINT16 MinLength;
  UINT16 MaxLength;
  UINT8 DisplayBase;
  CTextView *Text;  // owned through the view tree
  UINT8 DirectEdit;
  UINT8 Edited;

 private:
  BOOLEAN Alive() const { return View != nullptr; }
  BOOLEAN IsPassword() const;
  BOOLEAN IsFull() const;
  VOID FreeBuffers();
  VOID ShowEdit();
  VOID ShowText(const CHAR16 *Shown);
  VOID Restore();
  VOID ReplaceText(CHAR16 *NewText);
  VOID ApplyAutoSize();
  BOOLEAN TypeKey(ActionCode Action);
  BOOLEAN TypeChar(CHAR16 Char, ActionCode Action, BOOLEAN AsTyped);
  BOOLEAN Backspace();
  BOOLEAN PlusMinus(ActionCode Action);
  VOID StepNumber(BOOLEAN Up);
  BOOLEAN Commit();
  VOID CommitNumber();
  VOID RefuseInput();
  BOOLEAN IsNetworkPassword() const;

  UINT16 Capacity;  // characters the edit and mask buffers hold without the terminator
};

#endif  // GUI_WIDGETS_CEDIT_BOX_H
