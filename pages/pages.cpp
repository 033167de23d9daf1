#include "pages.h"

#include "board/vezorarform.h"

namespace pages {

void attach(VezOrarForm &form)
{
    Q_UNUSED(form);
}

} // namespace pages
