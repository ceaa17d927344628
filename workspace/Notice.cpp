/*
 * Serves the main window's notice and VIMIS commands. Status codes become Russian texts from one
 * table. CheckNotice and LinkedDocumentHtml query NOTICE joined with GETFILEFROMVESK by the
 * associated register number. LinkedDocumentHtml extracts the Base64 data through LinkedFileData,
 * decodes it and transforms it with the kind's XSL template from DM->qS_KIND. SaveVimisResponse
 * writes the EMD table's stored answer to a chosen file.
 */
#include "workspace/Notice.h"

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/FileChoice.h"
#include "core/Helpers.h"
#include "exchange/Soap.h"
#include "workspace/Viewer.h"

namespace vesk::ws {

namespace {

// The status codes in their customary order: the first nine are results of the regional VIMIS's
// processing, the last two tell of the transfer to the federal VIMIS.
const std::pair<const char*, const char*> vimisTexts[] = {
    {"processed", "Документ обработан и успешно принят в региональную ВИМИС"},
    {"replaced", "Документ заменен в региональной ВИМИС"},
    {"pending-validation", "Документ ожидает валидации"},
    {"in-validation", "Документ проходит форматно-логический контроль"},
    {"pending-aggregation", "Документ ожидает агрегации"},
    {"in-aggregation", "Документ валидирован, данные документа добавляются к клиническим данным пациента"},
    {"failed-validation", "При проверке документа произошла ошибка"},
    {"failed-aggregation", "При агрегации документа и клинических данных произошла ошибка"},
    {"not-applicable", "Документ не прошел проверку форматно-логического контроля"},
    {"saved", "Документ ждет отправки в ФВИМИС"},
    {"failed", "Ошибка при отправке документа в ФВИМИС"},
};
// Only the first nine entries of vimisTexts are processing results; VimisResultText searches just
// these, so "saved" and "failed" come back as their codes.
constexpr int vimisResults = 9;

// Linear search over the first `codes` entries; an unmatched code, the empty one included, is
// returned unchanged, e.g. "failed" with codes 9 returns "failed".
QString vimisText(const QString& code, int codes) {
    for (int i = 0; i < codes; ++i)
        if (code == QLatin1String(vimisTexts[i].first))
            return QString::fromUtf8(vimisTexts[i].second);
    return code;
}

} // namespace

QString qEmdVIMIS_STATUSGetText(const QString& code) {
    return vimisText(code, int(std::size(vimisTexts)));
}

QString VimisResultText(const QString& code) {
    return vimisText(code, vimisResults);
}

// An empty register number is answered false without a query. The join keeps only delivered files
// (TS_SEND not null), so any row means a linked document's file exists.
bool CheckNotice(const QString& emdrid) {
    if (emdrid.isEmpty())
        return false;
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("SELECT GETFILEFROMVESK.TS_SEND FROM NOTICE join GETFILEFROMVESK on "
                            "(GETFILEFROMVESK.EMDRID=NOTICE.EMDRID) WHERE NOTICE.ASSOCIATION_EMDRID=:EMDRID "
                            "and GETFILEFROMVESK.TS_SEND is not null"));
    q.setParam(QStringLiteral("EMDRID"), emdrid);
    q.open();
    return !q.isEmpty() && !q.field(0).isNull();
}

namespace {

// A decoding failure of the helper is replaced by a message naming the linked document's text, so
// the user sees which part was malformed.
QByteArray linkedDocumentBytes(const QString& base64) {
    try {
        return DecodeBase64_UTF8(base64);
    } catch (const MessageError&) {
        raise(QStringLiteral("Текст связанного ЭМД не является корректной строкой Base64."));
    }
}

} // namespace

QString LinkedFileData(const QByteArray& message) {
    const XmlDocument doc = XmlDocument::parse(DecodeUtf8(message, QStringLiteral("Ответ сервиса")).toUtf8());
    xmlNode* body = CheckFaultAndGetBody(doc.documentElement());
    xmlNode* req = SelectNode(body, QStringLiteral("sendDocumentFileRequest"));
    if (!req)
        raise(QStringLiteral("В ответе сервиса не найден вложенный в Body раздел sendDocumentFileRequest!"));
    xmlNode* status = SelectNode(req, QStringLiteral("status"));
    if (!status)
        raise(QStringLiteral("В ответе сервиса не найден раздел Body\\sendDocumentFileRequest\\status!"));
    // Any status other than "success" raises; the first errors/item/message text, when present, is
    // appended on a new line.
    if (nodeText(status) != QLatin1String("success")) {
        QString text = QStringLiteral("Федеральный ВЕСК вернул ошибку на запрос текста ответа!");
        xmlNode* item = SelectNode(SelectNode(req, QStringLiteral("errors")), QStringLiteral("item"));
        if (xmlNode* msg = SelectNode(item, QStringLiteral("message")))
            text += QStringLiteral("\r\n") + nodeText(msg);
        raise(text);
    }
    xmlNode* file = SelectNode(req, QStringLiteral("file"));
    if (!file)
        raise(QStringLiteral("В ответе сервиса не найден раздел Body\\sendDocumentFileRequest\\file!"));
    xmlNode* data = SelectNode(file, QStringLiteral("data"));
    if (!data)
        raise(QStringLiteral("В ответе сервиса не найден раздел Body\\sendDocumentFileRequest\\file\\data!"));
    return nodeText(data);
}

std::optional<QString> LinkedDocumentHtml(const QString& emdrid) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral(
        "SELECT NOTICE.DOCKIND, GETFILEFROMVESK.TS_SEND, GETFILEFROMVESK.TEXT_SEND FROM NOTICE "
        "join GETFILEFROMVESK on (GETFILEFROMVESK.EMDRID=NOTICE.EMDRID) WHERE "
        "NOTICE.ASSOCIATION_EMDRID=:EMDRID and GETFILEFROMVESK.TS_SEND is not null order by "
        "GETFILEFROMVESK.TS_SEND desc"));
    q.setParam(QStringLiteral("EMDRID"), emdrid);
    q.open();
    // Rows come newest first by TS_SEND, so only the latest delivered file is used; no row means
    // nothing has arrived yet and the user is told so.
    if (q.isEmpty() || q.field(QStringLiteral("TS_SEND")).isNull()) {
        ui().inform(QStringLiteral("Текст связанного ЭМД еще не получен."));
        return std::nullopt;
    }
    const QString kind = q.field(QStringLiteral("DOCKIND")).asString();
    // The kind must exist in the kinds list and carry an XSL template; otherwise a warning names
    // the kind and no HTML is returned.
    const int row = FindKind(DM->qS_KIND, kind);
    if (row < 0 || DM->qS_KIND.at(row, QStringLiteral("TEXT_XSL")).isNull()) {
        ui().message(QStringLiteral("Для вида документа \"") + kind +
                         QStringLiteral("\" не найден шаблон для преобразования."),
                     QStringLiteral("Сообщение"), Icon::Warning, Buttons::Ok);
        return std::nullopt;
    }
    const QByteArray message = q.field(QStringLiteral("TEXT_SEND")).asBytes();
    if (message.isEmpty())
        return std::nullopt;
    // LinkedFileData sits outside the try, so its structural errors reach the caller; any
    // std::exception from decoding or the transform inside becomes an error page.
    const QString data = LinkedFileData(message);
    try {
        const QString xml = DecodeUtf8(linkedDocumentBytes(data), QStringLiteral("Текст связанного ЭМД"));
        const QString xsl =
            DecodeUtf8(DM->qS_KIND.at(row, QStringLiteral("TEXT_XSL")).asBytes(), QStringLiteral("Шаблон"));
        return TransformXML(xml, xsl);
    } catch (const std::exception& e) {
        return ErrorPage(messageOf(e));
    }
}

void SaveVimisResponse(bool listEmpty, const QString& id, const QString& documentNumber,
                       const QString& vimisStatus) {
    // An empty list raises rather than informing; an empty status means VIMIS has not answered,
    // and the command ends before the file dialog.
    if (listEmpty)
        raise(QStringLiteral("Выберите документ!"));
    if (vimisStatus.isEmpty()) {
        ui().inform(QStringLiteral("Ответ от ВИМИС еще не получен."));
        return;
    }
    // The document number and the json extension are passed to the file choice; an empty path ends
    // the command.
    const QString path =
        chooseFileToWrite(QStringLiteral("Сохранение текста ответа от ВИМИС"), documentNumber,
                          QStringLiteral("Файлы JSON (*.json);;Все файлы (*.*)"), QStringLiteral("json"));
    if (path.isEmpty())
        return;
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("SELECT VIMIS_TEXT_RESPONSE FROM EMD WHERE ID=:ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    // When no EMD row has this ID, an empty file is still written.
    WriteFileBytes(path, q.isEmpty() ? QByteArray() : q.field(0).asBytes());
}

} // namespace vesk::ws
