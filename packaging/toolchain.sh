# package_version NAME: the installed version of the Debian package NAME, as BUILDINFO records it;
# "none" when it is not installed. A package installed for two architectures (libssl3 for amd64
# and i386) gives each version once. Sourced by tools/package.sh and tools/verify-release.sh.
package_version() {
  dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | LC_ALL=C sort -u | paste -sd, | grep . || echo none
}
# toolchain_packages: the names packaging/toolchain-packages lists.
toolchain_packages() { grep -v -e '^#' -e '^$' "$(dirname "${BASH_SOURCE[0]}")/toolchain-packages"; }
