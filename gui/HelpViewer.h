// The help viewer: a window of its own that shows a help file.
//
// A help file is HTML or plain text in Windows-1252. It is looked for in the
// working directory, then beside the program, then in the installed data
// directory (../share/quillora from the program). When it cannot be found the
// viewer says so in a box of its own and reports failure.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QTextBrowser;

namespace quillora {

class HelpViewer : public QWidget {
    Q_OBJECT

public:
    HelpViewer();

    // Shows the help file from its beginning, its contents.
    bool showContents(const std::string& helpFile);
    // Runs a help macro. Known: JumpID("file", "topic"), which goes to the topic's
    // anchor in the help file and does nothing for an empty topic.
    bool runMacro(const std::string& helpFile, const std::string& macro);

    static std::optional<QString> locate(const std::string& helpFile);
    QTextBrowser* browser() const { return browser_; }

private:
    bool load(const std::string& helpFile);

    QTextBrowser* browser_;
    QString shownPath_;
};

} // namespace quillora
