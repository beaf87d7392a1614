# fish completion for drimblesig. fish loads it by its name from a directory
# of $fish_complete_path, such as Debian's /usr/share/fish/vendor_completions.d.
# It reads the command line as the program does, like the bash completion:
# abbreviated long options, bundled short ones, values that look like
# options, and "--"; fish's own option handling knows neither abbreviations
# nor values that look like options.

# The long option that an abbreviation stands for: an exact name wins,
# otherwise the prefix must fit exactly one name.
function __drimblesig_long_name
    set -l typed (string replace -r -- '^--' '' $argv[1])
    set -l found
    for name in help verbose decode output comment sep cols lines max nopad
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
function __drimblesig_value_of
    set -l word $argv[1]
    if string match -qr -- '^--.' $word
        switch (__drimblesig_long_name $word)
            case output
                echo file
            case comment cols lines
                echo text
        end
    else if string match -qr -- '^-[hvdsmN]*o$' $word
        echo file
    else if string match -qr -- '^-[hvdsmN]*[cCL]$' $word
        echo text
    end
end

# The options with their help texts, for the word ARGV[1] under the cursor.
function __drimblesig_options
    printf '%s\t%s\n' \
        --help 'output this help text and exit' \
        --verbose 'tell verbosely what is happening' \
        --decode 'decode (default: encode)' \
        --output 'write output to a file instead of stdout' \
        --comment 'start the block with a comment' \
        --sep 'prepend a separator line containing "-- "' \
        --cols 'set number of output columns' \
        --lines 'set number of output lines' \
        --max 'print maximum length of message to stderr' \
        --nopad 'do not pad with random bytes'
    # Short options too, unless the word under the cursor begins with "--".
    string match -q -- '--*' $argv[1]; and return
    printf '%s\t%s\n' \
        -h 'output this help text and exit' \
        -v 'tell verbosely what is happening' \
        -d 'decode (default: encode)' \
        -o 'write output to a file instead of stdout' \
        -c 'start the block with a comment' \
        -s 'prepend a separator line containing "-- "' \
        -C 'set number of output columns' \
        -L 'set number of output lines' \
        -m 'print maximum length of message to stderr' \
        -N 'do not pad with random bytes'
end

# What the token under the cursor wants: "file", "options", or nothing for a
# comment or a number, which have nothing sensible to offer.
function __drimblesig_wants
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
            set wanted (__drimblesig_value_of $word)
            set -q wanted[1]; and set i (math $i + 1)
        end
        set i (math $i + 1)
    end
    if test $i -gt (math (count $words) + 1)
        test "$wanted" = file; and echo file
    else if string match -qr -- '^--[^=]+=' $cur
        # fish completes the file name after the "=".
        __drimblesig_value_of (string replace -r -- '=.*' '' $cur)
    else if string match -q -- '-*' $cur
        echo options
    else
        echo file
    end
end

complete -c drimblesig --no-files
complete -c drimblesig -n '__drimblesig_wants | string match -q file' --force-files
complete -c drimblesig -n '__drimblesig_wants | string match -q options' \
    -a '(__drimblesig_options (commandline -ct))'
