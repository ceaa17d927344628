/*
 * Drives headless LibreOffice and the poppler tools so tests can see produced workbooks as
 * printed. convertWithLibreOffice converts many files in one run with a private profile and maps
 * each source to its non-empty output, found by base name. printedPdf caches one PDF per absolute
 * workbook path, each in its own numbered folder. pdfPages, pdfWordSizes and pdfPagePicture call
 * pdftotext or pdftoppm through programOutput, which records a test failure when a tool fails. The
 * static folders last until the program ends.
 */
#include "tests/common/OfficeConvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <iostream>

namespace vesk::test {

namespace {

// Folders of this program, made on first use and removed when it ends.
QString profileFolder() {
    // Created on the first call and removed when the program exits.
    static const QTemporaryDir dir;
    return dir.path();
}

// VESK_KEEP_TEST_FILES=1 keeps the printed workbooks and their PDFs for a look.
QString printedFolder() {
    static QTemporaryDir dir;
    // The lambda runs once and turns off removal, so the folder outlives the run when the variable
    // is set.
    static const bool keep = [] {
        if (!qEnvironmentVariableIsSet("VESK_KEEP_TEST_FILES"))
            return false;
        dir.setAutoRemove(false);
        std::cout << "printed workbooks in " << dir.path().toStdString() << "\n";
        return true;
    }();
    Q_UNUSED(keep);
    return dir.path();
}

// Prefers soffice over libreoffice. A missing program is only a non-fatal failure; callers then
// get empty results.
QString office() {
    QString program = QStandardPaths::findExecutable("soffice");
    if (program.isEmpty())
        program = QStandardPaths::findExecutable("libreoffice");
    EXPECT_FALSE(program.isEmpty()) << "LibreOffice is not installed (scripts/deps.sh installs it)";
    return program;
}

} // namespace

QMap<QString, QString> convertWithLibreOffice(const QStringList& files, const QString& format,
                                              const QString& outDir, QString* log) {
    const QString program = office();
    QMap<QString, QString> out;
    if (program.isEmpty())
        return out;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // UserInstallation expects a file URL, hence the conversion of the profile path. After 240 s
    // the process is killed, and its output is still read.
    const QStringList args{"-env:UserInstallation=" + QUrl::fromLocalFile(profileFolder()).toString(),
                           "--headless",
                           "--norestore",
                           "--convert-to",
                           format,
                           "--outdir",
                           outDir};
    p.start(program, args + files);
    if (!p.waitForFinished(240000))
        p.kill();
    const QString output = QString::fromUtf8(p.readAll());
    if (log)
        *log = output;
    // The format may name a filter after a colon, as in pdf:calc_pdf_Export, and only the part
    // before it is the extension. For example, /a/book.xlsx becomes outDir/book.pdf. Missing or
    // empty outputs are left out of the map.
    const QString ext = format.section(':', 0, 0);
    for (const QString& f : files) {
        const QString converted = outDir + "/" + QFileInfo(f).completeBaseName() + "." + ext;
        if (QFileInfo(converted).size() > 0)
            out[f] = converted;
    }
    return out;
}

QString printedPdf(const QString& workbook) {
    // Only successes are cached, so a workbook that failed is tried again on its next call.
    static QMap<QString, QString> made;
    const QString key = QFileInfo(workbook).absoluteFilePath();
    if (made.contains(key))
        return made[key];
    // A folder per workbook: workbooks of the same name from different cases do not meet.
    const QString outDir = printedFolder() + "/" + QString::number(made.size());
    QDir().mkpath(outDir);
    QString log;
    if (qEnvironmentVariableIsSet("VESK_KEEP_TEST_FILES"))
        QFile::copy(workbook, outDir + "/" + QFileInfo(workbook).fileName());
    QString pdf = convertWithLibreOffice({workbook}, "pdf", outDir, &log).value(workbook);
    EXPECT_FALSE(pdf.isEmpty()) << "LibreOffice printed nothing of " << workbook.toStdString() << ": "
                                << log.toStdString();
    if (!pdf.isEmpty())
        made[key] = pdf;
    return pdf;
}

QString programOutput(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A timeout, a crash or a non-zero exit all count as failure.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString()
                      << " (poppler-utils installs the PDF tools)";
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList pdfPages(const QString& pdf) {
    if (pdf.isEmpty())
        return {};
    // pdftotext ends each page with a form feed, which leaves an empty last piece after the split.
    QStringList pages = programOutput("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"}).split('\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    static const QRegularExpression blanks("[ \t]+");
    for (QString& page : pages) {
        QStringList lines;
        for (QString line : page.split('\n'))
            if (line = line.replace(blanks, " ").trimmed(); !line.isEmpty())
                lines << line;
        page = lines.join('\n');
    }
    return pages;
}

QList<QList<double>> pdfWordSizes(const QString& pdf) {
    QList<QList<double>> pages;
    if (pdf.isEmpty())
        return pages;
    const QString boxes = programOutput("pdftotext", {"-bbox", "-enc", "UTF-8", pdf, "-"});
    static const QRegularExpression word(
        R"re(<word xMin="[^"]*" yMin="([^"]*)" xMax="[^"]*" yMax="([^"]*)">)re");
    // Splitting on "<page " and dropping the first piece discards the preamble before the first
    // page.
    for (const QString& page : boxes.split("<page ").mid(1)) {
        QList<double> sizes;
        for (auto m = word.globalMatch(page); m.hasNext();) {
            const QRegularExpressionMatch w = m.next();
            // The height is yMax minus yMin. For example, a box 11.17 high gives a size of 10 pt.
            sizes << (w.captured(2).toDouble() - w.captured(1).toDouble()) / 1.117;
        }
        pages << sizes;
    }
    return pages;
}

QString pdfPagePicture(const QString& pdf, int page, int dpi, const QString& outDir) {
    const QString n = QString::number(page);
    const QString base = outDir + "/page-" + n;
    // With -singlefile, pdftoppm writes base.png with no page-number suffix. The path is returned
    // even when the tool failed.
    programOutput("pdftoppm",
                  {"-png", "-r", QString::number(dpi), "-f", n, "-l", n, "-singlefile", pdf, base});
    return base + ".png";
}

} // namespace vesk::test
