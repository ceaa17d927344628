#pragma once

#include <QString>

// Writes statistics.png (the statistics window of the logged-in user, all dates) and the first
// page of every workbook the client prints, as LibreOffice prints it: statistics-print.png (the
// window's "Печать"), document-list-print.png and its second page document-list-print-2.png
// ("Печать списка" of the folder "Успешно зарегистрированные в ВЕСК", the last two months),
// summary-report.png (the report by organisations and kinds, the last two months) and
// peld-report.png (the PELD list of the same period); and document-print.png, the first sheet of
// "Печать текста ЭМД" of a consultation protocol, into `outDir`. Failures are thrown.
void takeReportPictures(const QString& outDir, const QString& reportTemplate);
