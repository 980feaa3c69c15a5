// The text report of each command, and the Report that chooses (Reports.h).
#include "Reports.h"

#include "Meanings.h"

#include "capabilities/Capabilities.h"
#include "host/HostFile.h"
#include "platform/Paths.h"

namespace quillora::cli {

namespace {

// The captions stand on one line with single spaces between them; with nothing ticked a "-" takes
// their place, so the label is never left without a value.
void printCaptions(const Ticks& ticks, bool apertures, Output& out)
{
    out.label(apertures ? "apertures" : "speeds");
    const std::vector<std::string> captions = tickedCaptions(ticks, apertures);
    for (std::size_t i = 0; i < captions.size(); ++i)
        out << (i == 0 ? "" : " ") << captions[i];
    out << (captions.empty() ? "-\n" : "\n");
}

// The ticked captions, apertures and speeds each on a labelled line.
void printTicks(const Ticks& ticks, Output& out)
{
    printCaptions(ticks, true, out);
    printCaptions(ticks, false, out);
}

void change(Output& out, std::string_view label, std::string_view now, std::string_view after)
{
    out.label(label) << now << " -> " << after << '\n';
}

// `ticks` is read only for Kind::Other, so it may be empty for the other kinds but must hold a
// value for that one.
std::string comparisonText(const StoreComparison& stored, const std::optional<Ticks>& ticks,
                           bool asciiOwnTexts)
{
    switch (stored.kind) {
    case StoreComparison::Kind::Same:
        return "the same ticks";
    case StoreComparison::Kind::Other:
        return "other ticks: stored " + capabilityFlags(stored.stored) + ", here " +
               capabilityFlags(*ticks);
    case StoreComparison::Kind::NoneStored:
        return "none of that name";
    case StoreComparison::Kind::NotCompared:
        break;
    }
    // Only NotCompared gets here, by its break. The reason is then reduced to ASCII letters where
    // the output's own texts must be ASCII.
    return "not compared: " + (asciiOwnTexts ? asciiLetters(stored.why) : stored.why);
}

// The visitor for std::visit, which needs a call for every alternative of Result; results with
// nothing to print in text form therefore keep an empty overload.
struct TextReport {
    Output& out;

    void operator()(const ListResult&) const {} // printed as listed

    void operator()(const ShowResult& result) const
    {
        out.label("flags") << capabilityFlags(result.set.ticks) << '\n';
        printTicks(result.set.ticks, out);
        out.label("remark") << result.set.remark << '\n';
    }

    // A dry run names the step and the set. A real save speaks only when the store already held
    // the set as given; one that changed the store prints nothing here.
    void operator()(const SaveResult& result) const
    {
        if (result.dryRun)
            out << stepName(result.step) << ' ' << result.after.name << '\n';
        else if (result.step == ImportStep::Unchanged)
            out << kStoreFileName << " already holds \"" << result.after.name
                << "\" as given: nothing was changed.\n";
    }

    void operator()(const DeleteResult&) const {}

    void operator()(const ApplyResult& result) const
    {
        // A dry run prints all four values as before and after, even where both are equal; a real
        // apply reports only that nothing was changed.
        if (result.dryRun) {
            const HostRecordFacts& now = result.before;
            const HostRecordFacts& after = result.after;
            change(out, "record 8 name code", now.nameCode, after.nameCode);
            change(out, "record 8 mask", now.mask, after.mask);
            change(out, "record 9 checksum", now.checksum, after.checksum);
            change(out, "record 11 name", now.name, after.name);
        } else if (!result.changed) {
            out << "The host file " << nativePath(kHostFile) << " already holds \"" << result.name
                << "\": nothing was changed.\n";
        }
    }

    void operator()(const StatusResult& result) const
    {
        const HostRecordFacts& records = result.records;
        out.label("record 11 name") << records.name << '\n';
        out.label("record 8 name code") << records.nameCode;
        // An empty nameCodeCharacters is handled first because both later branches dereference it.
        if (!result.nameCodeCharacters)
            out << ", not a name code\n";
        else if (records.nameCode == result.expectedNameCode)
            out << " \"" << *result.nameCodeCharacters << "\", the code of that name\n";
        else
            out << " \"" << *result.nameCodeCharacters << "\", not the code of that name ("
                << result.expectedNameCode << ")\n";
        out.label("record 8 mask") << records.mask << '\n';
        // A mask that gives no ticks still gets a line, so the report says why the apertures and
        // speeds are absent.
        if (records.ticks)
            printTicks(*records.ticks, out);
        else
            out.label("ticks") << "none: no apply writes this mask\n";
        out.label("record 9 checksum") << records.checksum;
        if (records.checksum == result.expectedChecksum)
            out << ", the checksum of record 8\n";
        else
            out << ", not the checksum of record 8 (" << result.expectedChecksum << ")\n";
        // records.ticks may be empty here; comparisonText dereferences it only when the stored
        // ticks differ.
        out.label("stored set") << comparisonText(result.stored, records.ticks,
                                                  out.ownTextsInAscii())
                                << '\n';
    }

    void operator()(const RestoreResult&) const {}

    void operator()(const ExportResult& result) const
    {
        // Set before the text goes in, so that the exported bytes are written as they are. No line
        // ends are added here, unlike in Report::exported.
        out.byteForByte();
        out << result.lines;
    }

    void operator()(const InitResult& result) const
    {
        if (result.demo) {
            out << "Copied the demo working directory into " << result.directory << ":";
            for (const std::string& name : result.created)
                out << ' ' << name;
            out << ".\nRun quillora or quillora-cli there.\n";
            // The demo report ends here; the note on a missing host file belongs to the empty
            // store alone.
            return;
        }
        // Outside the demo, `created` must hold at least one name, since front() on an empty
        // vector is undefined.
        out << "Created an empty " << result.created.front() << " in " << result.directory << ".\n";
        if (!result.hostFound)
            out << "Note: there is no APP/PHOTO1.ZAP here. 'apply' and 'status' need the host "
                   "application's data file: run quillora-cli in its working directory.\n";
    }

    void operator()(const ImportResult& result) const
    {
        // Only a dry run lists its plan, one line for each name with the step it would take; a
        // real import prints nothing here.
        if (!result.dryRun)
            return;
        for (const auto& [name, step] : result.plan)
            out << stepName(step) << ' ' << name << '\n';
    }
};

} // namespace

void printText(const Result& result, Output& out)
{
    std::visit(TextReport{out}, result);
}

// In JSON mode the names gather in listedJson_, with a comma before each but the first and no
// brackets, until print() hands them to printJson. In text mode each name goes straight into the
// output buffer, which is why the visitor prints nothing for ListResult.
void Report::listed(std::string_view name)
{
    if (json_) {
        listedJson_ += listedJson_.empty() ? "" : ",";
        listedJson_ += jsonName(name);
        return;
    }
    std::string& text = out_.text();
    text += name;
    text += '\n';
    // Flushing as the list grows keeps a long one from piling up in memory.
    out_.flushWhenFull();
}

// Writes a line with CR LF after it, whatever json_ says. The byte-for-byte mode is set on each
// call, so no line depends on an earlier one.
void Report::exported(std::string_view line)
{
    out_.byteForByte();
    out_.text().append(line).append("\r\n");
    out_.flushWhenFull();
}

// Comes after the last listed() call, since the JSON report takes listedJson_ as it stands at that
// moment.
void Report::print(const Result& result)
{
    if (json_)
        printJson(result, out_, listedJson_);
    else
        printText(result, out_);
}

} // namespace quillora::cli
