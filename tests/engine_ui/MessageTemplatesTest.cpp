// The template message box: the fixed templates' texts, the answers by key, and the
// action source it makes for itself.
#include <gtest/gtest.h>

#include <string>

#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup.h"
#include "tests/engine_ui/PopupTestFixture.h"

namespace {

class MessageTemplatesTest : public PopupPlatformTest {};

TEST_F(MessageTemplatesTest, EscReturnsOneForEveryButtonSet) {
  const UINT8 Types[] = {TEMPLATE_BOX_OK, 0x02, TEMPLATE_BOX_YES_NO, TEMPLATE_BOX_HELP};
  for (UINT8 Type : Types) {
    SCOPED_TRACE(Type);
    // The box reads its keys while ShowTemplateMessageBox runs, so they have to be queued before
    // the call.
    ASSERT_TRUE(Console->QueueKeys("ESC"));
    // Starts at a value other than the expected one, so the check below proves that the call wrote
    // it.
    EFI_STATUS Status = EFI_NOT_READY;
    EXPECT_EQ(ShowTemplateMessageBox(&MsgExitWithoutSaving, Type, &Status), 1);
    EXPECT_EQ(Status, EFI_SUCCESS);
  }
  EXPECT_EQ(BoxActionSource, nullptr);  // made for the box and gone with it
}

TEST_F(MessageTemplatesTest, ConfirmationShowsTheTemplatesTitleAndMessageAndConsentIsZero) {
  // RIGHT and LEFT cancel out, so ENTER answers with the button that was selected at the start.
  ASSERT_TRUE(Console->QueueKeys("RIGHT LEFT ENTER"));
  EXPECT_EQ(ShowTemplateMessageBox(&MsgSaveAndExit, TEMPLATE_BOX_YES_NO, nullptr), 0);
  EXPECT_TRUE(ScreenShows(" Save & Exit Setup ")) << Screen();
  EXPECT_TRUE(ScreenShows("Save configuration and exit?")) << Screen();
}

TEST_F(MessageTemplatesTest, GeneralHelpIsLeftJustifiedLineByLine) {
  ASSERT_TRUE(Console->QueueKeys("ENTER"));
  EXPECT_EQ(ShowTemplateMessageBox(&MsgGeneralHelp, TEMPLATE_BOX_HELP, nullptr), 0);
  int First = RowOf("Enter     : Select");
  int Last = RowOf("<M>       : Scroll help area downwards");
  ASSERT_GE(First, 0) << Screen();
  ASSERT_GE(Last, 0) << Screen();
  // Eight rows apart is nine rows counted inclusively; a wrapped or dropped line in between fails
  // here.
  EXPECT_EQ(Last - First, 8);
  // The two lines differ in length, so centring would start them in different columns.
  EXPECT_EQ(Console->Line(First).find("Enter"), Console->Line(Last).find("<M>"));
}

TEST_F(MessageTemplatesTest, TemplateWithoutTitleShowsNoTitleLine) {
  MessageTemplate Untitled = {0, 0, 0, TEMPLATE_ENGINE_HANDLE, 0x4A};
  ASSERT_TRUE(Console->QueueKeys("ENTER"));
  EXPECT_EQ(ShowTemplateMessageBox(&Untitled, TEMPLATE_BOX_OK, nullptr), 0);
  int Message = RowOf("Invalid Input Range");
  // Keeps Message - 2 a valid row; a text that is not found gives a negative row.
  ASSERT_GT(Message, 2) << Screen();
  std::string Top = Console->Line(Message - 2);
  EXPECT_NE(Top.find("\u250C\u2500\u2500"), std::string::npos) << Screen();
  EXPECT_EQ(Top.find("ERROR"), std::string::npos);
}

TEST_F(MessageTemplatesTest, BoxThatCannotBeCreatedReportsNotShownAndTheFailure) {
  // Zero lets no further allocation succeed; -1 below lifts the limit before the checks run.
  P().FailAllocationsAfter(0);
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 Answer = ShowTemplateMessageBox(&MsgInvalidPassword, TEMPLATE_BOX_OK, &Status);
  P().FailAllocationsAfter(-1);
  EXPECT_EQ(Answer, TEMPLATE_BOX_NOT_SHOWN);
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(BoxActionSource, nullptr);
  // Status still holds EFI_OUT_OF_RESOURCES here, so the new error code must come from this call.
  EXPECT_EQ(ShowTemplateMessageBox(nullptr, TEMPLATE_BOX_OK, &Status), TEMPLATE_BOX_NOT_SHOWN);
  EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
}

}  // namespace
