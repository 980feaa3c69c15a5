#include "HostFile.h"

#include "store/Rewrite.h"

#include <cerrno>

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

std::string_view withoutRecordMark(std::string_view line)
{
    return line.substr(0, line.size() - 1);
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
                             : "only records 0 to " + std::to_string(records - 1)));
    }

private:
    [[noreturn]] void refuse(const std::string& what) const { throw RefusalError(refusal_ + what); }

    std::string refusal_;
    int record_ = 0;
    bool unfinished_ = false; // the current record has lines but no mark yet
};

// The copy of one apply, fed the host file line by line. It refuses by
// throwing from inside the rewrite, which then drops the temporary file and
// leaves the host file as it was.
class HostCopy {
public:
    HostCopy(const std::string& name, const Ticks& ticks)
        : name_(name), ticks_(ticks),
          walker_("The host file " + hostPath() + " was left unchanged: ")
    {}

    void copyLine(std::string_view line, LineFile& out)
    {
        const std::string_view mark(&kRecordMark, 1);
        switch (walker_.take(line)) {
        case kFieldsRecord: {
            const std::string patched = patchedRecord8(line, name_, ticks_);
            out.writeLine(patched);
            checksum_ = record8Checksum(patched);
            break;
        }
        case kChecksumRecord:
            out.writeLine(std::to_string(checksum_), mark);
            break;
        case kNameRecord:
            out.writeLine(name_, mark);
            break;
        default:
            out.writeLine(line);
        }
    }

    void finish(LineFile&) { walker_.finish(); }

private:
    const std::string& name_;
    const Ticks& ticks_;
    RecordWalker walker_;
    std::uint16_t checksum_ = 0;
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
    RecordWalker walker("The host file " + hostPath() + " is not in the expected form: ");
    HostRecords records;
    // Nothing after record 11 can make the file refused, so the rest is not read.
    while (!walker.done() && !file.atEnd()) {
        const std::string_view line = file.readLineView();
        switch (walker.take(line)) {
        case kFieldsRecord:
            records.fields = line;
            break;
        case kChecksumRecord:
            records.checksum = line;
            break;
        case kNameRecord:
            records.name = line;
            break;
        }
    }
    walker.finish();
    file.close();
    return records;
}

void applyToHost(const std::string& name, const Ticks& ticks, FileServices& services)
{
    // Record 11 must read back as one line holding the whole name.
    if (name.find_first_of("\r\x1A") != std::string::npos)
        throw RefusalError("The host file " + hostPath() +
                           " was left unchanged: the name holds a CR or an end-of-file byte "
                           "(0x1A), which would break record 11");
    HostCopy copy(name, ticks);
    rewriteFile(
        kHostFile, kHostTemporary,
        [&copy](std::string_view line, LineFile& out) { copy.copyLine(line, out); },
        [&copy](LineFile& out) { copy.finish(out); }, services, {.backup = kHostBackup});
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
            names.push_back(line.empty() ? line : line.substr(0, line.size() - 1));
        if (endsRecord(line))
            ++record;
    }
    file.close();
    return names;
}

void restoreHost(FileServices& services)
{
    FileIdentity backup;
    const int error = services.identifyPath(nativePath(kHostBackup), backup);
    if (error == ENOENT)
        throw RefusalError(std::string("There is no ") + kHostBackup +
                           " in the working directory: no apply has kept a host file to restore");
    throwIfFailed(error);
    replaceWithCopy(kHostFile, kHostTemporary, kHostBackup, services);
}

} // namespace quillora
