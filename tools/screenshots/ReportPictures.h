#pragma once

#include <QString>

// Writes statistics.png (the statistics window of the logged-in user, all dates) and
// summary-report.png (the report by organisations and kinds for the last two months, as the
// spreadsheet program prints it) into `outDir`. Failures are thrown.
void takeReportPictures(const QString& outDir, const QString& reportTemplate);
