/*
 * Shows a short byte buffer as a hex dump with a character column and edits it by keyboard and
 * mouse. m_data holds the bytes and m_length how many of them count; m_top is the first byte
 * shown, always a multiple of eight, and m_caretIndex with m_caretMode places the caret on a
 * nibble or a character cell. Key handlers and program calls move the view through SetTop with
 * m_keyScrolling set, while the scroll bar feeds OnScrollBar, which carries the caret along only
 * when the user drags or clicks the bar. UpdateScrollBar must run after every change of length or
 * size, so that the bar's range and the view keep to the last page.
 */
#include "ui/hex_key_edit.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The character column shows what a byte would print as; bytes that print
// nothing readable show as a dot, as a zero byte does.
QChar Printable(uint8_t byte) {
  // Control codes and the C1 range from 0x7F to 0x9F print nothing readable; every other byte
  // shows as the Latin-1 character of the same code.
  if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) return QLatin1Char('.');
  return QChar(byte);
}

}  // namespace

CHexKeyEdit::CHexKeyEdit(int capacity, QWidget* parent) : QAbstractScrollArea(parent) {
  const size_t size = size_t(std::max(capacity, 0));
  // The buffer holds at least one byte, so that data() points at storage even for a zero capacity,
  // while m_length may still be 0.
  m_data.CleanNew(std::max<size_t>(size, 1));
  // The field starts as `capacity` zero bytes rather than empty; the caret keeps its default,
  // kNoCaret, until a click or SetData places it.
  m_length = size;
  m_font = QFont(QStringLiteral("Courier New"));
  m_font.setStyleHint(QFont::TypeWriter);
  m_font.setFixedPitch(true);
  m_font.setPixelSize(14);
  setFont(m_font);
  viewport()->setFont(m_font);
  setFocusPolicy(Qt::StrongFocus);
  // With the bar always shown, the widget's width does not jump when the content crosses one page.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The secret must not reach input methods' dictionaries or histories.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setAutoFillBackground(false);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CHexKeyEdit::OnScrollBar);
  UpdateScrollBar();
}

int CHexKeyEdit::CharWidth() const {
  // Whole pixels, rounded up: every character is drawn in a cell of its own,
  // so clicks and the caret land where the digits are.
  return std::max(1, int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(QLatin1Char('0')))));
}

int CHexKeyEdit::LineHeight() const { return std::max(1, QFontMetrics(m_font).height()); }

// Whole lines only; a partly shown line is not counted, so the paging and scrolling logic treats
// it as outside the view.
int CHexKeyEdit::VisibleLines() const { return viewport()->height() / LineHeight(); }

QSize CHexKeyEdit::sizeHint() const {
  // Width is 33 cells: 24 for the hex column (three per byte), 8 for the characters and one to
  // spare. Height is for one to four lines, so the dialog sizes to the data without growing past
  // four lines.
  const int lines = std::clamp(Lines(), 1, 4);
  const QMargins m = contentsMargins();
  const int frame = 2 * frameWidth();
  return QSize(CharWidth() * (kBytesPerLine * 4 + 1) + verticalScrollBar()->sizeHint().width() + m.left() +
                   m.right() + frame,
               LineHeight() * lines + m.top() + m.bottom() + frame);
}

QSize CHexKeyEdit::minimumSizeHint() const { return sizeHint(); }

void CHexKeyEdit::SetData(const uint8_t* bytes, int count) {
  const size_t size = size_t(std::max(count, 0));
  // The buffer only grows here. The memset below then zeroes all of it, so no old byte lingers
  // beyond the new length.
  if (size > m_data.size()) m_data.CleanNew(size);
  std::memset(m_data.data(), 0, m_data.size());
  if (size) std::memcpy(m_data.data(), bytes, size);
  m_length = size;
  m_caretIndex = 0;
  m_caretMode = kHighNibble;
  // m_keyScrolling is set so that the scroll-bar signal raised by SetTop does not move the caret,
  // which has just been put on byte 0.
  m_keyScrolling = true;
  SetTop(0);
  m_keyScrolling = false;
  UpdateScrollBar();
  viewport()->update();
}

int CHexKeyEdit::GetData(uint8_t* buffer, int count) const {
  const size_t copied = std::min(size_t(std::max(count, 0)), m_length);
  if (copied) std::memcpy(buffer, m_data.data(), copied);
  // The full length is returned even when fewer bytes were copied, so a caller can tell that its
  // buffer was too small.
  return int(m_length);
}

void CHexKeyEdit::Grow(int position, int count) {
  // Bytes are only ever appended at the end. A `position` inside the data is refused rather than
  // inserted at.
  if (count <= 0 || position < int(m_length)) return;
  const size_t size = m_length + size_t(count);
  if (size > m_data.size()) m_data.CleanGrow(size);
  std::memset(m_data.data() + m_length, 0, size_t(count));
  m_length = size;
  UpdateScrollBar();
  // When the new bytes push the last line below the view, the view scrolls by a single line. For
  // example, 16 bytes grown by 8 with two visible lines and m_top 0 gives 3 lines, and m_top
  // becomes 8.
  if (Lines() - m_top / kBytesPerLine > VisibleLines() && VisibleLines() > 0) {
    m_keyScrolling = true;
    SetTop(m_top + kBytesPerLine);
    m_keyScrolling = false;
  }
  viewport()->update();
}

void CHexKeyEdit::Shrink(int position, int count) {
  if (count <= 0 || position > int(m_length)) return;
  const size_t dropped = std::min(size_t(count), m_length);
  // The dropped tail is zeroed so that no key byte stays in the buffer past m_length.
  std::memset(m_data.data() + m_length - dropped, 0, dropped);
  m_length -= dropped;
  // The caret falls back onto the new last byte; with nothing left it sits on index 0, and the
  // other code checks m_length before using it.
  if (m_caretIndex >= int(m_length)) m_caretIndex = std::max(0, int(m_length) - 1);
  UpdateScrollBar();
  // When the view shows fewer data lines than it has room for, it steps back one line, without
  // going above 0.
  if (Lines() - m_top / kBytesPerLine < VisibleLines()) {
    m_keyScrolling = true;
    SetTop(std::max(0, m_top - kBytesPerLine));
    m_keyScrolling = false;
  }
  viewport()->update();
}

void CHexKeyEdit::RemoveCaret() {
  m_caretMode = kNoCaret;
  viewport()->update();
}

void CHexKeyEdit::SetTop(int top) {
  // The scroll bar never shows past the last page; neither does the view.
  const int lastPage = std::max(0, Lines() - std::max(VisibleLines(), 1)) * kBytesPerLine;
  // The top is rounded down to a line start and clamped to the last full page. For example, 40
  // bytes are 5 lines; with 2 visible lines, lastPage is 3 lines times 8, which is 24, so
  // SetTop(100) gives 24.
  m_top = std::clamp(top - top % kBytesPerLine, 0, std::max(lastPage, 0));
  QScrollBar* bar = verticalScrollBar();
  if (bar->value() != m_top / kBytesPerLine) {
    // The previous flag is restored rather than cleared, because callers such as MoveCaret set it
    // themselves around this call.
    const bool was = m_keyScrolling;
    m_keyScrolling = true;
    bar->setValue(m_top / kBytesPerLine);
    m_keyScrolling = was;
  }
  viewport()->update();
}

void CHexKeyEdit::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const int visible = std::max(VisibleLines(), 1);
  const bool was = m_keyScrolling;
  // setRange can clamp the bar's value and emit valueChanged. The flag keeps OnScrollBar from
  // dragging the caret along for that change.
  m_keyScrolling = true;
  bar->setRange(0, std::max(0, Lines() - visible));
  bar->setPageStep(visible);
  bar->setSingleStep(1);
  bar->setEnabled(Lines() > VisibleLines());
  m_keyScrolling = was;
  // After a resize or a shrink the top may lie past the new last page, so it is pulled back to the
  // bar's maximum.
  if (m_top / kBytesPerLine > bar->maximum()) {
    m_top = bar->maximum() * kBytesPerLine;
  }
  // Signals are blocked because m_top is already right, and OnScrollBar must not adjust the caret
  // for a value that only mirrors it.
  bar->blockSignals(true);
  bar->setValue(m_top / kBytesPerLine);
  bar->blockSignals(false);
}

void CHexKeyEdit::OnScrollBar(int value) {
  const int top = value * kBytesPerLine;
  if (top == m_top) return;
  if (!m_keyScrolling && m_length > 0) {
    // Scrolling by the bar carries the caret along, so it stays in view.
    m_caretIndex = std::clamp(m_caretIndex + (top - m_top), 0, int(m_length) - 1);
  }
  m_top = top;
  viewport()->update();
}

void CHexKeyEdit::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
}

void CHexKeyEdit::MoveCaret(int dx, int lines) {
  if (m_length == 0) return;
  // Up and Down move by a whole line of eight bytes. In the hex column, Left and Right step a
  // nibble: the mode toggles, and the index changes only when the caret crosses a byte edge.
  int step = kBytesPerLine * lines;
  int index = m_caretIndex;
  switch (m_caretMode) {
    case kCharColumn:
      step += dx;
      break;
    case kHighNibble:
      if (dx != 0) m_caretMode = kLowNibble;
      // For example, from the high nibble of byte 5, Left goes to the low nibble of byte 4. From
      // the low nibble of byte 5, Right goes to the high nibble of byte 6.
      if (dx == -1) step -= 1;
      break;
    case kLowNibble:
      if (dx != 0) m_caretMode = kHighNibble;
      if (dx == 1) step += 1;
      break;
    default:
      return;
  }
  index += step;
  if (index < 0) index = 0;
  // A move past the end is undone rather than clamped. With 12 bytes and the caret on byte 5, Down
  // would give 13, so the caret stays on 5. A nibble toggle still takes effect.
  if (index >= int(m_length)) index -= step;
  m_caretIndex = std::clamp(index, 0, int(m_length) - 1);
  // The view follows one line at a time.
  m_keyScrolling = true;
  // The view scrolls by only one line, since a single caret step never leaves it by more than
  // that.
  if (m_caretIndex < m_top)
    SetTop(m_top - kBytesPerLine);
  else if (m_caretIndex >= m_top + VisibleLines() * kBytesPerLine)
    SetTop(m_top + kBytesPerLine);
  m_keyScrolling = false;
  viewport()->update();
}

void CHexKeyEdit::StoreAndAdvance(uint8_t byte) {
  // No bounds check here: callers reach this only with m_length above 0 and m_caretIndex kept
  // inside the data by MoveCaret, Shrink and mousePressEvent.
  m_data[size_t(m_caretIndex)] = byte;
  MoveCaret(1, 0);
  viewport()->update();
}

bool CHexKeyEdit::event(QEvent* event) {
  // Enter and Escape belong to the field while it has the focus: they press
  // no dialog button. Tab still moves the focus on, so that a keyboard
  // alone can leave the field.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
        key->accept();
        return true;
      default:
        break;
    }
  }
  return QAbstractScrollArea::event(event);
}

void CHexKeyEdit::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int visible = std::max(VisibleLines(), 1);
  const int last = int(m_length) - 1;
  event->accept();
  switch (event->key()) {
    case Qt::Key_Left: MoveCaret(-1, 0); return;
    case Qt::Key_Right: MoveCaret(1, 0); return;
    case Qt::Key_Up: MoveCaret(0, -1); return;
    case Qt::Key_Down: MoveCaret(0, 1); return;
    case Qt::Key_Home:
      // Without data or a placed caret, Home and End do nothing; arrows likewise return early
      // inside MoveCaret.
      if (m_length == 0 || m_caretMode == kNoCaret) return;
      m_keyScrolling = true;
      if (ctrl) {
        m_caretIndex = 0;
        SetTop(0);
      } else {
        m_caretIndex -= m_caretIndex % kBytesPerLine;
      }
      m_keyScrolling = false;
      viewport()->update();
      return;
    case Qt::Key_End:
      if (m_length == 0 || m_caretMode == kNoCaret) return;
      m_keyScrolling = true;
      if (ctrl) {
        m_caretIndex = last;
        // This asks for a top past the end; SetTop clamps it to the last page.
        SetTop(Lines() * kBytesPerLine);
      } else {
        m_caretIndex = std::min(m_caretIndex - m_caretIndex % kBytesPerLine + kBytesPerLine - 1, last);
      }
      m_keyScrolling = false;
      viewport()->update();
      return;
    case Qt::Key_PageUp:
      m_keyScrolling = true;
      SetTop(m_top - visible * kBytesPerLine);
      m_keyScrolling = false;
      // The caret moves back a page with the view, stopping at byte 0.
      if (m_length > 0 && m_caretMode != kNoCaret)
        m_caretIndex = std::max(0, m_caretIndex - visible * kBytesPerLine);
      viewport()->update();
      return;
    case Qt::Key_PageDown:
      // Only the view moves here. The caret keeps its byte and is drawn only while it lies in the
      // view.
      m_keyScrolling = true;
      SetTop(m_top + visible * kBytesPerLine);
      m_keyScrolling = false;
      return;
    default:
      break;
  }
  if (m_length == 0 || m_caretMode == kNoCaret) return;
  if (event->key() == Qt::Key_Backspace) {
    uint8_t& byte = m_data[size_t(m_caretIndex)];
    // Backspace clears what the caret is on: the whole byte in the character column, or one nibble
    // in the hex column. It then steps back. For example, on the low nibble of 0xAB, the byte
    // becomes 0xA0 and the caret goes to the high nibble of the same byte.
    if (m_caretMode == kCharColumn) byte = 0;
    else if (m_caretMode == kHighNibble) byte &= 0x0F;
    else byte &= 0xF0;
    MoveCaret(-1, 0);
    viewport()->update();
    return;
  }
  const QString text = event->text();
  if (text.size() != 1) return;
  const char16_t c = text.at(0).unicode();
  if (c < 0x20 || c == 0x7F) return;  // Tab and the other control keys
  if (m_caretMode == kCharColumn) {
    // A character stores its code as the byte, so only code points up to 0xFF fit.
    if (c > 0xFF) return;  // one byte per character
    StoreAndAdvance(uint8_t(c));
    return;
  }
  int nibble;
  // Only the digits and lowercase a to f set a nibble; any other key is ignored in the hex column.
  if (c >= '0' && c <= '9') nibble = c - '0';
  else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
  else return;
  uint8_t byte = m_data[size_t(m_caretIndex)];
  byte = m_caretMode == kHighNibble ? uint8_t((byte & 0x0F) | (nibble << 4)) : uint8_t((byte & 0xF0) | nibble);
  StoreAndAdvance(byte);
}

void CHexKeyEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  if (m_length == 0) return;
  const QPoint p = event->position().toPoint();
  const int cw = CharWidth();
  const int line = p.y() / LineHeight();
  const int lineStart = m_top + line * kBytesPerLine;
  // Clicks above the view or on a line with no data do nothing, although the field still takes the
  // focus.
  if (p.y() < 0 || lineStart >= int(m_length)) return;  // below the last data line
  int index;
  int mode;
  const int hexChars = p.x() / cw;
  if (p.x() >= 0 && hexChars < kBytesPerLine * 3) {
    const int column = hexChars / 3;
    // Each byte takes three cells: high digit, low digit and a space. A click on the space selects
    // the next byte's high nibble. For example, cell 5 is column 1, remainder 2, so it selects
    // byte lineStart plus 2.
    switch (hexChars % 3) {
      case 0: index = lineStart + column; mode = kHighNibble; break;
      case 1: index = lineStart + column; mode = kLowNibble; break;
      default: index = lineStart + column + 1; mode = kHighNibble; break;
    }
  } else if (p.x() >= CharColumnLeft() && p.x() < CharColumnLeft() + kBytesPerLine * cw) {
    index = lineStart + (p.x() - CharColumnLeft()) / cw;
    mode = kCharColumn;
  } else {
    return;
  }
  // A click past the last byte of a short last line lands on the last byte.
  m_caretIndex = std::min(index, int(m_length) - 1);
  m_caretMode = mode;
  viewport()->update();
}

// Double-clicks are swallowed, so there is no word selection; the context menu is swallowed too,
// so nothing can be copied out.
void CHexKeyEdit::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CHexKeyEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CHexKeyEdit::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Repainting on a focus change shows or hides the caret, which is drawn only while the widget
  // has the focus.
  viewport()->update();
}

void CHexKeyEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

QString CHexKeyEdit::LineText(int line) const {
  QString hex;
  QString chars;
  for (int i = 0; i < kBytesPerLine; ++i) {
    const int index = line * kBytesPerLine + i;
    if (index < int(m_length)) {
      const uint8_t b = m_data[size_t(index)];
      hex += QLatin1Char(kHexDigits[b >> 4]);
      hex += QLatin1Char(kHexDigits[b & 0x0F]);
      hex += QLatin1Char(' ');
      chars += Printable(b);
    } else {
      // Missing bytes pad the hex part with blanks, so the character column always starts at text
      // index 24, the same place as CharColumnLeft.
      hex += QStringLiteral("   ");
    }
  }
  return hex + chars;
}

void CHexKeyEdit::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());  // Qt double-buffers widgets itself
  painter.fillRect(viewport()->rect(), Qt::white);
  painter.setFont(m_font);
  const int cw = CharWidth();
  const int lh = LineHeight();
  const int ascent = QFontMetrics(m_font).ascent();
  // Drawing one line more than VisibleLines covers a line cut off at the bottom.
  const int visible = VisibleLines() + 1;  // a partly shown last line too
  const bool enabled = isEnabled();
  painter.setPen(enabled ? Qt::black : Qt::gray);
  for (int line = 0; line < visible; ++line) {
    const int start = m_top + line * kBytesPerLine;
    if (start >= int(m_length)) break;
    const QString text = LineText(start / kBytesPerLine);
    const int y = line * lh + ascent;
    // The character column's edge is 3 x 8 cells, right after the hex one.
    for (int k = 0; k < text.size(); ++k)
      if (text.at(k) != QLatin1Char(' ') || k >= kBytesPerLine * 3) painter.drawText(k * cw, y, QString(text.at(k)));
  }
  // The caret: a solid block one character wide, only while focused.
  if (hasFocus() && m_caretMode != kNoCaret && m_length > 0 && m_caretIndex >= m_top) {
    const int row = (m_caretIndex - m_top) / kBytesPerLine;
    const int column = (m_caretIndex - m_top) % kBytesPerLine;
    int x = 0;
    if (m_caretMode == kHighNibble) x = 3 * column * cw;
    else if (m_caretMode == kLowNibble) x = (3 * column + 1) * cw;
    else x = CharColumnLeft() + column * cw;
    const QRect block(x, row * lh, cw, lh);
    // The caret is drawn as an inverted block, white text on black, and only when its cell's
    // corner is inside the viewport.
    if (viewport()->rect().contains(block.topLeft())) {
      painter.fillRect(block, Qt::black);
      const uint8_t b = m_data[size_t(m_caretIndex)];
      QChar under = m_caretMode == kHighNibble  ? QLatin1Char(kHexDigits[b >> 4])
                    : m_caretMode == kLowNibble ? QLatin1Char(kHexDigits[b & 0x0F])
                                                : Printable(b);
      painter.setPen(Qt::white);
      painter.drawText(x, row * lh + ascent, QString(under));
    }
  }
}
