// "Печать списка" of the main window.

#include "workspace/Main.h"
#include "workspace/MainColumns.h"

#include <QComboBox>

void TfmMain::miPrintClick() {
    // Every change of the folder, the dates or the kind reopens the list: they describe it.
    const vesk::ws::FolderFilter f = filter();
    vesk::ws::PrintDocumentList(
        *mainModel(), vesk::ws::DocumentListHeading(vesk::ws::FolderCaptions().value(f.folder), f.from, f.to,
                                                    f.kind.isEmpty() ? QString() : cbKIND->currentText()));
}
