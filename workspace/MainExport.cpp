// "Печать списка" of the main window.

#include "workspace/Main.h"
#include "workspace/MainColumns.h"

void TfmMain::miPrintClick() {
    vesk::ws::PrintDocumentList(*mainModel());
}
