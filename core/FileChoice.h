#pragma once

// The file dialogs as the commands use them: each starts in the folder chosen last (at first the
// user's documents folder) with a proposed name, adds the file type's suffix to a name typed
// without one, and asks before the file that will be written replaces an existing one.

#include <QString>

namespace vesk {

// `path` with ".suffix" added when its file name has no suffix of its own ("Иванов" gives
// "Иванов.pdf", "Иванов И.И." gives "Иванов И.И.pdf", "a.txt" stays).
QString withDefaultSuffix(const QString& path, const QString& suffix);

// Where the next file dialog starts: the folder chosen last, while it exists; otherwise the
// user's documents folder, or the home folder when there is none.
QString fileDialogFolder();

// A file to write, or an empty text when the dialog was cancelled: the dialog proposes
// `proposedName` (each character no file name may hold made "_", the suffix added); the suffix is added to a
// name typed without one, and an existing file of the resulting name is replaced only when the user says so
// (otherwise the dialog opens again on that name).
QString chooseFileToWrite(const QString& caption, const QString& proposedName, const QString& filter,
                          const QString& suffix);
// A file to read, or an empty text.
QString chooseFileToRead(const QString& caption, const QString& filter);
// A folder to write into, or an empty text.
QString chooseFolderToWrite(const QString& caption);

} // namespace vesk
