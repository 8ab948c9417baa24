// The editor's real window in a process of its own, for tests that kill it with SIGKILL. It runs as
// the program does (TApplication::Run: the start's questions, the event loop, the autosave read from
// the INI file), with one of two drivers a user would be:
//
//   windowtodie edits INI FILE   opens FILE and edits it for ever: edit k (from 1) is, by k % 3,
//                                0: a cue of time EditTime(k) with the bytes of k inserted at line
//                                Line(k, count), 1: the time of line Line(k, count) set to EditTime(k),
//                                2: line Line(k, count) deleted; "edit k" on stdout after each one.
//   windowtodie record INI PORT  opens the recording window (F6) on PORT, 19200 baud, even parity, one
//                                stop bit, end byte 0D, and starts it; "recording" on stdout.
//
// The edit rules live in killedwindow.h, which the test replays.
#include "application.h"
#include "cuedocument.h"
#include "killedwindow.h"
#include "maincontroller.h"
#include "mainform.h"
#include "recordform.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>

namespace {

void Say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Edit(TMainForm& form) {
    TCueDocument& document = *form.Document();
    if (document.Count() == 0)
        return; // the file is still being read
    static int k = 0;
    ++k;
    killedwindow::Apply(
        k,
        [&](killedwindow::Step step) {
            switch (step.kind) {
            case killedwindow::StepKind::Insert:
                document.InsertCues(step.line, {killedwindow::InsertedCue(k)});
                break;
            case killedwindow::StepKind::Retime:
                document.StoreTime(step.line, step.time);
                break;
            case killedwindow::StepKind::Delete:
                document.DeleteCues(step.line, 1);
                break;
            }
        },
        document.Count());
    Say("edit " + QByteArray::number(k));
}

void Record(TMainForm& form, const QString& port) {
    form.Controller()->Command(QStringLiteral("RecordAction"))->trigger();
    auto* record = form.findChild<TRecordForm*>(QStringLiteral("RecordForm"));
    if (record == nullptr) {
        Say("no recording window");
        return;
    }
    record->Port->setEditText(port);
    record->Baud->setCurrentIndex(record->Baud->findData(19200));
    record->Parity->setCurrentIndex(record->Parity->findData(static_cast<int>(wiretiming::Parity::Even)));
    record->StopBits->setCurrentIndex(record->StopBits->findData(1));
    record->EndByte->setText(QStringLiteral("0D"));
    record->Gap->setValue(record->Gap->maximum()); // the end byte alone cuts, whatever the load

    if (record->Start())
        Say("recording");
    else
        Say("not started");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: windowtodie edits INI FILE | record INI PORT\n", stderr);
        return 2;
    }
    const QByteArray mode = argv[1];
    TApplication app(argc, argv);
    TMainForm form(QString::fromLocal8Bit(argv[2]));
    QTimer driver;
    if (mode == "edits") {
        QObject::connect(&driver, &QTimer::timeout, &form, [&form] { Edit(form); });
        driver.start(killedwindow::EditEveryMs);
        return TApplication::Run(form, QString::fromLocal8Bit(argv[3]));
    }
    const QString port = QString::fromLocal8Bit(argv[3]);
    QTimer::singleShot(0, &form, [&form, port] { Record(form, port); });
    return TApplication::Run(form);
}
