# Turns a regedit export (UTF-8, LF line ends) of HKEY_CLASSES_ROOT keys into one line per entry:
#   key <TAB> value name <TAB> type <TAB> data
# key is relative to HKEY_CLASSES_ROOT; the default value has an empty name; type is "string",
# "integer" (a DWORD, data in decimal) or "key" (a key with neither values nor subkeys, which
# must be created by itself). Anything else the export may hold stops the harvest: the packages
# carry only what is understood here.
function fail(msg) { print "reg-entries: " FILENAME ":" FNR ": " msg > "/dev/stderr"; failed = 1; exit 1 }

# Reads a quoted .reg string starting at position pos of s; sets rest to what follows it.
function quoted(s, pos,    out, c, i) {
    if (substr(s, pos, 1) != "\"") fail("quoted text expected")
    out = ""
    for (i = pos + 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\"") { rest = substr(s, i + 1); return out }
        if (c == "\\") {
            i++
            c = substr(s, i, 1)
            if (c != "\\" && c != "\"") fail("unsupported escape \\" c)
        }
        if (c == "\t") fail("tab in a name or value")
        out = out c
    }
    fail("unterminated text")
}

function hexvalue(h,    i, n, d) {
    n = 0
    for (i = 1; i <= length(h); i++) {
        d = index("0123456789abcdef", tolower(substr(h, i, 1)))
        if (d == 0) fail("bad dword " h)
        n = n * 16 + d - 1
    }
    return n
}

BEGIN { key = ""; count = 0 }

/^$/ { next }

/^\[/ {
    if ($0 !~ /^\[HKEY_CLASSES_ROOT\\.*\]$/) fail("key outside HKEY_CLASSES_ROOT: " $0)
    key = substr($0, 20, length($0) - 20)
    keys[++count] = key
    next
}

{
    if (key == "") fail("value before any key")
    if (substr($0, 1, 2) == "@=") { name = ""; rest = substr($0, 2) }
    else name = quoted($0, 1)
    if (substr(rest, 1, 1) != "=") fail("'=' expected")
    data = substr(rest, 2)
    if (substr(data, 1, 1) == "\"") {
        text = quoted(data, 1)
        if (rest != "") fail("text after a value")
        line = key "\t" name "\tstring\t" text
    } else if (data ~ /^dword:[0-9A-Fa-f]+$/) {
        line = key "\t" name "\tinteger\t" hexvalue(substr(data, 7))
    } else {
        fail("unsupported value type: " data)
    }
    entries[++entry_count] = line
    has_value[key] = 1
}

END {
    if (failed) exit 1
    for (i = 1; i <= entry_count; i++) print entries[i]
    # Keys that nothing else would create: no value of their own and no subkey below them.
    for (i = 1; i <= count; i++) {
        k = keys[i]
        if (k in has_value) continue
        leaf = 1
        for (j = 1; j <= count; j++)
            if (index(keys[j], k "\\") == 1) { leaf = 0; break }
        if (leaf) print k "\t\tkey\t"
    }
}
