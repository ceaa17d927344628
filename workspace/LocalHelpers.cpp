#include "workspace/LocalHelpers.h"

#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/fb/Fb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::ws {

QString VESKTempDir() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString dir = !runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()
                            ? QString::fromLocal8Bit(runtime) + QStringLiteral("/VESK/")
                            : QStringLiteral("/tmp/VESK-%1/").arg(getuid());
    if (!QFileInfo(dir).isDir()) {
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && !QFileInfo(dir).isDir())
            raise(QStringLiteral("Не удалось создать временную папку \"%1\"").arg(dir));
    }
    return dir;
}

QString MakeValidFileName(const QString& name) {
    QString out;
    for (QChar c : name)
        if (!QStringLiteral("\"*/:<>?\\|").contains(c))
            out += c;
    return out;
}

QString GetVESKTempFileName(const QString& name, const QString& ext) {
    const QString dir = VESKTempDir();
    const QString base = MakeValidFileName(name);
    QString candidate = dir + base + QLatin1Char('.') + ext;
    for (int n = 0; QFileInfo::exists(candidate); ++n)
        candidate = dir + base + QStringLiteral("-%1.").arg(n) + ext;
    for (QChar c : {u'<', u'>', u'"', u'[', u']', u'|'}) {
        if (candidate.contains(c)) {
            candidate = dir + QStringLiteral("R0.") + ext;
            for (int n = 1; QFileInfo::exists(candidate); ++n)
                candidate = dir + QStringLiteral("R%1.").arg(n) + ext;
            break;
        }
    }
    return candidate;
}

void SortQueryByField(fb::Query& q, const QString& field) {
    WaitCursor wait;
    const int col = q.fieldIndex(field);
    if (col < 0 || q.sql().isEmpty())
        return;
    const bool byId = q.hasField(QStringLiteral("ID"));
    const QVariant id = byId && !q.isEmpty() ? q.field(QStringLiteral("ID")).value() : QVariant();
    const int mark = q.bookmark();
    const QString asc = QStringLiteral("order by %1").arg(col + 1);
    QString& last = q.sql().last();
    last = last == asc ? asc + QStringLiteral(" descending") : asc;
    q.close();
    q.open();
    if (byId) {
        if (!id.isNull())
            q.locate(QStringLiteral("ID"), id);
    } else if (mark >= 0) {
        q.gotoBookmark(mark);
    }
}

namespace {

QString nodeName(const xmlNode* n) {
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    if (n->ns && n->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(n->ns->prefix)) + QLatin1Char(':') + name;
    return name;
}

QString textOf(xmlNode* n) {
    xmlChar* s = xmlNodeGetContent(n);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return text;
}

} // namespace

xmlNode* SelectNode(xmlNode* parent, const QString& name) {
    if (!parent)
        return nullptr;
    const bool qualified = name.contains(QLatin1Char(':'));
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        QString n = nodeName(c);
        if (!qualified && n.contains(QLatin1Char(':')))
            n = n.mid(n.indexOf(QLatin1Char(':')) + 1);
        if (n.toUpper() == name.toUpper())
            return c;
    }
    return nullptr;
}

xmlNode* CheckFaultAndGetBody(xmlNode* root) {
    if (!root)
        raise(QStringLiteral("Неправильная структура ответа от сервиса!\rОтвет не является XML."));
    xmlNode* body = SelectNode(root, QStringLiteral("Body"));
    if (!body)
        raise(QStringLiteral("Неправильная структура ответа от сервиса!\rНе найдена секция \"Body\""));
    if (xmlNode* fault = SelectNode(body, QStringLiteral("Fault"))) {
        if (xmlNode* s = SelectNode(fault, QStringLiteral("faultstring")))
            raise(QStringLiteral("Сервис вернул ошибку!\r\n") + textOf(s));
        if (xmlNode* t = SelectNode(SelectNode(fault, QStringLiteral("Reason")), QStringLiteral("Text")))
            raise(QStringLiteral("Сервис вернул ошибку!\r\n") + textOf(t));
        raise(QStringLiteral("Веб-сервис вернул ошибку!"));
    }
    return body;
}

QByteArray DecodeBase64_UTF8(const QByteArray& base64) {
    auto r = QByteArray::fromBase64Encoding(base64.simplified().replace(' ', QByteArray()),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        raise(QStringLiteral("Текст связанного ЭМД не является корректной строкой Base64."));
    return *r;
}

} // namespace vesk::ws
