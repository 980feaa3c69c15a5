// The copy of a directory's entries into another: whole or absent under each
// name, whatever call it is cut off or fails at, and never over anything.
#include "linefile/DirectoryCopy.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace quillora;
using namespace quillora::test;

namespace {

namespace fs = std::filesystem;

// Every path under a directory with its bytes ("/" for a directory) and its
// permission bits; a file alone under "".
using Tree = std::map<std::string, std::pair<std::string, unsigned>>;

// The order in which the demo's entries are copied: its store last.
const std::vector<std::string> kNames = {"APP", "quillora.hlp", "quillora.txt"};

// A small working directory in "src": a file in a directory of its own
// permission bits, a file of its own bits, and the store.
void writeSource()
{
    fs::create_directories("src/APP");
    writeFile("src/APP/PHOTO1.ZAP", std::string("r1\xAC\r\nr2\xAC\r\n", 10));
    writeFile("src/quillora.hlp", "<p>help</p>");
    writeFile("src/quillora.txt", "Studio;X.;flash\r\n");
    fs::permissions("src/APP", fs::perms(0750));
    fs::permissions("src/quillora.hlp", fs::perms(0640));
}

Tree treeOf(const std::string& directory)
{
    Tree tree;
    if (!fs::is_directory(directory)) {
        if (fs::exists(directory))
            tree[""] = {readFile(directory), statOf(directory).st_mode & 07777};
        return tree;
    }
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string path = fs::relative(entry.path(), directory).string();
        const unsigned mode = statOf(entry.path().string()).st_mode & 07777;
        tree[path] = {entry.is_directory() ? "/" : readFile(entry.path().string()), mode};
    }
    return tree;
}

// What the copy should give: the source's tree, each mode less the umask.
Tree copiedTree(const std::string& prefix = "")
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    Tree tree;
    for (auto [path, content] : treeOf("src"))
        if (path.starts_with(prefix))
            tree[path.substr(prefix.size())] = {content.first, content.second & ~mask};
    return tree;
}

void copy(FileServices& services = fileServices())
{
    copyEntries("src", kNames, "dest", services);
}

// A file system without hard links (FAT): link() fails with EPERM.
class NoLinks : public ForwardingFileServices {
    int passOn(Call call, const std::function<int()>& forward) override
    {
        return call == Call::Link ? EPERM : forward();
    }
};

// The process stops at the n-th call: that call and every later one reach no
// file (but the descriptors it held close, as the system closes them).
class StopsAt : public ForwardingFileServices {
public:
    explicit StopsAt(int call) : stopAt_(call) {}
    bool stopped() const { return calls_ >= stopAt_; }

private:
    int passOn(Call call, const std::function<int()>& forward) override
    {
        if (++calls_ < stopAt_)
            return forward();
        if (call == Call::Close)
            forward();
        return EIO;
    }
    int stopAt_;
    int calls_ = 0;
};

} // namespace

TEST(DirectoryCopy, copiesIntoANewOrEmptyDirectoryAndRefusesOneHoldingAName)
{
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string refusal; // the start of the message; empty: copied
        std::string to = "dest";
    };
    const Case cases[] = {
        {"no directory yet", [] {}, ""},
        {"an empty directory", [] { fs::create_directory("dest"); }, ""},
        {"a directory of other files",
         [] {
             fs::create_directory("dest");
             writeFile("dest/notes", "mine");
         },
         ""},
        {"the store there",
         [] {
             fs::create_directory("dest");
             writeFile("dest/quillora.txt", "mine");
         },
         "dest holds quillora.txt already"},
        {"APP in another letter case, and the help file",
         [] {
             fs::create_directories("dest/app");
             writeFile("dest/QUILLORA.HLP", "mine");
         },
         "dest holds QUILLORA.HLP, app already"},
        {"a file at the directory's name", [] { writeFile("dest", "mine"); },
         "dest is a regular file, not a directory"},
        {"no parent directory", [] {}, "Nom de fichier incorrect", "none/dest"},
    };
    NoLinks noLinks;
    for (FileServices* services : {&fileServices(), static_cast<FileServices*>(&noLinks)}) {
        for (const Case& c : cases) {
            ScratchDir dir;
            writeSource();
            c.setUp();
            const auto before = treeOf("dest");
            std::string message;
            try {
                copyEntries("src", kNames, c.to, *services);
            } catch (const std::exception& e) {
                message = e.what();
            }
            if (!c.refusal.empty()) {
                EXPECT_EQ(message.substr(0, c.refusal.size()), c.refusal) << c.what;
                EXPECT_EQ(treeOf("dest"), before) << c.what;
                continue;
            }
            EXPECT_EQ(message, "") << c.what;
            auto wanted = copiedTree();
            if (before.contains("notes"))
                wanted["notes"] = before.at("notes");
            EXPECT_EQ(treeOf("dest"), wanted) << c.what;
        }
    }
}

TEST(DirectoryCopy, aCopyCutOffAtAnyCallLeavesEachNameWholeOrAbsent)
{
    ScratchDir dir;
    writeSource();
    for (int call = 1;; ++call) {
        fs::remove_all("dest");
        StopsAt services(call);
        try {
            copy(services);
        } catch (const std::exception&) {
            // Cut off: what the files hold tells.
        }
        if (!services.stopped()) {
            EXPECT_EQ(treeOf("dest"), copiedTree()) << "a copy that ran to its end";
            break;
        }
        if (!fs::exists("dest"))
            continue;
        for (const auto& entry : fs::directory_iterator("dest")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("quillora-copy."))
                continue; // the staging directory, which the next copy never meets
            if (entry.is_directory())
                EXPECT_EQ(treeOf("dest/" + name), copiedTree(name + "/")) << "call " << call;
            else
                EXPECT_EQ(readFile("dest/" + name), readFile("src/" + name)) << "call " << call;
        }
    }
}

TEST(DirectoryCopy, aCopyThatFailsAtAnyCallRemovesWhatItMade)
{
    for (const bool existing : {false, true}) {
        ScratchDir dir;
        writeSource();
        FaultyFileServices services;
        for (int call = 1;; ++call) {
            fs::remove_all("dest");
            if (existing) {
                fs::create_directory("dest");
                writeFile("dest/notes", "mine");
            }
            const auto before = treeOf("dest");
            services.failAt(call, EIO);
            bool failed = false;
            try {
                copy(services);
            } catch (const EInOutError&) {
                failed = true;
            }
            if (services.faults() == 0) {
                EXPECT_FALSE(failed);
                break;
            }
            if (failed) {
                EXPECT_EQ(treeOf("dest"), before) << "call " << call;
                EXPECT_EQ(fs::exists("dest"), existing) << "call " << call;
            } else {
                EXPECT_EQ(treeOf("dest").size(), copiedTree().size() + before.size())
                    << "call " << call;
            }
        }
    }
}

TEST(DirectoryCopy, aNameThatAppearsMeanwhileIsKeptAndTheCopyUndone)
{
    ScratchDir dir;
    writeSource();
    // The help file appears just before the copy's moves it there.
    struct PlantsTheHelpFile : ForwardingFileServices {
        int passOn(Call call, const std::function<int()>& forward) override
        {
            if (call == Call::Link && !fs::exists("dest/quillora.hlp"))
                writeFile("dest/quillora.hlp", "theirs");
            return forward();
        }
    } services;
    try {
        copy(services);
        ADD_FAILURE() << "copied over a file that appeared";
    } catch (const RefusalError& e) {
        EXPECT_EQ(std::string(e.what()), "dest/quillora.hlp appeared while the copy was made, and "
                                         "a copy replaces nothing. Nothing was copied");
    }
    const auto tree = treeOf("dest");
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->first, "quillora.hlp");
    EXPECT_EQ(tree.begin()->second.first, "theirs");
}

TEST(DirectoryCopy, anUndoLeavesWhatAnotherPutInPlaceOfWhatItMoved)
{
    // Once an entry stands at its name, another may replace it (in a
    // directory that both write) before a later name makes the copy fail.
    struct Case {
        const char* what;
        const char* replacedAtTheLinkOf; // the move that fails, planted over
        const char* replaced;
    };
    const Case cases[] = {
        {"a file moved in", "dest/quillora.txt", "dest/quillora.hlp"},
        {"a file in a directory moved in", "dest/quillora.hlp", "dest/APP/PHOTO1.ZAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeSource();
        struct ReplacesAndPlants : ForwardingFileServices {
            explicit ReplacesAndPlants(const Case& c) : c_(c) {}
            int passOn(Call call, const std::function<int()>& forward) override
            {
                if (call == Call::Link && !fs::exists(c_.replacedAtTheLinkOf) &&
                    fs::exists(c_.replaced)) {
                    writeFile("theirs", "theirs");
                    fs::rename("theirs", c_.replaced);
                    writeFile(c_.replacedAtTheLinkOf, "planted");
                }
                return forward();
            }
            const Case& c_;
        } services(c);
        EXPECT_THROW(copy(services), RefusalError);
        EXPECT_EQ(readFile(c.replaced), "theirs");
        EXPECT_EQ(readFile(c.replacedAtTheLinkOf), "planted");
    }
}
