#pragma once

// The CRC-32 of signatures in register requests (IEEE 802.3, as zlib and PNG compute it).

#include <QIODevice>
#include <QString>
#include <cstdint>

// The CRC of `count` bytes of the stream from `start` (fewer when the stream ends sooner),
// continuing from `initial` (0 to start afresh). A count of 0 is refused.
uint32_t Crc32NextStream(QIODevice& stream, qint64 start, qint64 count, uint32_t initial);
// Runs the CRC register over the bytes, without the initial and final inversions.
uint32_t Crc32Next(uint32_t crc, const char* buffer, qint64 count);
uint32_t InvertCrc32(uint32_t crc);

namespace vesk {
// The checksum text of a request: the decimal CRC-32 of the bytes.
QString checksumText(const QByteArray& bytes);
} // namespace vesk
