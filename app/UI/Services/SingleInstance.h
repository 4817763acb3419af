#pragma once
// One app per user: two would both resume the active session and record
// every sample twice. The first start holds a lock file and listens on a
// local socket in the runtime directory; a later start asks it to bring its
// dashboard forward and ends.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

namespace pylonix {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        primary,    // this process is the app
        forwarded,  // another app runs and was asked to show its dashboard
        failed,     // another app holds the lock but did not answer
        unguarded,  // the lock cannot be made here: this process runs unchecked
    };

    // `directory`: where the lock and the socket live (the runtime directory).
    explicit SingleInstance(const QString& directory, QObject* parent = nullptr);
    // QStandardPaths' runtime location (created with mode 0700 when missing).
    static QString defaultDirectory();

    Outcome claim();
    QString serverName() const { return serverName_; }

signals:
    void dashboardRequested();

private:
    bool forward();
    void listen();

    QString serverName_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace pylonix
