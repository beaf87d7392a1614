# fish completion for drimblesig-mail. fish loads it by its name from a
# directory of $fish_complete_path, such as Debian's
# /usr/share/fish/vendor_completions.d. It reads the command line as the
# program does, like the bash completion: abbreviated long options, bundled
# short ones, values that look like options, and "--"; fish's own option
# handling knows neither abbreviations nor values that look like options.

# The long option that an abbreviation stands for: an exact name wins,
# otherwise the prefix must fit exactly one name.
function __drimblesig_mail_long_name
    set -l typed (string replace -r -- '^--([^=]*).*' '$1' $argv[1])
    set -l found
    for name in all-blocks comment count dereference-recursive files-from files-with-blocks \
            files-without-blocks help jobs json mail-timeout max-depth max-part-size no-folders \
            no-messages no-progress null quiet quoted raw version
        if test "$name" = "$typed"
            echo $name
            return
        end
        if string match -q -- "$typed*" $name
            if set -q found[1]
                return
            end
            set found $name
        end
    end
    echo $found
end

# What the word wants as its value: "file", "text" or nothing when it takes
# no value.
function __drimblesig_mail_value_of
    set -l word $argv[1]
    if string match -qr -- '^--.' $word
        switch (__drimblesig_mail_long_name $word)
            case files-from
                echo file
            case comment jobs mail-timeout max-part-size max-depth
                echo text
        end
    else if string match -qr -- '^-[hlLqQRsVZ]*[cj]$' $word
        echo text
    end
end

# The options with their help texts, for the word ARGV[1] under the cursor.
function __drimblesig_mail_options
    printf '%s\t%s\n' \
        --all-blocks 'also blocks that hold other characters than digits' \
        --comment 'blocks start with TEXT' \
        --count "each file's name and its number of blocks" \
        --dereference-recursive 'follow symbolic links inside directories' \
        --files-from 'also read the names of the inputs from FILE' \
        --files-with-blocks 'the name of each file that holds a block' \
        --files-without-blocks 'the name of each file that holds none' \
        --help 'display this help and exit' \
        --jobs 'N worker processes' \
        --json 'one JSON object per block (JSON Lines)' \
        --mail-timeout 'end a worker that gives no answer for SECONDS' \
        --max-depth 'search parts nested, and with -Q lines quoted, at most N deep' \
        --max-part-size 'search at most SIZE bytes of a part' \
        --no-folders 'leave out the Maildir++ folders of a Maildir' \
        --no-messages 'no messages about inputs' \
        --no-progress 'no progress line on a terminal' \
        --null 'a NUL after each file name' \
        --quiet 'write nothing; stop at the first block' \
        --quoted 'also search lines quoted with ">"' \
        --raw 'the decoded bytes of the blocks alone' \
        --version 'output version information and exit'
    # Short options too, unless the word under the cursor begins with "--".
    string match -q -- '--*' $argv[1]; and return
    printf '%s\t%s\n' \
        -c 'blocks start with TEXT' \
        -h 'display this help and exit' \
        -j 'N worker processes' \
        -l 'the name of each file that holds a block' \
        -L 'the name of each file that holds none' \
        -q 'write nothing; stop at the first block' \
        -Q 'also search lines quoted with ">"' \
        -R 'follow symbolic links inside directories' \
        -s 'no messages about inputs' \
        -V 'output version information and exit' \
        -Z 'a NUL after each file name'
end

# What the token under the cursor wants: "file", "options", or nothing for a
# comment, a number or a size, which have nothing sensible to offer.
function __drimblesig_mail_wants
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l wanted
    # An option's value is never the end of the options, whatever it looks
    # like: step over it. When that steps onto the token under the cursor,
    # it is a value.
    set -l i 2
    while test $i -le (count $words)
        set -l word $words[$i]
        set wanted
        if test "$word" = --
            # Past the end of the options every word is a file name.
            echo file
            return
        end
        if not string match -q -- '--*=*' $word
            set wanted (__drimblesig_mail_value_of $word)
            set -q wanted[1]; and set i (math $i + 1)
        end
        set i (math $i + 1)
    end
    if test $i -gt (math (count $words) + 1)
        test "$wanted" = file; and echo file
    else if string match -qr -- '^--[^=]+=' $cur
        # fish completes the file name after the "=".
        __drimblesig_mail_value_of (string replace -r -- '=.*' '' $cur)
    else if string match -q -- '-*' $cur
        echo options
    else
        echo file
    end
end

complete -c drimblesig-mail --no-files
complete -c drimblesig-mail -n '__drimblesig_mail_wants | string match -q file' --force-files
complete -c drimblesig-mail -n '__drimblesig_mail_wants | string match -q options' \
    -a '(__drimblesig_mail_options (commandline -ct))'
