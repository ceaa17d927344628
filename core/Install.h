#pragma once

// Self-installation: the program copies itself and its folder into a folder the user chooses,
// writes its configuration file there and puts a launcher on the desktop.

#include <QString>
#include <QStringList>
#include <functional>

namespace vesk {

// The installation dialog: shown pre-filled with `user` and `password`; returns the chosen folder
// and hands back what was typed, or returns an empty text and leaves both unchanged on cancel.
using InstallDialog = std::function<QString(QString& user, QString& password)>;
// The program installs the form (`ShowInstall` of core/InstallForm.h); tests install a scripted one.
void setInstallDialog(InstallDialog dialog);

// True when this start is an installation: the first parameter is SETUP (any case), or the program
// file's base name is "setup" (any case). `args` are the parameters without the program itself.
bool isSetupCall(const QStringList& args, const QString& programFile);

// The name of the installed program file and of its configuration file.
inline const QString InstalledProgramName = QStringLiteral("VESK");
inline const QString InstalledConfigName = QStringLiteral("VESK.ini");
// The launcher on the desktop.
inline const QString LauncherName = QStringLiteral("ВЕСК.desktop");

// Sub-folders of the program's folder that the program reads at run time and that are installed
// with it.
QStringList runTimeFolders();

// The folder the installation dialog offers first and the folder its browse dialog starts in.
QString defaultInstallFolder();
QString installBrowseStart();

} // namespace vesk

// The whole installation; the program entry ends the process with the returned exit code.
// Errors are shown in the error box and give a non-zero code; cancelling gives 0.
int fSetup();
