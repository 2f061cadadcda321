# Read after project() in the s390x build: double-conversion as the static
# archive of its unpacked package, defined before the project looks it up, so
# that the package's own CMake file, finding the target there, leaves it be.
if(NOT EXISTS ${INKSTAT_S390X_DEPS}/usr/lib/s390x-linux-gnu/libdouble-conversion.a)
    message(FATAL_ERROR "INKSTAT_S390X_DEPS must name the folder where the s390x "
                        "libdouble-conversion-dev package is unpacked")
endif()
set(_dc_root ${INKSTAT_S390X_DEPS}/usr)
add_library(double-conversion::double-conversion STATIC IMPORTED)
set_target_properties(double-conversion::double-conversion PROPERTIES
    IMPORTED_LOCATION ${_dc_root}/lib/s390x-linux-gnu/libdouble-conversion.a
    INTERFACE_INCLUDE_DIRECTORIES ${_dc_root}/include)
unset(_dc_root)
