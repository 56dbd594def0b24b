# package_version NAME: the installed version of the Debian package NAME, as BUILDINFO records it;
# "none" when it is not installed. A package installed for two architectures (libssl3 for amd64
# and i386) gives each version once. Sourced by tools/package.sh and tools/verify-release.sh.
package_version() {
  dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | LC_ALL=C sort -u | paste -sd, | grep . || echo none
}
# toolchain_packages: the names packaging/toolchain-packages lists.
toolchain_packages() { grep -v -e '^#' -e '^$' "$(dirname "${BASH_SOURCE[0]}")/toolchain-packages"; }
# attach_signature SIGNATURE IN OUT: osslsigncode attach-signature, trusting for the chain check
# the certificates the signature carries (and the system's): the question here is which bytes the
# signature gives, not whom to trust. Debian 13's osslsigncode writes nothing when that check
# fails; Debian 12's writes the file and fails all the same, so only a missing file is a failure.
attach_signature() {
  local trusted=$3.trusted.pem
  cat /etc/ssl/certs/ca-certificates.crt >"$trusted" 2>/dev/null || : >"$trusted"
  openssl pkcs7 -inform DER -in "$1" -print_certs 2>/dev/null >>"$trusted" || true
  osslsigncode attach-signature -CAfile "$trusted" -sigin "$1" -in "$2" -out "$3" >"$3.log" 2>&1 || true
  rm -f "$trusted"
  [ -s "$3" ] && rm -f "$3.log"
}
