/*
 * Checks the joined terms text against the string table, then runs the dialog once for each way of
 * leaving it. The text tests need no window. The dialog test acts in a callback while Run blocks,
 * copies what is displayed into locals, and compares them after Run has returned.
 */
#include "install/ui/TermsDialog.h"

#include "install/resources/StringTable.h"
#include "install/ui/SetupDialogTestSupport.h"
#include "install/ui/TemplateControls.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace install {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // Stepping by one also counts overlapping matches: "aa" is found twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(TermsText, EntriesEightToSeventeenWithTheBrand) {
  const std::string text = TermsText("Coralbay");
  EXPECT_EQ(Count(text, "%s"), 0u);
  EXPECT_EQ(Count(text, "Coralbay"), 5u);  // three in entry 8, two in entry 11
  std::string expected;
  for (int entry = 8; entry <= 17; ++entry) expected += FormatWithBrand(*LoadString(entry), "Coralbay");
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(text.ends_with(std::string(6, ' ')));  // entries 12 to 17 are one blank each
}

TEST(TermsText, EachEntryIsCutTo1023CharactersAfterFormatting) {
  const std::string brand(400, 'B');
  const std::string text = TermsText(brand);
  const std::string entry8 = FormatWithBrand(*LoadString(8), brand);
  // Three brands of 400 characters already make 1200, so entry 8 must be cut and entry 9 must
  // begin at offset 1023.
  ASSERT_GT(entry8.size(), 1023u);
  EXPECT_EQ(text.substr(0, 1023), entry8.substr(0, 1023));
  EXPECT_EQ(text.substr(1023, 10), std::string(LoadString(9)->substr(0, 10)));
}

TEST(TermsDialog, AgreeDisagreeAndEscape) {
  Installer().brandName = "Coralbay";
  const struct {
    int button;  // 1 "I agree", 2 "I disagree", 0 Escape
    int result;
  } cases[] = {{1, 0}, {2, 1}, {0, 1}};
  // A new dialog for each case, so no result carries over.
  for (const auto& c : cases) {
    TermsDialog dialog;
    QString shown;
    QString caption;
    WhenShown(dialog, [&] {
      shown = ControlOf<QPlainTextEdit>(dialog, 1035)->toPlainText();
      caption = dialog.window()->windowTitle();
      if (c.button == 0) {
        dialog.window()->reject();
      } else {
        ControlOf<QPushButton>(dialog, c.button)->click();
      }
    });
    EXPECT_EQ(dialog.Run(), c.result) << c.button;
    EXPECT_EQ(shown, ToDisplay(TermsText("Coralbay")));
    EXPECT_EQ(caption, "Coralbay License Agreement");
  }
}

}  // namespace
}  // namespace install
