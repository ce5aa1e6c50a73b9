// Link-aware text: read-only text views that find web links (or whole lines, as phrases), draw
// them as links, cut long text after six lines and react to clicks on a link; the finders and
// link styles they use; label-like text fields with a click action; the hover/press table text
// cell; the upper-casing length-limiting formatter; and a field that reports mouse-down.
//
// Text that comes from the phone is set as plain text, never interpreted as markup. Only http
// and https links are found, and only they are ever opened. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QValidator>
#include <functional>

// A found link or phrase: its character range and text.
struct FoundRange {
    int location = 0;
    int length = 0;
    QString text;
};

namespace FindURLs {
// "http" or "https", "://", then URL characters not ending in ? ! : , . ; (case ignored).
extern const char* const kLinkPattern;
QList<FoundRange> locationsOfLinks(const QString& text);
QStringList arrayOfLinks(const QString& text);
// Every non-empty line is one phrase.
QList<FoundRange> locationsOfPhrase(const QString& text);
QStringList arrayOfPhrase(const QString& text);
}  // namespace FindURLs

// The link styles, as character formats over a whole range.
namespace Hyperlink {
QTextCharFormat hyperlinkFromStringWithURL(const QUrl& url);
QTextCharFormat hyperlinkFromPhrase();
QTextCharFormat removeOldHyperlinkToString();
QTextCharFormat replacePasskeyWithString();
}  // namespace Hyperlink

// The shared half of TLTextView and HVTextView.
class LinkTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit LinkTextView(QWidget* parent = nullptr);

    // Restyles the text plain, then each http/https link as a link.
    void detectAndAddLinks();
    // The last `passKey.size()` characters become the pass-key style.
    void detectPassKey(const QString& passKey);

    // Counts the laid-out lines (a text of k <= 5 lines gives k + 1) and cuts the text after six
    // lines: the sixth line ends seven characters early, followed by "...".
    int getNumOfLine();
    int lines() const { return lines_; }
    void setLines(int lines) { lines_ = lines; }
    int maxHeight() const { return maxHeight_; }
    // The used size of the text, its height capped at maxHeight (may cut the text first).
    QSizeF boundOfString();

    const QList<FoundRange>& linkLocations() const { return linkLocations_; }
    QStringList linksList() const;

    // The found range at a point of the view, or -1.
    int rangeIndexAt(const QPoint& viewportPosition) const;

protected:
    void applyFound(const QList<FoundRange>& found,
                    const std::function<QTextCharFormat(const FoundRange&)>& style);
    void restylePlain();
    virtual void clickedRange(const FoundRange& range) = 0;
    virtual bool showsLinkCursor() const { return false; }
    virtual int passKeyFontSize() const { return 13; }

    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    QList<FoundRange> linkLocations_;

private:
    int lines_ = 0;
    int maxHeight_ = 84;
};

class TLTextView;
class TLTextViewDelegate {
public:
    virtual ~TLTextViewDelegate() = default;
    virtual void tlTextViewMouseUpOnLink(TLTextView* view) = 0;
};

// Phone notifications, reply views and the settings pass key.
class TLTextView : public LinkTextView {
    Q_OBJECT
public:
    using LinkTextView::LinkTextView;
    void setTLTextViewDelegate(TLTextViewDelegate* delegate) { delegate_ = delegate; }

protected:
    void clickedRange(const FoundRange& range) override;
    bool showsLinkCursor() const override { return true; }
    int passKeyFontSize() const override { return 14; }

private:
    TLTextViewDelegate* delegate_ = nullptr;
};

// The licence links of the about window.
class HVTextView : public LinkTextView {
    Q_OBJECT
public:
    using LinkTextView::LinkTextView;
    // Every line becomes a blue underlined phrase.
    void detectPhrase();

protected:
    void clickedRange(const FoundRange& range) override;
};

// A label-like field with a hand cursor, a click action, dimming and automatic height.
class MTTextField : public QLabel {
    Q_OBJECT
public:
    explicit MTTextField(QWidget* parent = nullptr);

    bool isAutoResize() const { return isAutoResize_; }
    void setIsAutoResize(bool on);
    bool isDimText() const { return isDimText_; }
    // Dimmed: grey text and the action removed for good.
    void setIsDimText(bool on);
    bool hasAction() const { return hasAction_; }
    void setHasAction(bool on) { hasAction_ = on; }
    // Sets the text as plain text and, when auto-resizing, the height: 20 x L + 20 with L the
    // whole number of widths the one-line text needs.
    void setStringValue(const QString& text);
    static int autoHeight(double textWidth, double width);

signals:
    void action();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void applyAutoResize();

private:
    bool isAutoResize_ = false;
    bool isDimText_ = false;
    bool hasAction_ = true;
};

// A clickable field: the click sends the field itself.
class JNTextField : public QLabel {
    Q_OBJECT
public:
    explicit JNTextField(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }

signals:
    void action(JNTextField* field);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The text cell of the hover tables: 0 normal, 1 over, 2 pressed, from the table's last
// pointer points.
class MTTextFieldCell {
public:
    int cellState() const { return cellState_; }
    void setCellState(int state) { cellState_ = state; }
    QColor titleColor() const { return titleColor_; }
    QColor backGroundColor() const { return backGroundColor_; }

    // The three points are those of the table (over, down, up).
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, const QString& title,
                               const QPointF& over, const QPointF& down, const QPointF& up);
    void checkCellState();
    void updateView();

private:
    QColor titleColor_ = QColor(68, 68, 68);
    QColor backGroundColor_ = Qt::transparent;
    int cellState_ = 0;
    bool isMouseEntered_ = false;
    bool isMouseDown_ = false;
    bool isMouseUp_ = false;
};

// Upper case, at most maxLength characters (4 at first).
class CustomTextFieldFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    int maximumLength() const { return maxLength_; }
    void setMaximumLength(int length) { maxLength_ = length; }
    State validate(QString& input, int& position) const override;

private:
    int maxLength_ = 4;
};

class MLMouseDownTextField;
class MLMouseDownTextFieldDelegate {
public:
    virtual ~MLMouseDownTextFieldDelegate() = default;
    virtual void mouseDownTextFieldClicked(MLMouseDownTextField* field) = 0;
};

// A field whose mouse-down only tells its delegate.
class MLMouseDownTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    void setDelegate(MLMouseDownTextFieldDelegate* delegate) { delegate_ = delegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    MLMouseDownTextFieldDelegate* delegate_ = nullptr;
};
