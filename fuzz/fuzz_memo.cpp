// The memo file reader: a slot's text file read into its text box, then stored again.

#include "boardfixture.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::BoardFixture &fixture = fuzz::boardFixture();
    const int n = size > 0 ? data[0] % 8 : 0;
    fuzz::writeFile(fixture.html->memoPath(n), data, size);
    fixture.form->board().setActiveSlot(n);
    fixture.html->restoreActiveMemo();
    fixture.html->saveMemo(n);
    fixture.dialogs.clear();
    return 0;
}
