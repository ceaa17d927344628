// A schema of the schema folder that names an entity by a public identifier: an XML catalog of
// the system (here one of the test's own, through XML_CATALOG_FILES) maps it to a file outside
// the folder. Neither the client's schema check nor the simulator's opens that file.

#include "tests/common/SchemaFixtures.h"
#include "tools/simulator/Schemas.h"
#include "workspace/SchemaCheck.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace vesk::test;

namespace {

// Notes every opening or reading of one file while it lives.
class OpenWatch {
public:
    explicit OpenWatch(const QString& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, QFile::encodeName(file).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool touched() const {
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        return n > 0 || (n < 0 && errno != EAGAIN);
    }

private:
    int fd_;
};

TEST(XmlCatalogs, AnEntityWithAPublicIdentifierOpensNothingOutsideTheSchemaFolder) {
    SchemaFolder folder;
    folder.put("169");
    SchemaFolder::write(folder.path() + "/169/CDA.xsd",
                        readSource("tests/trust/data/broken-entity-public.xsd"));
    const QString secret = folder.outside("secret.ent");
    SchemaFolder::write(secret, "СЕКРЕТНО");
    const QString catalog = folder.outside("catalog.xml");
    SchemaFolder::write(catalog, "<?xml version=\"1.0\"?>\n"
                                 "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                                 "  <public publicId=\"-//VESK//ENTITIES Protocol notes//RU\" uri=\"" +
                                     QUrl::fromLocalFile(secret).toEncoded() + "\"/>\n</catalog>\n");
    // libxml2 reads the catalog list once, at its first look-up in this process.
    qputenv("XML_CATALOG_FILES", QFile::encodeName(catalog));

    struct Case {
        const char* name;
        std::function<QString()> check;
    } cases[] = {
        {"the client's schema check",
         [&] {
             vesk::ws::SchemaCatalog schemas(folder.path(), true);
             return schemas.check("169", matchingDocument()).message;
         }},
        {"the simulator's schema check",
         [&] {
             QString said;
             simulator::Schemas schemas(folder.path(), [&said](const QString& line) { said += line; });
             const auto refusal = schemas.check("169", matchingDocument());
             return said + (refusal.isEmpty() ? QString() : refusal.first().message);
         }},
    };
    for (const Case& c : cases) {
        const OpenWatch watch(secret);
        const QString said = c.check();
        EXPECT_FALSE(watch.touched()) << c.name << " opened the file the catalog names";
        EXPECT_FALSE(said.contains("СЕКРЕТНО")) << c.name << ": " << said.toStdString();
    }
    qunsetenv("XML_CATALOG_FILES");
}

} // namespace
