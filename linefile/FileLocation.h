// Where one of the tool's files is: found as the host application's Windows
// would find it, and reached without being redirected.
//
// - Anchored: the directory part of a path (APP) is opened once, and every
//   later call goes through that descriptor, so a directory swapped for a link
//   meanwhile redirects nothing. Calls at the file's own place never follow a
//   link either.
// - Windows name rules: where no entry has the exact name, the one entry whose
//   name differs only in letter case (ASCII) is taken ("app/photo1.zap" for
//   "APP/PHOTO1.ZAP"); where several do, the file is refused, naming them.
// - Links: a symbolic link at APP, and every link met hop by hop at the file's
//   own name, is followed only when its owner could have written what it
//   finally leads to: it belongs to this user, to root, or to the owner of
//   that file or directory. Otherwise the file is refused, naming the link and
//   its owner. A followed link stays a link: a rewrite replaces the file it
//   leads to. Not checked: links among the directories that a link's target
//   names ("/srv/shared/APP" where /srv/shared is itself a link); the system
//   resolves those as it opens them.
#pragma once

#include "platform/FileServices.h"

#include <string>
#include <vector>

namespace quillora {

class FileLocation {
public:
    // Finds `path` (relative to the working directory, or absolute; "\" or "/"
    // between its parts). Raises EInOutError for a missing or unreadable
    // directory (code 3 for a missing one, naming it), RefusalError for names
    // that match several entries or a link that may not be followed. A
    // missing file is no error: found() says so, and place() is where it
    // would stand.
    explicit FileLocation(const std::string& path, FileServices& services = fileServices());
    ~FileLocation();
    FileLocation(const FileLocation&) = delete;
    FileLocation& operator=(const FileLocation&) = delete;

    // The file itself, in the directory that holds it (through links), shown
    // as shown() says.
    Place place() const { return {directory_, name_, shown_}; }
    // That directory, and a name of ours beside the file ("PHOTO1.ZAP" + suffix,
    // shown as shown() + suffix).
    Place directory() const { return {directory_, "."}; }
    Place beside(const std::string& suffix) const
    {
        return {directory_, name_ + suffix, shown_ + suffix};
    }
    // The path as the user knows it, with the letter case found ("app/photo1.zap").
    const std::string& shown() const { return shown_; }
    // Whether a file (or anything else but a dangling link) stands there.
    bool found() const { return found_; }

private:
    void anchorDirectory(const std::string& directory);
    // From the entry found, what stands there: `standing`.
    void followLinks(const std::string& shown, FileIdentity standing);
    int openOwned(const Place& place);

    FileServices& services_;
    std::vector<int> owned_; // directories opened here, closed with the location
    int directory_ = kWorkingDirectory;
    std::string name_;
    std::string shown_;
    bool found_ = false;
};

} // namespace quillora
