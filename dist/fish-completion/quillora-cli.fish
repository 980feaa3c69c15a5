# fish completion for quillora-cli: the commands, each command's options, the captions of
# --aperture and --speed, and the configuration names stored in quillora.txt of the
# current directory (through 'quillora-cli list'; fish quotes them). The commands,
# options and captions come from 'quillora-cli --completion-table', as in the completions
# of bash and zsh.

# The command table, read once.
function __quillora_cli_table
    if not set -q __quillora_cli_table_lines
        set -g __quillora_cli_table_lines (command quillora-cli --completion-table 2>/dev/null)
    end
    printf '%s\n' $__quillora_cli_table_lines
end

# The fields of the table line "command NAME ..." or "values KIND ...".
function __quillora_cli_line -a kind name
    for line in (__quillora_cli_table)
        set -l fields (string split ' ' -- $line)
        if test "$fields[1]" = $kind -a "$fields[2]" = "$name"
            printf '%s\n' $fields[3..-1]
            return 0
        end
    end
    return 1
end

# The kind of value an option takes (aperture, speed, flags, text), or nothing.
function __quillora_cli_kind -a option
    for line in (__quillora_cli_table)
        for field in (string split ' ' -- $line)
            if string match -q -- "$option=*" $field
                string replace -- "$option=" '' $field
                return 0
            end
        end
    end
    return 1
end

# The stored names; those that begin with "-" only after "--" ($argv[1] = 1). fish reads
# what follows a tab in a candidate as its description, so a name holding a tab would be
# completed into another name, the part before the tab: such a name is not offered.
function __quillora_cli_names -a dashdash
    for name in (command quillora-cli list 2>/dev/null)
        test -n "$name"; or continue
        string match -q -- "*"\t"*" $name; and continue
        if test "$dashdash" != 1; and string match -q -- '-*' $name
            continue
        end
        printf '%s\n' $name
    end
end

# The values of an option of the kind $argv[1]: directories for dir, starting with what is
# typed ($argv[2]), else the table's.
function __quillora_cli_values -a kind typed
    if test "$kind" = dir
        __fish_complete_directories "$typed"
    else
        __quillora_cli_line values $kind
    end
end

# The commands of the table.
function __quillora_cli_commands
    for line in (__quillora_cli_table)
        set -l fields (string split ' ' -- $line)
        test "$fields[1]" = command; and printf '%s\n' $fields[2]
    end
end

# What the word being typed may become, from the words before it.
function __quillora_cli_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l command
    set -l dashdash 0
    set -l positional 0
    set -l expects
    for word in $words[2..-1]
        if test -n "$expects"
            set expects
        else if test -z "$command"
            string match -q -- '-*' $word; or set command $word
        else if test $dashdash = 1
            set positional (math $positional + 1)
        else if test "$word" = --
            set dashdash 1
        else if string match -q -- '--*' $word; and set -l kind (__quillora_cli_kind $word)
            set expects $kind
        else if not string match -q -- '-*' $word; or test "$word" = -
            set positional (math $positional + 1)
        end
    end

    if test -z "$command"
        if string match -q -- '-*' $current
            printf '%s\n' --help --version
        else
            __quillora_cli_commands
        end
        return
    end
    if test -n "$expects"
        __quillora_cli_values $expects $current
        return
    end
    if test $dashdash = 0; and string match -q -- '--*=*' $current
        set -l option (string replace -r -- '=.*' '' $current)
        set -l kind (__quillora_cli_kind $option)
        and for value in (__quillora_cli_values $kind (string replace -r -- '^[^=]*=' '' $current))
            printf '%s=%s\n' $option $value
        end
        return
    end

    set -l entry (__quillora_cli_line command $command)
    or return
    set -l operands $entry[1]
    if test $dashdash = 0; and string match -q -- '-*' $current
        for option in $entry[2..-1] --help --
            string replace -r -- '=.*' '' $option
        end
        test $operands = file -a $positional = 0; and printf '%s\n' -
        return
    end
    switch $operands
        case name
            test $positional = 0; and __quillora_cli_names $dashdash
        case names
            __quillora_cli_names $dashdash
        case file
            if test $positional = 0
                __fish_complete_path $current
                printf '%s\n' -
            end
        case command
            test $positional = 0; and __quillora_cli_commands
    end
end

complete -c quillora-cli -f -a '(__quillora_cli_complete)'
