#pragma once

#include <QString>

#include <functional>

class QWidget;

// Runs work on a worker thread and returns once it has finished. Meanwhile the GUI thread keeps the
// windows painted but holds back user input; once the work has taken delayMs, the wait cursor and a
// small modal progress window with text (no cancel) appear over parent until it ends. An exception
// that leaves work is thrown again here once the worker has ended.
void RunLongWork(QWidget* parent, const QString& text, const std::function<void()>& work, int delayMs = 500);
