# Reads an MSI (a compound file) given as decimal bytes, one or more a line (od -An -v -tu1), and
#   mode=digest  prints every stream but the summary information, each as its name and its
#                bytes in hex on one line, in the order of their names
#   mode=patch   prints "OFFSET BYTE" lines that write revision (the package code, "{GUID}")
#                and the 8 bytes of filetime (decimal, little-endian) into the summary
#                information's revision number and its creation, last-printed and last-saved times
# The stream is patched in place: the new values have the lengths of the old ones.
function die(text) { print "msi-summary: " text > "/dev/stderr"; failed = 1; exit 1 }
function u16(at) { return b[at] + 256 * b[at + 1] }
function u32(at) { return b[at] + 256 * (b[at + 1] + 256 * (b[at + 2] + 256 * b[at + 3])) }
function s32(at) { return s[at] + 256 * (s[at + 1] + 256 * (s[at + 2] + 256 * s[at + 3])) }
function sector_offset(n) { return (n + 1) * sector }
# The file offsets of a stream's bytes, into where[0..size-1].
function locate(start, size, small,    n, i, k, chunk, base) {
  delete where
  n = start; i = 0
  chunk = small ? mini : sector
  while (i < size) {
    if (n >= 4294967292) die("a stream ends before its size")
    if (small) {
      k = n * mini  # offset in the mini stream
      base = mini_where[k]
    } else base = sector_offset(n)
    for (k = 0; k < chunk && i < size; k++) where[i++] = small ? mini_where[n * mini + k] : base + k
    n = small ? minifat[n] : fat[n]
  }
}
{ for (i = 1; i <= NF; i++) b[count++] = $i }
END {
  if (failed) exit 1
  if (u32(0) != 3759263696 || u32(4) != 3776623009) die("not a compound file")
  sector = 2 ^ u16(30); mini = 2 ^ u16(32); cutoff = u32(56)
  if (u32(72) != 0) die("a FAT beyond the header's 109 sectors is not read")
  per = sector / 4
  for (f = 0; f < u32(44); f++) {
    at = sector_offset(u32(76 + 4 * f))
    for (k = 0; k < per; k++) fat[f * per + k] = u32(at + 4 * k)
  }
  # The directory, through its FAT chain.
  entries = 0
  for (n = u32(48); n < 4294967292; n = fat[n])
    for (k = 0; k < sector / 128; k++) dir[entries++] = sector_offset(n) + 128 * k
  # The mini FAT and, through the root entry's chain, where the mini stream's bytes lie.
  m = 0
  for (n = u32(60); n < 4294967292; n = fat[n])
    for (k = 0; k < per; k++) minifat[m++] = u32(sector_offset(n) + 4 * k)
  root = dir[0]
  locate(u32(root + 116), u32(root + 120), 0)
  for (k = 0; k < u32(root + 120); k++) mini_where[k] = where[k]
  summary = -1
  for (e = 1; e < entries; e++) {
    at = dir[e]
    if (b[at + 66] != 2) continue
    name = ""
    for (k = 0; k < u16(at + 64) - 2; k++) name = name sprintf("%02x", b[at + k])
    if (name == "0500530075006d006d0061007200790049006e0066006f0072006d006100740069006f006e00") { summary = at; continue }
    names[++streams] = name; entry[name] = at
  }
  if (summary < 0) die("no summary information stream")
  if (mode == "digest") {
    # Sorted by name (an insertion sort: an MSI has a few dozen streams).
    for (i = 2; i <= streams; i++)
      for (j = i; j > 1 && names[j] < names[j - 1]; j--) { t = names[j]; names[j] = names[j - 1]; names[j - 1] = t }
    for (i = 1; i <= streams; i++) {
      at = entry[names[i]]; size = u32(at + 120)
      locate(u32(at + 116), size, size < cutoff)
      printf "%s ", names[i]
      for (k = 0; k < size; k++) printf "%02x", b[where[k]]
      printf "\n"
    }
    exit 0
  }
  if (mode != "patch") die("mode is digest or patch")
  size = u32(summary + 120)
  locate(u32(summary + 116), size, size < cutoff)
  for (k = 0; k < size; k++) { s[k] = b[where[k]]; at_file[k] = where[k] }
  section = s32(44)
  properties = s32(section + 4)
  split(filetime, time_bytes, " ")
  for (p = 0; p < properties; p++) {
    id = s32(section + 8 + 8 * p); at = section + s32(section + 12 + 8 * p); type = s32(at)
    if (id == 9) {
      if (type != 30 || s32(at + 4) != length(revision) + 1) die("the revision number is not a " length(revision) "-character string")
      for (k = 1; k <= length(revision); k++) {
        c = substr(revision, k, 1)
        print at_file[at + 7 + k], index(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", c) + 31
      }
      found_revision = 1
    } else if (id >= 11 && id <= 13) {
      if (type != 64) die("summary time " id " is not a FILETIME")
      for (k = 0; k < 8; k++) print at_file[at + 4 + k], time_bytes[k + 1]
      found_time++
    }
  }
  if (!found_revision || found_time < 2) die("no revision number, creation and last-saved times in the summary information")
}
