#include "korviewer/SessionBusThread.h"

#include <pthread.h>

#include <semaphore>
#include <utility>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

namespace TELV::Viewer {

namespace {

// Released by the exit handler that the thread is given.
std::binary_semaphore g_left{0};

void Left(void*) { g_left.release(); }

// A thread's exit handlers (the destructors of its thread-specific values)
// run in the order their keys were made. Qt's key is made when its core
// library is loaded, so this one comes after it: once it has run, the thread
// holds nothing of Qt's any more.
pthread_key_t ExitKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, Left);
        return made;
    }();
    return key;
}

}  // namespace

CSessionBusThread::~CSessionBusThread() { End(kLimit); }

void CSessionBusThread::Find() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface())
        if (bus->thread() != QThread::currentThread()) m_pThread = bus->thread();
}

bool CSessionBusThread::End(std::chrono::milliseconds limit) {
    QThread* const thread = std::exchange(m_pThread, nullptr);
    if (!thread || !thread->isRunning()) return true;
    const pthread_key_t key = ExitKey();
    auto* inThread = new QObject();
    inThread->moveToThread(thread);
    const bool given = QMetaObject::invokeMethod(
        inThread,
        [key, inThread] {
            pthread_setspecific(key, &g_left);
            inThread->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    if (!thread->wait(QDeadlineTimer(limit.count()))) return false;
    return given && g_left.try_acquire_for(limit);
}

}  // namespace TELV::Viewer
