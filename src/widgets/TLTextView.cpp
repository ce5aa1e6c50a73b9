#include "widgets/TLTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <cmath>

#include "foundation/Bundle.h"
#include "widgets/ButtonCell.h"
#include "widgets/DefineRGBColor.h"
#include "widgets/WidgetsServices.h"

namespace {

QColor rgb(int r, int g, int b) {
    return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0);
}

QList<FoundRange> findAll(const QString& text, const QRegularExpression& expression) {
    QList<FoundRange> found;
    if (!expression.isValid()) {
        return found;  // an expression that does not build finds nothing
    }
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength() > 0) {
            found.append({int(match.capturedStart()), int(match.capturedLength()), match.captured()});
        }
    }
    return found;
}

QStringList textsOf(const QList<FoundRange>& found) {
    QStringList texts;
    for (const FoundRange& range : found) {
        texts << range.text;
    }
    return texts;
}

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

// --- finders and styles --------------------------------------------------------------------

const char* const FindURLs::kLinkPattern =
    R"((\b(https?):\/\/[-A-Z0-9+&@#\/%?=~_|!:,.;]*[-A-Z0-9+&@#\/%=~_|]))";

QList<FoundRange> FindURLs::locationsOfLinks(const QString& text) {
    static const QRegularExpression expression(QString::fromLatin1(kLinkPattern),
                                               QRegularExpression::CaseInsensitiveOption);
    return findAll(text, expression);
}

QStringList FindURLs::arrayOfLinks(const QString& text) {
    return textsOf(locationsOfLinks(text));
}

QList<FoundRange> FindURLs::locationsOfPhrase(const QString& text) {
    static const QRegularExpression expression(QStringLiteral("(.+)"));
    return findAll(text, expression);
}

QStringList FindURLs::arrayOfPhrase(const QString& text) {
    return textsOf(locationsOfPhrase(text));
}

QTextCharFormat Hyperlink::hyperlinkFromStringWithURL(const QUrl& url) {
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url.toString());
    format.setForeground(rgb(243, 108, 63));
    format.setFontUnderline(true);
    return format;
}

QTextCharFormat Hyperlink::hyperlinkFromPhrase() {
    QTextCharFormat format;
    format.setForeground(rgb(0, 0, 255));
    format.setFontUnderline(true);
    return format;
}

QTextCharFormat Hyperlink::removeOldHyperlinkToString() {
    QTextCharFormat format;
    format.setAnchor(false);
    format.setAnchorHref(QString());
    format.setForeground(rgb(65, 65, 65));
    format.setFontUnderline(false);
    return format;
}

QTextCharFormat Hyperlink::replacePasskeyWithString() {
    QTextCharFormat format;
    format.setFont(ButtonCell::systemFont(13));
    format.setForeground(rgb(85, 180, 230));
    return format;
}

// --- the text views ------------------------------------------------------------------------

LinkTextView::LinkTextView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    document()->setDefaultFont(ButtonCell::systemFont(13));
    document()->setDocumentMargin(0);
    QPalette p = palette();
    p.setColor(QPalette::Text, rgb(65, 65, 65));
    setPalette(p);
    viewport()->setMouseTracking(true);
}

void LinkTextView::restylePlain() {
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.setCharFormat(Hyperlink::removeOldHyperlinkToString());
}

void LinkTextView::applyFound(const QList<FoundRange>& found,
                              const std::function<QTextCharFormat(const FoundRange&)>& style) {
    for (const FoundRange& range : found) {
        QTextCursor cursor(document());
        cursor.setPosition(range.location);
        cursor.setPosition(range.location + range.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(style(range));
    }
}

void LinkTextView::detectAndAddLinks() {
    restylePlain();
    linkLocations_ = FindURLs::locationsOfLinks(toPlainText());
    applyFound(linkLocations_, [](const FoundRange& range) {
        // A text that does not form a valid web address is styled as a link but carries none.
        const QUrl url(range.text, QUrl::StrictMode);
        QTextCharFormat format = Hyperlink::hyperlinkFromStringWithURL(isWebLink(url) ? url : QUrl());
        return format;
    });
}

void LinkTextView::detectPassKey(const QString& passKey) {
    document()->setDefaultFont(ButtonCell::systemFont(passKeyFontSize()));
    const int length = int(toPlainText().size());
    const int n = std::min(int(passKey.size()), length);
    QTextCursor cursor(document());
    cursor.setPosition(length - n);
    cursor.setPosition(length, QTextCursor::KeepAnchor);
    cursor.insertText(passKey.right(n), Hyperlink::replacePasskeyWithString());
}

QStringList LinkTextView::linksList() const {
    return textsOf(linkLocations_);
}

int LinkTextView::getNumOfLine() {
    QTextDocument* doc = document();
    doc->setTextWidth(viewport()->width() > 0 ? viewport()->width() : width());
    // The laid-out lines as character ranges, in order.
    struct Fragment {
        int start, length;
    };
    QList<Fragment> fragments;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        doc->documentLayout()->blockBoundingRect(block);  // makes sure the block is laid out
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            fragments.append({block.position() + line.textStart(), line.textLength()});
        }
    }
    const int total = int(toPlainText().size());
    if (total == 0) {
        lines_ = 0;
        return lines_;
    }
    // Step through the fragments as the platform's line walk does: each step takes the fragment
    // holding index i and moves i past it; the step whose index reaches the end still counts.
    int index = 0;
    int count = 0;
    for (int step = 0; step < fragments.size() + 1; ++step) {
        ++count;
        if (index >= total) {
            lines_ = count;
            return lines_;
        }
        if (count == 6) {
            const Fragment& sixth = fragments.at(std::min(step, int(fragments.size()) - 1));
            // Seven characters before the end of the sixth line, never before the line's start.
            const int cut = std::max(sixth.start, sixth.start + sixth.length - 7);
            QTextCursor cursor(doc);
            cursor.setPosition(cut);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.insertText(QStringLiteral("..."));
            lines_ = 6;
            return lines_;
        }
        const Fragment& f = fragments.at(std::min(step, int(fragments.size()) - 1));
        // A line's end: its text and the block separator after it.
        index = f.start + f.length + 1;
    }
    lines_ = count;
    return lines_;
}

QSizeF LinkTextView::boundOfString() {
    getNumOfLine();
    const QSizeF used = document()->documentLayout()->documentSize();
    return QSizeF(document()->idealWidth(), std::min(used.height(), double(maxHeight_)));
}

int LinkTextView::rangeIndexAt(const QPoint& viewportPosition) const {
    const QPointF documentPoint =
        QPointF(viewportPosition) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int index = document()->documentLayout()->hitTest(documentPoint, Qt::ExactHit);
    if (index < 0) {
        return -1;
    }
    for (int i = 0; i < linkLocations_.size(); ++i) {
        const FoundRange& r = linkLocations_.at(i);
        if (index >= r.location && index < r.location + r.length) {
            return i;
        }
    }
    return -1;
}

void LinkTextView::mouseReleaseEvent(QMouseEvent* event) {
    const int index = linkLocations_.isEmpty() ? -1 : rangeIndexAt(event->position().toPoint());
    if (index < 0) {
        QTextBrowser::mouseReleaseEvent(event);
        return;
    }
    clickedRange(linkLocations_.at(index));
    event->accept();
}

void LinkTextView::mouseMoveEvent(QMouseEvent* event) {
    if (showsLinkCursor()) {
        viewport()->setCursor(rangeIndexAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor
                                                                             : Qt::ArrowCursor);
    }
    QTextBrowser::mouseMoveEvent(event);
}

void TLTextView::clickedRange(const FoundRange& range) {
    const QUrl url(range.text, QUrl::StrictMode);
    if (isWebLink(url)) {
        WidgetsServices::instance().openUrl(url);
    }
    if (delegate_) {
        delegate_->tlTextViewMouseUpOnLink(this);
    }
}

void HVTextView::detectPhrase() {
    restylePlain();
    linkLocations_ = FindURLs::locationsOfPhrase(toPlainText());
    applyFound(linkLocations_, [](const FoundRange&) { return Hyperlink::hyperlinkFromPhrase(); });
}

void HVTextView::clickedRange(const FoundRange& range) {
    Bundle& bundle = Bundle::mainBundleEx();
    if (range.text == bundle.safeLocalizedStringForKeyValueTable(
                          QStringLiteral("PC_VYN_BODY_SOFTWARE_LICENCE_AGREEMENT"),
                          QStringLiteral("Software License Agreement"), QStringLiteral("Localizable"))) {
        WidgetsServices::instance().showLicenseInfoPopup();
    } else if (range.text == bundle.safeLocalizedStringForKeyValueTable(
                                 QStringLiteral("WINTRA_SETTINGS_OPEN_SOURCE_LICENSE"),
                                 QStringLiteral("Open source license"))) {
        WidgetsServices::instance().showOpenSourcePopup();
    }
}

// --- text fields ---------------------------------------------------------------------------

MTTextField::MTTextField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void MTTextField::setIsAutoResize(bool on) {
    isAutoResize_ = on;
    applyAutoResize();
}

void MTTextField::setIsDimText(bool on) {
    isDimText_ = on;
    if (on) {
        hasAction_ = false;  // it does not come back when dimming ends
        unsetCursor();
    }
    update();
}

void MTTextField::setStringValue(const QString& value) {
    setText(value);
    applyAutoResize();
}

int MTTextField::autoHeight(double textWidth, double width) {
    const int wholeWidths = width > 0 ? int(std::floor(textWidth / width)) : 0;
    return 20 * wholeWidths + 20;
}

void MTTextField::applyAutoResize() {
    if (!isAutoResize_) {
        return;
    }
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    const int h = autoHeight(textWidth, width());
    if (h != height()) {
        resize(width(), h);
    }
}

void MTTextField::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    applyAutoResize();
}

void MTTextField::paintEvent(QPaintEvent* event) {
    QWidget::setToolTip(text());
    QPalette p = palette();
    p.setColor(QPalette::WindowText, isDimText_ ? rgb(120, 120, 120) : rgb(68, 68, 68));
    setPalette(p);
    QLabel::paintEvent(event);
}

void MTTextField::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()) && hasAction_) {
        emit action();
    }
    event->accept();
}

void MTTextField::enterEvent(QEnterEvent* event) {
    if (hasAction_) {
        setCursor(Qt::PointingHandCursor);
    }
    QLabel::enterEvent(event);
}

void MTTextField::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    QLabel::leaveEvent(event);
}

void JNTextField::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) {
        emit action(this);
    }
    event->accept();
}

void MTTextFieldCell::checkCellState() {
    if (isMouseDown_ && isMouseUp_) {
        cellState_ = 2;
    } else if (isMouseEntered_) {
        cellState_ = 1;
    } else if (!isMouseDown_) {
        cellState_ = 0;
    }
}

void MTTextFieldCell::updateView() {
    switch (cellState_) {
        case 2:
            titleColor_ = rgb(68, 68, 68);
            backGroundColor_ = GTColor::overBlueColor(double(0.8f));
            break;
        case 1:
            titleColor_ = Qt::white;
            backGroundColor_ = GTColor::overBlueColor(double(0.8f));
            break;
        case 0:
            titleColor_ = rgb(68, 68, 68);
            backGroundColor_ = Qt::transparent;
            break;
        default:
            break;
    }
}

void MTTextFieldCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, const QString& title,
                                            const QPointF& over, const QPointF& down, const QPointF& up) {
    isMouseEntered_ = frame.contains(over);
    isMouseDown_ = frame.contains(down);
    isMouseUp_ = frame.contains(up);
    checkCellState();
    updateView();
    painter.fillRect(frame, backGroundColor_);
    const double y = std::floor(frame.y() + frame.height() / 2 - frame.height() / 3);
    ButtonCell::drawText(painter, QRectF(frame.x() + 14, y, frame.width() - 28, frame.height()), title,
                         ButtonCell::systemFont(12), titleColor_, Qt::AlignLeft | Qt::AlignTop, true);
}

QValidator::State CustomTextFieldFormatter::validate(QString& input, int&) const {
    if (input.size() > maxLength_) {
        return Invalid;
    }
    // The field shows the upper-case form of whatever was typed.
    input = input.toUpper();
    return Acceptable;
}

void MLMouseDownTextField::mousePressEvent(QMouseEvent* event) {
    if (delegate_) {
        delegate_->mouseDownTextFieldClicked(this);
    }
    event->accept();
}
