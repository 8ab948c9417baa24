#include "filedialogrun.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>

namespace {

// A reused non-native dialog accepted with Enter while its completion list is shown can keep that list
// mapped after the dialog has closed, with Qt's pop-up grab: the main window then gets no keys and
// loses its next click. Closing the lists of the dialog's fields ends the grab.
void ClosePopups(const QFileDialog* dialog) {
    for (const QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        const QCompleter* completer = field->completer();
        if (completer == nullptr)
            continue;
        QAbstractItemView* list = completer->popup();
        if (list != nullptr && list->isVisible())
            list->hide();
    }
}

} // namespace

int RunFileDialog(QFileDialog* dialog) {
    ClosePopups(dialog);
    const int result = dialog->exec();
    ClosePopups(dialog);
    return result;
}
