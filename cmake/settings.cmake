# Build settings: the addresses and the key compiled into the program. The defaults are placeholders
# for development and the demo; a release build must be given the maker's own values with -D, and
# its configuration stops where one is missing or is still a placeholder.
# The development defaults (the page's development server and tests read them from here too).
set(KORVALIX_DEFAULT_DOWNLOAD_HOST_PRIMARY      "dl1.korvalix.example")
set(KORVALIX_DEFAULT_DOWNLOAD_HOST_SECONDARY    "dl2.korvalix.example")
set(KORVALIX_DEFAULT_WEB_APP_HOST               "app.korvalix.example")
set(KORVALIX_DEFAULT_WEBSITE_HOST               "korvalix.example")
set(KORVALIX_DEFAULT_IMAGE_HOST_PRIMARY         "img1.korvalix.example")
set(KORVALIX_DEFAULT_IMAGE_HOST_SECONDARY       "img2.korvalix.example")
set(KORVALIX_DEFAULT_WEBVIEW2_BOOTSTRAPPER_URL  "https://go.microsoft.example/fwlink/p/?LinkId=2124703")
set(KORVALIX_DEFAULT_MICROSOFT_DOMAIN           "microsoft.example")
set(KORVALIX_DOWNLOAD_HOST_PRIMARY   "${KORVALIX_DEFAULT_DOWNLOAD_HOST_PRIMARY}" CACHE STRING "Host of the first download server")
set(KORVALIX_DOWNLOAD_HOST_SECONDARY "${KORVALIX_DEFAULT_DOWNLOAD_HOST_SECONDARY}" CACHE STRING "Host of the second download server")
set(KORVALIX_WEB_APP_HOST            "${KORVALIX_DEFAULT_WEB_APP_HOST}" CACHE STRING "Host of the web app with /terms and /privacy")
set(KORVALIX_WEBSITE_HOST            "${KORVALIX_DEFAULT_WEBSITE_HOST}" CACHE STRING "Host of the website named in page texts")
set(KORVALIX_IMAGE_HOST_PRIMARY      "${KORVALIX_DEFAULT_IMAGE_HOST_PRIMARY}" CACHE STRING "First game-image service host")
set(KORVALIX_IMAGE_HOST_SECONDARY    "${KORVALIX_DEFAULT_IMAGE_HOST_SECONDARY}" CACHE STRING "Second game-image service host")
set(KORVALIX_WEBVIEW2_BOOTSTRAPPER_URL "${KORVALIX_DEFAULT_WEBVIEW2_BOOTSTRAPPER_URL}" CACHE STRING "Link of the WebView2 bootstrapper")
set(KORVALIX_MICROSOFT_DOMAIN        "${KORVALIX_DEFAULT_MICROSOFT_DOMAIN}" CACHE STRING "Domain the bootstrapper download may use")
# The demo key (tests/fixtures/keys/demo.pub): its secret half lies beside it, so only a development
# build may trust it.
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/fixtures/keys/demo.pub KORVALIX_DEMO_PUBKEY_LINES)
list(GET KORVALIX_DEMO_PUBKEY_LINES 1 KORVALIX_DEMO_PUBKEY)
set(KORVALIX_MINISIGN_PUBLIC_KEY "${KORVALIX_DEMO_PUBKEY}" CACHE STRING "minisign public key (base64 line)")

# The settings by their names without the prefix; the page gets those it names as @KORVALIX_<NAME>@
# filled in when it is embedded.
set(KORVALIX_HOST_SETTINGS DOWNLOAD_HOST_PRIMARY DOWNLOAD_HOST_SECONDARY WEB_APP_HOST WEBSITE_HOST
    IMAGE_HOST_PRIMARY IMAGE_HOST_SECONDARY MICROSOFT_DOMAIN)
set(KORVALIX_PAGE_SETTINGS WEBSITE_HOST IMAGE_HOST_PRIMARY IMAGE_HOST_SECONDARY)

# The key id of a minisign key line (base64 of "Ed", the 8-byte id and the 32-byte key), as minisign
# prints it (a little-endian number in hex); "" when the text is not such a line.
function(korvalix_minisign_key_id line out)
  set(${out} "" PARENT_SCOPE)
  string(STRIP "${line}" line)
  string(LENGTH "${line}" length)
  if(NOT length EQUAL 56 OR NOT line MATCHES "^[A-Za-z0-9+/]+$")
    return()
  endif()
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(bytes)
  # The first 16 characters hold the first 12 bytes: the algorithm, the id and two bytes of the key.
  foreach(group 0 4 8 12)
    set(bits 0)
    foreach(i RANGE 3)
      math(EXPR at "${group} + ${i}")
      string(SUBSTRING "${line}" ${at} 1 c)
      string(FIND "${alphabet}" "${c}" v)
      math(EXPR bits "(${bits} << 6) | ${v}")
    endforeach()
    foreach(shift 16 8 0)
      math(EXPR b "(${bits} >> ${shift}) & 255")
      list(APPEND bytes ${b})
    endforeach()
  endforeach()
  list(GET bytes 0 a0)
  list(GET bytes 1 a1)
  if(NOT a0 EQUAL 69 OR NOT (a1 EQUAL 100 OR a1 EQUAL 68))  # "Ed" or "ED"
    return()
  endif()
  set(id "")
  foreach(i 9 8 7 6 5 4 3 2)
    list(GET bytes ${i} b)
    math(EXPR hex "${b}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 hex)
    string(LENGTH "${hex}" n)
    if(n EQUAL 1)
      set(hex "0${hex}")
    endif()
    string(APPEND id "${hex}")
  endforeach()
  string(TOUPPER "${id}" id)
  set(${out} "${id}" PARENT_SCOPE)
endfunction()
korvalix_minisign_key_id("${KORVALIX_DEMO_PUBKEY}" KORVALIX_DEMO_KEY_ID)

# Whether a host name is one kept for tests and examples (RFC 2606, RFC 6761): such a host is
# nobody's, or the machine itself.
function(korvalix_is_placeholder_host host out)
  string(TOLOWER "${host}" host)
  if(host STREQUAL "" OR host MATCHES "(^|\\.)(example|test|invalid|localhost)$"
     OR host MATCHES "(^|\\.)example\\.(com|net|org)$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Stops the configuration, naming every setting of the set that a release cannot ship: a placeholder
# host, a key that is not a minisign key line, or the demo key. `prefix` names the set (KORVALIX_
# for the build's own settings); `what` says which program they are for.
function(korvalix_check_release_settings prefix what)
  set(wrong)
  foreach(name ${KORVALIX_HOST_SETTINGS})
    korvalix_is_placeholder_host("${${prefix}${name}}" placeholder)
    if(placeholder)
      list(APPEND wrong "  ${prefix}${name}: \"${${prefix}${name}}\" is a placeholder host")
    endif()
  endforeach()
  set(url "${${prefix}WEBVIEW2_BOOTSTRAPPER_URL}")
  if(NOT url MATCHES "^https://([^/?#:]+)/")
    list(APPEND wrong "  ${prefix}WEBVIEW2_BOOTSTRAPPER_URL: \"${url}\" is not an https:// address")
  else()
    korvalix_is_placeholder_host("${CMAKE_MATCH_1}" placeholder)
    if(placeholder)
      list(APPEND wrong "  ${prefix}WEBVIEW2_BOOTSTRAPPER_URL: \"${url}\" is on a placeholder host")
    endif()
  endif()
  korvalix_minisign_key_id("${${prefix}MINISIGN_PUBLIC_KEY}" id)
  if(id STREQUAL "")
    list(APPEND wrong "  ${prefix}MINISIGN_PUBLIC_KEY: not the key line of a minisign public key")
  elseif(id STREQUAL KORVALIX_DEMO_KEY_ID)
    list(APPEND wrong "  ${prefix}MINISIGN_PUBLIC_KEY: the demo key ${id}, whose secret half is in the source tree")
  endif()
  if(wrong)
    list(JOIN wrong "\n" wrong)
    message(FATAL_ERROR "${what} needs the maker's own values; set these with -D:\n${wrong}")
  endif()
endfunction()

if(NOT KORVALIX_DEV_BUILD)
  korvalix_check_release_settings(KORVALIX_ "A release build (KORVALIX_DEV_BUILD off)")
endif()

# The settings source of one set: what the program's engine and policy read.
function(korvalix_settings_source prefix out)
  foreach(name ${KORVALIX_HOST_SETTINGS} WEBVIEW2_BOOTSTRAPPER_URL MINISIGN_PUBLIC_KEY)
    set(KORVALIX_${name} "${${prefix}${name}}")
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/endpoints_config.cpp.in ${out} @ONLY)
endfunction()
korvalix_settings_source(KORVALIX_ ${CMAKE_BINARY_DIR}/generated/endpoints_config.cpp)

# The page's fill-ins of one set, as arguments of korvalix-embed-assets.
function(korvalix_page_fill_args prefix out)
  set(args)
  foreach(name ${KORVALIX_PAGE_SETTINGS})
    list(APPEND args --fill "KORVALIX_${name}=${${prefix}${name}}")
  endforeach()
  set(${out} ${args} PARENT_SCOPE)
endfunction()

# The program's package information: the application's configuration and the Windows program's
# version resource are both made from these.
set(KORVALIX_PRODUCT_NAME "Korvalix Kurulum")
set(KORVALIX_VERSION "1.0.0")
set(KORVALIX_PACKAGE_NAME "korvalix-setup")
set(KORVALIX_AUTHORS "Korvalix")
set(KORVALIX_DESCRIPTION "Korvalix Kurulum")
if(NOT KORVALIX_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "KORVALIX_VERSION must be MAJOR.MINOR.PATCH: ${KORVALIX_VERSION}")
endif()
set(KORVALIX_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_info.h.in ${CMAKE_BINARY_DIR}/generated/package_info.h @ONLY)
