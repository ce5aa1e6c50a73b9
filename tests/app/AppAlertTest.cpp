// Alerts open and the call returns at once: their callers are operator callbacks whose objects the
// phone's stop or a quit may free while the alert is up, so no alert may run a nested event loop.
#include "app/AppAlert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/MTOperator.h"
#include "platform/TerminationSignals.h"
#include "support/TestSupport.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

QMessageBox* alertOnScreen() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

void closeAlerts() {
    while (QMessageBox* box = alertOnScreen()) {
        QPointer<QMessageBox> gone(box);
        box->buttons().value(0)->click();
        ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
    }
}

TEST(AppAlertTest, AnAlertOpensAndTheCallReturnsWhileItIsUp) {
    ensureTestApp();
    bool returned = false;
    std::optional<bool> returnedWhenTheLoopTurned;
    // A nested loop would run this while the call is still inside; it then closes the alert so
    // that the call can come back.
    QTimer::singleShot(0, qApp, [&] {
        returnedWhenTheLoopTurned = returned;
        if (!returned) {
            if (QMessageBox* box = alertOnScreen()) {
                box->reject();
            }
        }
    });
    AppAlert::show(QStringLiteral("Keyboard and mouse sharing"), QStringLiteral("No X11 session."));
    returned = true;
    ASSERT_TRUE(waitFor([&] { return returnedWhenTheLoopTurned.has_value(); }));
    EXPECT_TRUE(*returnedWhenTheLoopTurned) << "the alert ran a nested event loop";

    QPointer<QMessageBox> box = alertOnScreen();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Keyboard and mouse sharing");
    EXPECT_EQ(box->informativeText(), "No X11 session.");
    EXPECT_EQ(AppAlert::openCount(), 1);
    bool allClosed = false;
    AppAlert::whenAllClosed([&] { allClosed = true; });
    EXPECT_FALSE(allClosed);
    box->buttons().value(0)->click();
    ASSERT_TRUE(waitFor([&] { return box.isNull(); })) << "a closed alert frees itself";
    EXPECT_TRUE(allClosed);
    EXPECT_EQ(AppAlert::openCount(), 0);
}

// A parent that shows an alert when a child stops with an error, and goes on using itself after
// the alert call, as the controllers do.
class AlertingParent : public MTOperator {
public:
    explicit AlertingParent(bool* freedInsideCallback) : freedInsideCallback_(freedInsideCallback) {}
    ~AlertingParent() override {
        if (inCallback_) {
            *freedInsideCallback_ = true;
        }
    }
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override {
        inCallback_ = true;
        MTOperator::childOperatorDidStopWithError(child, error);
        if (error) {
            AppAlert::show(QStringLiteral("Torvane Vyn"), error->description);
        }
        ++alerts_;
        inCallback_ = false;
    }

private:
    bool* freedInsideCallback_;
    bool inCallback_ = false;
    int alerts_ = 0;
};

class Child : public MTOperator {};

// The phone's stop, or a SIGTERM, arrives while the alert a child's failure raised is up: the
// parent that raised it is stopped and released only after its callback has returned.
TEST(AppAlertTest, StopAndSigtermWhileAnAlertIsUpFreeNothingStillInUse) {
    ensureTestApp();
    TerminationSignals termination;
    std::shared_ptr<AlertingParent> parent;
    auto release = [&] {
        if (parent) {
            parent->stop();
            parent.reset();
        }
    };
    QObject::connect(&termination, &TerminationSignals::terminationRequested, qApp, [&](int) { release(); });
    struct Case {
        const char* name;
        std::function<void()> arrive;
    };
    const Case cases[] = {
        {"the phone stops", [&] { release(); }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool freedInside = false;
        parent = MTOperator::create<AlertingParent>(&freedInside);
        parent->start();
        ASSERT_TRUE(waitFor([&] { return parent->state() == MTOperator::Started; }));
        auto child = MTOperator::create<Child>();
        parent->startChildOperator(child);
        ASSERT_TRUE(waitFor([&] { return child->state() == MTOperator::Started; }));
        // Queued before the failure: it arrives at the next turn of any event loop. A nested loop
        // would run it inside the callback; the alert is then closed so that the callback returns.
        bool returned = false;
        std::function<void()> closeOnceReleased = [&] {
            if (returned) {
                return;
            }
            if (parent) {
                QTimer::singleShot(0, qApp, closeOnceReleased);
            } else if (QMessageBox* box = alertOnScreen()) {
                box->reject();
            }
        };
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                c.arrive();
                closeOnceReleased();
            },
            Qt::QueuedConnection);
        child->stopWithError(Error{QStringLiteral("Test"), 1, QStringLiteral("The phone was unplugged.")});
        returned = true;
        ASSERT_TRUE(waitFor([&] { return parent == nullptr; }));
        EXPECT_FALSE(freedInside) << "the parent was freed inside its own callback";
        ASSERT_TRUE(alertOnScreen());
        closeAlerts();
    }
}

}  // namespace
