#include "longwork.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

void RunLongWork(QWidget* parent, const QString& text, const std::function<void()>& work, int delayMs) {
    QEventLoop loop;
    // An exception must not end the program on the worker: it is handed over and thrown again here,
    // where the application shows it.
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    std::unique_ptr<QProgressDialog> progress;
    bool waitCursor = false;
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        if (worker->isFinished())
            return;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor = true;
        // A busy indicator: how far a read or write has come is not known.
        progress = std::make_unique<QProgressDialog>(text, QString(), 0, 0, parent);
        progress->setObjectName(QStringLiteral("LongWorkProgress"));
        progress->setWindowTitle(QStringLiteral("Bitte warten"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setCancelButton(nullptr);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->show();
    });

    worker->start();
    delay.start(delayMs);
    // Until the progress window blocks it, input waits for the end of the work rather than acting on a
    // document that is about to be replaced or being written.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delay.stop();
    progress.reset();
    if (waitCursor)
        QGuiApplication::restoreOverrideCursor();
    if (failure)
        std::rethrow_exception(failure);
}
