#pragma once

#include <QIcon>
#include <QString>

/// Small pictures for the picture buttons, drawn in code so they scale with the screen.
/// Names: "openMovie", "closeMovie", "capture", "start", "stop", "previous", "next",
/// "erase", "paste", "clearAll", "ruleRows", "ruleRight", "print1", "print2", "print4",
/// "print8", "print8small".
QIcon boardIcon(const QString &name);
