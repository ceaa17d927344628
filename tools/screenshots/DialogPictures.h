#pragma once

#include <QString>

class TfmMain;

// Writes the pictures of the dialogs a user meets on the road into `outDir`: the splash, the
// installation and database path dialogs, the login (after a change of user to GLAVVRACH) with
// the message of a wrong password, the period, password and list selection dialogs, the
// database error dialog with its details, and the automatic sending run of GLAVVRACH with its
// token PIN prompt and its summary. The run signs and hands over the organisation's signed
// documents, so it comes last. Failures end the program with a message.
void takeDialogPictures(TfmMain& main, const QString& outDir);
