# The D2XX test double (D2xxDouble.h): one source built as several libraries in
# lib/testdoubles. d2xx_full has every entry point and is linked by the programs that drive it
# directly; each variant leaves the entry points it names out (QOR_DOUBLE_OMIT_<name>) and is
# loaded by path, for TQorFtdi's rules on a library that lacks them.
include_guard(GLOBAL)

# On Windows beside the programs: a program linked with d2xx_full finds it only there.
if(WIN32)
  set(QOR_DOUBLE_DIR ${CMAKE_BINARY_DIR}/bin CACHE INTERNAL "")
else()
  set(QOR_DOUBLE_DIR ${CMAKE_BINARY_DIR}/lib/testdoubles CACHE INTERNAL "")
endif()

function(qorkiv_d2xx_double name type)
  add_library(${name} ${type} ${PROJECT_SOURCE_DIR}/tests/support/D2xxDouble.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/line)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${QOR_DOUBLE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${QOR_DOUBLE_DIR})
endfunction()

qorkiv_d2xx_double(d2xx_full SHARED)
qorkiv_d2xx_double(d2xx_no_line MODULE
  QOR_DOUBLE_OMIT_FT_W32_GetCommState QOR_DOUBLE_OMIT_FT_W32_SetCommState
  QOR_DOUBLE_OMIT_FT_W32_GetCommTimeouts QOR_DOUBLE_OMIT_FT_W32_SetCommTimeouts
  QOR_DOUBLE_OMIT_FT_W32_SetupComm QOR_DOUBLE_OMIT_FT_W32_PurgeComm
  QOR_DOUBLE_OMIT_FT_W32_ClearCommError QOR_DOUBLE_OMIT_FT_W32_EscapeCommFunction
  QOR_DOUBLE_OMIT_FT_W32_GetCommModemStatus QOR_DOUBLE_OMIT_FT_W32_SetCommBreak
  QOR_DOUBLE_OMIT_FT_W32_ClearCommBreak QOR_DOUBLE_OMIT_FT_W32_CloseHandle)
qorkiv_d2xx_double(d2xx_no_io MODULE QOR_DOUBLE_OMIT_FT_W32_ReadFile QOR_DOUBLE_OMIT_FT_W32_WriteFile)
qorkiv_d2xx_double(d2xx_no_getstate MODULE QOR_DOUBLE_OMIT_FT_W32_GetCommState
  QOR_DOUBLE_OMIT_FT_W32_GetCommTimeouts)
qorkiv_d2xx_double(d2xx_no_list MODULE QOR_DOUBLE_OMIT_FT_CreateDeviceInfoList)
qorkiv_d2xx_double(d2xx_no_detail MODULE QOR_DOUBLE_OMIT_FT_GetDeviceInfoDetail)
qorkiv_d2xx_double(d2xx_no_create MODULE QOR_DOUBLE_OMIT_FT_W32_CreateFile)
set(QOR_DOUBLE_VARIANTS d2xx_full d2xx_no_line d2xx_no_io d2xx_no_getstate d2xx_no_list
    d2xx_no_detail d2xx_no_create CACHE INTERNAL "")
