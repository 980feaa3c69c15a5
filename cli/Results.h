// What each command of quillora-cli read or changed, as plain facts that know
// nothing of output formats: the reports (Reports.h) print them.
#pragma once

#include "capabilities/Capabilities.h"
#include "store/ConfigStore.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillora::cli {

// A stored configuration as the window shows it.
struct StoredSet {
    std::string name;
    Ticks ticks{};
    std::string remark;
};

// Takes what a command reads piece by piece, as it reads it, so that a long
// listing or export is never held whole.
class Pieces {
public:
    virtual ~Pieces() = default;
    // One name of a list.
    virtual void listed(std::string_view name) = 0;
    // One store line of an export, without its line end.
    virtual void exported(std::string_view line) = 0;
};

// The names went to Pieces::listed.
struct ListResult {};

struct ShowResult {
    StoredSet set;
};

struct SaveResult {
    ImportStep step = ImportStep::Add;
    bool dryRun = false;
    std::optional<StoredSet> before; // none when no line had the name
    StoredSet after;
};

struct DeleteResult {
    StoredSet before;
};

// Records 8, 9 and 11 of the host file, without their record marks.
struct HostRecordFacts {
    std::string nameCode;
    std::string mask;
    std::string checksum;
    std::string name;
    std::optional<Ticks> ticks; // none when no apply writes the mask
};

struct ApplyResult {
    std::string name;
    bool dryRun = false;
    bool changed = false;        // with dryRun: whether an apply would change the file
    bool backupReplaced = false; // photo1.bak now holds the file replaced
    // Records 8, 9 and 11 as the apply read them and left them.
    HostRecordFacts before;
    HostRecordFacts after;
};

// How the ticks of record 8 compare with the stored configuration of the
// name; only reported, as the store may have changed since the apply.
struct StoreComparison {
    enum class Kind { Same, Other, NoneStored, NotCompared } kind = Kind::NotCompared;
    Ticks stored{};
    std::string why; // NotCompared: the reason
};

struct StatusResult {
    HostRecordFacts records;
    std::optional<std::string> nameCodeCharacters; // none when it is no name code
    std::string expectedNameCode;
    std::string expectedChecksum;
    StoreComparison stored;
    std::vector<std::string> faults; // why the file is not as an apply leaves it
};

struct RestoreResult {};

// An export of every line hands each to Pieces::exported; one of chosen names
// gathers its lines here, as nothing is exported unless every name is found.
struct ExportResult {
    std::string lines; // store lines, each ended by CR LF
};

struct ImportResult {
    ImportPlan plan;
    bool dryRun = false;
};

struct InitResult {
    std::vector<std::string> created; // the store's name; with demo, every name copied
    std::string directory;            // where, as messages show it
    bool hostFound = false;           // whether APP/PHOTO1.ZAP is there too
    bool demo = false;                // a copy of the demo working directory
};

using Result = std::variant<ListResult, ShowResult, SaveResult, DeleteResult, ApplyResult,
                            StatusResult, RestoreResult, ExportResult, ImportResult, InitResult>;

// Whether the command changed a file (with a dry run: would change one).
bool changedAFile(const Result& result);

// "add", "replace" or "unchanged".
std::string_view stepName(ImportStep step);

// The captions of the ticked apertures, or of the ticked speeds.
std::vector<std::string> tickedCaptions(const Ticks& ticks, bool apertures);

} // namespace quillora::cli
