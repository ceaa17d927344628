// A document text larger than the rendering may hold (XsltMemoryMB) is refused with the page that
// says so, before it is read whole: a producing system, or anybody who writes into the shared
// database, could otherwise take the client's memory with one document of hundreds of megabytes.
// A text within the limit goes to the rendering as its stored bytes, without copies.

#include "core/Config.h"
#include "core/DM1.h"
#include "tests/common/FbServer.h"
#include "tests/workspace/WsFixture.h"
#include "workspace/Viewer.h"

#include <QFile>
#include <QRegularExpression>

#include <optional>

using vesk::test::FbServer;

namespace {

const QString TooLarge = QStringLiteral("<h1>Преобразование документа остановлено: ему нужно больше %1 МБ "
                                        "памяти (предел задает настройка XsltMemoryMB, от 1 до 1024).</h1>");

// A kilobyte of the process's peak memory, from the kernel's count.
std::optional<qint64> statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(field)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? std::optional<qint64>(m.captured(1).toLongLong()) : std::nullopt;
}

// How much the process's resident memory grew at its peak while `work` ran, in megabytes;
// nothing where the kernel does not let the peak be reset.
template <class Work> std::optional<qint64> peakGrowthMB(Work&& work) {
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return std::nullopt;
    reset.close();
    const std::optional<qint64> before = statusKb("VmHWM");
    work();
    const std::optional<qint64> after = statusKb("VmHWM");
    if (!before || !after)
        return std::nullopt;
    return (*after - *before) / 1024;
}

class DocumentSize : public vesk::test::WsFixture {
protected:
    DocumentSize() = default;
    explicit DocumentSize(const FbServer& server) : WsFixture(server) {}

    void SetUp() override {
        WsFixture::SetUp();
        vesk::setProgramPath(temp.filePath("vesk"));
    }
    void TearDown() override {
        vesk::setProgramPath({});
        WsFixture::TearDown();
    }

    // The view's rendering of the document, read from the list as the windows read it.
    std::optional<QString> render(const QString& id) {
        fb::Query list(dm->Database, dm->Transaction);
        list.setSql(QStringLiteral("select ID, KIND, TEXT from EMD where ID = :ID\norder by 1"));
        list.setParam(QStringLiteral("ID"), id);
        list.open();
        return vesk::ws::RenderDocument(DM->qS_KIND, QStringLiteral("169"),
                                        list.field(QStringLiteral("TEXT")));
    }
};

// On a server, so that the large text is made by the server and not in the test's own memory.
class DocumentSizeOnServer : public DocumentSize {
public:
    static void SetUpTestSuite() { server = new FbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    DocumentSizeOnServer() : DocumentSize(*server) {}

protected:
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        DocumentSize::SetUp();
    }
    static FbServer* server;
};
FbServer* DocumentSizeOnServer::server = nullptr;

} // namespace

TEST_F(DocumentSize, ATextLargerThanTheLimitShowsThePageThatSaysSo) {
    WriteRegIni("MAIN", "XsltMemoryMB", "4");
    const QByteArray protocol = cda();
    const auto padded = [&](qsizetype size) {
        return protocol + "<!--" + QByteArray(size - protocol.size() - 7, 'x') + "-->";
    };
    vesk::test::Doc small, large;
    small.id = QStringLiteral("SMALL");
    small.text = padded(qsizetype(100) * 1024);
    large.id = QStringLiteral("LARGE");
    large.text = padded(qsizetype(5) << 20);
    addDoc(small);
    addDoc(large);
    const std::optional<QString> refused = render(QStringLiteral("LARGE"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("<title>Ошибка</title>")));
    EXPECT_TRUE(refused->contains(TooLarge.arg(4))) << refused->left(600).toStdString();
    const std::optional<QString> shown = render(QStringLiteral("SMALL"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->contains(QStringLiteral("<title>Ошибка</title>"))) << shown->left(600).toStdString();
}

// The text of 64 MB that the server holds is read no further than the limit of 8 MB: the client's
// memory grows by a fraction of what reading it whole, and decoding it into a text of twice its
// size, took before.
TEST_F(DocumentSizeOnServer, ATextLargerThanTheLimitIsNeverReadWhole) {
    WriteRegIni("MAIN", "XsltMemoryMB", "8");
    vesk::test::Doc d;
    d.id = QStringLiteral("HUGE");
    d.text = QByteArray(qsizetype(64) * 1024, 'x');
    addDoc(d);
    for (int i = 0; i < 10; ++i)
        db.exec(QStringLiteral("update EMD set TEXT = TEXT || TEXT where ID = 'HUGE'"));
    ASSERT_EQ(db.scalar(QStringLiteral("select octet_length(TEXT) from EMD where ID = 'HUGE'")).toLongLong(),
              qint64(64) << 20);
    std::optional<QString> page;
    const std::optional<qint64> growth = peakGrowthMB([&] { page = render(QStringLiteral("HUGE")); });
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->contains(TooLarge.arg(8))) << page->left(600).toStdString();
    if (!growth)
        GTEST_SKIP() << "the kernel does not let the peak memory be measured";
    EXPECT_LT(*growth, 40) << "megabytes";
}
