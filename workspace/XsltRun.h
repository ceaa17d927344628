#pragma once

// The transformation of a document by its kind's stylesheet as the helper program vesk-xslt runs
// it, in a process of its own. Plain C++ over libxml2 and libxslt: the helper links nothing else.

#include <string>

namespace vesk::xslt {

struct Result {
    bool ok = false;
    // The output in `encoding` when ok, otherwise the reason in UTF-8.
    std::string text;
    // The stylesheet's output encoding; empty for UTF-8.
    std::string encoding;
};

// Parses the two UTF-8 texts and applies the stylesheet to the document (XSLT 1.0). Nothing is
// loaded on their behalf: no file, no address, no DTD, no catalog.
Result run(const std::string& xml, const std::string& xsl);

} // namespace vesk::xslt
