#pragma once

class QFileDialog;

// Runs a file dialog modally and returns its result. Whatever ended the run, no pop-up of the dialog
// (the file-name field's completion list) is left shown afterwards to hold the keyboard and mouse.
int RunFileDialog(QFileDialog* dialog);
