// The list export: the file is read back (libzip + libxml2) and its cells compared.

#include "reports/ListExport.h"
#include "reports/DataSetModel.h"
#include "tests/workspace/WsFixture.h"
#include "workspace/Folders.h"
#include "workspace/MainColumns.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

using namespace vesk::test;
using namespace vesk;
using namespace vesk::ws;

namespace {

QByteArray zipEntry(const QString& path, const char* name) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buf[8192];
        for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;)
            out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

struct Cell {
    QString type; // "s" shared string, "n" number
    QString value;
    QString style;
};

QList<xmlNode*> elements(xmlNode* parent, const char* name) {
    QList<xmlNode*> out;
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !qstrcmp(reinterpret_cast<const char*>(c->name), name))
            out << c;
    return out;
}

QString attr(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

QString text(xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Cells by reference ("A1"), strings resolved.
QMap<QString, Cell> readSheet(const QString& path) {
    QStringList shared;
    const QByteArray sst = zipEntry(path, "xl/sharedStrings.xml");
    if (xmlDoc* d = xmlReadMemory(sst.constData(), int(sst.size()), nullptr, nullptr, 0)) {
        for (xmlNode* si : elements(xmlDocGetRootElement(d), "si"))
            shared << text(si);
        xmlFreeDoc(d);
    }
    QMap<QString, Cell> cells;
    const QByteArray sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
    xmlDoc* d = xmlReadMemory(sheet.constData(), int(sheet.size()), nullptr, nullptr, 0);
    if (!d)
        return cells;
    for (xmlNode* data : elements(xmlDocGetRootElement(d), "sheetData"))
        for (xmlNode* row : elements(data, "row"))
            for (xmlNode* c : elements(row, "c")) {
                Cell cell{attr(c, "t").isEmpty() ? "n" : attr(c, "t"), {}, attr(c, "s")};
                const auto v = elements(c, "v");
                if (!v.isEmpty())
                    cell.value = text(v.first());
                if (cell.type == "s")
                    cell.value = shared.value(cell.value.toInt());
                cells[attr(c, "r")] = cell;
            }
    xmlFreeDoc(d);
    return cells;
}

using ListExport = WsFixture;

TEST_F(ListExport, AllRowsWithTitlesAndTypedCells) {
    addDoc(Doc{.id = "A",
               .ts = QDateTime(QDate(2024, 3, 1), QTime(12, 0)),
               .number = "N-1",
               .vimisStatus = "saved",
               .tryCount = 3});
    addDoc(Doc{.id = "B", .ts = QDateTime(QDate(2024, 3, 2), QTime(6, 0)), .number = "N-2"});
    addSign("A", "L1");
    addSign("B", "L1");
    fb::Query q(DM->Database, DM->Transaction);
    ApplyStatement(q, FolderStatement(FolderFilter{0, {}, {}, {}}, FolderUser::current()));
    q.open();
    DataSetModel model(q, MainGridColumns());

    const QString path = vesk::ExportList(model, "Список документов");
    EXPECT_EQ(QFileInfo(path).fileName(), "Список документов.xlsx");
    EXPECT_EQ(dialogs.opened(), QStringList{path});
    EXPECT_EQ(
        int(QFileInfo(path).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)), 0);
    EXPECT_EQ(dialogs.busyDepth(), 0);

    const auto cells = readSheet(path);
    EXPECT_EQ(cells["A1"].value, "Время получения запроса");
    EXPECT_EQ(cells["B1"].value, "№ документа");
    EXPECT_EQ(cells["V1"].value, "Статус ВИМИС");
    EXPECT_EQ(cells["A2"].type, "n");
    EXPECT_NEAR(cells["A2"].value.toDouble(), 45352.5, 1e-6); // 01.03.2024 12:00
    EXPECT_FALSE(cells["A2"].style.isEmpty());
    EXPECT_EQ(cells["B2"].value, "N-1");
    EXPECT_EQ(cells["B2"].type, "s");
    EXPECT_EQ(cells["N2"].type, "n");
    EXPECT_EQ(cells["N2"].value, "3");
    EXPECT_EQ(cells["V2"].value, "Документ ждет отправки в ФВИМИС");
    EXPECT_EQ(cells["B3"].value, "N-2");
    EXPECT_FALSE(cells.contains("V3"));
    EXPECT_FALSE(cells.contains("A4"));

    // A second export keeps the first file and takes the next free name.
    const QString second = vesk::ExportList(model, "Список документов");
    EXPECT_EQ(QFileInfo(second).fileName(), "Список документов-0.xlsx");
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
