#include "HostFile.h"

#include "store/Rewrite.h"

namespace quillora {

namespace {

const std::string& hostPath()
{
    static const std::string path = nativePath(kHostFile);
    return path;
}

[[noreturn]] void refuse(const std::string& what)
{
    throw RefusalError("The host file " + hostPath() + " was left unchanged: " + what);
}

bool isInterpreted(int record)
{
    return record == kFieldsRecord || record == kChecksumRecord || record == kNameRecord;
}

// The copy of one apply, fed the host file line by line. It refuses by
// throwing from inside the rewrite, which then drops the temporary file and
// leaves the host file as it was.
class HostCopy {
public:
    HostCopy(const std::string& name, const Ticks& ticks)
        : name_(name), nameCode_(nameCode(name)), mask_(capabilityMask(ticks))
    {}

    void copyLine(std::string_view line, LineFile& out)
    {
        if (record_ > kNameRecord) {
            out.writeLine(line);
            return;
        }
        if (!isInterpreted(record_)) {
            out.writeLine(line);
        } else if (unfinished_) {
            // Patching each line of such a record would shift every record after it.
            refuse("its record " + std::to_string(record_) +
                   " spans several lines, where it must be one line ending with the record mark");
        } else if (endsRecord(line)) {
            writeRecord(line, out);
        }
        // A line of record 8, 9 or 11 without the mark is refused once the next
        // line or the end of the file shows whether more of the record follows.
        if (endsRecord(line)) {
            ++record_;
            unfinished_ = false;
        } else {
            unfinished_ = true;
        }
    }

    void finish(LineFile&)
    {
        if (record_ > kNameRecord)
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
    void writeRecord(std::string_view line, LineFile& out)
    {
        switch (record_) {
        case kFieldsRecord: {
            if (line.size() < kRecord8MinLength)
                refuse("its record 8 is " + std::to_string(line.size()) +
                       " characters long, shorter than the " + std::to_string(kRecord8MinLength) +
                       " that the name code and the capability mask need");
            std::string patched(line);
            patched.replace(kNameCodeColumn - 1, kNameCodeLength, nameCode_);
            patched.replace(kMaskColumn - 1, kMaskLength, mask_);
            out.writeLine(patched);
            // The checksum covers the line up to its record mark.
            checksum_.feed(std::string_view(patched).substr(0, patched.size() - 1));
            break;
        }
        case kChecksumRecord:
            out.writeLine(std::to_string(checksum_.value()), std::string_view(&kRecordMark, 1));
            break;
        case kNameRecord:
            out.writeLine(name_, std::string_view(&kRecordMark, 1));
            break;
        }
    }

    const std::string& name_;
    const std::string nameCode_;
    const std::string mask_;
    RecordChecksum checksum_;
    int record_ = 0;
    bool unfinished_ = false; // the current record has lines but no mark yet
};

} // namespace

Record8Fields record8Fields(std::string_view line)
{
    return {line.substr(kNameCodeColumn - 1, kNameCodeLength),
            line.substr(kMaskColumn - 1, kMaskLength)};
}

void applyToHost(const std::string& name, const Ticks& ticks, FileServices& services)
{
    // Record 11 must read back as one line holding the whole name.
    if (name.find_first_of("\r\x1A") != std::string::npos)
        refuse("the name holds a CR or an end-of-file byte (0x1A), which would break record 11");
    HostCopy copy(name, ticks);
    rewriteFile(
        kHostFile, kHostTemporary,
        [&copy](std::string_view line, LineFile& out) { copy.copyLine(line, out); },
        [&copy](LineFile& out) { copy.finish(out); }, services);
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

} // namespace quillora
