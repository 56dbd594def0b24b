# Writes the SDK's package version file:
#   cmake -DVERSION=1.0.0.1 -DOUT=.../CorvaneConfigVersion.cmake -P version.cmake
# Any project version of the same major version is accepted, whatever its architecture: the
# package holds both.
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${OUT}" VERSION "${VERSION}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
