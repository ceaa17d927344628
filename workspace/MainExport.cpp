// "Печать списка" of the main window.

#include "reports/ListExport.h"
#include "workspace/Main.h"

void TfmMain::miPrintClick() {
    vesk::ExportList(*mainModel(), QStringLiteral("Список документов"));
}
