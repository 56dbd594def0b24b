# Writes the SDK's package version file:
#   cmake -DVERSION=1.0.0.1 -DOUT=.../CorvaneConfigVersion.cmake -P version.cmake
# A request of the same major version, up to this version, is accepted (1.1.0.0 accepts 1.0 and
# 1.1, refuses 1.2), whatever the architecture: the package holds both.
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${OUT}" VERSION "${VERSION}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
