#pragma once

// Runs the document's long work as the window does, without widgets: on a thread of its own while
// this thread keeps its event loop going, so that whatever arrives meanwhile (a dropped file, a
// request to close, an edit) is handled inside the work, as it would be in the window.

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>
#include <vector>

class TThreadRunner {
public:
    // What arrives during the n-th piece of work, handled on this thread while it runs; the work
    // does not end before it has been handled.
    std::vector<std::function<void()>> during;
    // The text of each piece of work, in order.
    QStringList texts;
    // True while a piece of work runs.
    bool running = false;

    void Run(const QString& text, const std::function<void()>& work) {
        const std::size_t n = static_cast<std::size_t>(texts.size());
        texts << text;
        const bool wasRunning = running;
        running = true;
        std::atomic<bool> done{false};
        std::binary_semaphore handled{0};
        std::thread worker([&] {
            work();
            handled.acquire();
            done = true;
        });
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            if (n < during.size() && during[n])
                during[n]();
            handled.release();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        worker.join();
        running = wasRunning;
    }

    // For TDocumentCommands::RunLong.
    [[nodiscard]] std::function<void(const QString&, const std::function<void()>&, std::atomic<bool>*)>
    Hook() {
        return [this](const QString& text, const std::function<void()>& work, std::atomic<bool>*) {
            Run(text, work);
        };
    }
    // For TCueDocument::Load and Save.
    [[nodiscard]] std::function<void(const std::function<void()>&)> Runner() {
        return [this](const std::function<void()>& work) { Run(QString(), work); };
    }
};
