# Installs the build into a scratch prefix and checks that each file a
# desktop needs is where it belongs.

set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(expected
  bin/veltrano-cli
  ${MODULE}
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/man/man1/Veltrano.1.gz
  share/man/man1/veltrano-cli.1.gz
  share/man/man5/veltrano.ini.5.gz
  share/bash-completion/completions/veltrano-cli
  share/fish/vendor_completions.d/veltrano-cli.fish)
if(EXISTS ${BUILD_DIR}/app/Veltrano)
  list(APPEND expected bin/Veltrano)
endif()
if(EXISTS ${SOURCE_DIR}/res/icons/veltrano.svg)
  list(APPEND expected share/icons/hicolor/scalable/apps/${APP_ID}.svg)
  foreach(size 16 32 48 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
  endforeach()
endif()
foreach(f ${expected})
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
# The programs find the module through their RUNPATH, relative to
# themselves, wherever the prefix is.
get_filename_component(module_dir ${prefix}/${MODULE} DIRECTORY)
foreach(program veltrano-cli Veltrano)
  if(NOT EXISTS ${prefix}/bin/${program})
    continue()
  endif()
  file(READ_ELF ${prefix}/bin/${program} RUNPATH runpath)
  string(REPLACE "$ORIGIN" "${prefix}/bin" runpath "${runpath}")
  set(found FALSE)
  foreach(folder ${runpath})
    file(REAL_PATH ${folder} folder)
    if(folder STREQUAL module_dir)
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${program}'s RUNPATH (${runpath}) does not lead to ${MODULE}")
  endif()
endforeach()

# The installed program loads it: asked for PipeWire with no daemon there,
# it fails to connect, not to load the module.
set(catalogue ${BUILD_DIR}/install-check-catalogue)
file(REMOVE_RECURSE ${catalogue})
file(WRITE ${catalogue}/bgm.dat "0123456789abcdef0123456789abcdef")
file(WRITE ${catalogue}/Veltrano.ini "[Songs]\nPATH=bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=Short, 0, 0, 0, 32\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LANG=C VELTRANO_OUTPUT=pipewire PIPEWIRE_REMOTE=${catalogue}/no-daemon
                        ${prefix}/bin/veltrano-cli play -C ${catalogue} 0 0
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${catalogue})
get_filename_component(module_file ${MODULE} NAME)
string(FIND "${errors}" ": PipeWire" tried)
string(FIND "${errors}" "${module_file}" unloaded)
if(rc EQUAL 0 OR tried EQUAL -1 OR NOT unloaded EQUAL -1)
  message(FATAL_ERROR "the installed veltrano-cli did not load ${MODULE} (exit ${rc}):\n${errors}")
endif()

file(READ ${prefix}/share/applications/${APP_ID}.desktop entry)
foreach(line "Exec=Veltrano" "Comment=BGM播放器" "Icon=${APP_ID}" "Categories=AudioVideo;Audio;Player;Qt;")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
string(FIND "${entry}" "Path=" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "desktop entry must not set Path: the working directory picks the catalogue")
endif()
file(REMOVE_RECURSE ${prefix})
