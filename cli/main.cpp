// v24: the command-line companion of the editor, for scripts, checks and diffs. The commands and their
// options are in commandtable.cpp.
#include "v24cli.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return v24cli::Run(QCoreApplication::arguments().mid(1));
}
