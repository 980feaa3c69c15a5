#include "HostFile.h"

#include "linefile/FileLocation.h"
#include "linefile/Rewrite.h"
#include "platform/Paths.h"

#include <cerrno>
#include <optional>

namespace quillora {

namespace {

// What RecordWalker::take gives for a line that is not one of records 8, 9, 11.
constexpr int kOtherLine = -1;

const std::string& hostPath()
{
    static const std::string path = nativePath(kHostFile);
    return path;
}

bool isInterpreted(int record)
{
    return record == kFieldsRecord || record == kChecksumRecord || record == kNameRecord;
}

// Refuses a file whose first end-of-file mark has bytes behind it: reading
// ends at the mark, so a rewrite would drop them.
void refuseBytesAfterEndMark(LineFile& file, const std::string& refusal)
{
    const std::optional<EndOfFileMark> mark = file.endOfFileMark();
    if (!mark || mark->bytesAfter == 0)
        return;
    throw RefusalError(refusal + "an end-of-file mark (0x1A) at offset " +
                       std::to_string(mark->offset) + " ends it for Quillora, and the " +
                       std::to_string(mark->bytesAfter) +
                       " bytes after it would be lost; remove the mark or the bytes after it");
}

// Follows the records of the host file line by line, and refuses a file whose
// records 8, 9 and 11 are not single lines ending with the record mark, or
// whose record-8 line is too short for the fields. Applying and reading share
// it, so that both take exactly the same files.
class RecordWalker {
public:
    explicit RecordWalker(std::string refusal) : refusal_(std::move(refusal)) {}

    // The record (8, 9 or 11) that the line is whole, or kOtherLine.
    int take(std::string_view line)
    {
        if (record_ > kNameRecord)
            return kOtherLine;
        // A whole file on one line, with line feeds in it: Unix line ends.
        unixLineEnds_ = ++lines_ == 1 && line.find('\n') != std::string_view::npos;
        int whole = kOtherLine;
        if (isInterpreted(record_)) {
            // Patching each line of such a record would shift every record after it.
            if (unfinished_)
                refuse("its record " + std::to_string(record_) +
                       " spans several lines, where it must be one line ending with the record "
                       "mark");
            if (endsRecord(line)) {
                if (record_ == kFieldsRecord && line.size() < kRecord8MinLength)
                    refuse("its record 8 is " + std::to_string(line.size()) +
                           " characters long, shorter than the " +
                           std::to_string(kRecord8MinLength) +
                           " that the name code and the capability mask need");
                whole = record_;
            }
        }
        // A line of record 8, 9 or 11 without the mark is refused once the next
        // line or the end of the file shows whether more of the record follows.
        if (endsRecord(line)) {
            ++record_;
            unfinished_ = false;
        } else {
            unfinished_ = true;
        }
        return whole;
    }

    // Whether records 8, 9 and 11 have all gone by.
    bool done() const { return record_ > kNameRecord; }

    // At the end of the file: refuses a file that lacks one of them.
    void finish() const
    {
        if (done())
            return;
        int missing = kNameRecord;
        for (const int record : {kFieldsRecord, kChecksumRecord})
            if (record >= record_) {
                missing = record;
                break;
            }
        if (missing == record_ && unfinished_)
            refuse("its record " + std::to_string(missing) +
                   ", the last, does not end with the record mark");
        const int records = record_ + (unfinished_ ? 1 : 0);
        refuse("it has no record " + std::to_string(missing) + ", " +
               (records == 0 ? std::string("no record at all")
                             : "only records 0 to " + std::to_string(records - 1)) +
               (unixLineEnds_ ? ". Its lines end with a line feed (LF) alone, as Unix tools "
                                "write them, where a host file's lines end with CR LF: convert "
                                "its line ends (for example: unix2dos " +
                                    hostPath() + ")"
                              : std::string()));
    }

private:
    [[noreturn]] void refuse(const std::string& what) const { throw RefusalError(refusal_ + what); }

    std::string refusal_;
    int record_ = 0;
    bool unfinished_ = false; // the current record has lines but no mark yet
    std::size_t lines_ = 0;
    bool unixLineEnds_ = false;
};

// Reads a whole host file as RecordWalker follows it, refusing what an apply
// would refuse, and gives records 8, 9 and 11 to `records` when asked.
void walkHostFile(LineFile& file, const std::string& refusal, HostRecords* records)
{
    RecordWalker walker(refusal);
    while (!file.atEnd()) {
        const std::string_view line = file.readLineView();
        const int record = walker.take(line);
        if (records == nullptr)
            continue;
        if (record == kFieldsRecord)
            records->fields = line;
        else if (record == kChecksumRecord)
            records->checksum = line;
        else if (record == kNameRecord)
            records->name = line;
    }
    walker.finish();
    refuseBytesAfterEndMark(file, refusal);
}

// How reading refuses a host file that an apply would refuse.
std::string notInItsForm()
{
    return "The host file " + hostPath() + " is not in the expected form: ";
}

// Record 11 must read back as one line holding the whole name.
void refuseBreakingName(const std::string& name)
{
    if (name.find_first_of("\r\x1A") != std::string::npos)
        throw RefusalError("The host file " + hostPath() +
                           " was left unchanged: the name holds a CR or an end-of-file byte "
                           "(0x1A), which would break record 11");
}

// The copy of one apply, fed the host file line by line. It refuses by
// throwing from inside the rewrite, which then drops the temporary file and
// leaves the host file as it was.
class HostCopy {
public:
    // `refusal` begins what a refusal says ("The host file ... was left unchanged: ").
    HostCopy(const std::string& name, const Ticks& ticks, std::string refusal)
        : name_(name), ticks_(ticks), refusal_(std::move(refusal)), walker_(refusal_)
    {}

    void copyLine(std::string_view line, LineFile& out)
    {
        if (const std::optional<std::string> replaced = take(line))
            out.writeLine(*replaced);
        else
            out.writeLine(line);
    }

    // The line that replaces `line`; none where it is copied as it is.
    std::optional<std::string> take(std::string_view line)
    {
        std::string replaced;
        std::string* before = nullptr;
        std::string* after = nullptr;
        switch (walker_.take(line)) {
        case kFieldsRecord:
            replaced = patchedRecord8(line, name_, ticks_);
            checksum_ = record8Checksum(replaced);
            before = &records_.before.fields;
            after = &records_.after.fields;
            break;
        case kChecksumRecord:
            replaced = std::to_string(checksum_) + kRecordMark;
            before = &records_.before.checksum;
            after = &records_.after.checksum;
            break;
        case kNameRecord:
            replaced = name_ + kRecordMark;
            before = &records_.before.name;
            after = &records_.after.name;
            break;
        default:
            return std::nullopt;
        }
        *before = line;
        *after = replaced;
        changed_ = changed_ || replaced != line;
        return replaced;
    }

    // An apply that would write the host file exactly as it stands replaces nothing.
    Outcome whenRead(LineFile& host)
    {
        walker_.finish();
        refuseBytesAfterEndMark(host, refusal_);
        records_.before.asWritten = host.readAsWritten();
        records_.after.asWritten = true;
        if (!changed_ && records_.before.asWritten)
            return Outcome::NothingToChange;
        return Outcome::Replaced;
    }

    // Records 8, 9 and 11 as read and as written.
    AppliedRecords& records() { return records_; }

private:
    const std::string& name_;
    const Ticks& ticks_;
    std::string refusal_;
    RecordWalker walker_;
    std::uint16_t checksum_ = 0;
    bool changed_ = false;
    AppliedRecords records_;
};

} // namespace

Record8Fields record8Fields(std::string_view line)
{
    return {line.substr(kNameCodeColumn - 1, kNameCodeLength),
            line.substr(kMaskColumn - 1, kMaskLength)};
}

std::string patchedRecord8(std::string_view line, std::string_view name, const Ticks& ticks)
{
    std::string patched(line);
    patched.replace(kNameCodeColumn - 1, kNameCodeLength, nameCode(name));
    patched.replace(kMaskColumn - 1, kMaskLength, capabilityMask(ticks));
    return patched;
}

std::uint16_t record8Checksum(std::string_view line)
{
    return recordChecksum(withoutRecordMark(line));
}

HostRecords readHostRecords(FileServices& services)
{
    LineFile file(services);
    file.openRead(kHostFile);
    const std::string refusal = notInItsForm();
    HostRecords records;
    walkHostFile(file, refusal, &records);
    records.asWritten = file.readAsWritten();
    file.close();
    return records;
}

AppliedRecords applyToHost(const std::string& name, const Ticks& ticks, FileServices& services)
{
    refuseBreakingName(name);
    HostCopy copy(name, ticks, "The host file " + hostPath() + " was left unchanged: ");
    copy.records().replaced =
        rewriteFile(kHostFile, kHostTemporary,
                    [&copy](std::string_view line, LineFile& out) { copy.copyLine(line, out); }, {},
                    services,
                    {.backup = kHostBackup,
                     .whenRead = [&copy](LineFile& host) { return copy.whenRead(host); },
                     .outcome = hostPath() + " now holds \"" + name + "\""}) == Outcome::Replaced;
    return std::move(copy.records());
}

AppliedRecords planApply(const std::string& name, const Ticks& ticks, FileServices& services)
{
    refuseBreakingName(name);
    HostCopy copy(name, ticks, notInItsForm());
    LineFile file(services);
    file.openRead(kHostFile);
    while (!file.atEnd())
        copy.take(file.readLineView());
    copy.records().replaced = copy.whenRead(file) == Outcome::Replaced;
    file.close();
    return std::move(copy.records());
}

bool hostFileFound(FileServices& services)
{
    try {
        return FileLocation(kHostFile, services).found();
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> readAppliedNames(FileServices& services)
{
    LineFile file(services);
    file.openRead(kHostFile);
    std::vector<std::string> names;
    std::string line;
    // Nothing after record 11 can add a name, so the rest is not read.
    for (int record = 0; record <= kNameRecord && !file.atEnd();) {
        file.readLine(line);
        if (record == kNameRecord)
            names.emplace_back(withoutRecordMark(line));
        if (endsRecord(line))
            ++record;
    }
    file.close();
    return names;
}

void restoreHost(FileServices& services)
{
    const std::string backup = nativePath(kHostBackup);
    // The copy is checked, not the backup: what is checked is what is put back.
    const auto check = [&](LineFile& copy) {
        walkHostFile(copy, backup + " was not restored, as it is not a host file: ", nullptr);
    };
    try {
        // What an interrupted apply left is settled first: it may make the backup.
        replaceWithCopy(kHostFile, kHostTemporary, kHostBackup, check, kHostBackup, services);
    } catch (const EInOutError& e) {
        if (e.code() != errorCodeFromErrno(ENOENT) || e.path() != backup)
            throw;
        throw RefusalError(std::string("There is no ") + kHostBackup +
                           " in the working directory: no apply has kept a host file to restore");
    }
}

} // namespace quillora
