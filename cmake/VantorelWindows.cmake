# Windows programs: the icon and the version resource of each .exe, and the files that go
# beside the programs in the installed folder (Qt's DLLs and plugins, the compiler's runtime
# DLLs, Qt's Chinese translation, the icon and the picture).

# vantorel_windows_resources(TARGET INTERNAL_NAME DESCRIPTION)
function(vantorel_windows_resources target internal_name description)
  if(NOT WIN32)
    return()
  endif()
  set(VANTOREL_RC_INTERNAL_NAME ${internal_name})
  set(VANTOREL_RC_DESCRIPTION ${description})
  set(VANTOREL_RC_ICON ${CMAKE_SOURCE_DIR}/run/vantorel.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows-resource.rc.in ${rc} @ONLY ENCODING UTF-8)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VANTOREL_RC_ICON})
  install(TARGETS ${target} RUNTIME DESTINATION .)
endfunction()

# Installs beside the programs what they need at run time, so that the installed folder runs
# on Windows with nothing else: Qt's DLLs and plugins from the kit, the compiler's runtime DLLs,
# Qt's Chinese translation, the icon, the picture and the licence texts.
function(vantorel_windows_deploy)
  if(NOT MINGW OR NOT VANTOREL_GUI)
    return()
  endif()
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
  if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
  endif()
  get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
  get_filename_component(qt_prefix ${qt_bin} DIRECTORY)
  install(FILES ${qt_bin}/Qt6Core.dll ${qt_bin}/Qt6Gui.dll ${qt_bin}/Qt6Widgets.dll DESTINATION .)
  install(FILES ${qt_prefix}/plugins/platforms/qwindows.dll DESTINATION platforms)
  install(FILES ${qt_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
  install(FILES ${qt_prefix}/plugins/imageformats/qico.dll DESTINATION imageformats)

  # The compiler's runtime, from Debian's mingw-w64 packages.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(VANTOREL_WINPTHREAD_DLL libwinpthread-1.dll
            PATHS /usr/${VANTOREL_MINGW_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
  install(FILES ${libstdcxx} ${libgcc} ${VANTOREL_WINPTHREAD_DLL} DESTINATION .)

  if(VANTOREL_QT_TRANSLATION)
    install(FILES ${VANTOREL_QT_TRANSLATION} DESTINATION .)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/run/vantorel.ico ${CMAKE_SOURCE_DIR}/run/cat.png DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/许可说明.txt DESTINATION .)
  install(FILES /usr/share/common-licenses/LGPL-3 RENAME LGPL-3.txt DESTINATION licenses)
  install(FILES /usr/share/common-licenses/GPL-3 RENAME GPL-3.txt DESTINATION licenses)
  if(VANTOREL_WINDOWS_KIT)
    install(FILES ${VANTOREL_WINDOWS_KIT}/curl/COPYING RENAME curl-COPYING.txt DESTINATION licenses OPTIONAL)
    install(FILES ${VANTOREL_WINDOWS_KIT}/deflate/COPYING RENAME libdeflate-COPYING.txt DESTINATION licenses OPTIONAL)
  endif()
endfunction()
