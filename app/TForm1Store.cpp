// The window's store operations: the configuration store seen through the
// name list. The file work is the store's; this side converts at the edge.
#include "TForm1.h"

#include "gui/Windows1252Text.h"
#include "store/ConfigStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringListModel>

namespace quillora {

namespace {

constexpr auto kPlaceholderEntry = "Choose a configuration :";

} // namespace

std::optional<std::string> TForm1::load(LoadMode mode, const std::string& name)
{
    if (mode == LoadMode::LookUp)
        return findValue(name);

    auto* model = static_cast<QStringListModel*>(ComboBox1->model());
    QStringList entries{QString::fromLatin1(kPlaceholderEntry)};
    model->setStringList(entries);
    ComboBox1->setCurrentIndex(0);
    shownEntry_ = 0;
    Edit1->clear();
    // The list is set in one step at the end; names read before a failure
    // still reach it.
    auto showEntries = [&] {
        model->setStringList(entries);
        ComboBox1->setCurrentIndex(0);
    };
    lastReads_.clear();
    try {
        readStoreEntries([&](std::string_view field, std::string_view value) {
            entries.append(fromBytes(field));
            lastReads_.listed(field, value);
        });
    } catch (...) {
        showEntries();
        throw;
    }
    showEntries();
    return std::nullopt;
}

void TForm1::save(const std::string& name, const std::string& value, const LastRead& expected)
{
    if (value.empty())
        removeConfiguration(name, fileServices(), nullptr, &expected);
    else
        saveConfiguration(name, value, fileServices(), nullptr, &expected);
    load(LoadMode::List);
}

} // namespace quillora
