#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QWidget;

// Runs work on a worker thread and returns once it has finished. Meanwhile the GUI thread keeps the
// windows painted but holds back user input; once the work has taken delayMs, the wait cursor and a
// small modal progress window with text appear over parent until it ends. With cancel, the window
// has the button "Abbrechen", which sets *cancel for the work to see and stop early; this still
// returns only once the work has ended. An exception that leaves work is thrown again here once the
// worker has ended.
void RunLongWork(QWidget* parent, const QString& text, const std::function<void()>& work, int delayMs = 500,
                 std::atomic<bool>* cancel = nullptr);
