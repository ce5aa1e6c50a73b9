// SIGTERM and SIGINT as a Qt signal on the main thread, so that a desktop session's end (or
// Ctrl+C) runs the application's orderly quit instead of killing it mid-way. A self-pipe carries
// the signal out of the handler, which may do nothing else safely.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    std::unique_ptr<QSocketNotifier> notifier_;
};
