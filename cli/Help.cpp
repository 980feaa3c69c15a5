// The texts of --help, for the program and for each command.
#include "Arguments.h"

namespace quillora::cli {

namespace {

// Answers --help for the program and is also what helpText falls back to, so it has to make sense
// without a command. The raw string begins right after its opening parenthesis, which keeps a
// blank line from coming first, and it ends with its own line break. Quotes stand as typed, but a
// closing parenthesis directly followed by a double quote would end the literal early; that holds
// for every text below. The command list, the --json exceptions (restore, export) and the
// --dry-run list (save, apply, import) repeat what the texts per command say, so an option changed
// there must be changed here too.
constexpr std::string_view kProgramHelp = R"(Usage: quillora-cli [-C DIR]... COMMAND [ARGUMENTS]
       quillora-cli help [COMMAND]
       quillora-cli --version

Works in the current directory (or in DIR) on the configuration store "quillora.txt" and
the host file "APP/PHOTO1.ZAP", through the same code as the Quillora window.
Every command but 'init' needs the store there: 'quillora-cli init' creates an
empty one in a directory that has none.

Commands:
  list [--json]           the stored names, one per line, in store order
  show NAME [--json]      the ticks and the remark of the configuration NAME
  save NAME [OPTIONS]     store a configuration under NAME
  delete NAME [--json]    remove the configuration NAME from the store
  apply NAME [--dry-run] [--json]
                          write the stored configuration NAME into the host file
  status [--json]         what the host file holds now, checked
  restore                 put back the host file that the last apply replaced
  export [NAME...]        the store lines of the NAMEs (of all), as stored
  import FILE [--exclusive] [--dry-run] [--json]
                          store every line of FILE ("-": standard input)
  init [--demo DIR] [--json]
                          create an empty store "quillora.txt" here, or
                          copy the demo working directory into DIR
  help [COMMAND]          this text, or the details of COMMAND

Options:
  -C DIR                  before the COMMAND: run as if started in DIR; several
                          -C options each go on from the DIR before
  -h, --help              this text; after a COMMAND, that command's
  --version               the program's name and version
  --json                  (all but restore and export) one JSON document
                          instead of the text report: UTF-8, each name and
                          remark both as text decoded from Windows-1252 and
                          as its bytes in hex (as "name" and "nameHex"). For
                          save, delete, apply, import and init it starts
                          with "changed" (whether a file changed; with
                          --dry-run, whether one would) and "dryRun"
  --dry-run               (save, apply, import) tell what would change, and
                          change nothing

Run 'quillora-cli help COMMAND' for the details of a command. A NAME that
begins with "-" goes after "--", as in: quillora-cli show -- -night.

The store holds names and remarks as Windows-1252 bytes. Text on the terminal
follows the locale (LC_ALL, LC_CTYPE, LANG): in a UTF-8 locale, NAME and
--remark arguments are UTF-8 text, turned into Windows-1252 (a character that
Windows-1252 lacks is refused), and every name, remark and message is printed
as UTF-8, also where that locale is named but not installed; in any other
locale (C, POSIX ...) bytes pass through unchanged, but the tool's own French
messages come in ASCII, their accents dropped, unless the locale is Latin-1.
'export' and 'import' are byte for byte in every locale, and JSON is always
UTF-8. Reports go to standard output, messages to standard error.

Exit status: 0 done; 1 refused or failed, with the text of the window's error
box on standard error (also for a NAME or remark that the store cannot hold);
2 bad usage; 3 the change took effect, then a later step failed (the message
says what holds now). A message that holds one of the window's French file messages
or an "Erreur E/S" code adds its meaning in parentheses, in French in a French
locale (LC_ALL, LC_MESSAGES, LANG), in English otherwise.
)";

// The demo's store is moved to its name last, so a directory that shows "quillora.txt" after a
// copy cut short halfway cannot be one that still lacks the host file or the help file. The JSON
// starts with "changed" and "dryRun" although init takes no --dry-run, because the program's help
// promises those two keys first for each command that changes files.
constexpr std::string_view kInitHelp = R"(Usage: quillora-cli init [--demo DIR] [--json]

Creates an empty configuration store "quillora.txt" in the current directory,
where the other commands and the window find it; 'save' and 'import' then add
configurations to it. Run it in the host application's working directory, the
one that holds "APP/PHOTO1.ZAP"; it says so when there is no host file here.

Exit status 1, with nothing changed, when a store exists here already, also
under another letter case ("QUILLORA.TXT"): it is never replaced.

  --demo DIR  copy the demo working directory installed with quillora-cli
              into DIR instead, made where it does not exist: a store of a
              few configurations, the host file "APP/PHOTO1.ZAP" and the help
              file "quillora.hlp", to try the tool on at once:
                quillora-cli init --demo ~/quillora-demo
                cd ~/quillora-demo && quillora-cli list
              Each is copied whole under "quillora-copy.TOKEN" in DIR first,
              then moved to its name, the store last. Exit status 1, with
              nothing copied, where DIR holds "quillora.txt", "APP" or
              "quillora.hlp" already (in any letter case): nothing is replaced.
  --json      print {"changed", "dryRun", "directory", "directoryHex",
              "created" (the names made in it), "hostFound", "demo"}
)";

// Output lines match store lines one to one: a store with Night, Day and Night again prints three
// lines, and a nameless line still prints its empty one. A reader may therefore count lines or use
// them as positions, which would break if duplicates were merged here. Only 'show' has to pick
// between lines of the same name.
constexpr std::string_view kListHelp = R"(Usage: quillora-cli list [--json]

Prints the name of every line of "quillora.txt", one per line, in store order,
as the window's list shows them: a name stored twice is printed twice, and a
line without a name gives an empty line.

  --json  print {"configurations": [{"name": ..., "nameHex": ...}, ...]}
)";

// With two lines named Night, the ticks and remark shown are those of the second. The "flags" line
// has the same 34-character form that 'save --ticks' takes, so it can be copied from one command
// to the other, and the two texts must go on describing the same form. The "-" keeps an empty set
// of captions visible as a value instead of a bare label.
constexpr std::string_view kShowHelp = R"(Usage: quillora-cli show NAME [--json]

Prints the configuration NAME as the window shows it (the last line of that
name wins):
  flags:      the 34 capability flags, "X" ticked and "." unticked
  apertures:  the captions of the ticked apertures ("-" for none)
  speeds:     the captions of the ticked shutter speeds ("-" for none)
  remark:     the remark
Exit status 1 when no line of the store has that name.

  --json  print one object: "name", "nameHex", "flags", "apertures" and
          "speeds" (arrays of captions), "remark", "remarkHex"
)";

// The two caption lists add up to the flag count: 14 apertures and 20 speeds make the 34 flags of
// --ticks. A caption added or dropped here therefore changes that number in the texts of show and
// import as well. Captions use a decimal comma, which is why one option cannot take a
// comma-separated list: "1,4" is a single aperture and not the apertures 1 and 4. Because the
// options only tick, nothing on the command line can untick what --ticks has set; that flag has to
// be given as "." instead.
constexpr std::string_view kSaveHelp =
    R"(Usage: quillora-cli save NAME [--ticks FLAGS] [--aperture CAPTION]...
                              [--speed CAPTION]... [--remark TEXT]
                              [--dry-run] [--json]

Stores the configuration NAME as SAVE does in the window: it replaces every
line of that name in its place, or is added at the end of "quillora.txt".
A capability that no option ticks is unticked; the remark is empty unless
given.

  --ticks FLAGS       the 34 capability flags in capability order, "X" ticked
                      and "." unticked, as 'show' prints them
  --aperture CAPTION  ticks the aperture of that caption; repeat for more:
                      1 1,4 2 2,8 4 5,6 8 11 16 22 32 45 64 91
  --speed CAPTION     ticks the shutter speed of that caption; repeat for more:
                      8000 4000 2000 1000 500 250 125 60 30 15 8 4 2
                      1s 2s 4s 8s 15s 30s 60s
  --remark TEXT       the one-line remark; it may hold ";"

  --dry-run           print "add NAME", "replace NAME", or "unchanged NAME"
                      when every line of that name already holds what is
                      given, and change nothing
  --json              print {"changed", "dryRun", "step" ("add", "replace"
                      or "unchanged"), "name", "nameHex", "before" (null
                      when NAME is not stored, else its "flags",
                      "apertures", "speeds", "remark" and "remarkHex") and
                      "after" (the same for what is given)}

A save that would change nothing replaces no file: it says so and exits 0.
The options add up: --aperture and --speed tick capabilities on top of
--ticks. Each takes one caption, so "--aperture 1,4" ticks the aperture 1,4;
the captions 2, 4 and 8 belong to an aperture and to a speed, and the option
tells which. Options may also be written --remark=TEXT.

Refused with exit status 1, as in the window, leaving the store unchanged: an
empty NAME, a NAME holding ";", and a NAME or remark holding a line break or
the byte 0x1A.
)";

// All lines of the name go, not just the last one that 'show' reads; otherwise deleting one of two
// Night lines would bring the other to light. "changed" is a fixed true in the JSON, since a name
// that is not stored ends in exit status 1 instead of a report, and "dryRun" is a fixed false, as
// there is no such option.
constexpr std::string_view kDeleteHelp = R"(Usage: quillora-cli delete NAME [--json]

Removes every line of "quillora.txt" whose name is NAME, as DELETE does in the
window. When no line has that name the store is left as it is, byte for byte,
and the exit status is 1.

  --json  print {"changed": true, "dryRun": false, "name", "nameHex",
          "before": the removed configuration as 'save --json' gives it}
)";

// The four values named under --dry-run are the four lines that reportApply prints, so both must
// change together. Leaving "photo1.bak" alone on an apply that changes nothing matters for
// 'restore': if applying Night twice refreshed the backup the second time, it would hold the file
// with Night already in it, and the state before Night would be lost.
constexpr std::string_view kApplyHelp = R"(Usage: quillora-cli apply NAME [--dry-run] [--json]

Writes the stored configuration NAME into "APP/PHOTO1.ZAP" as &OK does in the
window: the name code and the capability mask into record 8, the checksum of
record 8 into record 9, and NAME into record 11. The host file as it was
before is kept as "photo1.bak" in the current directory (see 'restore').
A host file whose records 8, 9 and 11 are not as the tool expects them is
refused and left unchanged.

  --dry-run  print the name code, mask, checksum and name that records 8, 9
             and 11 hold now and would hold after the apply (now -> after),
             and change nothing
  --json     print {"changed", "dryRun", "name", "nameHex",
             "backupReplaced", "before" and "after"}: each of "before" and
             "after" the records as "name", "nameHex", "nameCode", "mask",
             "checksum", "flags", "apertures" and "speeds" (null when no
             apply writes that mask). Without --dry-run this reads the host
             file once more; "before" and "after" are null when it cannot be
             read as records.

An apply of the configuration that the host file already holds, exactly as
the apply would write it, replaces no file and keeps "photo1.bak" as it is.

Exit status 1 when NAME is not stored, or the host file is refused or cannot
be replaced.
)";

// The JSON keys, their order and the states of "storedSet" are those that reportStatus writes, and
// the reasons for exit status 1 are its faults, so a key or a check changed there belongs here
// too. Differences from the store are kept out of the failures because the store may be edited
// after an apply without harming the host file.
constexpr std::string_view kStatusHelp = R"(Usage: quillora-cli status [--json]

Prints what "APP/PHOTO1.ZAP" holds now: the name of record 11; the name code of
record 8 with the characters it stands for; the capability mask of record 8,
turned back into ticks by caption; whether record 9 holds the checksum of
record 8; and whether those ticks are the stored ones of that name.

Exit status 1 when the host file cannot be read or is not as an apply leaves
it: records 8, 9 or 11 missing or spanning several lines, record 9 not the
checksum of record 8, a name code or mask that no apply writes, or a name code
other than that of the name in record 11. Ticks that differ from the stored
configuration, or a name that is not stored, are reported only.

  --json  print one object, also for records not as an apply leaves them
          (exit status 1; a file that cannot be read prints none): "name" and
          "nameHex" (record 11), "nameCode", "nameCodeCharacters" (null when
          it is no name code), "expectedNameCode", "mask", "flags",
          "apertures" and "speeds" (null when no apply writes that mask),
          "checksum", "expectedChecksum", "storedSet" ({"state": "same",
          "other", "none" or "not compared", with the stored "flags", or the
          "reason" not compared}) and "faults" (why the exit status is 1)
)";

// The order is that of the store and not of the arguments: 'export Night Day' gives Day first when
// its line stands first. The bytes are not converted to the locale, so a remark with accents comes
// back through 'import' unchanged even when the two commands run under different locales. Both
// lines of a doubled name are written, and 'import' then keeps the later one, the same that 'show'
// reads.
constexpr std::string_view kExportHelp = R"(Usage: quillora-cli export [NAME...]

Writes to standard output every line of "quillora.txt" whose name is one of
the NAMEs, or every line of the store when no NAME is given, byte for byte as
the store holds it and ended by CR LF, in store order. A name stored twice
gives both of its lines. What 'export' writes, 'import' reads:
  quillora-cli export Night Day > configurations.txt
Exit status 1, with nothing written, when no line has one of the NAMEs.
)";

// All lines are checked before the one rewrite, so a bad last line leaves even the good ones
// before it unstored. A stray blank line at the end of FILE is enough for a refusal, as it has no
// ";". For a FILE with Night, Day and Night again, --exclusive gives two lines, Night then Day:
// the place comes from Night's first line, its contents from the third. Only the first two ";"
// separate fields, since a name cannot hold one and a remark can.
constexpr std::string_view kImportHelp =
    R"(Usage: quillora-cli import FILE [--exclusive] [--dry-run] [--json]

Stores every line of FILE ("-" for standard input) as 'save' does, in file
order and in one rewrite of "quillora.txt": a line replaces every line of its
name in its place, or is added at the end. Of a name given twice in FILE, the
later line wins. FILE is read byte for byte, in every locale: each line is
NAME;FLAGS;REMARK as 'export' writes it, ended by CR LF or by LF alone (the
last line may have neither).

The whole import is refused, with the store unchanged and exit status 1, when
a line has no ";" (a blank line included), its FLAGS are not the 34 flags,
each "X" or ".", followed by ";", or it would be refused by 'save'; the
message names the file and the line.

  --exclusive  make "quillora.txt" hold FILE's configurations alone, one
               line each, in the order in which their names first appear
               in FILE: every other line goes ("delete NAME"), and a name
               is "unchanged" only where its one line stands in its place
  --dry-run    print what the import would do, one line per name in file
               order: "add NAME", "replace NAME", or "unchanged NAME" when
               every line of that name already holds what FILE gives it;
               with --exclusive, then "delete NAME" for each name that goes;
               and change nothing
  --json       print {"changed", "dryRun", "configurations": [{"name",
               "nameHex", "step"}, ...]}

An import that would change nothing replaces no file.
)";

// The backup is copied back and not swapped with the host file, so a second restore does not bring
// the applied state back. To get that state again, the configuration is applied once more; the
// file replaced then is the restored one, so "photo1.bak" ends up with the same bytes as before.
constexpr std::string_view kRestoreHelp = R"(Usage: quillora-cli restore

Puts "photo1.bak", the host file as it was before the last apply, back as
"APP/PHOTO1.ZAP", byte for byte, in one atomic replace. "photo1.bak" stays as
it is: restoring twice gives the same file, and applying again redoes the
apply. Exit status 1 when there is no "photo1.bak".
)";

} // namespace

// Gives back a view of a string literal, which lives as long as the program, so the caller may
// keep it and has nothing to free. A new command needs its own text above, a case here and an
// entry in the program's command list.
std::string_view helpText(Command command)
{
    // There is no default label, so a compiler that checks switches over enumerations can warn
    // when a command is added without its text.
    switch (command) {
    case Command::List:
        return kListHelp;
    case Command::Show:
        return kShowHelp;
    case Command::Save:
        return kSaveHelp;
    case Command::Delete:
        return kDeleteHelp;
    case Command::Apply:
        return kApplyHelp;
    case Command::Status:
        return kStatusHelp;
    case Command::Restore:
        return kRestoreHelp;
    case Command::Export:
        return kExportHelp;
    case Command::Import:
        return kImportHelp;
    case Command::Init:
        return kInitHelp;
    case Command::Help: // 'help help' is the program's help
    case Command::None:
        break;
    }
    // Reached through the break above and also by a value that matches no case, so the function
    // returns a usable text whatever it is given.
    return kProgramHelp;
}

} // namespace quillora::cli
