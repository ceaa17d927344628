// The template report's reading of its .xlsx template. The input is the template's parts, each
// "name\ncontent", separated by NUL bytes; the harness packs them into a zip file (the package
// layer itself is libzip's) and fills the template with a small block.

#include "reports/ArrayToFileXLS.h"
#include "tests/fuzz/Fuzz.h"

#include <QFile>
#include <QTemporaryDir>
#include <zip.h>

namespace {

const QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

bool writeZip(const QString& path, const QList<QByteArray>& parts) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    // The contents stay in `parts` until the zip is written.
    for (const QByteArray& part : parts) {
        const qsizetype eol = part.indexOf('\n');
        if (eol <= 0)
            continue;
        const QByteArray name = part.left(eol);
        zip_source_t* src =
            zip_source_buffer(zip, part.constData() + eol + 1, zip_uint64_t(part.size() - eol - 1), 0);
        if (src && zip_file_add(zip, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
            zip_source_free(src);
    }
    if (zip_close(zip) == 0)
        return true;
    zip_discard(zip);
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString templ = folder().filePath(QStringLiteral("template.xlsx"));
    const QString out = folder().filePath(QStringLiteral("out.xlsx"));
    QFile::remove(templ);
    QFile::remove(out);
    const QList<QByteArray> parts = vesk::fuzz::parts(vesk::fuzz::bytes(data, size));
    if (!writeZip(templ, parts))
        return -1;
    vesk::VarArray block(2, 3);
    block(1, 1) = QStringLiteral("Иванов");
    block(1, 2) = 12.5;
    block(2, 3) = QStringLiteral("<&>");
    vesk::fuzz::tolerateMessages([&] {
        vesk::FillXlsxTemplate(templ, out, 2, 3, QStringLiteral("ORG=ГБУЗ №1\nDATE=01.02.2024"), block, 2, 3);
    });
    return 0;
}
