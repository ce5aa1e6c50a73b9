#include "transfer/PasteboardManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "foundation/VynDeskLogger.h"

namespace {

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

}  // namespace

PasteboardManager& PasteboardManager::sharedInstance() {
    // Kept for the process: listeners and the main controller refer to it until the end.
    static const std::shared_ptr<PasteboardManager> instance = MTOperator::create<PasteboardManager>();
    return *instance;
}

PasteboardManager::PasteboardManager() {
    // The counter runs from the start, watched or not, so a write of ours is always told from a
    // change of the desktop's.
    if (auto* board = clipboard()) {
        counter_ = QObject::connect(board, &QClipboard::dataChanged, this, [this] { clipboardDidChange(); });
    }
}

PasteboardManager::~PasteboardManager() {
    QObject::disconnect(counter_);
}

void PasteboardManager::exeStart() {
    // Changes made before the start are not reported.
    lastSeen_ = changeCount_;
    watching_ = true;
    didStart();
}

void PasteboardManager::exeStop() {
    watching_ = false;
}

void PasteboardManager::addDelegate(PasteboardManagerDelegate* delegate) {
    if (delegate && !delegates_.contains(delegate)) {
        delegates_.append(delegate);
    }
}

void PasteboardManager::removeDelegate(PasteboardManagerDelegate* delegate) {
    delegates_.removeAll(delegate);
}

QString PasteboardManager::text() const {
    auto* board = clipboard();
    return board ? board->text() : QString();
}

void PasteboardManager::writeText(const QString& text) {
    auto* board = clipboard();
    if (!board || board->text() == text) {
        return;
    }
    // The clipboard announces our own write while it is being made; that change is ours.
    writing_ = true;
    board->setText(text);
    writing_ = false;
    lastSeen_ = changeCount_;
}

QString PasteboardManager::htmlDocument(const QString& fragment) {
    return QStringLiteral("<html><head><meta charset=\"UTF-8\"></head><body>%1</body></html>").arg(fragment);
}

void PasteboardManager::writeHTMLToClipboard(const QString& html) {
    auto* board = clipboard();
    if (!board) {
        return;
    }
    const QString document = htmlDocument(html);
    const QMimeData* current = board->mimeData();
    if (current && current->hasHtml() && current->html() == document) {
        return;
    }
    auto* data = new QMimeData;
    data->setHtml(document);
    writing_ = true;
    board->setMimeData(data);
    writing_ = false;
    lastSeen_ = changeCount_;
}

void PasteboardManager::clipboardDidChange() {
    ++changeCount_;
    if (writing_) {
        lastSeen_ = changeCount_;
        return;
    }
    if (watching_) {
        reportChange();
    }
}

void PasteboardManager::reportChange() {
    if (changeCount_ == lastSeen_) {
        return;
    }
    VYN_LOG("Sending clipboard data to android.");
    lastSeen_ = changeCount_;
    // A listener may remove itself (or another) while it is told.
    const auto listeners = delegates_;
    for (auto* delegate : listeners) {
        if (delegates_.contains(delegate)) {
            delegate->pasteboardManagerDidChangeContent(this);
        }
    }
}
