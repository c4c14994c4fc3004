# The spelling dictionaries shipped beside the program: Debian's hunspell dictionaries (or any
# folder of .dic/.aff pairs, such as the one the Windows workflow brings along), converted at
# build time by Qt WebEngine's qwebengine_convert_dict into the engine's .bdic format, in the
# folder qtwebengine_dictionaries/ where the engine looks for them.
#
#   md_add_spelling_dictionaries(<target> <folder>)
# makes <target> (built with ALL) write one <language>.bdic per entry of MD_SPELLING_DICTIONARIES
# into <folder>, and installs the folder into bin/.

option(MD_SPELLING_DICTIONARIES "Convert and ship the spelling dictionaries beside the program" ON)
if(UNIX)
  set(_md_hunspell_default /usr/share/hunspell)
else()
  set(_md_hunspell_default "")
endif()
set(MD_HUNSPELL_DIR "${_md_hunspell_default}" CACHE PATH
    "Folder of the hunspell .dic/.aff pairs that become the shipped spelling dictionaries")
# <hunspell file name>=<language as the engine and the menu name it>. French and Dutch are
# Debian's files for the whole language, the others one country's.
set(MD_SPELLING_DICTIONARY_LIST
    "en_US=en-US;en_GB=en-GB;de_DE=de-DE;fr=fr-FR;es_ES=es-ES;it_IT=it-IT;nl=nl-NL;pt_PT=pt-PT;pt_BR=pt-BR"
    CACHE STRING "Shipped spelling dictionaries: <hunspell name>=<language>, e.g. en_US=en-US")

function(md_add_spelling_dictionaries target folder)
  # Qt WebEngine's package brings its tools' package, which exports the converter as a target
  # (Debian: qt6-webengine-dev-tools has the program); a Qt without it is searched in its
  # libexec and bin folders.
  if(TARGET Qt6::qwebengine_convert_dict)
    set(converter $<TARGET_FILE:Qt6::qwebengine_convert_dict>)
    get_target_property(converter_checked Qt6::qwebengine_convert_dict LOCATION)
  else()
    find_program(MD_QWEBENGINE_CONVERT_DICT qwebengine_convert_dict
                 HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
    set(converter "${MD_QWEBENGINE_CONVERT_DICT}")
    set(converter_checked "${MD_QWEBENGINE_CONVERT_DICT}")
  endif()
  if(NOT converter_checked OR NOT EXISTS "${converter_checked}")
    message(FATAL_ERROR "Qt WebEngine's qwebengine_convert_dict is needed to make the spelling "
                        "dictionaries (Debian: qt6-webengine-dev-tools; scripts/install-deps.sh installs it), "
                        "or configure with -DMD_SPELLING_DICTIONARIES=OFF for a build without them")
  endif()

  set(outputs "")
  set(missing "")
  foreach(entry IN LISTS MD_SPELLING_DICTIONARY_LIST)
    if(NOT entry MATCHES "^([^=]+)=([A-Za-z]+-[A-Za-z]+)$")
      message(FATAL_ERROR "MD_SPELLING_DICTIONARY_LIST: '${entry}' is not <hunspell name>=<language>")
    endif()
    set(source "${MD_HUNSPELL_DIR}/${CMAKE_MATCH_1}")
    set(language "${CMAKE_MATCH_2}")
    if(NOT EXISTS "${source}.dic" OR NOT EXISTS "${source}.aff")
      list(APPEND missing "${source}.dic/.aff")
      continue()
    endif()
    set(output "${folder}/${language}.bdic")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -DCONVERTER=${converter} -DSOURCE=${source} -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/ConvertDictionary.cmake
      DEPENDS "${source}.dic" "${source}.aff" ${PROJECT_SOURCE_DIR}/cmake/ConvertDictionary.cmake
      COMMENT "Converting the ${language} spelling dictionary"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(FATAL_ERROR "Spelling dictionaries missing: ${missing_text}. On Debian "
                        "scripts/install-deps.sh installs them (hunspell-*); elsewhere point MD_HUNSPELL_DIR "
                        "at a folder of .dic/.aff pairs, or configure with -DMD_SPELLING_DICTIONARIES=OFF")
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  install(DIRECTORY "${folder}/" DESTINATION bin/qtwebengine_dictionaries FILES_MATCHING PATTERN "*.bdic")
endfunction()
