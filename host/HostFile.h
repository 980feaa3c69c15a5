// The data file of the host application, "APP\PHOTO1.ZAP", and what the tool
// does with it: write a configuration into records 8, 9 and 11, read back the
// name that was applied last, read the three records as they stand, and put
// back the content that the last apply replaced.
//
// The file is a text of lines; a line whose last character is the record mark
// ends a record (0xAC elsewhere in a line is data, and an empty line ends
// nothing). Records are numbered from 0; lines after the last mark form one
// more record. Records 8, 9 and 11 are single lines:
//   8: at least 225 characters; the name code in columns 95 to 110, the
//      capability mask in columns 127 to 224, every other column the host's;
//   9: the record checksum of record 8 in decimal;
//   11: the applied name.
// Columns are 1-based.
#pragma once

#include "capabilities/Capabilities.h"
#include "host/Encodings.h"
#include "platform/Errors.h"
#include "platform/FileServices.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillora {

constexpr char kRecordMark = '\xAC';
constexpr std::size_t kNameCodeColumn = 95;
constexpr std::size_t kMaskColumn = 127;
// The mask ends in column 224; the record mark at the earliest follows it.
constexpr std::size_t kRecord8MinLength = kMaskColumn + kMaskLength;

constexpr int kFieldsRecord = 8;
constexpr int kChecksumRecord = 9;
constexpr int kNameRecord = 11;

inline constexpr char kHostFile[] = "APP\\PHOTO1.ZAP";
inline constexpr char kHostTemporary[] = "photo1.tmp";
// The host file as it was before the last apply, in the working directory.
inline constexpr char kHostBackup[] = "photo1.bak";

// Whether a line ends its record.
inline bool endsRecord(std::string_view line)
{
    return !line.empty() && line.back() == kRecordMark;
}

// A line of record 8, 9 or 11 without its last character, the record mark.
inline std::string_view withoutRecordMark(std::string_view line)
{
    return line.substr(0, line.empty() ? 0 : line.size() - 1);
}

// The two fields of a record-8 line of at least kRecord8MinLength characters.
struct Record8Fields {
    std::string_view nameCode;
    std::string_view mask;
};
Record8Fields record8Fields(std::string_view line);

// A record-8 line with the name code of `name` and the mask of `ticks` put in.
std::string patchedRecord8(std::string_view line, std::string_view name, const Ticks& ticks);

// What record 9 must hold for a record-8 line: the checksum of the line
// without its last character, the record mark.
std::uint16_t record8Checksum(std::string_view line);

// Records 8, 9 and 11 as their lines stand, each with its record mark.
struct HostRecords {
    std::string fields;
    std::string checksum;
    std::string name;
    // Every line ends as an apply writes it: with these records as they
    // stand, an apply would write the file exactly as it is.
    bool asWritten = false;
};

// Reads records 8, 9 and 11 without changing anything. A host file that
// applyToHost would refuse is refused here too, for the same reason; the whole
// file is read, as bytes behind an end-of-file mark refuse it too.
HostRecords readHostRecords(FileServices& services = fileServices());

// Writes the configuration into the host file: the name code of `name` and the
// mask of `ticks` into record 8, its checksum into record 9, `name` whole into
// record 11; every other line is copied byte for byte, every line ends CR LF.
// A host file without records 8, 9 and 11 as single lines ending with the
// record mark, with a record-8 line too short for the fields, or with bytes
// after its first end-of-file mark (reading stops there, so they would be
// lost), is refused with a RefusalError and left untouched. The previous
// content becomes kHostBackup once the host file has been replaced. File
// failures raise EInOutError; the host file then stays as it was, the backup
// too, and no temporary file remains. When the host file already holds exactly
// what the apply would write, nothing is replaced, the backup neither.
//
// The answer is what the apply itself read and wrote, under its lock:
// records 8, 9 and 11 as they stood and as it left them (the same where it
// replaced nothing), and whether it replaced the host file, and with it
// kHostBackup.
struct AppliedRecords {
    HostRecords before;
    HostRecords after;
    bool replaced = false;
};
AppliedRecords applyToHost(const std::string& name, const Ticks& ticks,
                           FileServices& services = fileServices());

// What applyToHost would read and write, by the same code, from the host file
// as it stands, changing nothing and taking no lock: `replaced` says whether
// it would replace the host file. Refuses what applyToHost refuses.
AppliedRecords planApply(const std::string& name, const Ticks& ticks,
                         FileServices& services = fileServices());

// The candidate applied names: each line of record 11 without its last
// character, in file order. None when the file has fewer than 12 records.
std::vector<std::string> readAppliedNames(FileServices& services = fileServices());

// Whether the working directory holds a host file, in any letter case; no
// when APP is missing or cannot be read.
bool hostFileFound(FileServices& services = fileServices());

// Puts the content kept in kHostBackup back as the host file, byte for byte,
// in one atomic replace through kHostTemporary; a missing host file is put
// back too. The backup must be a regular file, not a link, that applyToHost
// would take as a host file; the host file keeps its own owner and permission
// bits. The backup stays as it is, so restoring twice gives the same file.
// Raises RefusalError when there is no backup or it is refused, EInOutError
// as applyToHost does.
void restoreHost(FileServices& services = fileServices());

} // namespace quillora
