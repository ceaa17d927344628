#pragma once

// What every fuzz harness shares. A harness feeds one reader of outside input; a message the
// program would show (vesk::MessageError) is the expected answer to bad input, anything else
// that escapes (a crash, a sanitizer report, another exception, a broken promise) is a finding.

#include "core/Errors.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vesk::fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Runs one reading, taking its messages as the expected outcome of bad input
// (VESK_FUZZ_VERBOSE=1 prints them, to see how far a seed gets).
template <class Reading> void tolerateMessages(Reading&& reading) {
    try {
        reading();
    } catch (const vesk::MessageError& e) {
        if (std::getenv("VESK_FUZZ_VERBOSE"))
            std::fprintf(stderr, "message: %s\n", e.what());
    }
}

// A promise the reader makes about its result; a broken one stops the run like a crash.
inline void require(bool kept, const char* promise) {
    if (!kept) {
        std::fprintf(stderr, "Broken promise: %s\n", promise);
        std::abort();
    }
}

// Inputs of several parts (a document and its stylesheet, the parts of a workbook) are
// separated by NUL bytes, which none of the parts may contain.
inline QList<QByteArray> parts(const QByteArray& input) {
    return input.split('\0');
}

} // namespace vesk::fuzz
