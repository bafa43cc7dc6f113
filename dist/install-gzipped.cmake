# Installs one file gzip-compressed as Debian wants it (-9, without a name or time stamp, so that
# the same text gives the same bytes). Run by `cmake --install` with INVOICE_GZIP_SOURCE (the
# file), INVOICE_GZIP_DIR (the folder, relative to the prefix or absolute) and INVOICE_GZIP_NAME
# (the installed name, without .gz) set by dist/CMakeLists.txt.
if(IS_ABSOLUTE "${INVOICE_GZIP_DIR}")
    set(full_dir "${INVOICE_GZIP_DIR}")
else()
    set(full_dir "${CMAKE_INSTALL_PREFIX}/${INVOICE_GZIP_DIR}")
endif()
set(destination "$ENV{DESTDIR}${full_dir}/${INVOICE_GZIP_NAME}.gz")
message(STATUS "Installing: ${destination}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${full_dir}")
find_program(INVOICE_GZIP gzip REQUIRED)
execute_process(COMMAND "${INVOICE_GZIP}" -9 -n -c "${INVOICE_GZIP_SOURCE}"
                OUTPUT_FILE "${destination}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not write ${destination}")
endif()
file(CHMOD "${destination}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${full_dir}/${INVOICE_GZIP_NAME}.gz")
