#include "settings.h"

#include "board/vezorarform.h"

namespace settings {

void attach(VezOrarForm &form)
{
    Q_UNUSED(form);
}

} // namespace settings
