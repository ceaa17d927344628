// Files that hold what signs: the private keys of store "MY" and the PIN file of unattended
// sending. A file that another user owns, a folder that others may write or own, a link or a
// pipe in the file's place, a second name of the file, a folder that is a link is refused with
// the file and the command that fixes it; the checks hold for what is read, also while the file
// is swapped under the reader.
//
// The tests run as root here, and root may own such files. A file owned by another user is
// refused for root as for anybody; that root's own files pass for another user is tested with
// that user's id given to the check, and once for real in a child process that becomes him.

#include "core/Errors.h"
#include "signature/Crypt.h"
#include "signature/PrivateFiles.h"
#include "tests/common/Raised.h"
#include "tools/certs/TestCerts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <thread>

using vesk::test::messageOf;

namespace {

constexpr uid_t Someone = 12345, SomeoneElse = 54321;

const testcerts::Issued& certificate() {
    static const testcerts::Issued cert = [] {
        testcerts::Options o;
        o.subject = {"Иванов", "Иван", "Иванов Иван", "11111111145", "", "Больница"};
        return testcerts::issue(testcerts::makeCa(), o);
    }();
    return cert;
}

void owner(const QString& path, uid_t uid) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

void mode(const QString& path, mode_t m) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), m), 0) << path.toStdString();
}

class KeyFiles : public ::testing::Test {
public:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "giving files to other users needs root";
        QDir().mkpath(store());
        qputenv("VESK_STORE_DIR", QFile::encodeName(store()));
        testcerts::writeToStore(store().toStdString(), "ivanov", certificate());
    }
    void TearDown() override { qunsetenv("VESK_STORE_DIR"); }

    QString store() const { return dir.filePath("MY"); }
    QString key() const { return store() + "/ivanov.key"; }
    QString sign() const {
        return messageOf([] {
            const QByteArray text = "<ClinicalDocument/>";
            if (!VerifyPKCS7(text, SignPKCS7(text, QByteArray::fromStdString(certificate().der()))))
                throw std::runtime_error("the signature does not verify");
        });
    }

    QTemporaryDir dir;
};

TEST_F(KeyFiles, AStoreKeyOthersCouldUseOrReplaceIsRefused) {
    const QString folderOfKey = "Папка \"" + store() + "\" закрытого ключа \"" + key() + "\" ";
    struct Case {
        const char* name;
        std::function<void(KeyFiles&)> make;
        QString refusal; // empty: signs
    } cases[] = {
        {"the user's own, 0600 in 0755", [](KeyFiles&) {}, {}},
        {"another user's key", [](KeyFiles& t) { owner(t.key(), Someone); },
         "Закрытый ключ \"" + key() +
             "\" принадлежит другому пользователю компьютера (uid 12345) и не может использоваться!\r\n"
             "Сделайте владельцем файла себя командой (от имени администратора):\r\nchown root " +
             key()},
        {"a folder anybody may write", [](KeyFiles& t) { mode(t.store(), 0777); },
         folderOfKey +
             "открыта на запись другим пользователям компьютера (права 0777): они могут подменить "
             "файл, и файл не может использоваться!\r\nЗакройте ее командой:\r\nchmod go-w " +
             store()},
        {"a folder the group may write", [](KeyFiles& t) { mode(t.store(), 0775); },
         folderOfKey + "открыта на запись другим пользователям компьютера (права 0775)*"},
        {"a shared folder with the sticky bit", [](KeyFiles& t) { mode(t.store(), 01777); }, {}},
        {"another user's folder", [](KeyFiles& t) { owner(t.store(), Someone); },
         folderOfKey +
             "принадлежит другому пользователю компьютера (uid 12345): он может подменить файл, и "
             "файл не может использоваться!\r\nСделайте владельцем папки себя командой (от имени "
             "администратора):\r\nchown root " +
             store()},
        {"a link to a key elsewhere",
         [](KeyFiles& t) {
             ASSERT_TRUE(QFile::rename(t.key(), t.dir.filePath("elsewhere.key")));
             ASSERT_TRUE(QFile::link(t.dir.filePath("elsewhere.key"), t.key()));
         },
         "Закрытый ключ \"" + key() + "\" является символической ссылкой и не может использоваться!*"},
        {"a pipe in the key's place",
         [](KeyFiles& t) {
             QFile::remove(t.key());
             ASSERT_EQ(::mkfifo(QFile::encodeName(t.key()).constData(), 0600), 0);
         },
         "Закрытый ключ \"" + key() + "\" не является обычным файлом и не может использоваться!"},
        {"a second name of the key elsewhere (a hard link)",
         [](KeyFiles& t) {
             ASSERT_EQ(::link(QFile::encodeName(t.key()).constData(),
                              QFile::encodeName(t.dir.filePath("elsewhere.key")).constData()),
                       0);
         },
         "Закрытый ключ \"" + key() +
             "\" имеет другие имена (жесткие ссылки, всего имен: 2) и не может использоваться!\r\nЗамените "
             "его "
             "отдельной копией командой:\r\ncp " +
             key() + " " + key() + ".copy && mv " + key() + ".copy " + key()},
        {"a store folder that is a link to another",
         [](KeyFiles& t) {
             ASSERT_TRUE(QDir().rename(t.store(), t.dir.filePath("elsewhere")));
             ASSERT_TRUE(QFile::link(t.dir.filePath("elsewhere"), t.store()));
         },
         folderOfKey + "является символической ссылкой и не может использоваться!\r\nЗамените ссылку самой "
                       "папкой."},
    };
    for (const Case& c : cases) {
        if (QFileInfo(store()).isSymLink())
            QFile::remove(store());
        QDir(store()).removeRecursively();
        QDir(dir.filePath("elsewhere")).removeRecursively();
        QFile::remove(dir.filePath("elsewhere.key"));
        SetUp();
        c.make(*this);
        const QString message = sign();
        if (c.refusal.isEmpty())
            EXPECT_EQ(message, "no exception") << c.name;
        else if (c.refusal.endsWith('*'))
            EXPECT_TRUE(message.startsWith(c.refusal.chopped(1))) << c.name << ": " << message.toStdString();
        else
            EXPECT_EQ(message, c.refusal) << c.name;
    }
}

// Who may own a key and its folder, for a user other than root: he himself, or root.
TEST_F(KeyFiles, TheUserOrRootMayOwnTheKeyAndItsFolder) {
    const struct {
        const char* name;
        uid_t file, folder;
        const char* refusal; // the beginning of the message; empty: read
    } cases[] = {
        {"his own in his own folder", Someone, Someone, ""},
        {"root's in his folder", 0, Someone, ""},
        {"his own in root's folder", Someone, 0, ""},
        {"another user's", SomeoneElse, Someone, "Закрытый ключ"},
        {"in another user's folder", Someone, SomeoneElse, "Папка"},
    };
    for (const auto& c : cases) {
        owner(key(), c.file);
        owner(store(), c.folder);
        const QString message = messageOf([&] {
            const std::optional<QByteArray> pem =
                vesk::ReadPrivateFile(key(), vesk::PrivateKeyFile(), Someone);
            ASSERT_TRUE(pem);
            EXPECT_EQ(pem->toStdString(), certificate().keyPem());
        });
        if (!*c.refusal)
            EXPECT_EQ(message, "no exception") << c.name;
        else
            EXPECT_TRUE(
                message.startsWith(QString::fromUtf8(c.refusal)) &&
                message.contains(QStringLiteral("принадлежит другому пользователю компьютера (uid 54321)")))
                << c.name << ": " << message.toStdString();
    }
    EXPECT_FALSE(vesk::ReadPrivateFile(store() + "/none.key", vesk::PrivateKeyFile(), Someone));
}

// The same as a user who is not root, in a process that has become him.
TEST_F(KeyFiles, AnotherUserForReal) {
    mode(dir.path(), 0711);
    owner(store(), Someone);
    owner(key(), Someone);
    const QString foreign = store() + "/foreign.key";
    testcerts::writeFile(foreign.toStdString(), certificate().keyPem());
    mode(foreign, 0644);
    owner(foreign, SomeoneElse);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = ::setgid(Someone) != 0 || ::setuid(Someone) != 0 ? 1 : 0;
        if (!failed && !vesk::ReadPrivateFile(key(), vesk::PrivateKeyFile()))
            failed |= 2;
        if (!failed &&
            !messageOf([&] {
                 vesk::ReadPrivateFile(foreign, vesk::PrivateKeyFile());
             }).contains(QStringLiteral("принадлежит другому пользователю компьютера (uid 54321)")))
            failed |= 4;
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: could not become the user, 2: his key refused, 4: another's read";
}

class PinFiles : public KeyFiles {
public:
    QString pin() const { return dir.filePath("pin"); }
    void writePin(const QString& path, const QByteArray& text, mode_t m) {
        testcerts::writeKeyFile(path.toStdString(), text.toStdString());
        mode(path, m);
    }
};

TEST_F(PinFiles, APinFileOthersCouldUseOrReplaceIsRefused) {
    writePin(pin(), "12345678\n", 0600);
    EXPECT_EQ(vesk::ReadPinFile(pin()), "12345678");
    owner(pin(), Someone);
    EXPECT_EQ(messageOf([&] { vesk::ReadPinFile(pin()); }),
              "Файл PIN-кода " + pin() +
                  " принадлежит другому пользователю компьютера (uid 12345) и не может использоваться!\r\n"
                  "Сделайте владельцем файла себя командой (от имени администратора):\r\nchown root " +
                  pin());
    QFile::remove(pin());
    ASSERT_EQ(::mkfifo(QFile::encodeName(pin()).constData(), 0600), 0);
    EXPECT_EQ(messageOf([&] { vesk::ReadPinFile(pin()); }),
              "Файл PIN-кода " + pin() + " не является обычным файлом и не может использоваться!")
        << "refused at once, without waiting for a writer";
    QFile::remove(pin());
    writePin(dir.filePath("real-pin"), "12345678\n", 0600);
    ASSERT_TRUE(QFile::link(dir.filePath("real-pin"), pin()));
    EXPECT_TRUE(messageOf([&] {
                    vesk::ReadPinFile(pin());
                }).startsWith("Файл PIN-кода " + pin() + " является символической ссылкой"));
    QFile::remove(pin());
    ASSERT_EQ(
        ::link(QFile::encodeName(dir.filePath("real-pin")).constData(), QFile::encodeName(pin()).constData()),
        0);
    EXPECT_TRUE(
        messageOf([&] {
            vesk::ReadPinFile(pin());
        }).startsWith("Файл PIN-кода " + pin() + " имеет другие имена (жесткие ссылки, всего имен: 2)"));
}

// While the PIN file is swapped again and again with one that others may read, every read gives
// the private file's PIN or a refusal: what is checked is what is read. A check of the name
// followed by an open of the name would now and then pass the other file.
TEST_F(PinFiles, ThePinFileIsCheckedOnWhatIsRead) {
    const QString other = dir.filePath("other");
    writePin(pin(), "11111111\n", 0600);
    writePin(other, "99999999\n", 0644);
    if (::renameat2(AT_FDCWD, QFile::encodeName(pin()).constData(), AT_FDCWD,
                    QFile::encodeName(other).constData(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange two names";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, QFile::encodeName(pin()).constData(), AT_FDCWD,
                        QFile::encodeName(other).constData(), RENAME_EXCHANGE);
    });
    int passed = 0, refused = 0, wrong = 0;
    // Both files are seen however the two threads are scheduled; the wrong PIN must never be.
    for (int i = 0; i < 200000 && (i < 20000 || passed == 0 || refused == 0); ++i) {
        try {
            const QString read = vesk::ReadPinFile(pin());
            (read == QLatin1String("11111111") ? passed : wrong)++;
        } catch (const vesk::MessageError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("доступен не только владельцу")))
                << e.message().toStdString();
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(wrong, 0) << "the PIN of a file others may read was taken";
    EXPECT_GT(passed, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
