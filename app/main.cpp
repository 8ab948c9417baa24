#include "application.h"
#include "mainform.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TMainForm MainForm;
    return TApplication::Run(MainForm);
}
