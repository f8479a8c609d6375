#pragma once
// A short byte string (a key or an initial vector) shown and edited as a hex
// dump with a character column beside it, eight bytes a line. The key
// dialogs size it from the cipher's key geometry and read it back on OK.
// There is no clipboard, undo or context menu: the bytes are secret.
#include <QAbstractScrollArea>
#include <QFont>

#include "crypto/algorithm.h"

class CHexKeyEdit : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum Caret { kNoCaret = 0, kCharColumn = 1, kHighNibble = 2, kLowNibble = 3 };
  static constexpr int kBytesPerLine = 8;

  // `capacity` zero bytes, no caret, the view at the top.
  explicit CHexKeyEdit(int capacity, QWidget* parent = nullptr);

  // Replaces the content; the caret goes to byte 0's high nibble and the
  // view to the top.
  void SetData(const uint8_t* bytes, int count);
  // Copies min(count, length) bytes and returns the length.
  int GetData(uint8_t* buffer, int count) const;
  // Appends `count` zero bytes when `position` is at or past the end.
  void Grow(int position, int count);
  // Drops the last `count` bytes when `position` is not past the end.
  void Shrink(int position, int count);
  int Length() const { return int(m_length); }

  int CaretIndex() const { return m_caretIndex; }
  int CaretMode() const { return m_caretMode; }
  // The caret goes away until the user places it again.
  void RemoveCaret();
  // The index of the first byte shown, a multiple of eight.
  int Top() const { return m_top; }
  int VisibleLines() const;
  // What line `line` of the data shows: the hex column, then the
  // character column at its own edge (as text, spaced as on screen).
  QString LineText(int line) const;

  // Moves the caret as the arrow keys do: `dx` bytes or nibbles along the
  // line, `lines` lines up or down.
  void MoveCaret(int dx, int lines);

  // The metrics of the fixed-pitch font: a cell of the dump.
  int CharWidth() const;
  int LineHeight() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int Lines() const { return (int(m_length) + kBytesPerLine - 1) / kBytesPerLine; }
  int CharColumnLeft() const { return CharWidth() * kBytesPerLine * 3; }
  void SetTop(int top);
  void UpdateScrollBar();
  void OnScrollBar(int value);
  void StoreAndAdvance(uint8_t byte);

  qm::crypto::Bytes m_data;  // wiped when released
  size_t m_length = 0;
  int m_top = 0;
  int m_caretIndex = 0;
  int m_caretMode = kNoCaret;
  QFont m_font;
  // Set while a key or a program call moves the view: the caret then stays
  // where the key put it instead of following the scroll bar.
  bool m_keyScrolling = false;
};
