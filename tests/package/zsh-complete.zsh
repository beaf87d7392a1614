# Completes one command line with zsh's completion system, as a person would
# at a terminal: an interactive zsh on a pseudo-terminal loads the completion
# from DIR in $fpath through compinit, the line is typed and Tab pressed.
# Prints the candidates that the completion functions add, one a line.
# Usage: zsh -f zsh-complete.zsh DIR LINE
zmodload zsh/zpty zsh/zselect zsh/datetime || exit 1
dir=$1 line=$2
export ZDOTDIR=$(mktemp -d) || exit 1
trap 'rm -rf $ZDOTDIR' EXIT

# The shell's startup file: no prompt, completion on Tab, and compadd
# wrapped to print what is added. Calls with -O, -A or -D only ask for
# matches and go through as they are; the markers are built so that the
# echo of this file cannot contain them.
print -r -- "fpath=(${(q)dir} \$fpath)" >$ZDOTDIR/.zshrc
cat >>$ZDOTDIR/.zshrc <<'SETUP'
PS1= PROMPT= RPROMPT=
autoload -Uz compinit && compinit -u -D
zstyle ':completion:*' insert-tab false
bindkey '^I' complete-word
compadd() {
  local arg letter i=1 j takes=PSpsiIWdJVXxrRFMEOAD
  while (( i <= $# )); do
    arg=${@[i]}
    [[ $arg == -- || $arg != -?* ]] && break
    for (( j = 2; j <= $#arg; j++ )); do
      letter=${arg[j]}
      [[ $letter == [OAD] ]] && { builtin compadd "$@"; return }
      if [[ $takes == *$letter* ]]; then
        (( j == $#arg )) && (( i++ ))
        break
      fi
    done
    (( i++ ))
  done
  local -a hits
  builtin compadd -O hits "$@"
  print -rl -- '' ${^hits/#/'<<hit'">>"} >/dev/tty
  builtin compadd "$@"
}
_drimblesig_test_done() { print -r -- '' '<<done'">>" >/dev/tty; exit }
comppostfuncs=(_drimblesig_test_done)
SETUP

zpty z zsh -d -i || exit 1
zpty -w -n z "$line"$'\t'
out=
integer deadline=$(( EPOCHSECONDS + 30 ))
while [[ $out != *'<<done>>'* ]] && (( EPOCHSECONDS < deadline )); do
  if zpty -r -t z chunk; then
    out+=$chunk
  else
    zpty -t z || break
    zselect -t 2
  fi
done
zpty -d z
[[ $out == *'<<done>>'* ]] || { print -u2 "zsh-complete: no completion for: $line"; exit 1 }
print -rl -- ${${(M)${(f)out//$'\r'/}:#*<<hit>>*}##*<<hit>>}
