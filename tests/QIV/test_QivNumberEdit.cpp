// The value entry dialog on the offscreen platform: the keys the number field takes, the
// display decimal separator, the minimum text length and the outcome of OK, Cancel and an
// empty or unreadable number.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "QivNumberEdit.h"
#include "QivUnits.h"
#include "WindowTest.h"

namespace {

class NumberEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    oldSep = DisplayDecimalSep();
  }
  void TearDown() override { SetDisplayDecimalSep(oldSep); }
  // The dialog shown with the value, the field emptied and the keys typed.
  void Type(TDlgNumberEdit& dlg, const QString& keys) {
    dlg.show();
    dlg.NumberEdit()->clear();
    QTest::keyClicks(dlg.NumberEdit(), keys);
  }
  char oldSep = '.';
};

TEST_F(NumberEditTest, FieldTakesOnlyWhatANumberCanHold) {
  struct {
    char sep;
    bool negAllowed;
    const char* keys;
    const char* shown;
    double value;
  } cases[] = {
      {',', false, "1.5", "1,5", 1.5},        // "." becomes the display separator
      {'.', false, "2,25", "2.25", 2.25},     // and so does ","
      {'.', false, "1.2.3", "1.23", 1.23},    // a second separator is ignored
      {'.', false, "-7a b!", "7", 7},         // no minus, no letters
      {'.', true, "-7.5", "-7.5", -7.5},      // minus where negative numbers are allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    SetDisplayDecimalSep(c.sep);
    TDlgNumberEdit dlg;
    dlg.Prepare("Fill canister", "Amount (L):", c.negAllowed, 2, 0, false, 0, "", "");
    Type(dlg, c.keys);
    EXPECT_EQ(dlg.NumberEdit()->text().toStdString(), c.shown);
    double v = 99;
    EXPECT_TRUE(dlg.TakeResult(QDialog::Accepted, v, nullptr));
    EXPECT_DOUBLE_EQ(v, c.value);
  }
}

TEST_F(NumberEditTest, ShowsTheValueAndReturnsNothingOnCancelOrAnEmptyField) {
  SetDisplayDecimalSep(',');
  TDlgNumberEdit dlg;
  dlg.Prepare("Calibration", "Weight (g):", false, 3, 12.5, false, 0, "", "");
  EXPECT_EQ(dlg.NumberEdit()->text().toStdString(), "12,500");
  EXPECT_TRUE(dlg.StringEdit()->isHidden());
  dlg.show();
  SaveScreenshot(dlg, "value_entry");
  double v = 4;
  EXPECT_FALSE(dlg.TakeResult(QDialog::Rejected, v, nullptr));
  dlg.NumberEdit()->clear();
  EXPECT_FALSE(dlg.TakeResult(QDialog::Accepted, v, nullptr)) << "an empty field is a cancel";
  EXPECT_DOUBLE_EQ(v, 4);
  // A lone minus is no number: a conversion error, the value stays.
  TDlgNumberEdit neg;
  neg.Prepare("x", "y", true, 0, 0, false, 0, "", "");
  Type(neg, "-");
  EXPECT_THROW(neg.TakeResult(QDialog::Accepted, v, nullptr), EConvertError);
  EXPECT_DOUBLE_EQ(v, 4);
}

TEST_F(NumberEditTest, OkWaitsForTheMinimumTextLength) {
  SetDisplayDecimalSep('.');
  TDlgNumberEdit dlg;
  dlg.Prepare("Fill canister", "Amount (L):", false, 1, 1.0, true, 5, "", "Batch number:");
  dlg.show();
  EXPECT_FALSE(dlg.StringEdit()->isHidden());
  EXPECT_FALSE(dlg.OkButton()->isEnabled());
  QTest::keyClicks(dlg.StringEdit(), "B123");
  EXPECT_FALSE(dlg.OkButton()->isEnabled());
  QTest::keyClicks(dlg.StringEdit(), "4");
  EXPECT_TRUE(dlg.OkButton()->isEnabled());
  SaveScreenshot(dlg, "value_entry_with_batch");
  double v = 0;
  std::string batch;
  EXPECT_TRUE(dlg.TakeResult(QDialog::Accepted, v, &batch));
  EXPECT_DOUBLE_EQ(v, 1.0);
  EXPECT_EQ(batch, "B1234");
}

TEST_F(NumberEditTest, ExecuteAnswersThroughTheModalDialog) {
  SetDisplayDecimalSep('.');
  TOperator op([] {
    auto* dlg = qobject_cast<TDlgNumberEdit*>(QApplication::activeModalWidget());
    if (!dlg) return false;
    dlg->NumberEdit()->clear();
    QTest::keyClicks(dlg->NumberEdit(), "3.75");
    QTest::keyClick(dlg->NumberEdit(), Qt::Key_Return);
    return true;
  });
  double v = 0;
  EXPECT_TRUE(TDlgNumberEdit::Execute("Calibration", "Weight (g):", false, 2, v));
  EXPECT_DOUBLE_EQ(v, 3.75);
}

}  // namespace
