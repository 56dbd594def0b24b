# name_guid TEXT: a name-based GUID of TEXT (SHA-1, version 5 layout), upper case, without braces:
# the same text gives the same GUID in every build. Sourced by the packaging scripts.
name_guid() {
  printf '%s' "$1" | sha1sum |
    awk '{ h = toupper(substr($1, 1, 32)); v = index("0123456789ABCDEF", substr(h, 17, 1)) - 1
           printf "%s-%s-5%s-%s%s-%s\n", substr(h, 1, 8), substr(h, 9, 4), substr(h, 14, 3),
                  substr("89AB", v % 4 + 1, 1), substr(h, 18, 3), substr(h, 21, 12) }'
}
