#include "movie.h"

#include "board/vezorarform.h"

namespace movie {

void attach(VezOrarForm &form)
{
    Q_UNUSED(form);
}

} // namespace movie
