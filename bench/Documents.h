#pragma once

// The demo's consultation protocol, its values filled in, with sections added up to a size: the
// document of the benchmarks that read, check or render one.

#include "bench/BenchDb.h"

#include <QRegularExpression>
#include <QString>

namespace bench {

inline QByteArray consultationProtocol(qsizetype bytes = qsizetype(100) * 1024) {
    QString text = QString::fromUtf8(sourceFile("tools/demo/cda.xml"));
    for (const auto& [key, value] :
         {std::pair{"DATE", "202603011030+0300"}, {"BIRTH", "19560314"}, {"GENDER", "2"}})
        text.replace(QStringLiteral("{{") + QLatin1String(key) + QStringLiteral("}}"), QLatin1String(value));
    text.replace(QRegularExpression(QStringLiteral("\\{\\{[A-Z]+\\}\\}")), QStringLiteral("Значение"));
    const QString section = QStringLiteral(
        "\t\t\t<component>\n\t\t\t\t<section>\n\t\t\t\t\t<code code=\"CONCL\" "
        "codeSystem=\"1.2.643.5.1.13.13.11.1379\" displayName=\"Заключение\"/>\n\t\t\t\t\t"
        "<title>Дневниковая запись</title>\n\t\t\t\t\t<text>\n\t\t\t\t\t\t<paragraph>Состояние "
        "удовлетворительное, жалоб не предъявляет. Артериальное давление 120/80 мм рт. ст.</paragraph>\n"
        "\t\t\t\t\t</text>\n\t\t\t\t</section>\n\t\t\t</component>\n");
    const qsizetype size = text.toUtf8().size(), each = section.toUtf8().size();
    text.replace(QStringLiteral("\t\t</structuredBody>"),
                 section.repeated((bytes - size) / each + 1) + QStringLiteral("\t\t</structuredBody>"));
    return text.toUtf8();
}

} // namespace bench
