#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// What the program was asked to do on its command line.
namespace launch {

/// Exit status for a command line that cannot be used.
inline constexpr int kUsageExitCode = 2;

struct LaunchOptions {
    bool print = false; ///< --print: print without showing a window
    int layout = 0;     ///< layout number of --print: 1, 2, 4, 8 or 9
    QString printer;    ///< --printer: a queue name; empty for the current printer
    QString pdf;        ///< --pdf: the PDF file to write, absolute
    QString preview;    ///< --preview: the PNG file that page 1 is drawn into instead of printing, absolute
    std::optional<int> zoom;
    std::optional<int> paperSize;   ///< 9 (A4) or 12 (B4)
    std::optional<int> orientation; ///< 1 portrait, 2 landscape
    bool restore = false;           ///< --restore: the last board from its temporary copies
    QStringList files;              ///< absolute paths, in the order given
};

struct ParseResult {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    LaunchOptions options;
    QString error; ///< for Fail: why, in Japanese
};

/// Parses the arguments (the first is the program itself). Relative file paths are taken
/// from `currentFolder`; "file:" URLs, as some file managers pass them, become paths.
ParseResult parseCommandLine(const QStringList &arguments, const QString &currentFolder);

/// The short usage text printed after a command-line error.
QString usageText();
/// The full help of --help.
QString helpText();

} // namespace launch
