#pragma once

// The program is Russian whatever the system's locale: dates, numbers and month names follow the
// Russian locale, and Qt's own texts (the standard buttons, the file dialogs) read in Russian.

namespace vesk {

// Sets the default locale to Russian and installs Qt's Russian catalogue from the system's Qt
// translations, with the few texts of the file dialogs that the catalogue lacks. Call it once
// the application object exists; later calls do nothing.
void useRussianLocale();

} // namespace vesk
