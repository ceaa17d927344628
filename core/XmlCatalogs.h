#pragma once

// For the layers and tools that read XML with libxml2; header only, since core itself does not
// link the library.

#include <libxml/catalog.h>

namespace vesk {

// An XML catalog maps a public identifier or an address to a file of the system's choosing,
// past every check of ours on what a document, a stylesheet or a schema may load. No parse of
// this program consults one, nor a catalog a document names in a processing instruction.
// Called before every parse; the first call settles it for the process.
inline void refuseXmlCatalogs() {
    static const bool settled = [] {
        xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
        return true;
    }();
    (void)settled;
}

} // namespace vesk
