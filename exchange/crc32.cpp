#include "exchange/crc32.h"

#include "core/Errors.h"

#include <QBuffer>
#include <algorithm>
#include <vector>
#include <zlib.h>

namespace {

// Memory use stays flat however long the stream is.
constexpr qint64 ChunkSize = 16384;

} // namespace

uint32_t InvertCrc32(uint32_t crc) {
    return ~crc;
}

uint32_t Crc32Next(uint32_t crc, const char* buffer, qint64 count) {
    // zlib inverts on entry and exit; undo both so that chunks chain on the raw register.
    uLong c = InvertCrc32(crc);
    for (qint64 done = 0; done < count; done += ChunkSize) {
        const qint64 n = std::min(ChunkSize, count - done);
        c = crc32(c, reinterpret_cast<const Bytef*>(buffer + done), uInt(n));
    }
    return InvertCrc32(uint32_t(c));
}

uint32_t Crc32NextStream(QIODevice& stream, qint64 start, qint64 count, uint32_t initial) {
    uint32_t crc = InvertCrc32(initial);
    if (count <= 0)
        vesk::raise(QStringLiteral("Невозможно посчитать CRC32 для пустого блока"));
    if (!stream.seek(start))
        return InvertCrc32(crc);
    // A buffer in memory is read in place; other devices through one chunk-sized buffer.
    if (auto* buffer = qobject_cast<QBuffer*>(&stream)) {
        const QByteArray& data = buffer->data();
        const qint64 n = std::clamp<qint64>(data.size() - start, 0, count);
        for (qint64 done = 0; done < n; done += ChunkSize)
            crc = Crc32Next(crc, data.constData() + start + done, std::min(ChunkSize, n - done));
        buffer->seek(start + n);
        return InvertCrc32(crc);
    }
    std::vector<char> chunk(ChunkSize);
    for (qint64 left = count; left > 0;) {
        const qint64 got = stream.read(chunk.data(), std::min(ChunkSize, left));
        if (got <= 0)
            break;
        crc = Crc32Next(crc, chunk.data(), got);
        left -= got;
    }
    return InvertCrc32(crc);
}

namespace vesk {

QString checksumText(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QString::number(Crc32NextStream(buffer, 0, bytes.size(), 0));
}

} // namespace vesk
