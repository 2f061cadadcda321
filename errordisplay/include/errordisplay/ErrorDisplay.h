#pragma once

#include <QString>

#include <exception>

// Title of the error display: the executable's file name without its folder,
// cut at its first full stop, its first character kept as it is and every
// later letter in lower case.
//   "/usr/bin/inkstat"   -> "inkstat"
//   "SAMPLES.V2.EXE"     -> "Samples"
QString applicationTitle(const QString& executablePath);

// Text of the error display: the message, with a full stop appended when its
// last character comes after "." in code order.
//   "Invalid floating point operation" -> "Invalid floating point operation."
//   "Done."  -> "Done."       "Stop!" -> "Stop!"       "" -> ""
QString errorText(const QString& message);

// The message of an Exception; empty for any other error and for an empty
// pointer.
QString errorMessage(const std::exception_ptr& error);

// Shows an error in a modal message box with the critical icon and one OK
// button, titled after the running executable. An Exception shows its
// message; any other error, and an empty pointer, show an empty text.
void showException(const std::exception_ptr& error);
