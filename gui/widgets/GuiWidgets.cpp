/*
 * Maps widget kinds to the functions that create them and hands that table to the GUI core. A
 * create function takes the parent view and returns a finished widget or null; Make supplies one
 * per widget class, and MakePlaceholder serves several kinds at once. RegisterGuiWidgets has to
 * run before the core creates widgets by kind, since this call is what gives it the rows.
 */
#include "gui/widgets/GuiWidgets.h"

#include "gui/core/GuiItem.h"
#include "gui/widgets/CDatePicker.h"
#include "gui/widgets/CDropDown.h"
#include "gui/widgets/CEditBox.h"
#include "gui/widgets/CHorizontalListContainer.h"
#include "gui/widgets/CImageButton.h"
#include "gui/widgets/COptionListPopup.h"
#include "gui/widgets/CPageContainer.h"
#include "gui/widgets/CPicture.h"
#include "gui/widgets/CPlaceholderWidget.h"
#include "gui/widgets/CPlacementPanel.h"
#include "gui/widgets/CProgressBar.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/CSeparator.h"
#include "gui/widgets/CSlidingPage.h"
#include "gui/widgets/CStandaloneOptionItem.h"
#include "gui/widgets/CTextLabel.h"
#include "gui/widgets/CTimePicker.h"
#include "gui/widgets/CTitledPicture.h"
#include "gui/widgets/CToggleSwitch.h"
#include "gui/widgets/CVerticalListContainer.h"
#include "gui/widgets/CVomoSetupPageContainer.h"

// Instantiated for each class named in the table, which gives the rows plain functions of one
// common form. The returned widget no longer carries the creator's reference, so a caller must not
// release it on that account.
template <class T>
static CGuiObject *Make(CView *Parent) {
  T *Widget = GuiNew<T>(Parent);
  if (Widget == nullptr) {
    return nullptr;
  }
  if (Widget->GetView() == nullptr) {  // no memory for its view
    // A new widget carries two references, of which the success path drops one, the creator's.
    // Here both must go, or the half-built widget would stay in memory.
    Widget->Release();
    Widget->Release();
    return nullptr;
  }
  return GuiDropCreatorReference(Widget);
}

// Kinds whose own class is not built yet show their item's text in a placeholder.
static CGuiObject *MakePlaceholder(CView *Parent) { return Make<CPlaceholderWidget>(Parent); }

// One row per widget kind. Kinds 1007 (a bare view the item tree makes itself) and 1014
// have no widget.
static const GuiWidgetFactoryRow FactoryRows[] = {
    // Kind                          Create
    {GuiKindTextLabel,               Make<CTextLabel>},
    {GuiKindPushButton,              Make<CPushButton>},
    {GuiKindToggleSwitch,            Make<CToggleSwitch>},
    {GuiKindOptionListPopup,         Make<COptionListPopup>},
    {GuiKindPicture,                 Make<CPicture>},
    {GuiKindEditBox,                 Make<CEditBox>},
    {GuiKindBareView,                nullptr},
    {GuiKindDropDown,                Make<CDropDown>},
    {GuiKindSlider,                  MakePlaceholder},
    {GuiKindDatePicker,              Make<CDatePicker>},
    {GuiKindTimePicker,              Make<CTimePicker>},
    {GuiKindProgressBar,             Make<CProgressBar>},
    {GuiKindStandaloneOptionItem,    Make<CStandaloneOptionItem>},
    {GuiKindNone,                    nullptr},
    {GuiKindClockDisplay,            MakePlaceholder},
    {GuiKindCurveChart,              MakePlaceholder},
    {GuiKindTitledPicture,           Make<CTitledPicture>},
    {GuiKindSeparator,               Make<CSeparator>},
    {GuiKindRotatingImage,           MakePlaceholder},
    {GuiKindFadingImageButton,       MakePlaceholder},
    {GuiKindImageButton,             Make<CImageButton>},
    {GuiKindValueButton,             MakePlaceholder},
    {GuiKindPageContainer,           Make<CPageContainer>},
    {GuiKindVerticalList,            Make<CVerticalListContainer>},
    {GuiKindHorizontalList,          Make<CHorizontalListContainer>},
    {GuiKindPlacementPanel,          Make<CPlacementPanel>},
    {GuiKindSlidingStrip,            MakePlaceholder},
    {GuiKindFlowPanel,               MakePlaceholder},
    {GuiKindGridPanel,               MakePlaceholder},
    {GuiKindTreeNode,                MakePlaceholder},
    {GuiKindFanCurveEditor,          MakePlaceholder},
    {GuiKindSlidingPage,             Make<CSlidingPage>},
    {GuiKindSetupPageContainer,      Make<CVomoSetupPageContainer>},
};

// The count follows from the array's size, so a row added to the table needs no change here. Rows
// with a null create function are counted too, so a walk over the table must test for null before
// calling.
const GuiWidgetFactoryRow *GuiWidgetFactoryTable(UINTN *Count) {
  *Count = sizeof(FactoryRows) / sizeof(FactoryRows[0]);
  return FactoryRows;
}

VOID RegisterGuiWidgets(VOID) {
  UINTN Count = 0;
  const GuiWidgetFactoryRow *Rows = GuiWidgetFactoryTable(&Count);
  // The rows are static data, so the pointer stays valid however long the core keeps it.
  GuiSetWidgetFactory(Rows, Count);
}
