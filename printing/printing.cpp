#include "printing.h"

#include "board/vezorarform.h"

namespace printing {

void attach(VezOrarForm &form)
{
    Q_UNUSED(form);
}

} // namespace printing
