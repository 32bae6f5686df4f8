# A program's --help as help2man reads a synopsis: "Usage:" (not "usage:"), each further form
# on an "  or: " line, and a form wrapped over several lines joined into one. The rest of the
# text passes unchanged. (cmake/manpages.cmake)
NR == 1 && /^[Uu]sage:/ {
    sub(/^usage:/, "Usage:")
    form = $0
    usage = 1
    next
}
usage && /^ +[[-]/ {  # a wrapped form goes on with its options
    sub(/^ +/, " ")
    form = form $0
    next
}
usage && /^ +[^ ]/ {  # a further form, starting with the program's name
    print form
    sub(/^ +/, "  or: ")
    form = $0
    next
}
usage {
    print form
    usage = 0
}
{ print }
END { if (usage) print form }
