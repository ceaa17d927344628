#pragma once

// Produced workbooks as a user meets them: opened by LibreOffice and printed to PDF, the PDF read
// back as text (pdftotext) or as pictures (pdftoppm).

#include <QMap>
#include <QString>
#include <QStringList>

namespace vesk::test {

// Converts the files with LibreOffice in one run. `format` as for --convert-to. The profile
// folder is this test program's own, so that programs running in parallel do not meet. Returns
// the converted files by source, and the program's output in `log`.
QMap<QString, QString> convertWithLibreOffice(const QStringList& files, const QString& format,
                                              const QString& outDir, QString* log = nullptr);

// The PDF that LibreOffice prints of a workbook, made once per test program and file: the cases
// that look at the same workbook share it. Empty (with a failure noted) when it cannot be made.
QString printedPdf(const QString& workbook);

// The text of each page of a PDF, in order, laid out as printed: a line of the text is a line of
// the page (a row of a table, or one line of its wrapped cells), its runs of blanks made one and
// empty lines left out.
QStringList pdfPages(const QString& pdf);

// The font sizes of a PDF's words in points, page by page, as its text boxes give them
// (pdftotext -bbox): a word's box is as tall as its font's ascent and descent, which for Arial
// and the fonts metric-compatible with it is 1.117 times the size.
QList<QList<double>> pdfWordSizes(const QString& pdf);

// A page of a PDF as a PNG picture at the given resolution; returns its path, in `outDir`.
QString pdfPagePicture(const QString& pdf, int page, int dpi, const QString& outDir);

// The output of a program, or an empty text (with a failure noted) when it cannot be run.
QString programOutput(const QString& program, const QStringList& args);

} // namespace vesk::test
