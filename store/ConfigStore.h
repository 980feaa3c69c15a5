// The configuration store "quillora.txt": one configuration per line.
//
// A configuration line is the name, ";" and the configuration value (the 34
// capability flags, ";" and the remark; ConfigurationValue.h builds and reads
// one). The name field of a line is what comes before its first ";" or NUL,
// the whole line when it holds neither; the value is everything after the
// first ";". Names compare whole, byte for byte.
// Lines that are not configuration lines (blank, or without ";") are read like
// any other and copied unchanged by every change.
//
// No operation here creates the store (only createStore does, for
// 'quillora-cli init'): every operation on a missing store fails with
// "Fichier introuvable" and leaves no temporary file behind. Each change
// is one rewrite through "quillora.tmp" (see rewriteFile), so a failure leaves
// the store as it was.
#pragma once

#include "platform/Errors.h"
#include "platform/FileServices.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillora {

inline constexpr const char* kStoreFileName = "quillora.txt";
inline constexpr const char* kStoreTemporaryName = "quillora.tmp";
inline constexpr char kFieldSeparator = ';';

// The characters of a line before its first ";" or NUL.
std::string_view nameField(std::string_view line);

// The characters of a line after its first ";"; empty when it holds none, so a
// line without ";" has the empty value, like a line "name;".
std::string_view configurationValue(std::string_view line);

// Receives the name field of each line, in store order.
using NameVisitor = std::function<void(std::string_view name)>;
// Receives the name field and the value of each line, in store order.
using EntryVisitor = std::function<void(std::string_view name, std::string_view value)>;

// One read of the store (the window's list mode): hands every name field to
// onName and gives back the value of lookUpName as lookUpValue would, or the
// empty value when lookUpName is null. Names already handed over stay handed
// over when a later read fails. Given `warnings`, the same read also gives
// what storeWarnings() would.
std::string readStore(const NameVisitor& onName, const std::string* lookUpName = nullptr,
                      FileServices& services = fileServices(),
                      std::vector<std::string>* warnings = nullptr);

// One read of the store that hands every line over as its name field and its
// value, in store order.
void readStoreEntries(const EntryVisitor& onEntry, FileServices& services = fileServices());

// The value of the last line whose name field equals name, or nothing when no
// line has that name; a matching line without ";" gives the empty value. Given
// `warnings`, the same read also gives what storeWarnings() would.
std::optional<std::string> findValue(const std::string& name,
                                     FileServices& services = fileServices(),
                                     std::vector<std::string>* warnings = nullptr);

// The same, with the empty value where no line has the name.
std::string lookUpValue(const std::string& name, FileServices& services = fileServices());

// One read of the store that hands every line over whole, in store order.
void readStoreLines(const std::function<void(std::string_view line)>& onLine,
                    FileServices& services = fileServices());

// What in the store a change would lose, each told as "quillora.txt: ..."
// with what to do: a UTF-8 byte-order mark at its start, a line feed without
// a CR, bytes after an end-of-file mark. Every change refuses such a store;
// reading takes it by the line rules. Raises as reading the store does.
std::vector<std::string> storeWarnings(FileServices& services = fileServices());

// Why "name;value" cannot be stored, or nothing when it can: a name that is
// empty or holds ";", or a name or value holding CR, LF, 0x1A or NUL, would
// not read back as written.
std::optional<std::string> whyNotStorable(const std::string& name, const std::string& value);

// One (name, value) pair per configuration line.
using Configurations = std::vector<std::pair<std::string, std::string>>;

// What a change does with a name: add its line, replace its lines, or leave
// them as they are (every line of the name already holds its final value);
// or, importing exclusively, remove the lines of a name that was not given.
enum class ImportStep { Add, Replace, Unchanged, Delete };
// Each name of a change with its step, in the order in which the names first
// appear.
using ImportPlan = std::vector<std::pair<std::string, ImportStep>>;

// Stores every configuration, one after the other, in one rewrite: every
// line whose name field equals a name is replaced in its place by
// "name;value", the names that no line has are added at the end in their
// order, and of a name given twice the later value wins. An empty value is
// stored as "name;". Raises RefusalError with the reason of whyNotStorable
// before any file is touched, and leaves a store that storeWarnings() finds
// fault with as it is, refused (a lone LF, for one: read as one line, the
// store would lose every configuration after its first). When every step is
// Unchanged, the store is read and checked but not rewritten.
//
// Import::Exclusive makes the store hold these configurations alone, one line
// each, in the order in which their names first appear (of a name given
// twice, the later value, in the first place): every other line goes. A name
// is then Unchanged only where its one line already stands in its final
// place, and the plan ends with each name of the store that goes (Delete),
// in store order.
enum class Import { Merge, Exclusive };
//
// Given `held`, it receives what the store held, as this change read it under
// its lock: the value of the last line of each name of the change that had
// one.
using HeldValues = std::unordered_map<std::string, std::string>;
ImportPlan importConfigurations(const Configurations& configurations,
                                FileServices& services = fileServices(), Import how = Import::Merge,
                                HeldValues* held = nullptr);

// What a writer last read of one name: the value of its last line, or
// nothing where the store had no line of that name.
using LastRead = std::optional<std::string>;

// A change refused, before anything was written, because the name no
// longer holds what its writer last read: another writer added, changed or
// deleted it since. held(): what the store holds for it now.
class ChangedMeanwhileError : public RefusalError {
public:
    ChangedMeanwhileError(std::string name, LastRead expected, LastRead held);
    const std::string& name() const { return name_; }
    const LastRead& held() const { return held_; }

private:
    std::string name_;
    LastRead held_;
};

// Stores one configuration as importConfigurations does; gives its step, and
// to `held` the value that the store held for the name, none where it held
// none. Given `expected`, what the store holds for the name, as this change
// reads it under its lock, must be *expected: otherwise ChangedMeanwhileError,
// and nothing is written.
ImportStep saveConfiguration(const std::string& name, const std::string& value,
                             FileServices& services = fileServices(),
                             std::optional<std::string>* held = nullptr,
                             const LastRead* expected = nullptr);

// What importConfigurations would do: reads the store and changes nothing;
// refuses what importConfigurations refuses.
ImportPlan planImport(const Configurations& configurations, FileServices& services = fileServices(),
                      Import how = Import::Merge);

// Removes every line whose name field equals name; any name is accepted, the
// empty one included. When no line has that name the store is left as it is,
// byte for byte and not rewritten, and the answer is false. A store that
// holds a lone LF is refused, as by saving.
// Given `removed`, it receives the value of the last line removed. Given
// `expected`, refuses as saveConfiguration does, also where nothing would be
// removed.
bool removeConfiguration(const std::string& name, FileServices& services = fileServices(),
                         std::optional<std::string>* removed = nullptr,
                         const LastRead* expected = nullptr);

} // namespace quillora
