/*
 * Checks the project's CRC-32 of a byte range of a QIODevice against zlib's crc32, for a buffer
 * and a temporary file holding the same random bytes. Lengths sit on either side of 16384 and its
 * double, and ranges start at 0 and at 7. Further cases cover an empty range, which must throw, a
 * range that runs past the end, and a checksum continued from an earlier result.
 */
#include "exchange/crc32.h"
#include "core/Errors.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

uint32_t zlibCrc(const QByteArray& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Starts from 0, as zlib's crc32 does, unless a finished checksum is given to continue from.
uint32_t crcOf(QIODevice& stream, qint64 start, qint64 count, uint32_t initial = 0) {
    return Crc32NextStream(stream, start, count, initial);
}

QByteArray randomBytes(int n) {
    QByteArray bytes(n, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure repeats.
    QRandomGenerator gen(42);
    for (char& c : bytes)
        c = char(gen.generate());
    return bytes;
}

} // namespace

TEST(Crc32, ChecksumOfAbcAndOfTheEmptyBlock) {
    QByteArray abc("abc");
    QBuffer buffer(&abc);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(crcOf(buffer, 0, 3), 891568578u);
    EXPECT_EQ(vesk::checksumText("abc"), QString("891568578"));
    try {
        // A count of 0 must throw MessageError with the message checked below.
        crcOf(buffer, 0, 0);
        FAIL() << "an empty block must be refused";
    } catch (const vesk::MessageError& e) {
        EXPECT_EQ(e.message(), QString("Невозможно посчитать CRC32 для пустого блока"));
    }
    // Inverting 0 gives all ones, so Crc32Next works on an inverted register and the finished
    // checksum is that register inverted again.
    EXPECT_EQ(InvertCrc32(0), 0xFFFFFFFFu);
    EXPECT_EQ(InvertCrc32(Crc32Next(InvertCrc32(0), "abc", 3)), 891568578u);
}

TEST(Crc32, EqualsZlibAcrossChunkBoundariesForMemoryAndFiles) {
    const QByteArray bytes = randomBytes(100000);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(bytes);
    file.flush();
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    for (QIODevice* stream : {static_cast<QIODevice*>(&buffer), static_cast<QIODevice*>(&file)})
        for (int n : {1, 16383, 16384, 16385, 32768, 40000, 100000}) {
            EXPECT_EQ(crcOf(*stream, 0, n), zlibCrc(bytes.left(n))) << n;
            // Starting at 7 puts every read off the alignment of the lengths above.
            EXPECT_EQ(crcOf(*stream, 7, n), zlibCrc(bytes.mid(7, n))) << "from 7, " << n;
        }
}

TEST(Crc32, StopsAtTheEndAndContinuesFromAnInitialValue) {
    QByteArray bytes = randomBytes(50000);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only 1000 bytes remain after 49000, and the checksum must cover just those.
    EXPECT_EQ(crcOf(buffer, 49000, 1000000), zlibCrc(bytes.mid(49000)));
    const uint32_t firstPart = crcOf(buffer, 0, 20000);
    // The first 20000 bytes' finished checksum, passed as the initial value, continues into the
    // rest and gives the checksum of all 50000.
    EXPECT_EQ(crcOf(buffer, 20000, 30000, firstPart), zlibCrc(bytes));
}
