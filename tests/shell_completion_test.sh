#!/usr/bin/env bash
# The zsh and the fish completion of quillora-cli, each in its own shell, on a scratch store
# written by the program itself with names holding a space, an accent and a leading "-".
# zsh runs interactively under zpty: the test types a line and Tab, then reads the line
# that the completion left. fish answers 'complete -C LINE' with its candidates.
#
#   tests/shell_completion_test.sh zsh|fish QUILLORA_CLI COMPLETION_FILE
set -uo pipefail
shell=$1 cli=$(realpath "$2") completion=$(realpath "$3")
command -v "$shell" >/dev/null || { echo "SKIP: no $shell (scripts/install-deps installs it)"; exit 0; }
PATH=$(dirname "$cli"):$PATH
export LC_ALL=C.UTF-8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
quillora-cli init >/dev/null || exit 1
for name in 'Night sky' 'Été' 'Étoile filante' "it's" -dash; do
    quillora-cli save -- "$name" >/dev/null || { echo "cannot save $name"; exit 1; }
done
touch 'import me.txt'
mkdir subdir

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

case $shell in
zsh)
    # LINE<TAB> -> the line after completion (a unique completion ends with a space).
    cases=(
        'quillora-cli sh' 'quillora-cli show '
        'quillora-cli he' 'quillora-cli help '
        'quillora-cli help in' 'quillora-cli help init '
        'quillora-cli show Ni' 'quillora-cli show Night\ sky '
        "quillora-cli show 'Ni" "quillora-cli show 'Night sky' "
        'quillora-cli show Ét' 'quillora-cli show Ét'
        'quillora-cli apply Été' 'quillora-cli apply Été '
        'quillora-cli export Été Éto' 'quillora-cli export Été Étoile\ filante '
        'quillora-cli delete it' "quillora-cli delete it\\'s "
        'quillora-cli show -' 'quillora-cli show --'
        'quillora-cli show -- -' 'quillora-cli show -- -dash '
        'quillora-cli show Night\ sky ' 'quillora-cli show Night\ sky '
        'quillora-cli list --j' 'quillora-cli list --json '
        'quillora-cli save x --aperture 2,' 'quillora-cli save x --aperture 2,8 '
        'quillora-cli save x --speed=6' 'quillora-cli save x --speed=60'
        'quillora-cli import im' 'quillora-cli import import\ me.txt '
        'quillora-cli init --demo su' 'quillora-cli init --demo subdir/'
        'quillora-cli init --demo=su' 'quillora-cli init --demo=subdir/'
    )
    ZDOTDIR=$scratch timeout 60 zsh -f /dev/stdin "$(dirname "$completion")" "$scratch/line" \
        "${cases[@]}" >"$scratch/zsh.log" 2>&1 <<'ZSH'
zmodload zsh/zpty || { print "SKIP: no zpty"; exit 0 }
fpath_dir=$1 out=$2
shift 2
zpty -b shell 'zsh -f -i'
zpty -w shell "PS1='> '; fpath=(${(q)fpath_dir} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell "dump() { print -r -- \"\$BUFFER\" >| ${(q)out}; BUFFER=; }; zle -N dump; bindkey '^X' dump"
while (( $# >= 2 )); do
    rm -f $out
    zpty -w -n shell "$1"$'\t'$'\x18'
    integer i
    for (( i = 0; i < 200; i++ )); do [[ -s $out ]] && break; sleep 0.05; done
    got=$(<$out 2>/dev/null)
    [[ $got == "$2" ]] || print -r -- "FAIL: '$1': got '$got', wanted '$2'"
    shift 2
    print -r -- "checked"
done
zpty -d shell
ZSH
    grep -v '^checked$' "$scratch/zsh.log"
    failures=$(grep -c '^FAIL' "$scratch/zsh.log")
    checked=$(grep -c '^checked$' "$scratch/zsh.log")
    ((checked == ${#cases[@]} / 2)) || fail "zsh checked $checked of $((${#cases[@]} / 2)) cases"
    ;;
fish)
    export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
    # expect LINE CANDIDATE... : 'complete -C LINE' gives exactly these candidates.
    expect() {
        local line=$1 got wanted
        shift
        got=$(fish -N -c 'source $argv[1]; complete -C $argv[2]' "$completion" "$line" |
            cut -f1 | LC_ALL=C sort)
        wanted=$(printf '%s\n' "$@" | LC_ALL=C sort)
        [[ $got == "$wanted" ]] || fail "'$line': got [${got//$'\n'/|}], wanted [${wanted//$'\n'/|}]"
    }
    expect 'quillora-cli h' help
    expect 'quillora-cli help im' import
    expect 'quillora-cli show ' 'Night sky' 'Été' 'Étoile filante' "it's"
    expect 'quillora-cli show Ni' 'Night sky'
    expect "quillora-cli show 'Ni" 'Night sky'
    expect 'quillora-cli show Ét' 'Été' 'Étoile filante'
    expect 'quillora-cli export Été Éto' 'Étoile filante'
    expect 'quillora-cli show Night\ sky ' ''
    expect 'quillora-cli show -- -' -dash
    expect 'quillora-cli list --' --json --help --
    expect 'quillora-cli save x --aperture 2' 2 2,8 22
    expect 'quillora-cli save x --speed=6' --speed=60 --speed=60s
    expect 'quillora-cli import --d' --dry-run
    expect 'quillora-cli import im' 'import me.txt'
    expect 'quillora-cli init --demo su' subdir/
    expect 'quillora-cli init --demo=su' --demo=subdir/
    expect 'quillora-cli init --' --demo --json --help --
    # A name holding a tab is not offered cut at the tab, as another name.
    quillora-cli save $'Tab\there' >/dev/null
    expect 'quillora-cli show Ta' ''
    expect 'quillora-cli show ' 'Night sky' 'Été' 'Étoile filante' "it's"
    ;;
*)
    echo "usage: $0 zsh|fish QUILLORA_CLI COMPLETION_FILE"
    exit 2
    ;;
esac

((failures == 0)) && echo "$shell completion: all cases pass"
((failures == 0))
