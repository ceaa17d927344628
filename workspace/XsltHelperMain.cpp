// vesk-xslt: the client's helper that applies the documents' stylesheets, so that a stylesheet
// that never ends, one that fills the memory or one that crashes the XSLT library costs this
// process and not the client's window. It serves one job after another on its standard input
// and output (workspace/XsltProtocol.h) until the client closes them; the client ends it when a
// job outlasts the time limit.
//
//     vesk-xslt --memory-mb N

#include "workspace/XsltProtocol.h"
#include "workspace/XsltRun.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESK_ASAN 1
#endif

namespace {

using vesk::xslt::Length;
using vesk::xslt::Status;

constexpr std::size_t TrimAbove = std::size_t(64) << 20;

// What libxml2 and libxslt hold, counted at every allocation: past the limit the job ends at
// once with its answer, before the libraries meet a failed allocation they may not survive.
std::size_t limit = 0;
std::size_t held = 0;
std::size_t peak = 0;

[[noreturn]] void memoryExhausted() {
    char answer[1 + sizeof(Length)] = {};
    answer[0] = char(Status::Memory);
    (void)!write(STDOUT_FILENO, answer, sizeof answer);
    _exit(2);
}

void taken(void* p) {
    held += malloc_usable_size(p);
    if (held > limit)
        memoryExhausted();
    peak = std::max(peak, held);
}

void given(void* p) {
    held -= std::min(held, malloc_usable_size(p));
}

void* countedMalloc(std::size_t size) {
    void* p = malloc(size);
    if (!p)
        memoryExhausted();
    taken(p);
    return p;
}

void* countedRealloc(void* old, std::size_t size) {
    const std::size_t before = old ? malloc_usable_size(old) : 0;
    void* p = realloc(old, size);
    if (!p)
        memoryExhausted();
    held -= std::min(held, before);
    taken(p);
    return p;
}

void countedFree(void* p) {
    if (!p)
        return;
    given(p);
    free(p);
}

char* countedStrdup(const char* s) {
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(countedMalloc(n));
    std::memcpy(p, s, n);
    return p;
}

#ifndef VESK_ASAN
// The address space the process has before any job, from /proc/self/statm (in pages).
std::size_t addressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * std::size_t(sysconf(_SC_PAGESIZE));
}
#endif

void limitProcess() {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#ifndef VESK_ASAN
    // A backstop for what the count does not see (the C library's and the converters' memory);
    // the sanitizer's shadow memory would not fit under it.
    const rlim_t space = addressSpace() + limit + (std::size_t(256) << 20);
    const rlimit as{space, space};
    setrlimit(RLIMIT_AS, &as);
#endif
    // Ends with the client, also in the middle of a job.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

bool readAll(void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t r = read(STDIN_FILENO, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// One write for the whole answer where the socket takes it: the client wakes once.
bool writeAll(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// A text of the job; false at the end of the input or for a length no job has.
bool readText(std::string& text) {
    Length n = 0;
    if (!readAll(&n, sizeof n) || n > limit)
        return false;
    text.resize(std::size_t(n));
    return readAll(text.data(), text.size());
}

bool answer(Status status, const std::string& payload) {
    const Length n = payload.size();
    std::string bytes(1, char(status));
    bytes.append(reinterpret_cast<const char*>(&n), sizeof n).append(payload);
    return writeAll(bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("vesk-xslt --memory-mb N\n"
                  "Applies the documents' stylesheets for the ВЕСК client, which starts it beside itself:\n"
                  "jobs on standard input, answers on standard output, at most N MB of memory per job.");
        return 0;
    }
    char* end = nullptr;
    const unsigned long mb =
        argc == 3 && std::strcmp(argv[1], "--memory-mb") == 0 ? std::strtoul(argv[2], &end, 10) : 0;
    if (mb == 0 || !end || *end) {
        std::fputs("vesk-xslt --memory-mb N: the client starts it to apply the documents' stylesheets\n",
                   stderr);
        return 64;
    }
    limit = std::size_t(mb) << 20;
    xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
    xmlInitParser();
    limitProcess();
    std::string xml, xsl;
    while (readText(xml) && readText(xsl)) {
        const vesk::xslt::Result r = vesk::xslt::run(xml, xsl);
        std::string().swap(xml);
        std::string().swap(xsl);
        bool sent = false;
        if (!r.ok)
            sent = answer(Status::Failed, r.text);
        else if (r.text.size() > vesk::xslt::longestOutput(limit))
            sent = answer(Status::TooLong, {});
        else
            sent = answer(Status::Done, r.encoding + '\0' + r.text);
        if (!sent)
            return 1;
        // A large document's memory goes back to the system; a small one's is kept for the next,
        // which would otherwise fault every page in again.
        if (peak > TrimAbove)
            malloc_trim(0);
        peak = held;
    }
    return 0;
}
