/*
 * These tests cover a byte editor of fixed capacity that shows each line of eight bytes as hex
 * pairs followed by a character column, with a caret on a high nibble, a low nibble or a
 * character. The fixture builds a shown, focused editor whose viewport fits an exact number of
 * lines. Tests drive it with real key presses and mouse clicks, then check it through GetData,
 * LineText, CaretIndex, CaretMode and Top. Each test builds a fresh editor.
 */
#include "ui/hex_key_edit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/application.h"

namespace {

using Mode = CHexKeyEdit::Caret;

class HexKeyEdit : public ::testing::Test {
 protected:
  // Widgets need an application object, so it must exist before any editor is made.
  void SetUp() override { ASSERT_TRUE(qm::ui::EnsureApplication()); }

  // A shown, focused editor whose viewport holds exactly `lines` lines.
  std::unique_ptr<CHexKeyEdit> Make(int capacity, int lines = 4) {
    auto edit = std::make_unique<CHexKeyEdit>(capacity);
    const int lh = edit->LineHeight();
    // The widget height is lines*lh plus the frame (height minus viewport height); for example,
    // with lh 16 and four lines the viewport gets 64. The viewport is set again after show so the
    // visible line count comes out exact.
    edit->resize(400, lines * lh + edit->height() - edit->viewport()->height());
    edit->show();
    edit->viewport()->resize(edit->viewport()->width(), lines * lh);
    edit->activateWindow();
    edit->setFocus();
    return edit;
  }

  static std::vector<uint8_t> Data(const CHexKeyEdit& edit) {
    // The buffer is sized to Length, so the whole content is read back.
    std::vector<uint8_t> bytes(size_t(edit.Length()));
    edit.GetData(bytes.data(), int(bytes.size()));
    return bytes;
  }

  static void Type(CHexKeyEdit& edit, const char* keys) { QTest::keyClicks(&edit, QString::fromLatin1(keys)); }
};

// Thirty-two bytes at eight per line give four lines of "00" pairs and dots. No caret exists until
// a click or a key places one.
TEST_F(HexKeyEdit, ANewEditorHoldsCapacityZeroBytesShownAsZeroPairsAndDots) {
  auto edit = Make(32);
  EXPECT_EQ(edit->Length(), 32);
  EXPECT_EQ(edit->CaretMode(), Mode::kNoCaret);
  for (int line = 0; line < 4; ++line)
    EXPECT_EQ(edit->LineText(line), QStringLiteral("00 00 00 00 00 00 00 00 ........")) << line;
  EXPECT_EQ(Data(*edit), std::vector<uint8_t>(32, 0));
}

TEST_F(HexKeyEdit, AShortLastLineIsPaddedInTheHexColumnAndPrintsTheBytesItHas) {
  auto edit = Make(10);
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 'A', 0xFF};
  edit->SetData(bytes, 10);
  EXPECT_EQ(edit->LineText(1), QStringLiteral("41 FF                   A") + QChar(0xFF));
}

// Each row: bytes set, where the caret is put (index, mode), what is typed,
// then the byte expected at `checkAt` and where the caret ends.
struct TypingCase {
  const char* name;
  int startIndex;
  Mode startMode;
  // Key values below 0x80 are sent as typed text, and the rest as Qt::Key codes.
  std::vector<int> keys;  // Qt key codes; letters as their characters
  int checkAt;
  uint8_t expected;
  int endIndex;
  Mode endMode;
};

TEST_F(HexKeyEdit, TypingFollowsTheNibbleAndCaretRules) {
  const TypingCase cases[] = {
      {"two digits fill a byte and go on to the next", 0, Mode::kHighNibble, {'1', 'f'}, 0, 0x1F, 1, Mode::kHighNibble},
      {"upper-case hex is refused", 0, Mode::kHighNibble, {'F'}, 0, 0x00, 0, Mode::kHighNibble},
      {"other letters are refused", 0, Mode::kHighNibble, {'g', 'x'}, 0, 0x00, 0, Mode::kHighNibble},
      {"a low nibble alone", 3, Mode::kLowNibble, {'7'}, 3, 0x07, 4, Mode::kHighNibble},
      {"backspace on the low nibble clears it and steps back to the high one", 0, Mode::kHighNibble,
       {'1', 'f', Qt::Key_Left, Qt::Key_Backspace}, 0, 0x10, 0, Mode::kHighNibble},
      {"backspace on the high nibble goes to the previous byte's low nibble", 1, Mode::kHighNibble,
       {Qt::Key_Backspace}, 1, 0x00, 0, Mode::kLowNibble},
      {"the character column stores any character", 2, Mode::kCharColumn, {'A', 'z'}, 2, 'A', 4, Mode::kCharColumn},
      {"backspace in the character column zeroes and steps back", 2, Mode::kCharColumn,
       {'A', 'B', Qt::Key_Left, Qt::Key_Backspace}, 3, 0x00, 2, Mode::kCharColumn},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto edit = Make(16);
    const std::vector<uint8_t> zero(16, 0);
    edit->SetData(zero.data(), 16);
    // Place the caret with the mouse, as a user would.
    const int cw = edit->CharWidth();
    const int lh = edit->LineHeight();
    const int line = c.startIndex / 8, column = c.startIndex % 8;
    // Each hex byte takes three columns: two digits and a space. The character column starts at
    // column 24, and each click lands mid-cell. For example, index 3 on the low nibble is (9+1)*cw
    // + cw/2.
    const int x = c.startMode == Mode::kCharColumn ? cw * 24 + column * cw + cw / 2
                                                   : (3 * column + (c.startMode == Mode::kLowNibble ? 1 : 0)) * cw + cw / 2;
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(x, line * lh + lh / 2));
    ASSERT_EQ(edit->CaretIndex(), c.startIndex);
    ASSERT_EQ(edit->CaretMode(), c.startMode);
    for (int key : c.keys) {
      // Characters go through keyClicks so the editor receives the exact text, which lets 'F' be
      // told from 'f'.
      if (key < 0x80) QTest::keyClicks(edit.get(), QString(QChar(key)));
      else QTest::keyClick(edit.get(), Qt::Key(key));
    }
    EXPECT_EQ(Data(*edit)[size_t(c.checkAt)], c.expected);
    EXPECT_EQ(edit->CaretIndex(), c.endIndex);
    EXPECT_EQ(edit->CaretMode(), c.endMode);
  }
}

TEST_F(HexKeyEdit, TheCaretStaysInsideTheData) {
  auto edit = Make(16);
  const std::vector<uint8_t> zero(16, 0);
  edit->SetData(zero.data(), 16);
  QTest::keyClick(edit.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(edit->CaretIndex(), 15);
  QTest::keyClick(edit.get(), Qt::Key_Right);  // high -> low nibble of the last byte
  EXPECT_EQ(edit->CaretMode(), Mode::kLowNibble);
  QTest::keyClick(edit.get(), Qt::Key_Right);  // past the end: the same byte, high nibble
  EXPECT_EQ(edit->CaretIndex(), 15);
  EXPECT_EQ(edit->CaretMode(), Mode::kHighNibble);
  QTest::keyClick(edit.get(), Qt::Key_Down);   // no line below: stays
  EXPECT_EQ(edit->CaretIndex(), 15);
  QTest::keyClick(edit.get(), Qt::Key_Home);
  EXPECT_EQ(edit->CaretIndex(), 8);
  QTest::keyClick(edit.get(), Qt::Key_End);
  EXPECT_EQ(edit->CaretIndex(), 15);
  QTest::keyClick(edit.get(), Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(edit.get(), Qt::Key_Up);
  EXPECT_EQ(edit->CaretIndex(), 0);
  QTest::keyClick(edit.get(), Qt::Key_Left);   // below 0 becomes 0
  EXPECT_EQ(edit->CaretIndex(), 0);
}

TEST_F(HexKeyEdit, ShrinkAndGrowChangeTheEndAndKeepTheCaretInside) {
  auto edit = Make(32);
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
  edit->SetData(bytes.data(), 32);
  QTest::keyClick(edit.get(), Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(edit->CaretIndex(), 31);

  // Removing 8 of 32 bytes leaves 24 and pulls the caret from 31 to 23. Grow then restores length
  // 32 with zeros, and calls whose first argument is not the current length change nothing.
  edit->Shrink(32, 8);
  EXPECT_EQ(edit->Length(), 24);
  EXPECT_EQ(edit->CaretIndex(), 23);
  EXPECT_EQ(Data(*edit), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24));

  edit->Grow(24, 8);
  std::vector<uint8_t> grown(bytes.begin(), bytes.begin() + 24);
  grown.resize(32, 0);
  EXPECT_EQ(Data(*edit), grown) << "the bytes dropped before come back as zeros";

  edit->Grow(10, 8);    // not at the end: nothing
  edit->Shrink(40, 8);  // past the end: nothing
  EXPECT_EQ(edit->Length(), 32);
}

// GetData returns the length, 4, whatever the buffer size. It copies only that many bytes, so
// out[4] keeps 0xEE.
TEST_F(HexKeyEdit, GetDataCopiesNoMoreThanTheLength) {
  auto edit = Make(4);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  edit->SetData(bytes, 4);
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(edit->GetData(out, 8), 4);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_EQ(edit->GetData(out, 2), 4);
}

TEST_F(HexKeyEdit, TheViewFollowsTheCaretAndTheScrollBarCarriesIt) {
  auto edit = Make(80, 4);  // ten lines, four shown
  const std::vector<uint8_t> zero(80, 0);
  edit->SetData(zero.data(), 80);
  ASSERT_EQ(edit->VisibleLines(), 4);
  QScrollBar* bar = edit->verticalScrollBar();
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->maximum(), 6);

  for (int i = 0; i < 4; ++i) QTest::keyClick(edit.get(), Qt::Key_Down);
  EXPECT_EQ(edit->CaretIndex(), 32);
  EXPECT_EQ(edit->Top(), 8) << "one line down once the caret leaves the page";

  QTest::keyClick(edit.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(edit->Top(), 48) << "the last page, not beyond";
  QTest::keyClick(edit.get(), Qt::Key_PageDown);
  EXPECT_EQ(edit->Top(), 48);
  QTest::keyClick(edit.get(), Qt::Key_PageUp);
  EXPECT_EQ(edit->Top(), 16);
  EXPECT_EQ(edit->CaretIndex(), 79 - 32);

  bar->setValue(bar->value() - 1);  // the bar's line up
  EXPECT_EQ(edit->Top(), 8);
  EXPECT_EQ(edit->CaretIndex(), 79 - 40) << "the caret moves with the bar";

  // Two lines fit in four, so the bar stays visible but disabled.
  auto small = Make(16, 4);
  EXPECT_FALSE(small->verticalScrollBar()->isEnabled()) << "two lines fit: the bar is shown but disabled";
  EXPECT_TRUE(small->verticalScrollBar()->isVisible());
}

TEST_F(HexKeyEdit, ClicksPickANibbleOrACharacterAndIgnoreEmptySpace) {
  auto edit = Make(12);
  const std::vector<uint8_t> zero(12, 0);
  edit->SetData(zero.data(), 12);
  const int cw = edit->CharWidth();
  const int lh = edit->LineHeight();
  struct Click { int x, y, index; Mode mode; };
  const Click clicks[] = {
      {3 * cw + cw / 2, lh / 2, 1, Mode::kHighNibble},           // byte 1's first digit
      {4 * cw + cw / 2, lh / 2, 1, Mode::kLowNibble},            // its second digit
      {5 * cw + cw / 2, lh / 2, 2, Mode::kHighNibble},           // the space: the next byte
      {24 * cw + 5 * cw + cw / 2, lh / 2, 5, Mode::kCharColumn}, // the character column
      {7 * 3 * cw + cw / 2, lh + lh / 2, 11, Mode::kHighNibble}, // past the data: the last byte
  };
  for (const Click& c : clicks) {
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(c.x, c.y));
    EXPECT_EQ(edit->CaretIndex(), c.index) << c.x << "," << c.y;
    EXPECT_EQ(edit->CaretMode(), c.mode) << c.x << "," << c.y;
  }
  // Below the last line and the right button change nothing.
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(cw / 2, 3 * lh + lh / 2));
  QTest::mouseClick(edit->viewport(), Qt::RightButton, {}, QPoint(cw / 2, lh / 2));
  EXPECT_EQ(edit->CaretIndex(), 11);
}

// Both editors sit in one window, so Tab has somewhere to go. Return, Enter and Escape leave
// focus, caret and data as they were.
TEST_F(HexKeyEdit, EnterAndEscapeStayInTheFieldAndTabLeavesIt) {
  QWidget window;
  auto* edit = new CHexKeyEdit(8, &window);
  auto* other = new CHexKeyEdit(8, &window);
  other->move(0, 100);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  const uint8_t bytes[8] = {};
  edit->SetData(bytes, 8);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(edit, key);
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->CaretIndex(), 0);
  uint8_t out[8];
  edit->GetData(out, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0));
  // A keyboard alone must be able to reach the dialog's buttons.
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_TRUE(other->hasFocus());
}

}  // namespace
