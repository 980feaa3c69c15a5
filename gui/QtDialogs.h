// The real dialogs, made with Qt Widgets.
#pragma once

#include "Dialogs.h"

#include <memory>

namespace quillora {

class HelpViewer;

class QtDialogs : public Dialogs {
public:
    QtDialogs();
    ~QtDialogs() override;

    void inform(const std::string& text, const std::string& caption) override;
    bool confirm(const std::string& text, const std::string& caption) override;
    bool choose(const std::string& text, const std::string& caption, const std::string& act,
                const std::string& keep) override;
    void showError(const std::string& text, const std::string& caption,
                   const std::string& detail) override;
    std::optional<std::string> askName(const std::string& caption, const std::string& prompt,
                                       const std::string& initialName) override;
    std::optional<std::string> askDirectory(const std::string& caption) override;
    bool showHelp(const std::string& helpFile) override;
    bool runHelpMacro(const std::string& helpFile, const std::string& macro) override;

private:
    HelpViewer& viewer();

    // Made on first use: one help window for the whole run, like a help program.
    std::unique_ptr<HelpViewer> viewer_;
};

} // namespace quillora
