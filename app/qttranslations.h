#pragma once

class QCoreApplication;

namespace launch {

/// Loads Qt's own Japanese texts (standard buttons such as "キャンセル", file dialogs,
/// context menus of text boxes) into the application, whatever the user's locale: the
/// program speaks Japanese only. Returns false when Qt's translations are not installed,
/// in which case Qt's English texts remain.
bool installQtTranslations(QCoreApplication &app);

} // namespace launch
