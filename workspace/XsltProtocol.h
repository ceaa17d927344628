#pragma once

// What the client and its helper vesk-xslt say to each other over the helper's standard input
// and output, one socket. A job: the document's length and bytes, the stylesheet's length and
// bytes. An answer: one status byte, the payload's length and the payload. Lengths are 64-bit
// in the machine's byte order: both ends are the same build.

#include <cstdint>

namespace vesk::xslt {

enum class Status : std::uint8_t {
    Done = 'D',    // payload: the output encoding (empty for UTF-8), a NUL byte, the output
    Failed = 'F',  // payload: the reason, UTF-8
    Memory = 'M',  // no payload: the memory limit was reached, the helper has ended
    TooLong = 'L', // no payload: the output is longer than longestOutput()
};

using Length = std::uint64_t;

// The longest output a job may give: every copy of it in the client costs its size again, up to
// the page the view shows.
constexpr Length longestOutput(Length memoryLimit) {
    return memoryLimit / 4;
}

} // namespace vesk::xslt
