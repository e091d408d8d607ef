// Question callbacks and action requests.
//
// Questions flagged interactive (CONTROL_FLAG_INTERACTIVE) belong to drivers that want to
// see their values change. The engine calls the owning driver's HII Config Access Callback
// with the form-browser actions, passes the question's value in the IFR value form, writes
// back what the driver returns and carries out the action request the driver hands back.
// While a driver runs, a stack of (HII handle, variable index) contexts names the question
// being served, so that the driver can reach the varstores through BrowserCallback.
//
// An edit of an interactive question runs: SaveCallbackOldValue (old bytes kept), the new
// bytes written into the cache, InvokeQuestionCallback(kind 1). During CHANGING the driver
// gets the new value while its varstore (the cache) still answers the old one; when it
// accepts, the cache holds the new (or the driver's corrected) value and CHANGED follows;
// when it fails, the cache keeps the old value.
#ifndef SETUP_MODEL_CALLBACK_H
#define SETUP_MODEL_CALLBACK_H

#include "efi/Uefi.h"
#include "setup_model/SetupPages.h"
#include "efi/Protocol/HiiConfig.h"
#include "efi/Protocol/HiiDatabase.h"
#include "setup_model/SetupData.h"

// Kinds of InvokeQuestionCallback.
#define CALLBACK_KIND_CHANGE        1       // CHANGING, then CHANGED
#define CALLBACK_KIND_RETRIEVE      2
#define CALLBACK_KIND_FORM_OPEN     3
#define CALLBACK_KIND_FORM_CLOSE    4
#define CALLBACK_KIND_DEFAULT_STD   0x1000
#define CALLBACK_KIND_DEFAULT_MFG   0x1001

// The browser action kinds CallbackAllQuestions is given (the same numbers as the kinds).
#define BROWSER_ACTION_RETRIEVE   2
#define BROWSER_ACTION_FORM_OPEN  3
#define BROWSER_ACTION_FORM_CLOSE 4

// IFR value types beyond those of efi/Ifr.h that the callbacks pass.
#define CALLBACK_VALUE_TYPE_BUFFER 0x0B
#define CALLBACK_VALUE_TYPE_REF    0x0C

// Room of the callback context stack.
#define CALLBACK_CONTEXT_DEPTH 10

// Set while a driver's HII Config Access routine runs for the engine.
extern BOOLEAN InDriverCallback;
// Set while a driver's Callback runs; BrowserCallback is accepted while it is set.
extern BOOLEAN BrowserCallbackOpen;
// The browser action of the Callback in progress, 0 otherwise.
extern UINTN CurrentCallbackAction;
// Set by the action requests that discard a page; cleared before and after each callback.
extern UINT8 DiscardDuringCallback;
// Entry count of the ordered list whose new order is being committed (set by the ordered
// list control before it saves the old value and calls back).
extern UINT16 OrderedListEntryCount;

// Pushes (HiiHandle, VariableIndex) as the current context; a null handle pops. A push
// beyond CALLBACK_CONTEXT_DEPTH is refused (and its pop then pops nothing it did not push:
// the refused pushes are counted and their pops absorbed).
VOID PushCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 VariableIndex);
// The current context: both 0 when the stack is empty.
VOID GetCallbackContext(EFI_HII_HANDLE *HiiHandle, UINT32 *VariableIndex);
// Contexts pushed and not popped (refused pushes included).
UINTN CallbackContextDepth(VOID);

// Calls the Callback of the HII Config Access protocol on the driver handle of the package
// list HiiHandle. A failure to find the driver or its protocol is returned, as is a failing
// Callback status unchanged. Then the page removals the driver caused are applied, and a
// non-zero action request is carried out (its EFI_SUCCESS returned); else the purge's status.
EFI_STATUS CallConfigAccessCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT8 Type,
                                    EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION Action);

// Calls the control's driver back with the kind's action(s) (see the kinds above); any
// other kind gives EFI_UNSUPPORTED. Frees the saved old value and string at the end.
EFI_STATUS InvokeQuestionCallback(SetupControl *Control, UINT16 QuestionId, UINTN Kind);

// CHANGING of type ACTION with the question's prompt id as value (context pushed around it).
EFI_STATUS InvokeActionCallback(SetupControl *Control, UINT16 QuestionId);

// Frees any saved old value; for an interactive control saves a copy of its current value.
VOID SaveCallbackOldValue(SetupControl *Control);
// Frees any saved string; for an interactive control saves a copy of Text of the question's
// value width (the password dialogs give the typed text here).
VOID SaveCallbackOldString(SetupControl *Control, const CHAR16 *Text);

// With BrowserCallbackOpen set, calls every interactive control of every page with a
// non-zero HII handle back with Kind, in page and control order.
VOID CallbackAllQuestions(UINTN Kind);

// CHANGED with a 64-bit number to the handle's driver; the request and the status are
// ignored; returns the status of applying the page removals.
EFI_STATUS SendChangedCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT64 Value);

// Carries out a driver's action request (1 reset, 2 submit, 3 exit confirmations; 4 to 7
// form-level submit and discard of CurrentFormPage), then empties the visited-page list.
EFI_STATUS ApplyActionRequest(EFI_BROWSER_ACTION_REQUEST Request);

// Sets the string to an empty text in every language of the language table.
VOID SetHiiStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);

// The setup pages' confirmations and the form navigation that the action requests use are
// declared in setup_model/SetupPages.h.

// Frees what the unit keeps (saved values, scratch string ids) and returns its state to the
// load-time values.
VOID CallbackResetGlobals(VOID);

#endif  // SETUP_MODEL_CALLBACK_H
