#include "UI/Services/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace pylonix {
namespace {

const QByteArray openDashboardRequest = "open-dashboard\n";
constexpr int answerTimeoutMilliseconds = 5000;  // a starting app may still be building its windows

}  // namespace

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent),
      serverName_(QDir(directory).filePath("pylonix.socket")),
      lock_(QDir(directory).filePath("pylonix.lock")) {
    lock_.setStaleLockTime(0);  // held for the whole run: only a dead holder is stale
}

QString SingleInstance::defaultDirectory() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

SingleInstance::Outcome SingleInstance::claim() {
    if (lock_.tryLock(0)) {
        listen();
        return Outcome::primary;
    }
    if (lock_.error() != QLockFile::LockFailedError) return Outcome::unguarded;  // no usable directory
    // The holder may be starting: it listens right after taking the lock.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < answerTimeoutMilliseconds) {
        if (forward()) return Outcome::forwarded;
        // A lock that names no holder (cut short by a crash while written)
        // would otherwise block every start.
        qint64 pid = 0;
        QString host, application;
        if (!lock_.getLockInfo(&pid, &host, &application)) lock_.removeStaleLockFile();
        if (lock_.tryLock(0)) {  // the holder ended meanwhile
            listen();
            return Outcome::primary;
        }
        QThread::msleep(50);
    }
    return Outcome::failed;
}

bool SingleInstance::forward() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(500)) return false;
    socket.write(openDashboardRequest);
    return socket.waitForBytesWritten(1000);
}

void SingleInstance::listen() {
    // A socket file left by a crashed app would refuse the new server.
    QLocalServer::removeServer(serverName_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_))
        qWarning("Pylonix: cannot listen on %s: %s", qPrintable(serverName_), qPrintable(server_->errorString()));
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            // A sender may close before the request is read: read it then.
            const auto read = [this, client] {
                while (client->canReadLine())
                    if (client->readLine() == openDashboardRequest) emit dashboardRequested();
            };
            connect(client, &QLocalSocket::readyRead, this, read);
            connect(client, &QLocalSocket::disconnected, this, [client, read] {
                read();
                client->deleteLater();
            });
        }
    });
}

}  // namespace pylonix
